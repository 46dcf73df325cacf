"""Validating queries on a Dask cluster: a bag of query texts mapped through Tessark.validate,
and a dataframe column checked partition by partition with validate_batch.

    python3 examples/dask_validate.py [WORKERS]

Runs a LocalCluster of worker processes (Debian: python3-distributed, python3-pandas). The
validator, its results and the functions below travel to the workers by pickle; each worker
process runs one Dask thread and one validation thread, so the workers do not oversubscribe
the processors.
"""
import os
import sys

# Worker processes inherit the environment: one validation thread each (the default is one per
# processor, in every process). `client.run(tessark.set_num_threads, 1)` does the same for
# workers that are already running.
os.environ.setdefault("TESSARK_NUM_THREADS", "1")

import dask.bag as db  # noqa: E402
import dask.dataframe as dd  # noqa: E402
import pandas as pd  # noqa: E402
from dask.distributed import Client, LocalCluster  # noqa: E402

from tessark import Schema, Tessark, get_num_threads  # noqa: E402

SCHEMA = Schema(
    {"Person": ["name", "born"], "Movie": ["title", "released"]},
    {"ACTED_IN": ("Person", "Movie", ["roles"]), "DIRECTED": ("Person", "Movie", [])},
)
QUERIES = [
    "MATCH (p:Person)-[:ACTED_IN]->(m:Movie) RETURN p.name, m.title",
    "MATCH (p:Persn) RETURN p.name",
    "MATCH (m:Movie) WHERE m.released > 2000 RETURN m.titel",
    "MATCH (n RETURN n",
] * 25


def validity(queries: pd.Series, validator: Tessark) -> pd.Series:
    """One partition of the column: a batch per partition, a bool per query."""
    return pd.Series([bool(r) for r in validator.validate_batch(queries)], index=queries.index)


def run(workers=2):
    validator = Tessark(SCHEMA)
    with LocalCluster(n_workers=workers, threads_per_worker=1, processes=True,
                      dashboard_address=None) as cluster, Client(cluster) as client:
        # A bag: ValidationResult objects come back from the workers.
        results = db.from_sequence(QUERIES, npartitions=workers * 2).map(validator.validate).compute()

        # A dataframe column, one validate_batch per partition.
        frame = dd.from_pandas(pd.DataFrame({"query": QUERIES}), npartitions=workers * 2)
        frame["valid"] = frame["query"].map_partitions(validity, validator, meta=("valid", bool))
        valid = frame.compute()["valid"].tolist()

        threads = client.run(get_num_threads)
    return results, valid, threads


def main():
    workers = int(sys.argv[1]) if len(sys.argv) > 1 else 2
    results, valid, threads = run(workers)
    for query, result in list(zip(QUERIES, results))[:4]:
        print(f"{query}\n  -> {result.errors or 'valid'}")
    print(f"bag: {sum(map(bool, results))} of {len(results)} valid; dataframe: {sum(valid)} of "
          f"{len(valid)} valid; validation threads per worker: {sorted(set(threads.values()))}")


if __name__ == "__main__":
    main()
