"""The `tessark` command line, run as a subprocess the way users run it."""

import json
import os
import pty
import re
import subprocess
import sys
from pathlib import Path

import pytest

REPO = Path(__file__).resolve().parents[2]
PACKAGE_DIR = REPO / "python"
if str(PACKAGE_DIR) not in sys.path:
    sys.path.insert(0, str(PACKAGE_DIR))

import tessark  # noqa: E402
from tessark.statements import split_statements  # noqa: E402

SCHEMA = {
    "nodes": {"Person": ["name", "age"], "Movie": ["title"]},
    "relationships": {"ACTED_IN": ["Person", "Movie", ["role"]], "KNOWS": ["Person", "Person", []]},
}


VALIDATOR = tessark.Tessark(tessark.Schema.from_json(json.dumps(SCHEMA)))


def position_at(text, offset):
    before = text[:offset]
    return before.count("\n") + 1, offset - (before.rfind("\n") + 1) + 1


def schema_line(name, text, statement):
    """The report line of the first schema finding of `statement`, which stands in `text`."""
    offset = text.index(statement)
    result = VALIDATOR.validate(statement)
    diagnostic = result.diagnostics[len(result.syntax_errors)]
    offset, code = offset + diagnostic.start.offset, diagnostic.code
    line, column = position_at(text, offset)
    return f"{name}:{line}:{column}: {code} {result.semantic_errors[0]}"


def syntax_message(query, message):
    """A syntax finding's message: the report's last line, then what could stand there."""
    words = [f'"{w}"' for w in VALIDATOR.validate(query).diagnostics[0].expected_text]
    if words:
        message += " (could stand here: " + (
            words[0] if len(words) == 1 else ", ".join(words[:-1]) + " or " + words[-1]) + ")"
    return message


def cli_env():
    env = dict(os.environ)
    paths = [str(PACKAGE_DIR)] + env.get("PYTHONPATH", "").split(os.pathsep)
    env["PYTHONPATH"] = os.pathsep.join(os.path.abspath(p) for p in paths if p)
    return env


def run(*args, stdin="", cwd=None):
    return subprocess.run(
        [sys.executable, "-m", "tessark", *map(str, args)],
        input=stdin.encode(), capture_output=True, env=cli_env(), cwd=cwd, timeout=120,
    )


def run_with_terminal(args, env, stream):
    """Run the command line with `stream` ("stdout" or "stderr") on a pseudo-terminal and the
    other one piped: the finished process and the bytes shown on the terminal."""
    leader, follower = pty.openpty()
    try:
        pipes = {"stdout": subprocess.PIPE, "stderr": subprocess.PIPE, stream: follower}
        proc = subprocess.run([sys.executable, "-m", "tessark", *map(str, args)], stdin=subprocess.DEVNULL,
                              env=env, timeout=120, **pipes)
        os.close(follower)
        follower = -1
        shown = b""
        while True:
            try:
                chunk = os.read(leader, 65536)
            except OSError:
                break
            if not chunk:
                break
            shown += chunk
    finally:
        os.close(leader)
        if follower >= 0:
            os.close(follower)
    return proc, shown


def out(proc):
    return proc.stdout.decode()


def err(proc):
    return proc.stderr.decode()


def position(text, needle, occurrence=0):
    """1-based (line, column) of the first character of the n-th `needle` in `text`, counted
    the way the checker counts: lines end at "\\n", columns are characters."""
    offset = -1
    for _ in range(occurrence + 1):
        offset = text.index(needle, offset + 1)
    before = text[:offset]
    return before.count("\n") + 1, offset - (before.rfind("\n") + 1) + 1


@pytest.fixture
def schema_file(tmp_path):
    path = tmp_path / "schema.json"
    path.write_text(json.dumps(SCHEMA))
    return path


# Seven statements; semicolons inside strings, backtick names and comments do not split,
# empty and comment-only statements are dropped, one statement spans two lines.
QUERIES = (
    "// header comment; not a statement\n"
    "MATCH (p:Person) WHERE p.name = 'a;b' RETURN p;\n"
    'MATCH (`x;y`:Movie {title: "t;u"}) RETURN `x;y`; /* ; */ MATCH (q:Persn) RETURN q;\n'
    ";;\n"
    "MATCH (n RETURN n;\n"
    "RETURN 'C:\\\\'; MATCH (a:Person)\n"
    "RETURN a.;\n"
    "  /* only a comment ; */ ;\n"
    "MATCH (p:Person)-[:KNOWS]->(f:Person) RETURN f.name\n"
)
QUERY_TEXTS = [
    "MATCH (p:Person) WHERE p.name = 'a;b' RETURN p",
    'MATCH (`x;y`:Movie {title: "t;u"}) RETURN `x;y`',
    "MATCH (q:Persn) RETURN q",
    "MATCH (n RETURN n",
    "RETURN 'C:\\\\'",
    "MATCH (a:Person)\nRETURN a.",
    "MATCH (p:Person)-[:KNOWS]->(f:Person) RETURN f.name",
]


def expected_problems(name):
    unclosed = position(QUERIES, "RETURN n;")
    line, column = position(QUERIES, "RETURN a.;")
    after_dot = line, column + len("RETURN a.")
    return [
        schema_line(name, QUERIES, "MATCH (q:Persn) RETURN q"),
        f"{name}:{unclosed[0]}:{unclosed[1]}: syntax-error "
        + syntax_message("MATCH (n RETURN n", "expected node_labels or properties"),
        f"{name}:{after_dot[0]}:{after_dot[1]}: syntax-error "
        + syntax_message("MATCH (a:Person)\nRETURN a.", "expected property_key_name"),
    ]


SUMMARY = "checked 7 statements in 1 file: 4 valid, 3 with problems (2 syntax, 1 schema)"


def test_check_places_each_problem_in_the_file(schema_file, tmp_path):
    queries = tmp_path / "queries.cypher"
    queries.write_text(QUERIES)
    proc = run("check", "--schema", schema_file, queries)
    assert out(proc).splitlines() == expected_problems(str(queries)) + [SUMMARY]
    assert (proc.returncode, err(proc)) == (1, "")


def test_check_reads_stdin(schema_file):
    proc = run("check", "--schema", schema_file, stdin=QUERIES)
    assert out(proc).splitlines() == expected_problems("<stdin>") + [SUMMARY]
    assert proc.returncode == 1


@pytest.mark.parametrize("text, query, expected", [
    # "\r\n" ends one line; the error is on the statement's second line.
    ("RETURN 1;\r\nMATCH (n)\r\nRETURN n.;\r\n", "MATCH (n)\r\nRETURN n.", "3:10: expected property_key_name"),
    # A lone "\r" is an ordinary character, as in the parser's own report.
    ("RETURN 1;\rRETURN n.", "\rRETURN n.", "1:20: expected property_key_name"),
    # Columns count characters, not bytes.
    ("RETURN 'äöü'; RETURN", "RETURN", "1:21: expected not_expr"),
    # Trailing whitespace is not part of a statement: the error stays on its last line.
    ("MATCH (p:Person) RETURN\n\n\n", "MATCH (p:Person) RETURN", "1:24: expected not_expr"),
    # An unclosed block comment is no comment: its statement is checked, not dropped.
    ("RETURN 1; /* unclosed", "/* unclosed", "1:11: expected statement"),
    # Shell command lines before a statement are skipped; the statement is checked.
    (":param name => 'x;y'\n:use movies\nMATCH (n)\nRETURN n.;", "MATCH (n)\nRETURN n.",
     "4:10: expected property_key_name"),
])
def test_check_syntax_positions(schema_file, text, query, expected):
    proc = run("check", "--schema", schema_file, stdin=text)
    place, message = expected.split(" ", 1)
    assert out(proc).splitlines()[:-1] == [f"<stdin>:{place} syntax-error {syntax_message(query, message)}"]
    assert proc.returncode == 1


@pytest.mark.parametrize("text, statement", [
    ("MATCH (p:Person) RETURN p.name;\n\n  MATCH (p:Persn) RETURN p;", "MATCH (p:Persn) RETURN p"),
    # Lines end at "\r\n", tabs and non-ASCII letters are one column each.
    ("RETURN 'äö';\r\n\tMATCH (p:Person)\r\n\tWHERE p.name = 'é' RETURN p.agee;",
     "MATCH (p:Person)\r\n\tWHERE p.name = 'é' RETURN p.agee"),
    ("MATCH (p:Person) RETURN p.name;\n:begin\nMATCH (a)-[:KNOWZ]->(b) RETURN b;\n:commit\n",
     "MATCH (a)-[:KNOWZ]->(b) RETURN b"),
])
def test_check_schema_positions(schema_file, text, statement):
    proc = run("check", "--schema", schema_file, stdin=text)
    assert out(proc).splitlines()[:-1] == [schema_line("<stdin>", text, statement)]
    assert proc.returncode == 1


def test_check_json_lines(schema_file, tmp_path):
    queries = tmp_path / "q.cypher"
    queries.write_text(QUERIES)
    proc = run("check", "--schema", schema_file, "--format", "json", queries)
    records = [json.loads(line) for line in out(proc).splitlines()]
    assert [r["query"] for r in records] == QUERY_TEXTS
    assert [r["is_valid"] for r in records] == [True, True, False, False, True, False, True]
    assert {r["file"] for r in records} == {str(queries)}
    assert [(r["line"], r["column"]) for r in records] == [position(QUERIES, q.split("\n")[0]) for q in QUERY_TEXTS]
    problems = [f"{r['file']}:{p['line']}:{p['column']}: {p['code']} {p['message']}"
                for r in records for p in r["problems"]]
    assert problems == expected_problems(str(queries))
    persn = records[2]
    assert persn["semantic_errors"] == ["Unknown node label: :Persn, did you mean :Person?"]
    assert persn["syntax_errors"] == []
    unclosed = records[3]
    assert unclosed["semantic_errors"] == [] and unclosed["syntax_errors"][0].startswith(" --> 1:10\n")
    assert err(proc) == SUMMARY + "\n"
    assert proc.returncode == 1


@pytest.mark.parametrize("text, code, summary", [
    ("MATCH (p:Person) RETURN p.name; MATCH (m:Movie) RETURN m.title;",
     0, "checked 2 statements in 1 file: 2 valid, 0 with problems"),
    ("", 0, "checked 0 statements in 1 file: 0 valid, 0 with problems"),
    ("  // nothing here\n ; /* nor here */", 0, "checked 0 statements in 1 file: 0 valid, 0 with problems"),
    ("MATCH (p:Person) RETURN q", 1, "checked 1 statement in 1 file: 0 valid, 1 with problems (0 syntax, 1 schema)"),
])
def test_check_exit_status_and_summary(schema_file, text, code, summary):
    proc = run("check", "--schema", schema_file, stdin=text)
    assert out(proc).splitlines()[-1] == summary
    assert proc.returncode == code


def test_check_several_files(schema_file, tmp_path):
    good, bad = tmp_path / "good.cypher", tmp_path / "bad.cypher"
    good.write_text("MATCH (p:Person) RETURN p")
    bad.write_text("\nMATCH (p:Person) RETURN q;")
    proc = run("check", "--schema", schema_file, good, bad)
    assert out(proc).splitlines() == [
        schema_line(str(bad), bad.read_text(), "MATCH (p:Person) RETURN q"),
        "checked 2 statements in 2 files: 1 valid, 1 with problems (0 syntax, 1 schema)",
    ]


@pytest.mark.parametrize("files, message", [
    ({"schema.json": None}, "cannot read schema file 'schema.json': No such file or directory"),
    ({"schema.json": "{nodes"}, "invalid schema file 'schema.json': Invalid Schema JSON: "),
    ({"schema.json": "{}"},
     "invalid schema file 'schema.json': Invalid Schema JSON: missing field `nodes` at line 1 column 2"),
    ({"schema.json": b"\xff{}"}, "cannot read schema file 'schema.json': not UTF-8 text (byte 0xff at offset 0)"),
])
def test_check_unusable_inputs(tmp_path, files, message):
    for name, content in files.items():
        if isinstance(content, str):
            (tmp_path / name).write_text(content)
        elif isinstance(content, bytes):
            (tmp_path / name).write_bytes(content)
    proc = run("check", "--schema", "schema.json", *[n for n in files if n != "schema.json"], cwd=tmp_path)
    assert err(proc).startswith("tessark check: error: " + message)
    assert len(err(proc).splitlines()) == 1
    assert (proc.returncode, out(proc)) == (2, "")


@pytest.mark.parametrize("args", [
    [],
    ["check"],
    ["check", "q.cypher"],
    ["frobnicate"],
    ["check", "--schema", "s.json", "--format", "xml"],
    ["generate", "--schema", "s.json", "--type", "create", "-n", "-1"],
    ["generate", "--schema", "s.json", "--type", "create", "--seed", str(2**64)],
    ["generate", "--schema", "s.json", "--type", "create", "-n", "lots"],
    ["schema"],
])
def test_usage_errors(args):
    proc = run(*args)
    assert proc.returncode == 2
    assert "error:" in err(proc) and "Traceback" not in err(proc)


@pytest.mark.parametrize("command", ["check", "extract", "generate", "schema"])
def test_help_has_examples(command):
    proc = run(command, "--help")
    assert proc.returncode == 0
    assert f"usage: tessark {command}" in out(proc)
    assert f"examples:\n  tessark {command}" in out(proc)


def test_top_level_help_and_version():
    proc = run("--help")
    assert proc.returncode == 0
    for command in ["check", "extract", "generate", "schema"]:
        assert command in out(proc)
    assert out(run("--version")) == f"tessark {tessark.__version__}\n"


def test_version_matches_the_build():
    meson = (REPO / "meson.build").read_text()
    assert re.search(r"version: '([^']+)'", meson).group(1) == tessark.__version__


def test_extract_text_and_json(tmp_path):
    queries = tmp_path / "q.cypher"
    queries.write_text(
        "MATCH (p:Person)-[:ACTED_IN]->(m:Movie) RETURN p.name;\n"
        "RETURN 1;\n"
        "MATCH (n RETURN n\n"
    )
    proc = run("extract", queries)
    assert out(proc).splitlines() == [
        f"{queries}:1:1: labels: Movie, Person; relationship types: ACTED_IN; properties: name",
        f"{queries}:2:1: labels: none; relationship types: none; properties: none",
        f"{queries}:3:10: syntax-error " + syntax_message("MATCH (n RETURN n", "expected node_labels or properties"),
    ]
    assert proc.returncode == 1

    proc = run("extract", "--format", "json", queries)
    records = [json.loads(line) for line in out(proc).splitlines()]
    assert [(r["is_valid"], r["labels_used"], r["rel_types_used"], r["properties_used"]) for r in records] == [
        (True, ["Movie", "Person"], ["ACTED_IN"], ["name"]),
        (True, [], [], []),
        (False, [], [], []),
    ]
    problem = records[2]["problems"][0]
    assert problem | {"message": "", "end_line": 0, "end_column": 0} == {
        "code": "syntax-error", "kind": "syntax", "line": 3, "column": 10, "end_line": 0, "end_column": 0,
        "message": "", "suggestion": None}
    assert problem["message"] == syntax_message("MATCH (n RETURN n", "expected node_labels or properties")
    assert proc.returncode == 1
    assert run("extract", stdin="MATCH (n:A) RETURN n.x").returncode == 0


def test_generate_matches_the_library(schema_file):
    from _tessark import CypherGenerator, Schema

    schema = Schema.from_json(schema_file.read_text())
    proc = run("generate", "--schema", schema_file, "--type", "match_where_return", "-n", 7, "--seed", 42)
    assert out(proc).splitlines() == CypherGenerator(schema, 42).generate_batch("match_where_return", 7)
    assert proc.returncode == 0

    types = CypherGenerator.supported_types()
    generator = CypherGenerator(schema, 7)
    expected = [generator.generate(types[i % len(types)]) for i in range(2 * len(types) + 1)]
    proc = run("generate", "--schema", schema_file, "--type", "all", "-n", len(expected), "--seed", 7)
    assert out(proc).splitlines() == expected

    assert out(run("generate", "--schema", schema_file, "--type", "create", "-n", 0)) == ""


def test_generated_queries_pass_the_checker(schema_file):
    generated = out(run("generate", "--schema", schema_file, "--type", "all", "-n", 130, "--seed", 1))
    proc = run("check", "--schema", schema_file, stdin=";\n".join(generated.splitlines()))
    assert out(proc).splitlines() == ["checked 130 statements in 1 file: 130 valid, 0 with problems"]
    assert proc.returncode == 0


def test_generate_unknown_type(schema_file):
    proc = run("generate", "--schema", schema_file, "--type", "bogus")
    assert proc.returncode == 2
    assert err(proc).startswith("tessark generate: error: unknown query type 'bogus'; choose one of: match_return,")
    assert err(proc).rstrip().endswith(", unwind, all")


def test_schema_merge_and_pretty(tmp_path):
    first, second = tmp_path / "a.json", tmp_path / "b.json"
    first.write_text('{"nodes":{"Person":["name"]},"relationships":{"KNOWS":["Person","Person",["since"]]}}')
    second.write_text('{"nodes":{"Person":["age"],"Movie":["title"]},'
                      '"relationships":{"KNOWS":["Person","Company",["weight"]],"ACTED_IN":["Person","Movie",[]]}}')
    merged = {
        "nodes": {"Movie": ["title"], "Person": ["age", "name"]},
        "relationships": {
            "ACTED_IN": ["Person", "Movie", []],
            "KNOWS": [["Person", "Person", ["since", "weight"]], ["Person", "Company", ["since", "weight"]]],
        },
    }
    proc = run("schema", first, second)
    assert json.loads(out(proc)) == merged
    assert len(out(proc).splitlines()) == 1 and proc.returncode == 0

    pretty = out(run("schema", "--pretty", first, second))
    assert pretty == json.dumps(merged, indent=2, sort_keys=True) + "\n"
    assert json.loads(out(run("schema", "-", stdin=pretty))) == merged


def test_schema_reports_the_broken_file(tmp_path):
    good, bad = tmp_path / "good.json", tmp_path / "bad.json"
    good.write_text(json.dumps(SCHEMA))
    bad.write_text('{"nodes":{},"relationships":{"R":["A","B"]}}')
    proc = run("schema", good, bad)
    assert proc.returncode == 2 and out(proc) == ""
    assert err(proc).startswith(f"tessark schema: error: invalid schema file '{bad}': Invalid Schema JSON: "
                                "invalid length 2, expected a tuple of size 3")


FORMS = REPO / "tests" / "data" / "schema_forms"


@pytest.mark.parametrize("name", ["movies.structured.json", "movies.db-schema.json", "movies.apoc.json"])
def test_other_schema_forms_work_wherever_a_schema_does(name):
    expected = json.loads((FORMS / "movies.tessark.json").read_text())
    proc = run("schema", FORMS / name)
    assert proc.returncode == 0, err(proc)
    assert json.loads(out(proc)) == expected
    form = name.split(".")[1]
    assert json.loads(out(run("schema", "--schema-format", form, FORMS / name))) == expected

    queries = "MATCH (a:Actor)-[:ACTED_IN]->(m:Movie) RETURN a;\nMATCH (p:Person)-[:ACTED_IN]->(s:Show) RETURN p;\n"
    proc = run("check", "--schema", FORMS / name, stdin=queries)
    assert proc.returncode == 0, out(proc) + err(proc)
    generated = run("generate", "--schema", FORMS / name, "--type", "match_relationship", "-n", 5, "--seed", 3)
    schema = tessark.Schema.from_json((FORMS / "movies.tessark.json").read_text())
    assert out(generated).splitlines() == tessark.CypherGenerator(schema, 3).generate_batch("match_relationship", 5)


def test_real_structured_schema_converts(tmp_path):
    source = REPO / "tests" / "data" / "text2cypher" / "schemas" / "network.structured.json"
    converted = json.loads(out(run("schema", source)))
    assert len(converted["relationships"]["INSTANCE"]) == 11


@pytest.mark.parametrize("text, options, message", [
    ('{"node_props": {}, "rel_props": [], "relationships": []}', [], "rel_props: expected a dict, got list"),
    ('{"nodes": {}, "relationships": {}}', ["--schema-format", "apoc"],
     "'nodes': missing 'type'"),
    ("{nodes", ["--schema-format", "structured"], "not JSON: Expecting property name enclosed in double quotes"),
    ('{"Person": {"type": "node", "relationships": {"R": {"direction": "up", "labels": []}}}}', [],
     "'Person'['relationships']['R']['direction']: expected 'out' or 'in', got 'up'"),
])
def test_bad_schema_forms_name_file_and_place(tmp_path, text, options, message):
    path = tmp_path / "s.json"
    path.write_text(text)
    proc = run("schema", *options, path)
    assert proc.returncode == 2 and out(proc) == ""
    assert err(proc).startswith(f"tessark schema: error: invalid schema file '{path}': {message}")


def test_progress_bar_only_on_a_terminal(schema_file, tmp_path):
    queries = tmp_path / "many.cypher"
    queries.write_text("MATCH (p:Person) RETURN p.name;\n" * 5001)
    proc, shown = run_with_terminal(["check", "--schema", schema_file, queries], cli_env(), "stderr")
    assert proc.returncode == 0
    assert b"checking [" in shown and b"5001/5001" in shown
    assert out(proc) == "checked 5001 statements in 1 file: 5001 valid, 0 with problems\n"

    piped = run("check", "--schema", schema_file, queries)
    assert (piped.returncode, err(piped)) == (0, "")


@pytest.mark.parametrize("text, statements", [
    ("", []),
    ("RETURN 1", ["RETURN 1"]),
    ("RETURN 1;RETURN 2;", ["RETURN 1", "RETURN 2"]),
    ("RETURN ';' ; RETURN \";\"", ["RETURN ';' ", 'RETURN ";"']),
    ("RETURN `a;b`;x", ["RETURN `a;b`", "x"]),
    ("// c;\nRETURN 1 // d;\n;2", ["RETURN 1 // d;\n", "2"]),
    ("/* a; */ /* b; */ RETURN /* ; */ 1", ["RETURN /* ; */ 1"]),
    ("RETURN 'C:\\\\'; 2", ["RETURN 'C:\\\\'", "2"]),
    ("RETURN 'it\\'s;'; 2", ["RETURN 'it\\'s;'", "2"]),
    ("RETURN \"\\\";\" ;2", ['RETURN "\\";" ', "2"]),
    ("RETURN 'it\\'; 2", ["RETURN 'it\\'; 2"]),
    ("RETURN 'a;\\", ["RETURN 'a;\\"]),
    ("RETURN 'open; 2", ["RETURN 'open; 2"]),
    ("RETURN `open; 2", ["RETURN `open; 2"]),
    ("1; /* open ; 2", ["1", "/* open ; 2"]),
    (" \t\r\n;;\n", []),
    ("a/b;c", ["a/b", "c"]),
    # Shell command lines run to the end of their line and are skipped, quotes and all.
    (":param x => 'a;b'\n:use movies\nRETURN $x;\n:begin\nRETURN 1;\n:commit", ["RETURN $x", "RETURN 1"]),
    ("// note\n  :params\r\n/* c */ :source x.cypher\nRETURN 1", ["RETURN 1"]),
    (":param s => 'open\nRETURN 1", ["RETURN 1"]),
    # Only at a statement's start: elsewhere a colon is Cypher (labels, maps).
    ("MATCH (n)\n:Person RETURN n", ["MATCH (n)\n:Person RETURN n"]),
    ("RETURN {a:\n:b}", ["RETURN {a:\n:b}"]),
    (": not a command; :1", [": not a command", ":1"]),
])
def test_split_statements(text, statements):
    assert [s.text for s in split_statements(text)] == statements
    for s in split_statements(text):
        assert text[s.offset:s.offset + len(s.text)] == s.text
