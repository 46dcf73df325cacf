from collections.abc import Iterable, Sequence
from typing import Any, Literal, Optional, TypeAlias, TypeVar, Union, final

__all__ = ["Schema", "Tessark", "ValidationResult", "CypherGenerator", "QueryInfo", "parse_query"]

__version__: str

# The query types CypherGenerator.generate knows, in the order supported_types() lists them.
_QueryType = Literal[
    "match_return", "match_where_return", "create", "merge", "aggregation", "match_relationship",
    "create_relationship", "match_set", "match_delete", "with_chain", "distinct_return",
    "order_by", "unwind",
]
# Bounded type variables let a dict[str, list[str]] (or of tuples) stand where the constructor
# reads any sequence of str: a dict is invariant in its value type.
_Properties = TypeVar("_Properties", bound=Sequence[str])
# A relationship type: one (source, target, properties) triple, as a tuple or a list, or a
# sequence of such triples, one per endpoint pair.
_EndpointTriple: TypeAlias = Union[tuple[str, str, Sequence[str]], list[Any]]
_Relationship = TypeVar("_Relationship", bound=Union[_EndpointTriple, Sequence[_EndpointTriple]])

@final
class Schema:
    # Immutable values: a copy is the object itself.
    def __copy__(self) -> Schema: ...
    def __deepcopy__(self, memo: Any, /) -> Schema: ...
    def __init__(
        self,
        nodes: dict[str, _Properties],
        relationships: dict[str, _Relationship],
    ) -> None: ...
    @staticmethod
    def from_dict(d: dict[str, Any]) -> Schema:
        """Create a Schema from a plain Python dict (e.g. previously exported with ``to_dict()``).

        Example::

            d = {
                "nodes": {"Person": ["name", "age"], "Movie": ["title"]},
                "relationships": {"ACTED_IN": ("Person", "Movie", ["role"])},
            }
            schema = Schema.from_dict(d)"""
    @staticmethod
    def from_json(json_str: str) -> Schema:
        """Deserialise a Schema from a JSON string produced by ``to_json()``.

        Example::

            json_str = schema.to_json()
            schema2 = Schema.from_json(json_str)"""
    def node_labels(self) -> list[str]: ...
    def rel_types(self) -> list[str]: ...
    def has_node_label(self, label: str) -> bool: ...
    def has_rel_type(self, rel_type: str) -> bool: ...
    def node_properties(self, label: str) -> list[str]:
        """Return the list of properties declared for a node label."""
    def rel_properties(self, rel_type: str) -> list[str]:
        """Return the list of properties declared for a relationship type."""
    def rel_endpoints(self, rel_type: str) -> Optional[tuple[str, str]]:
        """Return `(src_label, tgt_label)` for a relationship type, or None if unknown."""
    def rel_endpoint_pairs(self, rel_type: str) -> list[tuple[str, str]]:
        """Return every `(src_label, tgt_label)` pair of a relationship type, in order
        (the first is the one ``rel_endpoints()`` returns); [] if unknown."""
    def to_dict(self) -> dict[str, Any]:
        """Export the schema as a plain Python dict compatible with the Schema constructor."""
    def to_json(self) -> str:
        """Serialise the schema to a JSON string.

        The result can be stored, transmitted, and later restored via
        ``Schema.from_json()``.

        Example::

            json_str = schema.to_json()
            schema2 = Schema.from_json(json_str)
            assert schema2 == schema  # round-trip safe"""
    def merge(self, other: Schema) -> Schema:
        """Return a new Schema that is the union of *self* and *other*.

        * Node labels and relationship types from both schemas are combined.
        * When a label/type exists in both, the property sets are merged
          (union), so no declared property is lost.
        * A relationship type in both schemas keeps the endpoint pairs of
          both: *self*'s first, then the new ones of *other*.

        Example::

            s1 = Schema({"Person": ["name"]}, {"KNOWS": ("Person", "Person", [])})
            s2 = Schema({"Movie": ["title"]}, {"ACTED_IN": ("Person", "Movie", ["role"])})
            merged = s1.merge(s2)
            # merged has Person, Movie, KNOWS, ACTED_IN"""

@final
class Tessark:
    # Immutable values: a copy is the object itself.
    def __copy__(self) -> Tessark: ...
    def __deepcopy__(self, memo: Any, /) -> Tessark: ...
    def __init__(self, schema: Schema) -> None: ...
    def validate(self, query: str) -> ValidationResult: ...
    def validate_batch(self, queries: Iterable[str]) -> list[ValidationResult]:
        """Validate multiple queries at once, returning one ValidationResult per query.

        The queries are validated in parallel on a thread pool, and the GIL is released
        for the duration of the batch, so other Python threads can run meanwhile.

        *queries* is any iterable of str (a list, a tuple, a generator, a pandas Series);
        the results come back as a list in its order. Ctrl-C (or any signal handler that
        raises) stops the batch within a fraction of a second and no results are returned.
        The pool's size is set with ``set_num_threads()``.

        Example::

            results = validator.validate_batch([
                "MATCH (p:Person) RETURN p",
                "MATCH (p:BadLabel) RETURN p",
            ])
            for r in results:
                print(r.is_valid, r.errors)"""

@final
class ValidationResult:
    # Immutable values: a copy is the object itself.
    def __copy__(self) -> ValidationResult: ...
    def __deepcopy__(self, memo: Any, /) -> ValidationResult: ...
    @property
    def is_valid(self) -> bool: ...
    @property
    def errors(self) -> list[str]:
        """All errors (syntax + semantic) combined."""
    @property
    def syntax_errors(self) -> list[str]:
        """Parse/syntax errors only."""
    @property
    def semantic_errors(self) -> list[str]:
        """Schema-level semantic errors only."""
    @property
    def diagnostics(self) -> tuple[Diagnostic, ...]:
        """One Diagnostic per entry of errors, in the same order."""
    def __bool__(self) -> bool: ...
    def __len__(self) -> int: ...

@final
class CypherGenerator:
    def __init__(self, schema: Schema, seed: Optional[int] = None) -> None: ...
    def generate(self, query_type: _QueryType) -> str: ...
    def generate_batch(self, query_type: _QueryType, n: int) -> list[str]:
        """Generate *n* queries of the given type in a single call.

        Equivalent to calling :meth:`generate` *n* times but avoids per-call
        Python overhead.

        Parameters
        ----------
        query_type:
            One of the types returned by :meth:`supported_types`.
        n:
            Number of queries to generate.

        Returns
        -------
        list[str]
            Generated Cypher query strings.

        Raises
        ------
        ValueError
            If *query_type* is not supported."""
    @staticmethod
    def supported_types() -> list[_QueryType]: ...

@final
class QueryInfo:
    """Information extracted from a parsed query without a schema."""
    # Immutable values: a copy is the object itself.
    def __copy__(self) -> QueryInfo: ...
    def __deepcopy__(self, memo: Any, /) -> QueryInfo: ...
    @property
    def is_valid(self) -> bool:
        """True if the query is syntactically valid."""
    @property
    def labels_used(self) -> list[str]:
        """Node labels referenced in the query."""
    @property
    def rel_types_used(self) -> list[str]:
        """Relationship types referenced in the query."""
    @property
    def properties_used(self) -> list[str]:
        """Property keys accessed in the query (e.g. ``["name", "age"]``)."""
    @property
    def errors(self) -> list[str]:
        """Syntax error messages (empty if valid)."""
    @property
    def diagnostics(self) -> tuple[Diagnostic, ...]:
        """One Diagnostic per entry of errors, in the same order."""
    def __bool__(self) -> bool: ...

@final
class SourcePosition:
    """A place in a query text."""
    # Immutable values: a copy is the object itself.
    def __copy__(self) -> SourcePosition: ...
    def __deepcopy__(self, memo: Any, /) -> SourcePosition: ...
    def __init__(self, line: int, column: int, offset: int) -> None: ...
    @property
    def line(self) -> int:
        """Line number, from 1 ("\\n" and "\\r\\n" end a line)."""
    @property
    def column(self) -> int:
        """Column, from 1, counted in characters of the query (a tab is one)."""
    @property
    def offset(self) -> int:
        """Characters before the position: an index into the query str."""
    def __eq__(self, other: object, /) -> bool: ...
    def __ne__(self, other: object, /) -> bool: ...
    def __lt__(self, other: SourcePosition, /) -> bool: ...
    def __le__(self, other: SourcePosition, /) -> bool: ...
    def __gt__(self, other: SourcePosition, /) -> bool: ...
    def __ge__(self, other: SourcePosition, /) -> bool: ...
    def __hash__(self) -> int: ...

@final
class Diagnostic:
    """One finding about a query: what, where, and the data a repair needs."""
    # Immutable values: a copy is the object itself.
    def __copy__(self) -> Diagnostic: ...
    def __deepcopy__(self, memo: Any, /) -> Diagnostic: ...
    def __init__(
        self,
        code: str,
        message: str,
        start: SourcePosition,
        end: SourcePosition,
        suggestion: Optional[str] = None,
        expected: Sequence[str] = (),
        expected_text: Sequence[str] = (),
        declared: Sequence[str] = (),
    ) -> None: ...
    @property
    def code(self) -> str:
        """Stable code of the kind of finding ("unknown-label")."""
    @property
    def message(self) -> str:
        """The message, exactly as in the result's errors."""
    @property
    def start(self) -> SourcePosition:
        """Where the offending text starts (a SourcePosition)."""
    @property
    def end(self) -> SourcePosition:
        """Where it ends, exclusive; a syntax error's end is its start."""
    @property
    def suggestion(self) -> Optional[str]:
        """The suggested name, or None."""
    @property
    def expected(self) -> tuple[str, ...]:
        """Syntax error: the expected rule names; wrong endpoint: the expected labels."""
    @property
    def expected_text(self) -> tuple[str, ...]:
        """Syntax error: the keywords and punctuation that could stand at the position."""
    @property
    def declared(self) -> tuple[str, ...]:
        """Unknown property: the properties the label or type declares."""
    def __eq__(self, other: object, /) -> bool: ...
    def __ne__(self, other: object, /) -> bool: ...
    def __hash__(self) -> int: ...

def parse_query(query: str) -> QueryInfo:
    """Parse a Cypher query and return structural information without requiring a schema.

    Example::

        info = parse_query("MATCH (p:Person)-[:ACTED_IN]->(m:Movie) RETURN p.name")
        info.is_valid        # True
        info.labels_used     # ["Movie", "Person"]
        info.rel_types_used  # ["ACTED_IN"]
        info.properties_used # ["name"]"""

def set_num_threads(n: Optional[int]) -> None:
    """Set how many threads ``Tessark.validate_batch`` runs on (the calling thread
    included), from 1 to 256; ``None`` returns to the default. Batches started
    afterwards use the new size; surplus worker threads exit.

    The default is the environment variable ``TESSARK_NUM_THREADS`` when set, else
    the number of processors this process may use (its CPU affinity, lowered by a
    cgroup CPU quota). In worker processes of a process pool or a Dask cluster that
    each run batches, call ``set_num_threads(1)`` (or set ``TESSARK_NUM_THREADS=1``)
    so that the processes do not start one thread per processor each."""

def get_num_threads() -> int:
    """The number of threads the next ``Tessark.validate_batch`` runs on (the calling
    thread included)."""

class InternalFault(BaseException):
    """A broken internal invariant of _tessark (a bug, not bad input)."""
