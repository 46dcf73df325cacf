#!/usr/bin/env python3
"""Validates the real-query corpus and prints how its queries fare.

Every query of tests/data/text2cypher/queries.jsonl whose database has a schema file is
validated against that schema; databases without one are counted and skipped. The schema is
the one the dataset publishes (schemas/<db>.structured.json, with every endpoint pair of a
relationship type), else schemas/<db>.json. Printed: the number of queries with a syntax error, with an unbound-variable message,
with no error at all, and how many queries get each kind of semantic message.

With --rejections it prints instead the list of rejected queries that the corpus test keeps in
tests/data/text2cypher-rejections.txt (see the header of that file): that file's header, then a
line per rejection, with the reason the file gives for the query of that line number and kind,
or "unreviewed" for a query it does not list yet.

Run from the project root after a build:  PYTHONPATH=build:python python3 tools/corpus_counts.py
"""

import argparse
import collections
import json
import pathlib
import re
import sys

import _tessark
from tessark import from_structured_schema

ROOT = pathlib.Path(__file__).resolve().parent.parent
DEFAULT_CORPUS = ROOT / "tests/data/text2cypher"
DEFAULT_REJECTIONS = ROOT / "tests/data/text2cypher-rejections.txt"
UNREVIEWED = "unreviewed"

UNBOUND = re.compile(r"^Variable '(.*)' is not bound in this scope$")
SIZE_OF_PATTERN = re.compile(r"^size\(\) of a pattern is not allowed")

# The start of each semantic message, in the order printed.
MESSAGE_KINDS = [
    ("unbound variable", UNBOUND),
    ("unknown label", re.compile(r"^Unknown node label")),
    ("unknown relationship type", re.compile(r"^Unknown relationship type")),
    ("unknown property", re.compile(r"^Unknown property")),
    ("endpoint label", re.compile(r"^Relationship :.* expects ")),
    ("size of pattern", SIZE_OF_PATTERN),
]


def kind_of(message):
    for name, pattern in MESSAGE_KINDS:
        if pattern.search(message):
            return name
    return "other"


def load_schemas(corpus):
    """Database name to its Schema: the published schema when there is one, else <db>.json (the
    published one reduced to the first endpoint pair of each relationship type)."""
    schemas = {}
    for path in sorted((corpus / "schemas").glob("*.json")):
        db, _, form = path.name.partition(".")
        if form == "structured.json":
            schemas[db] = from_structured_schema(json.loads(path.read_text()))
        else:
            schemas.setdefault(db, _tessark.Schema.from_json(path.read_text()))
    return schemas


def load_queries(corpus):
    """(line number in queries.jsonl, record) for every query."""
    lines = (corpus / "queries.jsonl").read_text().splitlines()
    return [(number, json.loads(line)) for number, line in enumerate(lines, 1)]


def validate_corpus(corpus):
    """(line, record, ValidationResult) for every query whose database has a schema, and a
    Counter of the skipped queries per database."""
    schemas = load_schemas(corpus)
    by_db = collections.defaultdict(list)
    skipped = collections.Counter()
    for number, record in load_queries(corpus):
        if record["db"] in schemas:
            by_db[record["db"]].append((number, record))
        else:
            skipped[record["db"]] += 1
    validated = []
    for db, entries in by_db.items():
        results = _tessark.Tessark(schemas[db]).validate_batch([r["query"] for _, r in entries])
        validated += [(number, record, result) for (number, record), result in zip(entries, results)]
    validated.sort(key=lambda entry: entry[0])
    return validated, skipped


def rejections(validated):
    """The lines of the rejections file: per query with a syntax error its line and the last
    line of the report; per query with unbound-variable messages its line and the names; per
    query that takes the size() of a pattern its line and how often."""
    lines = []
    for number, _, result in validated:
        if result.syntax_errors:
            lines.append(f"{number}\tsyntax\t{result.syntax_errors[0].splitlines()[-1].strip().removeprefix('= ')}")
        names = [m.group(1) for m in map(UNBOUND.match, result.semantic_errors) if m]
        if names:
            lines.append(f"{number}\tunbound\t{' '.join(sorted(set(names)))}")
        sizes = sum(1 for m in result.semantic_errors if SIZE_OF_PATTERN.match(m))
        if sizes:
            lines.append(f"{number}\tsize-of-pattern\t{sizes}")
    return lines


def read_rejections(path):
    """The header lines of a rejections file and its reasons by (line number, kind)."""
    header, reasons = [], {}
    for line in path.read_text().splitlines():
        if line.startswith("#"):
            header.append(line)
        elif line:
            fields = line.split("\t")
            reasons[(fields[0], fields[1])] = fields[3] if len(fields) > 3 else UNREVIEWED
    return header, reasons


def rejections_file(validated, path):
    """The rejections file for `validated`: the header of the file at `path`, then each
    rejection with the reason that file gives it (by line number and kind), else UNREVIEWED."""
    header, reasons = read_rejections(path)
    lines = []
    for line in rejections(validated):
        number, kind, _ = line.split("\t")
        lines.append(f"{line}\t{reasons.get((number, kind), UNREVIEWED)}")
    return header + lines


def counts(validated):
    totals = collections.Counter(queries=len(validated))
    for _, _, result in validated:
        totals["syntax error"] += bool(result.syntax_errors)
        totals["no error"] += result.is_valid
        for kind in {kind_of(message) for message in result.semantic_errors}:
            totals["kind: " + kind] += 1
    return totals


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("corpus", nargs="?", type=pathlib.Path, default=DEFAULT_CORPUS)
    parser.add_argument("--rejections", action="store_true",
                        help="print the rejected queries in the form of the corpus test's file")
    parser.add_argument("--reasons", type=pathlib.Path, default=DEFAULT_REJECTIONS,
                        help="the rejections file whose header and reasons --rejections keeps")
    args = parser.parse_args(argv)
    validated, skipped = validate_corpus(args.corpus)
    if args.rejections:
        print("\n".join(rejections_file(validated, args.reasons)))
        return 0
    totals = counts(validated)
    for db, n in sorted(skipped.items()):
        print(f"skipped (no schema): {db} {n}")
    print(f"queries validated: {totals['queries']}")
    print(f"syntax error: {totals['syntax error']}")
    print(f"unbound-variable message: {totals['kind: unbound variable']}")
    print(f"no error: {totals['no error']}")
    for name, _ in MESSAGE_KINDS[1:] + [("other", None)]:
        print(f"  queries with {name} messages: {totals['kind: ' + name]}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
