#!/usr/bin/env python3
"""Counts the endpoint messages ("Relationship :T expects ...") over the real queries of the
text2cypher corpus, validated once against each database's first-pair schema (<db>.json) and
once against the schema imported from <db>.structured.json, which keeps every endpoint pair.

Run from the repository after a build:
    PYTHONPATH=build:python python3 tools/count_endpoint_messages.py [--corpus DIR]
"""

from __future__ import annotations

import argparse
import collections
import json
from pathlib import Path

from tessark import Schema, Tessark, from_structured_schema

REPO = Path(__file__).resolve().parents[1]


def is_endpoint_message(message: str) -> bool:
    return message.startswith("Relationship :") and " expects " in message


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--corpus", type=Path, default=REPO / "tests" / "data" / "text2cypher",
                        help="folder with queries.jsonl and schemas/ (default: the test data copy)")
    args = parser.parse_args()

    queries: dict[str, list[str]] = collections.defaultdict(list)
    with open(args.corpus / "queries.jsonl") as file:
        for line in file:
            entry = json.loads(line)
            queries[entry["db"]].append(entry["query"])

    totals = collections.Counter()
    print(f"{'database':<16} {'queries':>7} {'before':>7} {'after':>7} {'other before':>12} {'other after':>11}")
    for db in sorted(queries):
        first_pair = args.corpus / "schemas" / f"{db}.json"
        structured = args.corpus / "schemas" / f"{db}.structured.json"
        if not first_pair.exists() or not structured.exists():
            continue
        counts = {}
        for name, schema in (("before", Schema.from_json(first_pair.read_text())),
                             ("after", from_structured_schema(json.loads(structured.read_text())))):
            messages = [m for r in Tessark(schema).validate_batch(queries[db]) for m in r.semantic_errors]
            endpoint = sum(map(is_endpoint_message, messages))
            counts[name] = endpoint
            counts["other " + name] = len(messages) - endpoint
        counts["queries"] = len(queries[db])
        totals.update(counts)
        print(f"{db:<16} {counts['queries']:>7} {counts['before']:>7} {counts['after']:>7} "
              f"{counts['other before']:>12} {counts['other after']:>11}")
    print(f"{'total':<16} {totals['queries']:>7} {totals['before']:>7} {totals['after']:>7} "
          f"{totals['other before']:>12} {totals['other after']:>11}")


if __name__ == "__main__":
    main()
