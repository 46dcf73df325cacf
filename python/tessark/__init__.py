"""Check Cypher graph queries against a graph schema.

The classes, `parse_query` and the pool's size functions come from the `_tessark` extension
module::

    from tessark import Schema, Tessark
    schema = Schema({"Person": ["name"]}, {"KNOWS": ("Person", "Person", [])})
    result = Tessark(schema).validate("MATCH (p:Person) RETURN p.name")

Schemas that a graph database describes itself (the structured schema dictionary, the rows of
db.schema.nodeTypeProperties() and relTypeProperties(), the map of apoc.meta.schema()) are
read by the functions of `tessark.schema_import`, also exported here.
"""

from typing import Literal

from _tessark import (
    CypherGenerator,
    Diagnostic,
    InternalFault,
    QueryInfo,
    Schema,
    SourcePosition,
    Tessark,
    ValidationResult,
    __version__,
    get_num_threads,
    parse_query,
    set_num_threads,
)

from .schema_import import (
    SchemaImportError,
    from_apoc_meta_schema,
    from_db_schema,
    from_structured_schema,
    schema_from_data,
)

# The query types CypherGenerator.generate knows, for annotating code that passes one on.
QueryType = Literal[
    "match_return", "match_where_return", "create", "merge", "aggregation", "match_relationship",
    "create_relationship", "match_set", "match_delete", "with_chain", "distinct_return",
    "order_by", "unwind",
]

__all__ = ["Schema", "Tessark", "ValidationResult", "CypherGenerator", "QueryInfo", "parse_query",
           "Diagnostic", "SourcePosition", "set_num_threads", "get_num_threads", "QueryType", "InternalFault", "__version__",
           "SchemaImportError", "from_structured_schema", "from_db_schema", "from_apoc_meta_schema",
           "schema_from_data"]
