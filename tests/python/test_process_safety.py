"""Whole-process behaviour, each case in a fresh interpreter: exit while threads are inside a
batch, memory exhaustion, small thread stacks. A crash shows as the child's exit status."""
import os
import subprocess
import sys
import textwrap

import pytest

import _tessark

MODULE_DIR = os.path.dirname(_tessark.__file__)
# AddressSanitizer's allocator reports exhaustion and stops the process instead of failing.
UNDER_ASAN = "libasan" in os.environ.get("LD_PRELOAD", "")


def run_python(script, env=None, timeout=300):
    env = dict(os.environ, **(env or {}), PYTHONPATH=MODULE_DIR)
    return subprocess.run([sys.executable, "-c", textwrap.dedent(script)], env=env,
                          capture_output=True, text=True, timeout=timeout)


def test_exit_while_daemon_threads_run_batches():
    # The interpreter ends daemon threads that want the lock back while it shuts down; a thread
    # coming back from a batch at that moment must not take the process down with it.
    script = """
        import threading, time, _tessark
        validator = _tessark.Tessark(_tessark.Schema({"Person": ["name"]}, {}))
        def loop():
            while True:
                validator.validate_batch(["MATCH (p:Person) RETURN p"] * 20)
        for _ in range(4):
            threading.Thread(target=loop, daemon=True).start()
        time.sleep(0.02)
    """
    for attempt in range(20):
        proc = run_python(script)
        assert (proc.returncode, proc.stderr) == (0, ""), f"attempt {attempt}"


@pytest.mark.skipif(UNDER_ASAN, reason="the sanitizer's allocator aborts on exhaustion")
@pytest.mark.parametrize("headroom_mib", [40, 80, 160, 320])
def test_memory_exhaustion_is_memory_error(headroom_mib):
    # The address space is capped a little above what the interpreter already uses; the first
    # C++ exception of a pool worker (or of the calling thread) comes when memory has run out.
    script = f"""
        import resource, _tessark
        validator = _tessark.Tessark(_tessark.Schema({{"Person": ["name"]}}, {{}}))
        queries = ["RETURN [" + "1," * 500_000 + "1]"] * 16
        size = next(int(line.split()[1]) for line in open("/proc/self/status")
                    if line.startswith("VmSize:")) * 1024
        limit = size + ({headroom_mib} << 20)
        resource.setrlimit(resource.RLIMIT_AS, (limit, limit))
        outcome = []
        runs = (lambda: validator.validate_batch(queries), lambda: validator.validate(queries[0]))
        for run in runs:
            try:
                run()
                outcome.append("done")
            except MemoryError:
                outcome.append("MemoryError")
        print(*outcome)
    """
    proc = run_python(script, env={"TESSARK_NUM_THREADS": "4"})
    assert proc.returncode == 0, proc.stderr
    assert set(proc.stdout.split()) <= {"done", "MemoryError"}


@pytest.mark.parametrize("stack_kib", [32, 64])
def test_small_thread_stacks_get_the_nesting_error(stack_kib):
    # Python lets threads start with 32 KiB of stack; the deepest accepted query and anything
    # deeper must still give a result, never a crash.
    script = f"""
        import threading, _tessark
        validator = _tessark.Tessark(_tessark.Schema({{"Person": ["name"]}}, {{}}))
        queries = [
            "RETURN " + "(" * 63 + "1" + ")" * 63,
            "RETURN " + "[" * 64 + "1" + "]" * 64,
            "RETURN " + "(" * 10_000 + "1" + ")" * 10_000,
            "MATCH (a) WHERE " + "EXISTS {{ (a)--(b {{x: " * 20 + "1" + "}}) }}" * 20 + " RETURN a",
            "RETURN " + " + ".join(["1"] * 499),
            "RETURN " + " OR ".join(["(1 = 1)"] * 10_000),
        ]
        def run():
            singles = [validator.validate(q).errors for q in queries]
            batch = [r.errors for r in validator.validate_batch(queries)]
            infos = [_tessark.parse_query(q).errors for q in queries]
            assert singles == batch and [bool(e) for e in infos] == [bool(e) for e in singles]
            print([errors[0][:26] if errors else "" for errors in singles])
        threading.stack_size({stack_kib} * 1024)
        thread = threading.Thread(target=run)
        thread.start()
        thread.join()
    """
    proc = run_python(script)
    assert proc.returncode == 0, proc.stderr
    assert proc.stderr == ""
    deep = "Query nested too deeply (m"
    assert proc.stdout.strip() == str(["", deep, deep, "", "", "Expression nested too deep"])


@pytest.mark.skipif(UNDER_ASAN, reason="the sanitizer's allocator keeps freed memory in quarantine")
@pytest.mark.parametrize("shape", ["flat", "nested"])
def test_memory_grows_in_proportion_to_the_text(shape):
    # The densest text there is (every byte a match of a dozen precedence levels), flat and
    # inside 60 levels of brackets: the peak stays within a fixed number of bytes per byte of
    # text, however deep the nesting (it once grew with the depth, to thousands per byte).
    script = f"""
        import resource, _tessark
        items = "1," * 250_000
        text = {{"flat": "RETURN [" + items + "1]",
                 "nested": "RETURN " + "[" * 60 + items + "1" + "]" * 60}}["{shape}"]
        validator = _tessark.Tessark(_tessark.Schema({{}}, {{}}))
        before = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
        assert validator.validate(text).is_valid and _tessark.parse_query(text).is_valid
        after = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
        print((after - before) * 1024 // len(text))
    """
    proc = run_python(script)
    assert proc.returncode == 0, proc.stderr
    assert int(proc.stdout) < 400
