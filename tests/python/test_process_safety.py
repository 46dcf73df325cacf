"""Whole-process behaviour, each case in a fresh interpreter: exit while threads are inside a
batch, memory exhaustion, small thread stacks. A crash shows as the child's exit status."""
import os
import subprocess
import sys
import textwrap

import pytest

import _tessark

MODULE_DIR = os.path.dirname(_tessark.__file__)


def run_python(script, timeout=120):
    env = dict(os.environ, PYTHONPATH=MODULE_DIR)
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
