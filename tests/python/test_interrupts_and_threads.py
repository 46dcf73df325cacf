"""Long batches stop on Ctrl-C (or any signal handler that raises) and leave the pool usable;
the pool's size is set from Python at run time."""

import _thread
import os
import signal
import subprocess
import sys
import threading
import time

import pytest

import _tessark
from _tessark import CypherGenerator, Schema, Tessark

SCHEMA = Schema({"Person": ["name", "age"], "Movie": ["title"]},
                {"ACTED_IN": ("Person", "Movie", ["role"])})
# A costly query (misspelt names ask for suggestions), so a batch of a few thousand runs for
# seconds even on a fast machine.
HEAVY = ("MATCH " + ", ".join(f"(p{i}:Persn {{nam: {i}}})-[:ACTED_IN]->(m{i}:Movie)" for i in range(20))
         + " RETURN " + ", ".join(f"p{i}.nme" for i in range(20)))
# Several seconds of work for each of the pool's threads: far longer than the interrupt may take.
BATCH = [HEAVY] * (10_000 * _tessark.get_num_threads())
DELAY = 0.3      # when the timer fires
ALLOWED = 3.0    # generous bound for the stop on a loaded machine; typically well under 0.2 s


def interrupt_main():
    _thread.interrupt_main()


def send_sigint():
    signal.pthread_kill(threading.main_thread().ident, signal.SIGINT)


@pytest.mark.parametrize("deliver", [interrupt_main, send_sigint])
def test_an_interrupt_from_a_timer_thread_stops_a_batch(deliver):
    validator = Tessark(SCHEMA)
    timer = threading.Timer(DELAY, deliver)
    start = time.monotonic()
    timer.start()
    try:
        with pytest.raises(KeyboardInterrupt):
            validator.validate_batch(BATCH)
        elapsed = time.monotonic() - start
    finally:
        timer.cancel()
    assert DELAY <= elapsed < DELAY + ALLOWED
    # The pool works afterwards, on every thread.
    queries = ["MATCH (p:Person) RETURN p", "MATCH (p:Persn) RETURN p"] * 500
    assert validator.validate_batch(queries) == [validator.validate(q) for q in queries]


class Stop(Exception):
    pass


@pytest.fixture
def raising_alarm():
    """SIGALRM whose handler raises Stop, for a batch that holds the interpreter lock."""
    def handler(signum, frame):
        raise Stop()
    previous = signal.signal(signal.SIGALRM, handler)
    yield
    signal.setitimer(signal.ITIMER_REAL, 0)
    signal.signal(signal.SIGALRM, previous)


def test_any_raising_signal_handler_stops_a_batch(raising_alarm):
    validator = Tessark(SCHEMA)
    signal.setitimer(signal.ITIMER_REAL, DELAY)
    start = time.monotonic()
    with pytest.raises(Stop):
        validator.validate_batch(BATCH)
    assert time.monotonic() - start < DELAY + ALLOWED


def test_a_signal_stops_generate_batch(raising_alarm):
    generator = CypherGenerator(SCHEMA, seed=1)
    signal.setitimer(signal.ITIMER_REAL, DELAY)
    start = time.monotonic()
    with pytest.raises(Stop):
        generator.generate_batch("match_relationship", 10_000_000)
    assert time.monotonic() - start < DELAY + ALLOWED
    assert len(generator.generate_batch("create", 3)) == 3


def test_a_handler_that_returns_lets_the_batch_finish():
    validator = Tessark(SCHEMA)
    seen = []
    previous = signal.signal(signal.SIGUSR1, lambda signum, frame: seen.append(signum))
    try:
        queries = [HEAVY] * 400
        timer = threading.Timer(0.05, lambda: signal.pthread_kill(threading.main_thread().ident,
                                                                   signal.SIGUSR1))
        timer.start()
        results = validator.validate_batch(queries)
        timer.join()
    finally:
        signal.signal(signal.SIGUSR1, previous)
    assert len(results) == 400 and results[0] == results[-1] == validator.validate(HEAVY)


# A fresh interpreter that has not imported threading when its first batch starts (a batch
# finds out whether it runs on the main thread through that module).
STOP_PROBE = """
import signal, sys
import _tessark
assert "threading" not in sys.modules
class Stop(Exception):
    pass
def handler(signum, frame):
    raise Stop()
signal.signal(signal.SIGALRM, handler)
validator = _tessark.Tessark(_tessark.Schema(%r, %r))
for _ in range(2):
    signal.setitimer(signal.ITIMER_REAL, %r)
    try:
        validator.validate_batch([%r] * 20_000)
    except Stop:
        print("stopped")
"""


def test_a_signal_stops_a_batch_in_an_interpreter_without_threading():
    probe = STOP_PROBE % ({"Person": ["name", "age"], "Movie": ["title"]},
                          {"ACTED_IN": ("Person", "Movie", ["role"])}, DELAY, HEAVY)
    out = subprocess.run([sys.executable, "-c", probe], capture_output=True, text=True,
                         timeout=120)
    assert out.returncode == 0, out.stderr
    assert out.stdout.split() == ["stopped", "stopped"]


# Runs in a fresh interpreter: thread counts of this test process depend on the other tests.
RESIZE_PROBE = """
import os, time
import _tessark
def workers():
    return len(os.listdir("/proc/self/task")) - 1
validator = _tessark.Tessark(_tessark.Schema({}, {}))
queries = ["MATCH (n) RETURN n"] * 2000
seen = [_tessark.get_num_threads()]
for n in (3, 1, 2, None):
    _tessark.set_num_threads(n)
    assert all(r.is_valid for r in validator.validate_batch(queries))
    deadline = time.monotonic() + 10  # surplus workers exit on their own time
    while workers() != _tessark.get_num_threads() - 1 and time.monotonic() < deadline:
        time.sleep(0.01)
    seen += [_tessark.get_num_threads(), workers()]
print(*seen)
"""


def test_pool_size_set_at_run_time():
    env = {k: v for k, v in os.environ.items() if k != "TESSARK_NUM_THREADS"}
    out = subprocess.run([sys.executable, "-c", RESIZE_PROBE], env=env, capture_output=True,
                         text=True, timeout=120)
    assert out.returncode == 0, out.stderr
    default, *rest = map(int, out.stdout.split())
    assert rest == [3, 2, 1, 0, 2, 1, default, default - 1]


@pytest.mark.parametrize("value, error, text", [
    (0, ValueError, "set_num_threads() expects a thread count from 1 to 256 or None, got 0"),
    (257, ValueError, "set_num_threads() expects a thread count from 1 to 256 or None, got 257"),
    (-1, ValueError, "set_num_threads() expects a thread count from 1 to 256 or None, got -1"),
    (2**70, ValueError, f"set_num_threads() expects a thread count from 1 to 256 or None, got {2**70}"),
    ("2", TypeError, "argument 'n': expected int or None, got str"),
    (2.0, TypeError, "argument 'n': expected int or None, got float"),
])
def test_pool_size_errors(value, error, text):
    before = _tessark.get_num_threads()
    with pytest.raises(error) as info:
        _tessark.set_num_threads(value)
    assert str(info.value) == text
    assert _tessark.get_num_threads() == before


def test_pool_size_functions_in_the_package():
    import tessark
    assert tessark.set_num_threads is _tessark.set_num_threads
    assert tessark.get_num_threads is _tessark.get_num_threads
    assert _tessark.set_num_threads.__text_signature__ == "(n)"
    assert "set_num_threads" not in _tessark.__all__ and "set_num_threads" in tessark.__all__
