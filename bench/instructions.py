#!/usr/bin/env python3
"""Instructions per query under callgrind: Tessark.validate from Python and the grammar run
alone, on the shared corpus and on the real-world corpus (each query with its database's
schema). Each figure is the whole process run with R rounds minus the same process with no
rounds (start-up, reading the corpus and the schemas), divided by the number of calls;
instruction counts do not depend on the machine's load, unlike timings.

Usage: instructions.py BUILD_DIR QUERIES_TXT SCHEMA_JSON [REAL_WORLD_DIR]"""
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile

from corpora import corpora_from_argv

VALIDATE = r"""
import json, sys
from _tessark import Schema, Tessark
groups_path, rounds = sys.argv[1], int(sys.argv[2])
with open(groups_path, encoding="utf-8") as f:
    groups = [(Tessark(Schema.from_json(g["schema"])), g["queries"]) for g in json.load(f)]
for validator, _ in groups:
    validator.validate("RETURN 1")  # first-call set-up belongs to start-up
for _ in range(rounds):
    for validator, queries in groups:
        for q in queries:
            validator.validate(q)
"""


def instructions(command, env=None):
    with tempfile.TemporaryDirectory() as tmp:
        out = os.path.join(tmp, "callgrind.out")
        subprocess.run(["valgrind", "--tool=callgrind", "--callgrind-out-file=" + out] + command,
                       env=env, check=True, capture_output=True)
        with open(out, encoding="utf-8", errors="replace") as f:
            for line in f:
                match = re.match(r"(?:summary|totals): (\d+)", line)
                if match:
                    return int(match.group(1))
    raise RuntimeError("no totals in the callgrind output")


def per_call(command_for_rounds, calls_per_round, rounds=2, env=None):
    base = instructions(command_for_rounds(0), env)
    full = instructions(command_for_rounds(rounds), env)
    return (full - base) / (rounds * calls_per_round)


def measure(name, build, groups, rounds):
    queries = [q for g in groups for q in g["queries"]]
    size = sum(len(q.encode()) for q in queries)
    env = dict(os.environ, PYTHONPATH=build, TESSARK_NUM_THREADS="1")
    with tempfile.TemporaryDirectory() as tmp:
        groups_path = os.path.join(tmp, "groups.json")
        with open(groups_path, "w", encoding="utf-8") as f:
            json.dump(groups, f)
        texts_path = os.path.join(tmp, "queries.txt")
        with open(texts_path, "w", encoding="utf-8") as f:
            f.write("\0".join(queries))
        validate = per_call(lambda r: [sys.executable, "-c", VALIDATE, groups_path, str(r)],
                            len(queries), rounds, env)
        driver = os.path.join(build, "bench", "parse_rounds")
        parse = per_call(lambda r: [driver, texts_path, str(r)], len(queries), rounds)
    for label, figure in (("validate from Python", validate), ("parse", parse)):
        print(f"{label + ', ' + name + ':':40} {figure:10,.0f} instructions/query"
              f" ({figure * len(queries) / size:,.0f}/byte)")


def main():
    build, shared, real, _ = corpora_from_argv(sys.argv, __doc__)
    if shutil.which("valgrind") is None:
        print("valgrind not found; skipping")
        return
    if shared:
        measure("shared corpus", build, shared, 2)
    if real:
        measure("real-world corpus", build, real, 1)


if __name__ == "__main__":
    main()
