"""Real queries written by a language model (tests/data/text2cypher, see its README), validated
against their databases' schemas: no false errors of the kinds that scoping, backticked names,
nodes with several labels and the grammar's old readings (IS NULL, IN, slices, numbers, words
that start with a keyword) used to cause, and no syntax error or unbound variable beyond the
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


def listed_rejections():
    return [line.split("\t") for line in REJECTIONS.read_text().splitlines() if line and not line.startswith("#")]


def test_rejections_are_the_reviewed_ones(validated):
    expected = {"\t".join(fields[:3]) for fields in listed_rejections()}
    actual = set(corpus_counts.rejections(validated))
    new = sorted(actual - expected, key=lambda line: int(line.split("\t")[0]))
    gone = sorted(expected - actual, key=lambda line: int(line.split("\t")[0]))
    assert not new and not gone, (
        f"rejections differ from {REJECTIONS.name}; review them, then update the file with "
        "tools/corpus_counts.py --rejections\nnew:\n" + "\n".join(new[:30]) + "\ngone:\n" + "\n".join(gone[:30])
    )


def test_every_rejection_has_its_reason():
    listed = listed_rejections()
    assert listed
    unexplained = [fields[0] for fields in listed if len(fields) != 4 or not fields[3].strip()
                   or fields[3] == corpus_counts.UNREVIEWED]
    assert not unexplained, f"give a reason in {REJECTIONS.name} for the lines {unexplained}"


def test_regenerating_keeps_the_reasons(validated, tmp_path):
    listed = tmp_path / "rejections.txt"
    listed.write_text("# header\n1\tsyntax\texpected x\tSQL\n2\tunbound\tq\n")
    header, reasons = corpus_counts.read_rejections(listed)
    assert header == ["# header"]
    assert reasons == {("1", "syntax"): "SQL", ("2", "unbound"): corpus_counts.UNREVIEWED}
    lines = corpus_counts.rejections_file(validated, REJECTIONS)
    assert lines == [line for line in REJECTIONS.read_text().splitlines() if line]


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


def properties_declared_elsewhere(query, messages, schema):
    """The property messages about a key that another label the query gives the node declares;
    the number of property messages looked at."""
    nodes = [(m.group(1), re.findall(r"\w+", m.group(2)), m.group(3) or "") for m in _NODE.finditer(query)]
    labels_of = collections.defaultdict(set)
    for variable, labels, _ in nodes:
        labels_of[variable].update(labels)
    wrong, looked_at = [], 0
    for message in messages:
        if match := _VARIABLE_PROPERTY.match(message):
            key, variable, _ = match.groups()
            looked_at += 1
            if declares(schema, labels_of[variable], key):
                wrong.append(message)
        elif match := _MAP_PROPERTY.match(message):
            key, label = match.groups()
            for _, labels, properties in nodes:
                if label in labels and re.search(rf"\b{re.escape(key)}\s*:", properties):
                    looked_at += 1
                    if declares(schema, labels, key):
                        wrong.append(message)
    return wrong, looked_at


def with_second_labels(query, schema):
    """The query with every labelled node pattern given the schema label that follows its first
    label (in sorted order) as a second label."""
    labels = schema.node_labels()

    def add(match):
        first = match.group(2)
        if first not in labels or len(labels) < 2:
            return match.group(0)
        return f"{match.group(1)}:{first}:{labels[(labels.index(first) + 1) % len(labels)]}"

    return re.sub(r"(\(\s*\w*\s*):(\w+)", add, query)


def test_no_property_is_unknown_that_another_label_of_the_node_declares(validated, schemas):
    """On the corpus as written, and with a second label on every labelled node."""
    looked_at = 0
    by_db = collections.defaultdict(list)
    for number, record, result in validated:
        schema = schemas[record["db"]]
        wrong, count = properties_declared_elsewhere(record["query"], result.semantic_errors, schema)
        assert not wrong, (number, wrong)
        looked_at += count
        if not result.syntax_errors:
            by_db[record["db"]].append((number, with_second_labels(record["query"], schema)))
    for db, entries in by_db.items():
        results = _tessark.Tessark(schemas[db]).validate_batch([query for _, query in entries])
        for (number, query), result in zip(entries, results):
            wrong, count = properties_declared_elsewhere(query, result.semantic_errors, schemas[db])
            assert not wrong, (number, query, wrong)
            looked_at += count
    assert looked_at > 300


# Constructs that the grammar once rejected although Cypher reads them; no syntax error may
# point into one of them. (The corpus writes no string escapes; the grammar tests cover them.)
_READ_CONSTRUCTS = {
    "IS NULL": r"\bIS\s+(?:NOT\s+)?NULL\b",
    "string or list operator": r"(?<![:|`])\b(?:IN|STARTS\s+WITH|ENDS\s+WITH|CONTAINS)\b\s*[^\s\]]+",
    "slice": r"\[[^\[\]]*\.\.[^\[\]]*\]",
    "number": r"(?<![\w.])(?:\d+(?:\.\d*)?[eE][-+]?\d+|\.\d+)",
    "name starting with a keyword": r"\b(?:true|false|null|distinct|as|in|is|or|and|not|asc|desc|all|any"
    r"|order|by|return|with|where|match|set|limit|skip|case|when|then|else|end|exists)[A-Za-z_0-9]+\b",
}


def error_offset(query, report):
    line, column = map(int, re.search(r"--> (\d+):(\d+)", report).groups())
    return sum(len(text) + 1 for text in query.split("\n")[: line - 1]) + column - 1


def test_no_syntax_error_inside_constructs_cypher_reads(validated):
    seen = collections.Counter()
    for number, record, result in validated:
        query = record["query"]
        for kind, pattern in _READ_CONSTRUCTS.items():
            spans = [m.span() for m in re.finditer(pattern, query, re.IGNORECASE)]
            seen[kind] += bool(spans)
            if result.syntax_errors:
                offset = error_offset(query, result.syntax_errors[0])
                inside = [query[start:end] for start, end in spans if start <= offset <= end]
                assert not inside, (number, kind, inside, result.syntax_errors[0])
    assert all(seen[kind] >= 10 for kind in _READ_CONSTRUCTS), seen


def reported(element, messages):
    """Whether `element` of a false_schema entry ("Label", "TYPE" or "Label.key") is named by
    one of the unknown-name messages: the key with its label or type, or else the label or type
    itself being unknown (its keys are then not checked)."""
    owner, _, key = element.partition(".")
    named_owner = any(re.search(rf":{re.escape(owner)}\b", m) for m in messages if "Unknown property" not in m)
    named_key = any(f"'{key}'" in m and re.search(rf":{re.escape(owner)}\b", m) for m in messages)
    return named_owner or (bool(key) and named_key)


def test_every_name_the_dataset_marks_wrong_is_reported(validated):
    """The dataset's authors marked the labels, types and properties that a query names and its
    database lacks (false_schema); each gets a message."""
    marked = 0
    for number, record, result in validated:
        unknown = [m for m in result.semantic_errors if m.startswith("Unknown")]
        for element in filter(None, (e.strip() for e in record["false_schema"].split(","))):
            marked += 1
            assert reported(element, unknown), (number, element, result.errors)
    assert marked > 200
