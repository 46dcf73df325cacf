"""The benchmarks' corpora as groups of queries sharing one schema: {"schema": JSON text,
"queries": [texts]}."""
import json
import os
import sys


def shared_groups(queries_path, schema_path):
    """The shared corpus (one query a line) with its schema as one group; None, after saying
    so, when either file is missing."""
    if not (os.path.exists(queries_path) and os.path.exists(schema_path)):
        print(f"corpus not found ({queries_path}, {schema_path}); skipping")
        return None
    with open(queries_path, encoding="utf-8") as f:
        queries = [line.rstrip("\n") for line in f if line.strip()]
    with open(schema_path, encoding="utf-8") as f:
        schema = f.read()
    return [{"schema": schema, "queries": queries}]


def real_world_groups(directory):
    """The real-world queries of `directory` grouped by database, each with its schema (an
    empty one where none is published); None without a directory or its queries.jsonl."""
    if not directory or not os.path.exists(os.path.join(directory, "queries.jsonl")):
        return None
    by_db = {}
    with open(os.path.join(directory, "queries.jsonl"), encoding="utf-8") as f:
        for line in f:
            if line.strip():
                row = json.loads(line)
                if row["query"] and "\0" not in row["query"]:
                    by_db.setdefault(row["db"], []).append(row["query"])
    groups = []
    for db, texts in sorted(by_db.items()):
        path = os.path.join(directory, "schemas", db + ".json")
        schema = '{"nodes": {}, "relationships": {}}'
        if os.path.exists(path):
            with open(path, encoding="utf-8") as f:
                schema = f.read()
        groups.append({"schema": schema, "queries": texts})
    return groups


def corpora_from_argv(argv, usage):
    """BUILD_DIR QUERIES_TXT SCHEMA_JSON [REAL_WORLD_DIR [MORE...]] read from `argv`: the build
    directory, the shared corpus's groups (None when missing), the real-world groups (None
    when not given or missing) and the further arguments. Exits with `usage` when too few."""
    if len(argv) < 4:
        sys.exit(usage)
    build, queries_path, schema_path = argv[1:4]
    real_world = argv[4] if len(argv) > 4 else None
    return (build, shared_groups(queries_path, schema_path), real_world_groups(real_world),
            argv[5:])
