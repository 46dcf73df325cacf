#!/usr/bin/env python3
"""Instructions per query under callgrind: Tessark.validate from Python and the grammar run
alone, on the shared corpus and on the real-world corpus (each query with its database's
schema). Each figure is the whole process run with R rounds minus the same process with no
rounds (start-up, reading the corpus and the schemas), divided by the number of calls;
instruction counts do not depend on the machine's load, unlike timings.

Also the serial share of Tessark.validate_batch on one thread: the instructions outside the
pool's run (reading the texts, building the result list, freeing the results) over all of
the batch's. Only the pool's part runs on several threads, so on two threads a batch cannot
run faster than 1 / (serial + (1 - serial) / 2) times its one-thread rate.

Usage: instructions.py BUILD_DIR QUERIES_TXT SCHEMA_JSON [REAL_WORLD_DIR]"""
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile

from corpora import corpora_from_argv

# Validates each group's queries ROUNDS times, one call each ("single") or in one batch call
# on one thread ("batch").
VALIDATE = r"""
import json, sys
import _tessark
from _tessark import Schema, Tessark
groups_path, rounds, mode = sys.argv[1], int(sys.argv[2]), sys.argv[3]
with open(groups_path, encoding="utf-8") as f:
    groups = [(Tessark(Schema.from_json(g["schema"])), g["queries"]) for g in json.load(f)]
_tessark.set_num_threads(1)
for validator, _ in groups:  # first-call set-up belongs to start-up
    validator.validate("RETURN 1")
    validator.validate_batch(["RETURN 1"] * 20)
for _ in range(rounds):
    for validator, queries in groups:
        if mode == "batch":
            validator.validate_batch(queries)
        else:
            for q in queries:
                validator.validate(q)
"""


def instructions(command, env=None, options=()):
    with tempfile.TemporaryDirectory() as tmp:
        out = os.path.join(tmp, "callgrind.out")
        subprocess.run(["valgrind", "--tool=callgrind", "--callgrind-out-file=" + out,
                        *options] + command, env=env, check=True, capture_output=True)
        with open(out, encoding="utf-8", errors="replace") as f:
            for line in f:
                match = re.match(r"(?:summary|totals): (\d+)", line)
                if match:
                    return int(match.group(1))
    raise RuntimeError("no totals in the callgrind output")


def per_call(command_for_rounds, calls_per_round, rounds=2, env=None, options=()):
    base = instructions(command_for_rounds(0), env, options)
    full = instructions(command_for_rounds(rounds), env, options)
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
        command = lambda r, mode: [sys.executable, "-c", VALIDATE, groups_path, str(r), mode]
        validate = per_call(lambda r: command(r, "single"), len(queries), rounds, env)
        driver = os.path.join(build, "bench", "parse_rounds")
        parse = per_call(lambda r: [driver, texts_path, str(r)], len(queries), rounds)
        batch = per_call(lambda r: command(r, "batch"), len(queries), rounds, env)
        in_pool = per_call(lambda r: command(r, "batch"), len(queries), rounds, env,
                           ["--toggle-collect=tessark::run_on_pool*"])
    for label, figure in (("validate from Python", validate), ("parse", parse),
                          ("validate_batch, 1 thread", batch)):
        print(f"{label + ', ' + name + ':':46} {figure:10,.0f} instructions/query"
              f" ({figure * len(queries) / size:,.0f}/byte)")
    serial = (batch - in_pool) / batch
    print(f"{'validate_batch serial share, ' + name + ':':46} {serial:10.1%} of its instructions"
          f" (2 threads: at most {1 / (serial + (1 - serial) / 2):.2f}x)")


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
