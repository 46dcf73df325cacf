#!/usr/bin/env python3
"""Throughput in queries/s and MB/s on the shared corpus and the real-world corpus: the grammar
run alone (bench/parse_rounds), Tessark.validate from Python, and Tessark.validate_batch on one
and on two pool threads. Timings vary with the machine's load: compare instruction counts
(instructions.py) for changes. The one- and two-thread batches run in turn in one interpreter,
so that both see the same machine; the two-thread ratio is the median over these pairs, which
a load that comes and goes disturbs far less than two separate runs. Two 1-thread batch
processes run side by side give the machine's own ratio: what two processors that share
nothing reach here, the bound for the two-thread batch. Each row also gives the rate per
second of processor time, which a busy machine disturbs far less; the two threads' processor
time per query against one thread's shows what the second thread costs (equal means nothing).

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
import _tessark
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

def alternate():
    # one- and two-thread batches in turn: rates, processor seconds per query, median ratio
    totals = {1: [0, 0.0, 0.0], 2: [0, 0.0, 0.0]}  # queries, seconds, processor seconds
    ratios, start = [], time.perf_counter()
    while time.perf_counter() - start < 2 * seconds:
        for v, qs in batches:
            pair = {}
            for threads in (1, 2):
                _tessark.set_num_threads(threads)
                wall, cpu = time.perf_counter(), time.process_time()
                v.validate_batch(qs)
                pair[threads] = time.perf_counter() - wall
                total = totals[threads]
                total[0] += len(qs)
                total[1] += pair[threads]
                total[2] += time.process_time() - cpu
            ratios.append(pair[1] / pair[2])
    ratios.sort()
    out = {"pairs": len(ratios), "ratio": ratios[len(ratios) // 2]}
    for threads, (done, wall, cpu) in totals.items():
        out[f"batch{threads}"], out[f"batch{threads}_cpu"] = done / wall, cpu / done
    return out

out = {}
if sys.argv[4] == "alternate":
    out = alternate()
else:
    out["batch"], out["batch_cpu"] = rate(batch, sum(len(qs) for _, qs in batches))
if sys.argv[4] == "singles":
    out["single"], out["single_cpu"] = rate(singles, sum(len(qs) for _, qs in validators))
print(json.dumps(out))
"""


def python_rates(build, groups_path, threads, seconds, batch_size, mode, processes=1):
    """The rates of `processes` interpreters measuring at the same time, one dict each; `mode`
    is "batch", "singles" (batch and single calls) or "alternate" (one and two threads)."""
    env = dict(os.environ, PYTHONPATH=build, TESSARK_NUM_THREADS=str(threads))
    runs = [subprocess.Popen([sys.executable, "-c", MEASURE, groups_path, str(seconds),
                              str(batch_size), mode],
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
        [one] = python_rates(build, f.name, 1, seconds, batch_size, "singles")
        [turns] = python_rates(build, f.name, 1, seconds, batch_size, "alternate")
        side_by_side = python_rates(build, f.name, 1, seconds, batch_size, "batch", processes=2)
    parse, parse_cpu = parse_rate(build, queries, seconds)
    rows = [("parse (grammar run, C++)", parse, parse_cpu, ""),
            ("validate (Python, one call each)", one["single"], one["single_cpu"], ""),
            ("validate_batch, 1 thread, alone", one["batch"], one["batch_cpu"], ""),
            ("validate_batch, 1 thread, in turns", turns["batch1"], turns["batch1_cpu"], ""),
            ("validate_batch, 2 threads, in turns", turns["batch2"], turns["batch2_cpu"],
             f"  {turns['ratio']:.2f}x the 1-thread rate (median of {turns['pairs']} pairs)"),
            ("two 1-thread processes together", sum(r["batch"] for r in side_by_side),
             sum(r["batch_cpu"] for r in side_by_side) / 2,
             f"  {sum(r['batch'] for r in side_by_side) / one['batch']:.2f}x the rate alone: the"
             " machine's own ratio")]
    print(f"  {'':36} {'queries/s':>12} {'MB/s':>8}   per processor second:"
          f" {'queries':>9} {'MB':>6}")
    for label, rate, cpu, extra in rows:
        print(f"  {label:36} {rate:12,.0f} {rate * mean / 1e6:8.1f}   {'':21}"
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
