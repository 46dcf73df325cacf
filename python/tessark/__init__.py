"""Check Cypher graph queries against a graph schema.

The classes, `parse_query` and the pool's size functions come from the `_tessark` extension
module::

    from tessark import Schema, Tessark
    schema = Schema({"Person": ["name"]}, {"KNOWS": ("Person", "Person", [])})
    result = Tessark(schema).validate("MATCH (p:Person) RETURN p.name")
"""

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

__all__ = ["Schema", "Tessark", "ValidationResult", "CypherGenerator", "QueryInfo", "parse_query",
           "set_num_threads", "get_num_threads", "__version__"]
