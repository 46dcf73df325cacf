"""Schemas from a graph database's own descriptions: the structured schema dictionary (the
15 real ones of the text2cypher corpus), db.schema rows and the apoc.meta.schema map (the
hand-written fixtures), detection of the form, and errors that name the place."""

import copy
import json
import sys
from pathlib import Path

import pytest

REPO = Path(__file__).resolve().parents[2]
if str(REPO / "python") not in sys.path:
    sys.path.insert(0, str(REPO / "python"))

from _tessark import Schema  # noqa: E402
from tessark.schema_import import (  # noqa: E402
    SchemaImportError,
    detect_schema_form,
    from_apoc_meta_schema,
    from_db_schema,
    from_structured_schema,
    schema_from_data,
)

CORPUS = REPO / "tests" / "data" / "text2cypher" / "schemas"
FORMS = REPO / "tests" / "data" / "schema_forms"
STRUCTURED = sorted(CORPUS.glob("*.structured.json"))


def load(path):
    with open(path) as file:
        return json.load(file)


def test_the_corpus_is_all_there():
    assert len(STRUCTURED) == 15


@pytest.mark.parametrize("path", STRUCTURED, ids=lambda p: p.name.split(".")[0])
def test_real_structured_schemas_arrive_whole(path):
    structured = load(path)
    schema = from_structured_schema(structured)
    labels = set(structured["node_props"])
    pairs = {}
    for entry in structured["relationships"]:
        labels |= {entry["start"], entry["end"]}
        pairs.setdefault(entry["type"], [])
        if (entry["start"], entry["end"]) not in pairs[entry["type"]]:
            pairs[entry["type"]].append((entry["start"], entry["end"]))
    assert schema.node_labels() == sorted(labels)
    for label in labels:
        expected = {p["property"] for p in structured["node_props"].get(label, [])}
        assert schema.node_properties(label) == sorted(expected), label
    assert schema.rel_types() == sorted(pairs)
    for rel_type, expected_pairs in pairs.items():
        assert schema.rel_endpoint_pairs(rel_type) == expected_pairs, rel_type
        expected = {p["property"] for p in structured["rel_props"].get(rel_type, [])}
        assert schema.rel_properties(rel_type) == sorted(expected), rel_type
    # The corpus's own first-pair schema is this one with only the first pair of each type.
    first_pairs = Schema.from_json(path.with_name(path.name.replace(".structured", "")).read_text())
    assert first_pairs.to_dict()["nodes"] == schema.to_dict()["nodes"]
    assert {t: first_pairs.rel_endpoints(t) for t in first_pairs.rel_types()} == {
        t: schema.rel_endpoints(t) for t in schema.rel_types()}
    assert detect_schema_form(structured) == "structured"


def test_the_corpus_has_types_with_several_pairs():
    schemas = [from_structured_schema(load(path)) for path in STRUCTURED]
    counts = [len(s.rel_endpoint_pairs(t)) for s in schemas for t in s.rel_types()]
    assert (len(counts), sum(count > 1 for count in counts), max(counts)) == (100, 33, 11)


@pytest.mark.parametrize("name, form", [
    ("movies.structured.json", "structured"),
    ("movies.db-schema.json", "db-schema"),
    ("movies.apoc.json", "apoc"),
    ("movies.tessark.json", "tessark"),
])
def test_every_form_imports_the_same_schema(name, form):
    expected = Schema.from_json((FORMS / "movies.tessark.json").read_text())
    value = load(FORMS / name)
    assert detect_schema_form(value) == form
    for schema in (schema_from_data(value), schema_from_data(value, form)):
        assert schema.to_json() == expected.to_json()
    assert expected.rel_endpoint_pairs("ACTED_IN") == [("Actor", "Movie"), ("Person", "Movie"), ("Person", "Show")]
    assert expected.has_node_label("Studio") and expected.node_properties("Studio") == []


def test_apoc_map_as_the_drivers_row():
    value = load(FORMS / "movies.apoc.json")
    assert detect_schema_form({"value": value}) == "apoc"
    assert schema_from_data({"value": value}).to_json() == from_apoc_meta_schema(value).to_json()


def test_db_schema_rows_as_separate_arguments():
    rows = load(FORMS / "movies.db-schema.json")
    schema = from_db_schema(tuple(rows["nodeTypeProperties"]), rows["relTypeProperties"], rows["relationships"])
    assert schema.rel_types() == ["ACTED_IN", "IN_GENRE", "MADE_BY`S"]
    assert schema.node_properties("Actor") == ["roles_count"]


def import_error(call):
    with pytest.raises(SchemaImportError) as info:
        call()
    return str(info.value)


def fixture_with(name, path, value):
    """The fixture `name` with the entry at `path` (keys and indices) replaced, or deleted when
    `value` is KeyError."""
    data = load(FORMS / name)
    target = data
    for key in path[:-1]:
        target = target[key]
    if value is KeyError:
        del target[path[-1]]
    else:
        target[path[-1]] = value
    return data


def structured_with(path, value):
    return fixture_with("movies.structured.json", path, value)


@pytest.mark.parametrize("data, message", [
    ([], "structured schema: expected a dict, got list"),
    (structured_with(["rel_props"], KeyError), "structured schema: missing 'rel_props'"),
    (structured_with(["node_props"], []), "node_props: expected a dict, got list"),
    (structured_with(["relationships"], {}), "relationships: expected a list, got dict"),
    (structured_with(["node_props", "Movie"], {"title": "STRING"}),
     "node_props['Movie']: expected a list of property entries, got dict"),
    (structured_with(["node_props", "Movie", 1], "released"),
     "node_props['Movie'][1]: expected a dict with a 'property' name, got str"),
    (structured_with(["node_props", "Movie", 1, "property"], KeyError), "node_props['Movie'][1]: missing 'property'"),
    (structured_with(["rel_props", "ACTED_IN", 0, "property"], None),
     "rel_props['ACTED_IN'][0]['property']: expected a string, got None"),
    (structured_with(["relationships", 3, "end"], KeyError), "relationships[3]: missing 'end'"),
    (structured_with(["relationships", 2, "start"], ["Person"]),
     "relationships[2]['start']: expected a string, got list"),
    (structured_with(["rel_props", "KNOWS"], []),
     "structured schema: relationship type 'KNOWS' has no (start, end) label pair"),
])
def test_structured_errors_name_the_place(data, message):
    assert import_error(lambda: from_structured_schema(data)) == message


def rows_with(table, index, column, value):
    rows = copy.deepcopy(load(FORMS / "movies.db-schema.json"))
    if column is None:
        rows[table][index] = value
    elif value is KeyError:
        del rows[table][index][column]
    else:
        rows[table][index][column] = value
    return rows


@pytest.mark.parametrize("rows, message", [
    (rows_with("nodeTypeProperties", 2, "nodeLabels", KeyError), "nodeTypeProperties row 2: missing 'nodeLabels'"),
    (rows_with("nodeTypeProperties", 2, "nodeLabels", ":`Actor`"),
     "nodeTypeProperties row 2['nodeLabels']: expected a list of labels, got str"),
    (rows_with("nodeTypeProperties", 2, "nodeLabels", ["Actor", 7]),
     "nodeTypeProperties row 2['nodeLabels'][1]: expected a string, got int"),
    (rows_with("nodeTypeProperties", 0, "propertyName", ["name"]),
     "nodeTypeProperties row 0['propertyName']: expected a string, got list"),
    (rows_with("nodeTypeProperties", 4, None, ["Movie", "title"]), "nodeTypeProperties row 4: expected a dict, got list"),
    (rows_with("relTypeProperties", 1, "relType", "ACTED_IN"),
     "relTypeProperties row 1['relType']: expected a type written ':`NAME`', got 'ACTED_IN'"),
    (rows_with("relTypeProperties", 1, "relType", ":`ACTED`_IN`"),
     "relTypeProperties row 1['relType']: expected a type written ':`NAME`', got ':`ACTED`_IN`'"),
    (rows_with("relTypeProperties", 0, "relType", KeyError), "relTypeProperties row 0: missing 'relType'"),
    (rows_with("relationships", 1, "type", KeyError), "relationships row 1: missing 'type'"),
    (rows_with("relationships", 0, "end", [["Movie"]]), "relationships row 0['end'][0]: expected a string, got list"),
    (rows_with("relationships", 2, None, None), "relationships row 2: expected a dict with 'start', 'type' and 'end', got None"),
    (rows_with("relationships", 2, "type", "IN_GENRES"),
     "db.schema rows: relationship type 'IN_GENRE' has no (start, end) label pair"),
    ({"nodeTypeProperties": [], "relTypeProperties": []}, "db.schema rows: missing 'relationships'"),
    ({"nodeTypeProperties": {}, "relTypeProperties": [], "relationships": []},
     "nodeTypeProperties: expected a list of rows, got dict"),
])
def test_db_schema_errors_name_the_row(rows, message):
    assert import_error(lambda: schema_from_data(rows, "db-schema")) == message


def apoc_with(path, value):
    return fixture_with("movies.apoc.json", path, value)


@pytest.mark.parametrize("data, message", [
    (apoc_with(["Genre"], []), "'Genre': expected a dict, got list"),
    (apoc_with(["Genre", "type"], KeyError), "'Genre': missing 'type'"),
    (apoc_with(["Genre", "type"], "label"), "'Genre'['type']: expected 'node' or 'relationship', got 'label'"),
    (apoc_with(["Movie", "properties"], ["title"]), "'Movie'['properties']: expected a dict of properties, got list"),
    (apoc_with(["Movie", "relationships", "IN_GENRE", "direction"], "both"),
     "'Movie'['relationships']['IN_GENRE']['direction']: expected 'out' or 'in', got 'both'"),
    (apoc_with(["Movie", "relationships", "IN_GENRE", "labels"], KeyError),
     "'Movie'['relationships']['IN_GENRE']: missing 'labels'"),
    (apoc_with(["Movie", "relationships", "IN_GENRE", "labels"], [None]),
     "'Movie'['relationships']['IN_GENRE']['labels'][0]: expected a string, got None"),
    (apoc_with(["KNOWS"], {"type": "relationship", "properties": {}}),
     "apoc.meta.schema map: relationship type 'KNOWS' has no (start, end) label pair"),
    ([], "apoc.meta.schema map: expected a dict, got list"),
])
def test_apoc_errors_name_the_entry(data, message):
    assert import_error(lambda: from_apoc_meta_schema(data)) == message


def test_forms_are_detected_and_unknown_forms_refused():
    assert detect_schema_form({"nodes": {}, "relationships": {}}) == "tessark"
    assert detect_schema_form([{}, {}]) == "tessark"
    assert detect_schema_form({}) == "tessark"
    assert detect_schema_form({"nodeTypeProperties": []}) == "db-schema"
    assert detect_schema_form({"Person": {"type": "node"}}) == "apoc"
    assert detect_schema_form({"Person": {"type": "vertex"}}) == "tessark"
    with pytest.raises(ValueError, match="unknown schema form 'yaml'"):
        schema_from_data({}, "yaml")
    assert import_error(lambda: schema_from_data([], "tessark")) == "schema: expected a dict, got list"
    assert schema_from_data({"nodes": {"A": []}, "relationships": {"R": ["A", "A", []]}}).rel_types() == ["R"]


def test_package_exports_the_importers():
    import tessark

    for name in ("from_structured_schema", "from_db_schema", "from_apoc_meta_schema", "schema_from_data",
                 "SchemaImportError"):
        assert getattr(tessark, name) is getattr(sys.modules["tessark.schema_import"], name)
    assert issubclass(SchemaImportError, ValueError)
