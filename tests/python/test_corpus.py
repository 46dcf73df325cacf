"""Real queries written by a language model (tests/data/text2cypher, see its README), validated
against their databases' schemas: no false errors of the kinds that scoping, backticked names
and nodes with several labels used to cause, and no syntax error or unbound variable beyond the
reviewed list in tests/data/text2cypher-rejections.txt."""

import collections
import importlib.util
import pathlib
import re

import pytest

import _tessark

ROOT = pathlib.Path(__file__).resolve().parent.parent.parent
REJECTIONS = ROOT / "tests/data/text2cypher-rejections.txt"

_spec = importlib.util.spec_from_file_location("corpus_counts", ROOT / "tools/corpus_counts.py")
corpus_counts = importlib.util.module_from_spec(_spec)
_spec.loader.exec_module(corpus_counts)
CORPUS = corpus_counts.DEFAULT_CORPUS


@pytest.fixture(scope="module")
def schemas():
    return corpus_counts.load_schemas(CORPUS)


@pytest.fixture(scope="module")
def validated():
    return corpus_counts.validate_corpus(CORPUS)[0]


def test_rejections_are_the_reviewed_ones(validated):
    expected = {line for line in REJECTIONS.read_text().splitlines() if line and not line.startswith("#")}
    actual = set(corpus_counts.rejections(validated))
    new = sorted(actual - expected, key=lambda line: int(line.split("\t")[0]))
    gone = sorted(expected - actual, key=lambda line: int(line.split("\t")[0]))
    assert not new and not gone, (
        f"rejections differ from {REJECTIONS.name}; review them, then update the file with "
        "tools/corpus_counts.py --rejections\nnew:\n" + "\n".join(new[:30]) + "\ngone:\n" + "\n".join(gone[:30])
    )


# Writes every label, relationship type and property key of a query in backticks: after ":" or
# "|" (labels and types; also map values written without a blank, but not the literals), after
# a "." that follows a name or a bracket (property keys, not function namespaces), and before
# the ":" of a map entry.
_LABEL_OR_TYPE = re.compile(r"(?<=[:|])(?!(?:true|false|null)\b)([A-Za-z_]\w*)", re.IGNORECASE)
_PROPERTY_KEY = re.compile(r"(?<=[\w)\]`])\.([A-Za-z_]\w*)(?!\w*(?:\.\w+)*\s*\()")
_MAP_KEY = re.compile(r"([{,]\s*)([A-Za-z_]\w*)(\s*:)(?!:)")


def backticked(query):
    query = _LABEL_OR_TYPE.sub(r"`\1`", query)
    query = _PROPERTY_KEY.sub(r".`\1`", query)
    return _MAP_KEY.sub(r"\1`\2`\3", query)


def test_backticked_names_read_as_written_plainly(validated, schemas):
    """Every query that parses gets the same messages, up to the backticks, with its names in
    backticks."""
    by_db = collections.defaultdict(list)
    for number, record, result in validated:
        if not result.syntax_errors:
            by_db[record["db"]].append((number, record["query"], result))
    assert sum(map(len, by_db.values())) > 8000
    for db, entries in by_db.items():
        quoted = [backticked(query) for _, query, _ in entries]
        results = _tessark.Tessark(schemas[db]).validate_batch(quoted)
        for (number, query, plain), text, result in zip(entries, quoted, results):
            assert result.syntax_errors == [], (number, text)
            unquoted = [message.replace("`", "") for message in result.semantic_errors]
            assert unquoted == plain.semantic_errors, (number, text)


_NODE = re.compile(r"\(\s*(\w*)\s*((?::\s*\w+\s*)+)(\{[^}]*\})?")
_VARIABLE_PROPERTY = re.compile(r"^Unknown property '(.*)' on variable '(.*)' with label :(.*)$")
_MAP_PROPERTY = re.compile(r"^Unknown property '(.*)' for node label :(.*)$")


def declares(schema, labels, key):
    return any(schema.has_node_label(label) and key in schema.node_properties(label) for label in labels)


def test_no_property_is_unknown_that_another_label_of_the_node_declares(validated, schemas):
    checked = 0
    for number, record, result in validated:
        nodes = [(m.group(1), re.findall(r"\w+", m.group(2)), m.group(3) or "") for m in _NODE.finditer(record["query"])]
        labels_of = collections.defaultdict(set)
        for variable, labels, _ in nodes:
            labels_of[variable].update(labels)
        schema = schemas[record["db"]]
        for message in result.semantic_errors:
            if match := _VARIABLE_PROPERTY.match(message):
                key, variable, _ = match.groups()
                assert not declares(schema, labels_of[variable], key), (number, message)
                checked += 1
            elif match := _MAP_PROPERTY.match(message):
                key, label = match.groups()
                for _, labels, properties in nodes:
                    if label in labels and re.search(rf"\b{re.escape(key)}\s*:", properties):
                        assert not declares(schema, labels, key), (number, message)
                        checked += 1
    assert checked > 50
