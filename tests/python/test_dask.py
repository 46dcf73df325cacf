"""The Dask example on a small LocalCluster of worker processes: validators, results and
functions of a script that name the classes travel to the workers and back by pickle."""
import importlib.util
import os
import subprocess
import sys
from pathlib import Path

import pytest

EXAMPLE = Path(__file__).resolve().parents[2] / "examples" / "dask_validate.py"
MISSING = [name for name in ("dask", "distributed", "pandas") if importlib.util.find_spec(name) is None]


@pytest.mark.skipif(bool(MISSING), reason=f"not installed: {MISSING} (Debian python3-distributed, python3-pandas)")
def test_dask_example_on_a_local_cluster():
    env = {k: v for k, v in os.environ.items() if k != "TESSARK_NUM_THREADS"}
    proc = subprocess.run([sys.executable, str(EXAMPLE), "2"], capture_output=True, text=True,
                          env=env, timeout=300)
    assert proc.returncode == 0, proc.stdout + proc.stderr
    lines = proc.stdout.splitlines()
    assert lines[:4] == ["MATCH (p:Person)-[:ACTED_IN]->(m:Movie) RETURN p.name, m.title",
                         "  -> valid",
                         "MATCH (p:Persn) RETURN p.name",
                         "  -> ['Unknown node label: :Persn, did you mean :Person?']"]
    # A quarter of the queries are valid, in the bag and the dataframe alike; every worker
    # process validates on one thread.
    assert lines[-1] == ("bag: 25 of 100 valid; dataframe: 25 of 100 valid; "
                         "validation threads per worker: [1]")
