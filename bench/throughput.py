#!/usr/bin/env python3
"""Throughput in queries/s and MB/s on the shared corpus and the real-world corpus: the grammar
run alone (bench/parse_rounds), Tessark.validate from Python, and Tessark.validate_batch on one
and on two pool threads. Each Python figure comes from a fresh interpreter, as the pool's size
is fixed when it starts; the two-thread batch is also given as a ratio to the one-thread batch.
Timings vary with the machine's load: compare instruction counts (instructions.py) for changes.
On a busy machine the two-thread ratio shows the cores that were free rather than the code;
the processor time per query of the two runs (threads together) shows what the second thread
costs in contention: equal times mean none. Two 1-thread batch processes run side by side
give the machine's own ratio: what two processors that share nothing reach here, the bound for
the two-thread batch. Each row also gives the rate per second of processor time, which a busy
machine disturbs far less.

Usage: throughput.py BUILD_DIR QUERIES_TXT SCHEMA_JSON [REAL_WORLD_DIR [SECONDS]]"""
import json
import os
import re
import subprocess
import sys
import tempfile

from corpora import corpora_from_argv

MEASURE = r"""
import json, sys, time
from _tessark import Schema, Tessark
groups_path, seconds, batch_size = sys.argv[1], float(sys.argv[2]), int(sys.argv[3])
with open(groups_path, encoding="utf-8") as f:
    groups = json.load(f)
validators = [(Tessark(Schema.from_json(g["schema"])), g["queries"]) for g in groups]
# Each group's queries repeated to at least batch_size, one batch per group.
batches = [(v, (qs * (batch_size // len(qs) + 1))[:max(batch_size, len(qs))])
           for v, qs in validators]

def rate(run, per_call):
    # calls per second, and processor seconds (all threads) per call
    done, start, cpu = 0, time.perf_counter(), time.process_time()
    while True:
        run()
        done += per_call
        elapsed = time.perf_counter() - start
        if elapsed >= seconds:
            return done / elapsed, (time.process_time() - cpu) / done

def singles():
    for v, qs in validators:
        for q in qs:
            v.validate(q)

def batch():
    for v, qs in batches:
        v.validate_batch(qs)

out = {}
out["batch"], out["batch_cpu"] = rate(batch, sum(len(qs) for _, qs in batches))
if sys.argv[4] == "singles":
    out["single"], out["single_cpu"] = rate(singles, sum(len(qs) for _, qs in validators))
print(json.dumps(out))
"""


def python_rates(build, groups_path, threads, seconds, batch_size, singles, processes=1):
    """The rates of `processes` interpreters measuring at the same time, one dict each."""
    env = dict(os.environ, PYTHONPATH=build, TESSARK_NUM_THREADS=str(threads))
    runs = [subprocess.Popen([sys.executable, "-c", MEASURE, groups_path, str(seconds),
                              str(batch_size), "singles" if singles else "batch"],
                             env=env, stdout=subprocess.PIPE, text=True)
            for _ in range(processes)]
    outs = [run.communicate()[0] for run in runs]
    if any(run.returncode != 0 for run in runs):
        sys.exit("a measuring interpreter failed")
    return [json.loads(out) for out in outs]


def parse_rate(build, queries, seconds):
    """Queries/s of the grammar run alone, over enough rounds to last about `seconds`, and
    processor seconds per query."""
    driver = os.path.join(build, "bench", "parse_rounds")
    with tempfile.NamedTemporaryFile("w", encoding="utf-8", suffix=".txt") as f:
        f.write("\0".join(queries))
        f.flush()
        rounds = 1
        while True:
            out = subprocess.run([driver, f.name, str(rounds)], capture_output=True, text=True,
                                 check=True).stdout
            elapsed, cpu = map(float, re.search(r"([\d.e+-]+) s, ([\d.e+-]+) s of", out).groups())
            if elapsed >= seconds or rounds > 1 << 20:
                return rounds * len(queries) / elapsed, cpu / (rounds * len(queries))
            rounds *= 2 if elapsed < seconds / 8 else 1 + int(seconds / max(elapsed, 1e-9))


def report(name, build, groups, seconds, batch_size):
    queries = [q for g in groups for q in g["queries"]]
    mean = sum(len(q.encode()) for q in queries) / len(queries)
    print(f"{name}: {len(queries):,} queries, {mean:.0f} bytes on average")
    with tempfile.NamedTemporaryFile("w", encoding="utf-8", suffix=".json") as f:
        json.dump(groups, f)
        f.flush()
        [one] = python_rates(build, f.name, 1, seconds, batch_size, singles=True)
        [two] = python_rates(build, f.name, 2, seconds, batch_size, singles=False)
        side_by_side = python_rates(build, f.name, 1, seconds, batch_size, singles=False,
                                    processes=2)
    parse, parse_cpu = parse_rate(build, queries, seconds)
    rows = [("parse (grammar run, C++)", parse, parse_cpu, ""),
            ("validate (Python, one call each)", one["single"], one["single_cpu"], ""),
            ("validate_batch, 1 thread", one["batch"], one["batch_cpu"], ""),
            ("validate_batch, 2 threads", two["batch"], two["batch_cpu"],
             f"  {two['batch'] / one['batch']:.2f}x the 1-thread rate"),
            ("two 1-thread processes together", sum(r["batch"] for r in side_by_side),
             sum(r["batch_cpu"] for r in side_by_side) / 2,
             f"  {sum(r['batch'] for r in side_by_side) / one['batch']:.2f}x: the machine's own"
             " ratio")]
    print(f"  {'':34} {'queries/s':>12} {'MB/s':>8}   per processor second:"
          f" {'queries':>9} {'MB':>6}")
    for label, rate, cpu, extra in rows:
        print(f"  {label:34} {rate:12,.0f} {rate * mean / 1e6:8.1f}   {'':21}"
              f" {1 / cpu:9,.0f} {mean / cpu / 1e6:6.1f}{extra}")


def main():
    build, shared, real, rest = corpora_from_argv(sys.argv, __doc__)
    seconds = float(rest[0]) if rest else 2.0
    if shared:
        report("shared corpus", build, shared, seconds, 10000)
    if real:
        report("real-world corpus", build, real, seconds, 2000)


if __name__ == "__main__":
    main()
