"""ValidationResult.diagnostics and QueryInfo.diagnostics: one Diagnostic per error, with its
code, the range of the offending text in characters of the Python str, the suggestion and the
data a repair needs; Diagnostic and SourcePosition as immutable values."""

import pickle

import pytest

from _tessark import (Diagnostic, QueryInfo, Schema, SourcePosition, Tessark, ValidationResult,
                      parse_query)

SCHEMA = Schema({"Person": ["name", "age"], "Movie": ["title"]},
                {"ACTED_IN": ("Person", "Movie", ["role"])})


def position(query, offset):
    """The position of a character offset: lines end at "\\n" (so "\\r\\n" is one break),
    columns count characters from 1."""
    line_start = query.rfind("\n", 0, offset) + 1
    return SourcePosition(query.count("\n", 0, offset) + 1, offset - line_start + 1, offset)


def check_one_per_error(result):
    assert isinstance(result.diagnostics, tuple)
    assert [d.message for d in result.diagnostics] == result.errors


# (query, index of the diagnostic, code, the text its range covers, which occurrence of that
# text, suggestion, expected, declared). Line breaks "\r\n", tabs and characters of two and
# four UTF-8 bytes stand before the names, so bytes, characters and columns all differ.
RANGES = [
    ("MATCH (p:Persn)\r\nRETURN p", 0, "unknown-label", "Persn", 0, "Person", (), ()),
    ("MATCH (n)\n\tWHERE n:Movi\r\nRETURN n", 0, "unknown-label", "Movi", 0, "Movie", (), ()),
    ("MATCH (p:Person {name: '😀'})\r\nSET p:Actr", 0, "unknown-label", "Actr", 0, None, (), ()),
    ("MATCH (p:Person)\r\n\t// é\r\nREMOVE p:Movi", 0, "unknown-label", "Movi", 0, "Movie", (), ()),
    ("MATCH (p:Person {name: 'Zoë'})\n\t-[:ACTD_IN]->(m:Movie)\nRETURN p", 0,
     "unknown-relationship-type", "ACTD_IN", 0, "ACTED_IN", (), ()),
    ("MATCH (p:Person)\r\n\tWHERE p.nam = '😀' OR p.nam = 'é'\r\nRETURN p", 1, "unknown-property",
     "nam", 1, None, (), ("age", "name")),
    ("CREATE (p:Person {`nam é`: '😀'})", 0, "unknown-property", "`nam é`", 0, None, (),
     ("age", "name")),
    ("MATCH (`é`)-[r:ACTED_IN {rol: 1}]->()\n\tRETURN r.rol", 0, "unknown-property", "rol", 0,
     None, (), ("role",)),
    ("MATCH (`é`)-[r:ACTED_IN {rol: 1}]->()\n\tRETURN r.rol", 1, "unknown-property", "rol", 1,
     None, (), ("role",)),
    ("MATCH (m:Movie)\r\n  -[:ACTED_IN]->(p:Person)\nRETURN p", 0, "wrong-endpoint", "(m:Movie)", 0,
     None, ("Person",), ()),
    ("MATCH (m:Movie)\r\n  -[:ACTED_IN]->(p:Person)\nRETURN p", 1, "wrong-endpoint", "(p:Person)", 0,
     None, ("Movie",), ()),
    ("MATCH (n)\n\tRETURN 'ü',\tq", 0, "unbound-variable", "q", 0, None, (), ()),
    ("MATCH (n)\r\nRETURN `é x`", 0, "unbound-variable", "`é x`", 0, None, (), ()),
    # Label expressions, map projections, hints, LOAD CSV, FOREACH, ||.
    ("MATCH (p:Persn|Movie)\r\nRETURN p", 0, "unknown-label", "Persn", 0, "Person", (), ()),
    ("MATCH (p:Person)\n\tRETURN p {.nam, .age, e: 'é'}", 0, "unknown-property", "nam", 0, None,
     (), ("age", "name")),
    ("MATCH (p:Person)\r\nUSING INDEX p:Persn(name)\nRETURN p", 0, "unknown-label", "Persn", 0,
     "Person", (), ()),
    ("LOAD CSV FROM 'é' AS row\n\tRETURN rw", 0, "unbound-variable", "rw", 0, None, (), ()),
    ("MATCH (p:Person)\r\nFOREACH (x IN ['😀'] | SET p.nme = x)", 0, "unknown-property", "nme", 0,
     None, (), ("age", "name")),
    ("MATCH (p:Person)\r\nRETURN 'é' || q", 0, "unbound-variable", "q", 0, None, (), ()),
]


@pytest.mark.parametrize("query, index, code, text, occurrence, suggestion, expected, declared",
                         RANGES)
def test_range_and_data_of_each_kind(query, index, code, text, occurrence, suggestion, expected,
                                     declared):
    result = Tessark(SCHEMA).validate(query)
    check_one_per_error(result)
    d = result.diagnostics[index]
    begin = -1
    for _ in range(occurrence + 1):
        begin = query.index(text, begin + 1)
    assert (d.code, d.start, d.end) == (code, position(query, begin),
                                        position(query, begin + len(text)))
    assert query[d.start.offset:d.end.offset] == text
    assert (d.suggestion, d.expected, d.declared, d.expected_text) == (
        suggestion, expected, declared, ())
    assert (d.suggestion is None) == ("did you mean" not in d.message)


def report_position(report):
    """(line, column) from the header line " --> L:C" of a syntax-error report."""
    header = report.split("\n")[0].strip()
    line, column = header.removeprefix("--> ").split(":")
    return int(line), int(column)


@pytest.mark.parametrize("query", ["MATCH (p:Person RETURN p", "MATCH (n)\r\n\t😀 RETURN n",
                                   "MATCH (n)\r\nWHERE\tn.x = 'é' AND\r\nRETURN n", ""])
def test_syntax_error_at_the_reports_position(query):
    result = Tessark(SCHEMA).validate(query)
    check_one_per_error(result)
    d = result.diagnostics[0]
    assert d.code == "syntax-error" and d.message == result.syntax_errors[0]
    assert d.start == d.end
    assert (d.start.line, d.start.column) == report_position(d.message)
    assert d.start == position(query, d.start.offset)
    names = list(d.expected)
    listed = " or ".join(names) if len(names) <= 2 else ", ".join(names[:-1]) + ", or " + names[-1]
    assert d.message.endswith(" = expected " + listed)
    info = parse_query(query)
    assert [d.message for d in info.diagnostics] == info.errors
    assert info.diagnostics[0].message == "Parse error: " + d.message
    assert (info.diagnostics[0].start, info.diagnostics[0].expected,
            info.diagnostics[0].expected_text) == (d.start, d.expected, d.expected_text)


@pytest.mark.parametrize("query, present", [
    ("MATCH (p:Person RETURN p", {")"}),
    ("MATCH (p)-[:ACTED_IN->(m) RETURN p", {"]"}),
    ("RETURN {name: 'x'", {"}", ","}),
    ("MATHC (n) RETURN n", {"MATCH", "OPTIONAL", "RETURN", "WITH"}),
    ("MATCH (n) RETURN n LIMT 1", {",", "ORDER BY", "SKIP", "LIMIT"}),
    ("MATCH (n) WHERE n.age > RETURN n", {"(", "["}),
    ("MATCH (n) RETURN", {"DISTINCT", "*", "("}),
    ("LOAD CVS FROM 'x' AS row RETURN row", {"LOAD CSV", "MATCH", "FOREACH"}),
])
def test_syntax_errors_in_plain_words(query, present):
    d = Tessark(SCHEMA).validate(query).diagnostics[0]
    assert present <= set(d.expected_text), d.expected_text
    assert len(set(d.expected_text)) == len(d.expected_text)


def test_valid_queries_have_no_diagnostics():
    assert Tessark(SCHEMA).validate("MATCH (p:Person) RETURN p.name").diagnostics == ()
    assert parse_query("MATCH (p:Person) RETURN p.name").diagnostics == ()


def test_query_too_large_covers_the_whole_text():
    query = "RETURN " + "[" * 2000 + "]" * 2000
    result = Tessark(SCHEMA).validate(query)
    check_one_per_error(result)
    d = result.diagnostics[0]
    assert (d.code, d.start, d.end) == ("query-too-large", SourcePosition(1, 1, 0),
                                        position(query, len(query)))


def test_batch_gives_the_same_diagnostics():
    queries = [q for q, *_ in RANGES] + ["MATCH (n RETURN n", "RETURN 1"]
    validator = Tessark(SCHEMA)
    batch = validator.validate_batch(queries)
    assert batch == [validator.validate(q) for q in queries]
    assert [r.diagnostics for r in batch] == [validator.validate(q).diagnostics for q in queries]


def test_results_pickle_and_compare_with_their_diagnostics():
    validator = Tessark(SCHEMA)
    for query in ("MATCH (m:Movie)-[:ACTED_IN]->(p:Person) RETURN q", "MATCH (n RETURN n"):
        result = validator.validate(query)
        again = pickle.loads(pickle.dumps(result))
        assert again == result and again.diagnostics == result.diagnostics
        info = parse_query(query)
        assert pickle.loads(pickle.dumps(info)).diagnostics == info.diagnostics
    # A result rebuilt without diagnostics (an older pickle) differs only in them.
    result = validator.validate("MATCH (p:Persn) RETURN p")
    bare = ValidationResult._from_data([], result.errors)
    assert bare.errors == result.errors and bare.diagnostics == () and bare != result
    with pytest.raises(ValueError, match="one per error"):
        ValidationResult._from_data([], result.errors, result.diagnostics * 2)
    with pytest.raises(ValueError, match="one per error"):
        QueryInfo._from_data([], [], [], ["other"], parse_query("MATCH (").diagnostics)
    with pytest.raises(TypeError, match="argument 'diagnostics': expected tuple of Diagnostic"):
        ValidationResult._from_data([], result.errors, ["x"])


def sample():
    return Diagnostic("unknown-label", "Unknown node label: :Persn, did you mean :Person?",
                      SourcePosition(1, 10, 9), SourcePosition(1, 15, 14), suggestion="Person")


def test_diagnostics_are_immutable_values():
    d = Tessark(SCHEMA).validate("MATCH (p:Persn) RETURN p").diagnostics[0]
    assert d == sample() and hash(d) == hash(sample()) and d is not sample()
    assert eval(repr(d)) == d  # noqa: S307 (repr names the constructor and its arguments)
    assert repr(SourcePosition(1, 2, 3)) == "SourcePosition(line=1, column=2, offset=3)"
    assert repr(d) == ("Diagnostic(code='unknown-label', message='Unknown node label: :Persn, "
                       "did you mean :Person?', start=SourcePosition(line=1, column=10, offset=9), "
                       "end=SourcePosition(line=1, column=15, offset=14), suggestion='Person')")
    for name in ("code", "message", "start", "end", "suggestion", "expected", "expected_text",
                 "declared"):
        with pytest.raises(AttributeError):
            setattr(d, name, None)
    with pytest.raises(AttributeError):
        d.start.line = 2
    with pytest.raises(TypeError):
        type("Sub", (Diagnostic,), {})
    others = [Diagnostic("unknown-label", d.message, d.start, d.end),
              Diagnostic("x", d.message, d.start, d.end, "Person"),
              Diagnostic(d.code, d.message, d.start, SourcePosition(1, 16, 15), "Person"),
              Diagnostic(d.code, d.message, d.start, d.end, "Person", expected=("a",)),
              Diagnostic(d.code, d.message, d.start, d.end, "Person", expected_text=["a"]),
              Diagnostic(d.code, d.message, d.start, d.end, "Person", declared=("a",))]
    assert all(other != d for other in others)
    assert len({d, *others}) == 1 + len(others)
    assert others[4].expected_text == ("a",)


def test_positions_order_by_place():
    positions = [SourcePosition(2, 1, 10), SourcePosition(1, 5, 4), SourcePosition(1, 2, 1)]
    assert sorted(positions) == [positions[2], positions[1], positions[0]]
    assert SourcePosition(1, 2, 1) == SourcePosition(1, 2, 1) <= SourcePosition(1, 2, 1)
    assert SourcePosition(1, 2, 1) != SourcePosition(1, 2, 2)


@pytest.mark.parametrize("make, error, match", [
    (lambda: SourcePosition(0, 1, 0), ValueError, "'line' must be at least 1, got 0"),
    (lambda: SourcePosition(1, 0, 0), ValueError, "'column' must be at least 1, got 0"),
    (lambda: SourcePosition(1, 1, -1), ValueError, "'offset' must be at least 0, got -1"),
    (lambda: SourcePosition(1, 1, "0"), TypeError, "argument 'offset': expected int, got str"),
    (lambda: SourcePosition(1, 1), TypeError, "missing 1 required positional argument: 'offset'"),
    (lambda: Diagnostic("c", "m", (1, 1, 0), SourcePosition(1, 1, 0)), TypeError,
     "argument 'start': expected SourcePosition, got tuple"),
    (lambda: Diagnostic("c", "m", SourcePosition(1, 1, 0), SourcePosition(1, 1, 0), suggestion=1),
     TypeError, "argument 'suggestion': expected str or None, got int"),
    (lambda: Diagnostic("c", "m", SourcePosition(1, 1, 0), SourcePosition(1, 1, 0), expected="ab"),
     TypeError, "argument 'expected': expected tuple of str, got str"),
    (lambda: Diagnostic("c", "m", SourcePosition(1, 1, 0), SourcePosition(1, 1, 0),
                        declared=("a", 1)),
     TypeError, "argument 'declared': expected tuple of str, item 1 is int"),
    (lambda: Diagnostic(code="c", message="m", start=SourcePosition(1, 1, 0)), TypeError,
     "missing 1 required positional argument: 'end'"),
])
def test_constructors_check_their_arguments(make, error, match):
    with pytest.raises(error, match=match):
        make()
