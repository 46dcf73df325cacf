#!/usr/bin/env python3
"""Instructions per query under callgrind: Tessark.validate from Python on the shared corpus,
and the grammar run alone on the shared and the real-world corpus. Each figure is the whole
process run with R rounds minus the same process with no rounds (start-up, reading the corpus
and the schema), divided by the number of calls; instruction counts do not depend on the
machine's load, unlike timings.

Usage: instructions.py BUILD_DIR QUERIES_TXT SCHEMA_JSON [REAL_WORLD_JSONL]"""
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile

VALIDATE = r"""
import sys
from _tessark import Schema, Tessark
queries_path, schema_path, rounds = sys.argv[1], sys.argv[2], int(sys.argv[3])
with open(queries_path, encoding="utf-8") as f:
    queries = [line.rstrip("\n") for line in f if line.strip()]
with open(schema_path, encoding="utf-8") as f:
    validator = Tessark(Schema.from_json(f.read()))
validator.validate("RETURN 1")  # first-call set-up belongs to start-up
for _ in range(rounds):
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


def main():
    if len(sys.argv) < 4:
        sys.exit(__doc__)
    build, queries, schema = sys.argv[1], sys.argv[2], sys.argv[3]
    real_world = sys.argv[4] if len(sys.argv) > 4 else None
    if shutil.which("valgrind") is None:
        print("valgrind not found; skipping")
        return
    if not (os.path.exists(queries) and os.path.exists(schema)):
        print(f"corpus not found ({queries}, {schema}); skipping")
        return
    with open(queries, encoding="utf-8") as f:
        texts = [line.rstrip("\n") for line in f if line.strip()]
    size = sum(len(t.encode()) for t in texts)
    env = dict(os.environ, PYTHONPATH=build, TESSARK_NUM_THREADS="1")
    validate = per_call(lambda r: [sys.executable, "-c", VALIDATE, queries, schema, str(r)],
                        len(texts), env=env)
    print(f"validate from Python, shared corpus: {validate:10,.0f} instructions/query"
          f" ({validate * len(texts) / size:,.0f}/byte)")
    driver = os.path.join(build, "bench", "parse_rounds")
    parse = per_call(lambda r: [driver, queries, str(r)], len(texts))
    print(f"parse, shared corpus:                {parse:10,.0f} instructions/query"
          f" ({parse * len(texts) / size:,.0f}/byte)")
    if real_world and os.path.exists(real_world):
        with open(real_world, encoding="utf-8") as f:
            real = [json.loads(line)["query"] for line in f if line.strip()]
        real = [q for q in real if q and "\0" not in q]
        with tempfile.NamedTemporaryFile("w", encoding="utf-8", suffix=".txt") as f:
            f.write("\0".join(real))
            f.flush()
            parse = per_call(lambda r: [driver, f.name, str(r)], len(real), rounds=1)
        real_size = sum(len(q.encode()) for q in real)
        print(f"parse, real-world corpus:            {parse:10,.0f} instructions/query"
              f" ({parse * len(real) / real_size:,.0f}/byte)")


if __name__ == "__main__":
    main()
