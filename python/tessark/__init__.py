"""Check Cypher graph queries against a graph schema.

The classes, `parse_query` and the pool's size functions come from the `_tessark` extension
module::

    from tessark import Schema, Tessark
    schema = Schema({"Person": ["name"]}, {"KNOWS": ("Person", "Person", [])})
    result = Tessark(schema).validate("MATCH (p:Person) RETURN p.name")
"""

from typing import Literal

from _tessark import (
    CypherGenerator,
    QueryInfo,
    Schema,
    Tessark,
    ValidationResult,
    __version__,
    get_num_threads,
    parse_query,
    set_num_threads,
)

# The query types CypherGenerator.generate knows, for annotating code that passes one on.
QueryType = Literal[
    "match_return", "match_where_return", "create", "merge", "aggregation", "match_relationship",
    "create_relationship", "match_set", "match_delete", "with_chain", "distinct_return",
    "order_by", "unwind",
]

__all__ = ["Schema", "Tessark", "ValidationResult", "CypherGenerator", "QueryInfo", "parse_query",
           "set_num_threads", "get_num_threads", "QueryType", "__version__"]
