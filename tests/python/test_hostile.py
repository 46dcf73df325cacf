"""Huge, deep and unusual inputs: every call gives a clear result, in every kind of thread."""
import os
import subprocess
import sys
import threading

import pytest

import _tessark

SCHEMA = _tessark.Schema(
    {"Person": ["name", "age"], "Movie": ["title"]},
    {"ACTED_IN": ("Person", "Movie", ["role"])},
)
VALIDATOR = _tessark.Tessark(SCHEMA)

MB = 1 << 20
ALMOST_MB = MB - 64  # the pieces below stay just under the 1 MiB limit on query texts


def hostile_inputs(count=20_000):
    """The flat inputs repeat a piece `count` times; the deep ones reach far past the nesting
    bound, except the query bodies, which stop at the deepest nesting accepted: that form takes
    the most stack to build and check."""
    return {
        "query bodies nested to the bound": "MATCH (n) WHERE " + "EXISTS { MATCH (n) WHERE " * 63
        + "true" + " }" * 63 + " RETURN n",
        "nested parentheses": "RETURN " + "(" * ALMOST_MB,
        "nested brackets": "RETURN " + "[" * ALMOST_MB,
        "nested braces": "RETURN " + "{a:" * (ALMOST_MB // 3),
        "nested comprehensions": "RETURN " + "[x IN " * 5000 + "[1]" + " | x]" * 5000,
        "long string literal": "RETURN '" + "x" * ALMOST_MB + "' AS s",
        "many union parts": " UNION ".join(["MATCH (p:Person) RETURN p.name AS n"] * count),
        "many map keys": "MATCH (p:Person {" + ", ".join(f"k{i}: {i}" for i in range(count))
        + "}) RETURN p",
        "long operator chain": "RETURN " + " + ".join(["1"] * count),
        "long OR chain": "MATCH (p:Person) WHERE " + " OR ".join(["p.age = 1"] * count)
        + " RETURN p",
        "NUL bytes": "MATCH (p:Person)\x00 RETURN p\x00",
        "unusual unicode": "MATCH (p:\u202e\ufeff\U0001f600) RETURN p.\u0301\u200b",
        "carriage returns only": "MATCH (p:Person)\r\rWHERE p.age > 1\r\rRETURN p.nme",
        "only comments": "// nothing here\n/* and nothing */ // still nothing",
        "unclosed comment": "RETURN 1 /* " + "x" * ALMOST_MB,
    }


def check_validation(name, text):
    result = VALIDATOR.validate(text)
    assert result.is_valid == (not result.errors), name
    assert len(result.errors) == len(result.syntax_errors) + len(result.semantic_errors), name
    info = _tessark.parse_query(text)
    assert info.is_valid == (not info.errors), name
    return result


@pytest.mark.parametrize("name", sorted(hostile_inputs()))
def test_main_thread(name):
    check_validation(name, hostile_inputs()[name])


def test_deep_nesting_is_reported_not_crashed():
    result = VALIDATOR.validate("RETURN " + "(" * 100_000 + "1" + ")" * 100_000)
    [message] = result.syntax_errors
    assert message.startswith("Query nested too deeply (more than ") and message.endswith(" levels)")


def test_query_size_limit():
    limit = "Query text too long (more than 1048576 bytes)"
    at_limit = "RETURN 1" + " " * (MB - 8)
    assert len(at_limit) == MB and VALIDATOR.validate(at_limit).is_valid
    for text in (at_limit + " ", "RETURN '" + "é" * (MB // 2) + "'"):  # bytes of UTF-8 count
        result = VALIDATOR.validate(text)
        assert (result.syntax_errors, result.semantic_errors) == ([limit], [])
        assert _tessark.parse_query(text).errors == ["Parse error: " + limit]


def test_carriage_returns_count_as_characters_of_one_line():
    result = VALIDATOR.validate("RETURN\r\r1 +")
    assert result.syntax_errors and result.syntax_errors[0].startswith(" --> 1:")


def test_small_stack_python_thread():
    inputs = hostile_inputs(count=5_000)
    failures = []

    def run():
        try:
            for name, text in inputs.items():
                check_validation(name, text)
        except BaseException as error:  # noqa: BLE001  (reported below)
            failures.append(error)

    previous = threading.stack_size(512 * 1024)
    try:
        thread = threading.Thread(target=run)
        thread.start()
        thread.join()
    finally:
        threading.stack_size(previous)
    assert not failures


def test_batch_workers():
    inputs = hostile_inputs(count=5_000)
    texts = list(inputs.values()) * 2
    results = VALIDATOR.validate_batch(texts)
    singles = [VALIDATOR.validate(text) for text in texts]
    assert [(r.errors, r.is_valid) for r in results] == [(r.errors, r.is_valid) for r in singles]


# Runs in a child process whose address space is capped a little above what it uses before the
# calls; each call needs far more than that. Prints one line per call.
MEMORY_HOG = r"""
import resource, sys
import _tessark

schema = _tessark.Schema({"Person": ["name"]}, {})
validator = _tessark.Tessark(schema)
generator = _tessark.CypherGenerator(schema, 1)
query = "RETURN [" + "1," * ((1 << 19) - 8) + "1]"  # just under the 1 MiB size limit
json_text = '{"nodes":{' + ",".join(f'"L{i}":["p"]' for i in range(300_000)) + '},"relationships":{}}'
calls = {
    "validate": lambda: validator.validate(query),
    "parse_query": lambda: _tessark.parse_query(query),
    "validate_batch": lambda: validator.validate_batch([query] * 4),
    "from_json": lambda: _tessark.Schema.from_json(json_text),
    "generate_batch": lambda: generator.generate_batch("create", 1_000_000),
}
with open("/proc/self/statm") as statm:
    cap = int(statm.read().split()[0]) * resource.getpagesize() + (int(sys.argv[1]) << 20)
resource.setrlimit(resource.RLIMIT_AS, (cap, cap))
for name, call in calls.items():
    try:
        call()
        outcome = "completed"
    except MemoryError:
        outcome = "MemoryError"
    # The failed call left nothing behind: the next one works.
    print(name, outcome, validator.validate("MATCH (p:Person) RETURN p.name").is_valid, flush=True)
"""


@pytest.mark.skipif("libasan" in os.environ.get("LD_PRELOAD", ""),
                    reason="the sanitizer's allocator aborts instead of failing an allocation")
def test_memory_exhaustion_is_a_memory_error():
    run = subprocess.run([sys.executable, "-c", MEMORY_HOG, "32"], capture_output=True, text=True,
                         timeout=600)
    assert run.returncode == 0, run.stderr
    calls = ["validate", "parse_query", "validate_batch", "from_json", "generate_batch"]
    assert run.stdout.splitlines() == [f"{name} MemoryError True" for name in calls]
