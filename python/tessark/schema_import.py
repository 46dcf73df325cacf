"""Schemas from the descriptions a graph database gives of itself.

Three forms are read into a `Schema`:

* the structured schema dictionary that graph tooling builds from a live database:
  ``node_props`` (label -> list of ``{"property": name, "type": ...}``), ``rel_props`` (type ->
  the same), ``relationships`` (list of ``{"start": label, "type": type, "end": label}``, one
  per endpoint pair) and an optional ``metadata`` entry, which is not read;
* the result rows of ``CALL db.schema.nodeTypeProperties()`` and
  ``CALL db.schema.relTypeProperties()``, rows as dicts (as the Python driver's
  ``record.data()`` gives them), together with rows naming the relationship pairs
  (``start``, ``type``, ``end``; the ends a label or a list of labels), for example from
  ``MATCH (a)-[r]->(b) RETURN DISTINCT labels(a) AS start, type(r) AS type, labels(b) AS end``;
* the map returned by ``CALL apoc.meta.schema()``.

Labels seen only as relationship endpoints become labels without properties. A relationship
type needs at least one endpoint pair. A fault raises `SchemaImportError` naming the place
(which label, which row); no partial schema is ever returned.
"""

from __future__ import annotations

from typing import Any, Iterable, Mapping, Optional

from _tessark import Schema

__all__ = [
    "SchemaImportError",
    "SCHEMA_FORMS",
    "from_structured_schema",
    "from_db_schema",
    "from_apoc_meta_schema",
    "detect_schema_form",
    "schema_from_data",
]

# The forms `schema_from_data` reads; "tessark" is the Schema's own dictionary form.
SCHEMA_FORMS = ("tessark", "structured", "db-schema", "apoc")


class SchemaImportError(ValueError):
    """A schema description that cannot be read; the message names the place."""


def _type_name(value: Any) -> str:
    return "None" if value is None else type(value).__name__


def _expect(value: Any, kind: Any, what: str, where: str) -> Any:
    if not isinstance(value, kind):
        raise SchemaImportError(f"{where}: expected {what}, got {_type_name(value)}")
    return value


def _name(value: Any, where: str) -> str:
    if not isinstance(value, str):
        raise SchemaImportError(f"{where}: expected a string, got {_type_name(value)}")
    return value


def _member(entry: Mapping[str, Any], key: str, where: str) -> Any:
    if key not in entry:
        raise SchemaImportError(f"{where}: missing '{key}'")
    return entry[key]


class _Collector:
    """Labels, types and pairs in first-seen order, turned into a Schema at the end."""

    def __init__(self) -> None:
        self.nodes: dict[str, dict[str, None]] = {}
        self.rel_props: dict[str, dict[str, None]] = {}
        self.pairs: dict[str, dict[tuple[str, str], None]] = {}

    def label(self, label: str, properties: Iterable[str] = ()) -> None:
        self.nodes.setdefault(label, {}).update(dict.fromkeys(properties))

    def rel_type(self, rel_type: str, properties: Iterable[str] = ()) -> None:
        self.rel_props.setdefault(rel_type, {}).update(dict.fromkeys(properties))

    def pair(self, rel_type: str, start: str, end: str) -> None:
        self.pairs.setdefault(rel_type, {})[(start, end)] = None
        self.rel_type(rel_type)

    def schema(self, where: str) -> Schema:
        for rel_type in self.rel_props:
            if rel_type not in self.pairs:
                raise SchemaImportError(
                    f"{where}: relationship type '{rel_type}' has no (start, end) label pair"
                )
        for pairs in self.pairs.values():
            for start, end in pairs:
                self.label(start)
                self.label(end)
        relationships: dict[str, Any] = {
            rel_type: [(start, end, list(self.rel_props[rel_type])) for start, end in pairs]
            for rel_type, pairs in self.pairs.items()
        }
        return Schema({label: list(props) for label, props in self.nodes.items()}, relationships)


# ---------------------------------------------------------------------------- structured schema

def _property_entries(props: Any, where: str) -> list[str]:
    """The names of a list of {"property": name, ...} entries."""
    names = []
    for index, entry in enumerate(_expect(props, list, "a list of property entries", where)):
        at = f"{where}[{index}]"
        _expect(entry, dict, "a dict with a 'property' name", at)
        names.append(_name(_member(entry, "property", at), f"{at}['property']"))
    return names


def from_structured_schema(structured: Mapping[str, Any]) -> Schema:
    """A Schema from the structured schema dictionary (node_props, rel_props, relationships,
    optional metadata). Raises SchemaImportError naming the faulty entry."""
    where = "structured schema"
    _expect(structured, dict, "a dict", where)
    node_props = _expect(_member(structured, "node_props", where), dict, "a dict", "node_props")
    rel_props = _expect(_member(structured, "rel_props", where), dict, "a dict", "rel_props")
    pairs = _expect(_member(structured, "relationships", where), list, "a list", "relationships")
    collected = _Collector()
    for label, props in node_props.items():
        at = f"node_props[{label!r}]"
        collected.label(_name(label, at), _property_entries(props, at))
    for rel_type, props in rel_props.items():
        at = f"rel_props[{rel_type!r}]"
        collected.rel_type(_name(rel_type, at), _property_entries(props, at))
    for index, entry in enumerate(pairs):
        at = f"relationships[{index}]"
        _expect(entry, dict, "a dict with 'start', 'type' and 'end'", at)
        start, rel_type, end = (_name(_member(entry, key, at), f"{at}[{key!r}]") for key in ("start", "type", "end"))
        collected.pair(rel_type, start, end)
    return collected.schema(where)


# ---------------------------------------------------------------------------- db.schema rows

def _quoted_type(text: str, where: str) -> str:
    """The name in a relType value such as ":`ACTED_IN`" (a doubled backtick stands for one)."""
    if not text.startswith(":"):
        raise SchemaImportError(f"{where}: expected a type written ':`NAME`', got {text!r}")
    body = text[1:]
    if not body.startswith("`"):
        return body
    if len(body) < 2 or not body.endswith("`") or "`" in body[1:-1].replace("``", ""):
        raise SchemaImportError(f"{where}: expected a type written ':`NAME`', got {text!r}")
    return body[1:-1].replace("``", "`")


def _optional_property(row: Mapping[str, Any], where: str) -> list[str]:
    """The row's propertyName as a list: empty for a label or type without properties."""
    name = row.get("propertyName")
    return [] if name is None else [_name(name, f"{where}['propertyName']")]


def _labels(value: Any, where: str) -> list[str]:
    """A label or a list of labels."""
    if isinstance(value, str):
        return [value]
    _expect(value, list, "a label or a list of labels", where)
    return [_name(label, f"{where}[{index}]") for index, label in enumerate(value)]


def from_db_schema(
    node_type_properties: Iterable[Mapping[str, Any]],
    rel_type_properties: Iterable[Mapping[str, Any]],
    relationships: Iterable[Mapping[str, Any]],
) -> Schema:
    """A Schema from the rows of db.schema.nodeTypeProperties() (nodeLabels, propertyName)
    and db.schema.relTypeProperties() (relType, propertyName), and rows of relationship pairs
    (start, type, end; each end a label or a list of labels). Raises SchemaImportError naming
    the faulty row."""
    collected = _Collector()
    for index, row in enumerate(_expect(node_type_properties, (list, tuple), "a list of rows", "nodeTypeProperties")):
        at = f"nodeTypeProperties row {index}"
        _expect(row, dict, "a dict", at)
        labels = _member(row, "nodeLabels", at)
        _expect(labels, list, "a list of labels", f"{at}['nodeLabels']")
        properties = _optional_property(row, at)
        for position, label in enumerate(labels):
            collected.label(_name(label, f"{at}['nodeLabels'][{position}]"), properties)
    for index, row in enumerate(_expect(rel_type_properties, (list, tuple), "a list of rows", "relTypeProperties")):
        at = f"relTypeProperties row {index}"
        _expect(row, dict, "a dict", at)
        rel_type = _quoted_type(_name(_member(row, "relType", at), f"{at}['relType']"), f"{at}['relType']")
        collected.rel_type(rel_type, _optional_property(row, at))
    for index, row in enumerate(_expect(relationships, (list, tuple), "a list of rows", "relationships")):
        at = f"relationships row {index}"
        _expect(row, dict, "a dict with 'start', 'type' and 'end'", at)
        rel_type = _name(_member(row, "type", at), f"{at}['type']")
        starts = _labels(_member(row, "start", at), f"{at}['start']")
        ends = _labels(_member(row, "end", at), f"{at}['end']")
        for start in starts:
            for end in ends:
                collected.pair(rel_type, start, end)
    return collected.schema("db.schema rows")


# ---------------------------------------------------------------------------- apoc.meta.schema

def _property_names(properties: Any, where: str) -> list[str]:
    """The keys of a {name: {type, indexed, ...}} map."""
    names = list(_expect(properties, dict, "a dict of properties", where))
    for name in names:
        _name(name, where)
    return names


def from_apoc_meta_schema(meta: Mapping[str, Any]) -> Schema:
    """A Schema from the map of apoc.meta.schema(): one entry per label ("type": "node", with
    "properties" and "relationships") and per relationship type ("type": "relationship", with
    "properties"). Raises SchemaImportError naming the faulty entry."""
    _expect(meta, dict, "a dict", "apoc.meta.schema map")
    collected = _Collector()
    for name, entry in meta.items():
        at = repr(name)
        _name(name, "apoc.meta.schema map")
        _expect(entry, dict, "a dict", at)
        kind = _member(entry, "type", at)
        properties = _property_names(entry.get("properties", {}), f"{at}['properties']")
        if kind == "relationship":
            collected.rel_type(name, properties)
            continue
        if kind != "node":
            raise SchemaImportError(f"{at}['type']: expected 'node' or 'relationship', got {kind!r}")
        collected.label(name, properties)
        rels = _expect(entry.get("relationships", {}), dict, "a dict", f"{at}['relationships']")
        for rel_type, rel in rels.items():
            rel_at = f"{at}['relationships'][{rel_type!r}]"
            _name(rel_type, f"{at}['relationships']")
            _expect(rel, dict, "a dict", rel_at)
            direction = _member(rel, "direction", rel_at)
            if direction not in ("out", "in"):
                raise SchemaImportError(f"{rel_at}['direction']: expected 'out' or 'in', got {direction!r}")
            others = _labels(_member(rel, "labels", rel_at), f"{rel_at}['labels']")
            collected.rel_type(rel_type, _property_names(rel.get("properties", {}), f"{rel_at}['properties']"))
            for other in others:
                if direction == "out":
                    collected.pair(rel_type, name, other)
                else:
                    collected.pair(rel_type, other, name)
    return collected.schema("apoc.meta.schema map")


# ---------------------------------------------------------------------------- any form

def _apoc_entries(value: Any) -> bool:
    return (
        isinstance(value, dict)
        and len(value) > 0
        and all(isinstance(entry, dict) and entry.get("type") in ("node", "relationship") for entry in value.values())
    )


def _unwrap_apoc(value: Any) -> Any:
    """The map itself when given as the driver's row {"value": map}."""
    if isinstance(value, dict) and list(value) == ["value"] and _apoc_entries(value["value"]):
        return value["value"]
    return value


def detect_schema_form(value: Any) -> str:
    """Which of SCHEMA_FORMS a parsed JSON value is in; "tessark" when nothing else fits."""
    if isinstance(value, dict):
        if "node_props" in value or "rel_props" in value:
            return "structured"
        if "nodeTypeProperties" in value or "relTypeProperties" in value:
            return "db-schema"
        if "nodes" not in value and _apoc_entries(_unwrap_apoc(value)):
            return "apoc"
    return "tessark"


def schema_from_data(value: Any, form: Optional[str] = None) -> Schema:
    """A Schema from a parsed JSON value in one of SCHEMA_FORMS (detected when `form` is
    None). The db-schema form is a dict with the lists "nodeTypeProperties",
    "relTypeProperties" and "relationships"."""
    form = form or detect_schema_form(value)
    if form == "tessark":
        return Schema.from_dict(_expect(value, dict, "a dict", "schema"))
    if form == "structured":
        return from_structured_schema(value)
    if form == "apoc":
        return from_apoc_meta_schema(_unwrap_apoc(value))
    if form == "db-schema":
        _expect(value, dict, "a dict", "db.schema rows")
        return from_db_schema(
            _member(value, "nodeTypeProperties", "db.schema rows"),
            _member(value, "relTypeProperties", "db.schema rows"),
            _member(value, "relationships", "db.schema rows"),
        )
    raise ValueError(f"unknown schema form {form!r}; choose one of: {', '.join(SCHEMA_FORMS)}")

