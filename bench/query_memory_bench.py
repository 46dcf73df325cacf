"""Peak memory per byte of query text, for the densest texts and for ordinary ones near the
size limit. Each text is validated and extracted in a fresh interpreter, whose peak resident
set (ru_maxrss) grows by the amount printed per byte of text.

Usage: query_memory_bench.py
"""
import subprocess
import sys

ORDINARY = ("MATCH (p:Person)-[:ACTED_IN]->(m:Movie) WHERE p.age > 30 AND m.title STARTS WITH 'A' "
            "RETURN p.name AS n")
TEXTS = {
    "one-digit list": '"RETURN [" + "1," * 500_000 + "1]"',
    "one-digit list in 60 brackets": '"RETURN " + "[" * 60 + "1," * 500_000 + "1" + "]" * 60',
    "map of 65k keys": '"MATCH (p:Person {" + ", ".join(f"k{i}: {i}" for i in range(65_000)) + "}) RETURN p"',
    "UNION of ordinary queries": f'" UNION ".join([{ORDINARY!r}] * 9_000)',
}

CHILD = """
import resource, sys, _tessark
text = {expression}
call = {{"validate": _tessark.Tessark(_tessark.Schema({{}}, {{}})).validate,
        "parse_query": _tessark.parse_query}}[sys.argv[1]]
before = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
call(text)
after = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
print(len(text.encode()), (after - before) * 1024 / len(text.encode()))
"""


def main():
    for name, expression in TEXTS.items():
        for call in ("validate", "parse_query"):
            out = subprocess.run([sys.executable, "-c", CHILD.format(expression=expression), call],
                                 capture_output=True, text=True, check=True).stdout.split()
            print(f"{name:32} {call:12} {int(out[0]):>9} bytes  {float(out[1]):6.1f} bytes/byte")
    return 0


if __name__ == "__main__":
    sys.exit(main())
