#!/usr/bin/env python3
"""Validates the real-query corpus and prints how its queries fare.

Every query of tests/data/text2cypher/queries.jsonl whose database has a schema file
(schemas/<db>.json) is validated against that schema; databases without one are counted and
skipped. Printed: the number of queries with a syntax error, with an unbound-variable message,
with no error at all, and how many queries get each kind of semantic message.

Run from the project root after a build:  PYTHONPATH=build:python python3 tools/corpus_counts.py
"""

import argparse
import collections
import json
import pathlib
import re
import sys

import _tessark

DEFAULT_CORPUS = pathlib.Path(__file__).resolve().parent.parent / "tests/data/text2cypher"

# The start of each semantic message, in the order printed.
MESSAGE_KINDS = [
    ("unbound variable", re.compile(r"Variable '.*' is not bound in this scope$")),
    ("unknown label", re.compile(r"Unknown node label")),
    ("unknown relationship type", re.compile(r"Unknown relationship type")),
    ("unknown property", re.compile(r"Unknown property")),
    ("endpoint label", re.compile(r"Relationship :.* expects ")),
]


def kind_of(message):
    for name, pattern in MESSAGE_KINDS:
        if pattern.search(message):
            return name
    return "other"


def load_validators(corpus):
    validators = {}
    for path in sorted((corpus / "schemas").glob("*.json")):
        if path.name.endswith(".structured.json"):
            continue
        validators[path.stem] = _tessark.Tessark(_tessark.Schema.from_json(path.read_text()))
    return validators


def count(corpus):
    validators = load_validators(corpus)
    totals = collections.Counter()
    skipped = collections.Counter()
    for line in (corpus / "queries.jsonl").read_text().splitlines():
        record = json.loads(line)
        validator = validators.get(record["db"])
        if validator is None:
            skipped[record["db"]] += 1
            continue
        result = validator.validate(record["query"])
        totals["queries"] += 1
        if result.syntax_errors:
            totals["syntax error"] += 1
        if result.is_valid:
            totals["no error"] += 1
        for kind in {kind_of(message) for message in result.semantic_errors}:
            totals["kind: " + kind] += 1
    return totals, skipped


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("corpus", nargs="?", type=pathlib.Path, default=DEFAULT_CORPUS)
    args = parser.parse_args(argv)
    totals, skipped = count(args.corpus)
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
