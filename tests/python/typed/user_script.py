"""A typical user script, type-checked with mypy --strict against the stubs (it is not run)."""
from __future__ import annotations

import copy
import pickle
from collections.abc import Iterator

import tessark
from tessark import CypherGenerator, QueryType, Schema, Tessark, ValidationResult, parse_query

nodes: dict[str, list[str]] = {"Person": ["name", "born"], "Movie": ["title"]}
relationships: dict[str, tuple[str, str, list[str]]] = {"ACTED_IN": ("Person", "Movie", ["roles"])}
schema = Schema(nodes, relationships)
also = Schema({"Genre": ("name",)}, {"IN_GENRE": ("Movie", "Genre", ())})
merged: Schema = schema.merge(also)
assert Schema.from_json(merged.to_json()) == merged
cache: dict[Schema, Tessark] = {merged: Tessark(merged)}


def llm_queries() -> Iterator[str]:
    yield "MATCH (p:Persn) RETURN p.name"
    yield "MATCH (m:Movie) RETURN m.title"


validator = cache[merged]
results: list[ValidationResult] = validator.validate_batch(llm_queries())
feedback = [error for result in results if not result for error in result.errors]
unique = {result for result in results}
again: ValidationResult = pickle.loads(pickle.dumps(results[0]))
assert again == copy.deepcopy(results[0]) and len(again) == len(results[0])

info = parse_query("MATCH (p:Person) RETURN p.name")
names: list[str] = info.labels_used + info.rel_types_used + info.properties_used

generator = CypherGenerator(merged, seed=7)


def some(kind: QueryType, n: int = 3) -> list[str]:
    return generator.generate_batch(kind, n)


texts = [generator.generate(kind) for kind in CypherGenerator.supported_types()] + some("create")
tessark.set_num_threads(1)
tessark.set_num_threads(None)
threads: int = tessark.get_num_threads()
version: str = tessark.__version__

# Diagnostics: where each problem is and what would fix it.
for result in results:
    for diagnostic in result.diagnostics:
        start: tessark.SourcePosition = diagnostic.start
        span: tuple[int, int] = (diagnostic.start.offset, diagnostic.end.offset)
        fix: str | None = diagnostic.suggestion
        wanted: tuple[str, ...] = diagnostic.expected + diagnostic.expected_text + diagnostic.declared
        line = f"{start.line}:{start.column}: {diagnostic.code}: {diagnostic.message}"
ordered = sorted(d.start for d in info.diagnostics)
own = tessark.Diagnostic("my-check", "text", tessark.SourcePosition(1, 1, 0),
                         tessark.SourcePosition(1, 2, 1), declared=["a"])
