"""The linter side of `tessark check`: report formats, configuration, directories,
suppressions, colour, exit status and the pre-commit hook."""

import json
import os
import re
import shutil
import subprocess
import sys

import pytest

from test_cli import (REPO, SCHEMA, VALIDATOR, cli_env, err, out, run_with_terminal,  # noqa: F401
                      position_at, run, schema_file, schema_line, syntax_message)
from tessark.findings import Finding, Fix, findings_of
from tessark.report import Style, github_lines, sarif_log, statistics_lines, text_lines
from tessark.statements import LineIndex, scan

GOOD = "MATCH (p:Person) RETURN p.name;\n"
BAD_SYNTAX = "MATCH (n RETURN n;\n"
BAD_SCHEMA = "MATCH (q:Persn) RETURN q;\n"
SCHEMA_CODE = "unknown-label"


def write(root, files):
    for name, content in files.items():
        path = root / name
        path.parent.mkdir(parents=True, exist_ok=True)
        if isinstance(content, bytes):
            path.write_bytes(content)
        else:
            path.write_text(content)


@pytest.fixture
def project(tmp_path):
    """A project whose pyproject.toml names its schema, with query files in folders."""
    write(tmp_path, {
        "pyproject.toml": '[project]\nname = "x"\n\n[tool.tessark]\nschema = "graph/schema.json"\n',
        "graph/schema.json": json.dumps(SCHEMA),
        "queries/a.cypher": GOOD,
        "queries/sub/b.cql": BAD_SCHEMA,
        "queries/sub/c.cypher": BAD_SYNTAX,
        "queries/.hidden/d.cypher": BAD_SYNTAX,
        "queries/notes.txt": BAD_SYNTAX,
        "legacy/e.cypher": BAD_SYNTAX,
    })
    return tmp_path


def finding_lines(proc):
    return [line for line in out(proc).splitlines() if not line.startswith("checked ")]


# ---------------------------------------------------------------------------- files and configuration

def test_directories_are_searched_and_the_schema_comes_from_pyproject(project):
    proc = run("check", ".", cwd=project / "queries")
    assert finding_lines(proc) == [
        schema_line("sub/b.cql", BAD_SCHEMA, "MATCH (q:Persn) RETURN q"),
        "sub/c.cypher:1:10: syntax-error " + syntax_message("MATCH (n RETURN n", "expected node_labels or properties"),
    ]
    assert out(proc).splitlines()[-1] == \
        "checked 3 statements in 3 files: 1 valid, 2 with problems (1 syntax, 1 schema)"
    assert proc.returncode == 1
    extracted = run("extract", ".", cwd=project / "queries")
    assert [line.split(":")[0] for line in out(extracted).splitlines()] == ["a.cypher", "sub/b.cql", "sub/c.cypher"]


@pytest.mark.parametrize("table, arguments, checked", [
    ('exclude = ["sub"]', ["."], ["a.cypher"]),
    ('exclude = ["queries/sub/c.*"]', ["."], ["a.cypher", "sub/b.cql"]),
    ('include = ["*.cql"]', ["."], ["sub/b.cql"]),
    ('include = ["queries/sub/*"]', ["."], ["sub/b.cql", "sub/c.cypher"]),
    # A file named on the command line is checked whatever its name, unless excluded.
    ('include = ["*.cql"]', ["notes.txt", "."], ["notes.txt", "sub/b.cql"]),
    ('exclude = ["notes.txt"]', ["notes.txt", "a.cypher"], ["a.cypher"]),
    # Hidden folders are skipped when searching, not when named.
    ("", [".hidden"], [".hidden/d.cypher"]),
    # A file met twice is checked once.
    ("", [".", "a.cypher", "./sub/", "sub/b.cql"], ["a.cypher", "sub/b.cql", "sub/c.cypher"]),
])
def test_include_and_exclude(project, table, arguments, checked):
    pyproject = project / "pyproject.toml"
    pyproject.write_text(pyproject.read_text() + table + "\n")
    proc = run("check", "--format", "json", *arguments, cwd=project / "queries")
    assert sorted({json.loads(line)["file"] for line in out(proc).splitlines()}) == checked
    assert err(proc).startswith(f"checked {len(checked)} statement")


def test_command_line_options_override_the_configuration(project, tmp_path_factory):
    other = tmp_path_factory.mktemp("other") / "schema.json"
    other.write_text(json.dumps({"nodes": {"Persn": []}, "relationships": {}}))
    proc = run("check", "--schema", other, "sub/b.cql", cwd=project / "queries")
    assert (finding_lines(proc), proc.returncode) == ([], 0)
    # --config names the file; the schema path is relative to it, not to the working directory.
    (project / "graph" / "alt.toml").write_text('[tool.tessark]\nschema = "../graph/schema.json"\n')
    proc = run("check", "--config", project / "graph" / "alt.toml", project / "queries" / "sub" / "b.cql",
               cwd=tmp_path_factory.mktemp("elsewhere"))
    assert proc.returncode == 1 and "Persn" in out(proc)


def test_a_pyproject_without_the_table_is_passed_over(project):
    write(project, {"queries/pyproject.toml": '[tool.other]\nx = 1\n'})
    proc = run("check", "a.cypher", cwd=project / "queries")
    assert proc.returncode == 0, err(proc)


@pytest.mark.parametrize("pyproject, message", [
    ("[tool.tessark\n", "invalid '{path}': "),
    ('[tool.tessark]\nschemas = "s.json"\n',
     "[tool.tessark] in '{path}': unknown key 'schemas'; known keys: exclude, include, schema, schema-format"),
    ("[tool.tessark]\nexclude = \"legacy\"\n", "[tool.tessark] in '{path}': 'exclude' must be a list of strings"),
    ("[tool.tessark]\nschema = 1\n", "[tool.tessark] in '{path}': 'schema' must be a string"),
    ('[tool.tessark]\nschema = "s.json"\nschema-format = "xml"\n',
     "[tool.tessark] in '{path}': unknown schema-format 'xml'; choose one of: auto, tessark,"),
    ("[tool.tessark]\n", "no schema: give --schema SCHEMA.json, or set schema in the [tool.tessark] table"),
    ('[tool.tessark]\nschema = "missing.json"\n', "cannot read schema file '{root}/missing.json'"),
])
def test_bad_configuration_is_a_usage_error(tmp_path, pyproject, message):
    (tmp_path / "pyproject.toml").write_text(pyproject)
    (tmp_path / "q.cypher").write_text(GOOD)
    proc = run("check", "q.cypher", cwd=tmp_path)
    expected = message.format(path=tmp_path / "pyproject.toml", root=tmp_path)
    assert err(proc).startswith("tessark check: error: " + expected), err(proc)
    assert (proc.returncode, out(proc)) == (2, "")


def test_unreadable_files_are_reported_and_the_others_checked(project):
    write(project, {"queries/latin1.cypher": b"RETURN '\xe9'", "queries/z.cypher": BAD_SYNTAX})
    proc = run("check", "latin1.cypher", "missing.cypher", "z.cypher", "a.cypher", cwd=project / "queries")
    assert err(proc).splitlines() == [
        "tessark check: error: cannot read query file 'latin1.cypher': not UTF-8 text (byte 0xe9 at offset 8)",
        "tessark check: error: cannot read query file 'missing.cypher': No such file or directory",
    ]
    assert out(proc).splitlines() == [
        "z.cypher:1:10: syntax-error " + syntax_message("MATCH (n RETURN n", "expected node_labels or properties"),
        "checked 2 statements in 2 files: 1 valid, 1 with problems (1 syntax, 0 schema); "
        "2 files could not be read",
    ]
    assert proc.returncode == 2
    # Findings can be waved through; an unusable input cannot.
    assert run("check", "--exit-zero", "missing.cypher", "z.cypher", cwd=project / "queries").returncode == 2


# ---------------------------------------------------------------------------- suppressions

@pytest.mark.parametrize("line, suppressed", [
    ("MATCH (n RETURN n // tessark: ignore", True),
    ("MATCH (n RETURN n // tessark: ignore[syntax-error]", True),
    ("MATCH (n RETURN n // legacy query; tessark:ignore[other-code, syntax-error] until June", True),
    ("MATCH (n RETURN n // tessark: ignore[unknown-label]", False),
    ("MATCH (n RETURN n // tessark: ignored", False),
    # Not a comment: inside a string the words are text.
    ("MATCH (n RETURN '// tessark: ignore'", False),
])
def test_ignore_comments_on_the_finding_line(schema_file, line, suppressed):
    text = f"{GOOD}{line}\n;"
    proc = run("check", "--schema", schema_file, stdin=text)
    assert bool(finding_lines(proc)) != suppressed
    assert proc.returncode == (0 if suppressed else 1)
    if suppressed:
        assert out(proc) == "checked 2 statements in 1 file: 2 valid, 0 with problems; 1 finding suppressed\n"


def test_an_ignore_comment_covers_its_own_line_only(schema_file):
    text = "// tessark: ignore\nMATCH (n RETURN n;\nMATCH (m RETURN m; /* tessark: ignore */"
    proc = run("check", "--schema", schema_file, stdin=text)
    assert [line.split(":")[1] for line in finding_lines(proc)] == ["2", "3"]


def test_ignore_by_schema_code(schema_file):
    text = ("MATCH (q:Persn) RETURN q // tessark: ignore[unknown-label]\n;"
            "MATCH (q:Persn) RETURN q // tessark: ignore[unknown-property]\n;")
    proc = run("check", "--schema", schema_file, stdin=text)
    assert finding_lines(proc) == [schema_line("<stdin>", text, "MATCH (q:Persn) RETURN q // tessark: ignore[unknown-p")]


# ---------------------------------------------------------------------------- report options

def test_quiet_statistics_exit_zero(schema_file):
    text = GOOD + BAD_SYNTAX + BAD_SCHEMA + "MATCH (x RETURN x;\n"
    proc = run("check", "--schema", schema_file, "--statistics", stdin=text)
    lines = out(proc).splitlines()
    assert lines[3:] == ["2  syntax-error", f"1  {SCHEMA_CODE}",
                         "checked 4 statements in 1 file: 1 valid, 3 with problems (2 syntax, 1 schema)"]
    quiet = run("check", "--schema", schema_file, "--quiet", "--exit-zero", stdin=text)
    assert out(quiet).splitlines() == lines[:3]
    assert (quiet.returncode, err(quiet)) == (0, "")
    # Beside a format for programs, the notes go to standard error.
    proc = run("check", "--schema", schema_file, "--statistics", "--format", "github", stdin=text)
    assert err(proc).splitlines() == lines[3:]


def test_output_file(schema_file, tmp_path):
    report = tmp_path / "report.txt"
    proc = run("check", "--schema", schema_file, "-o", report, "--color", "auto", stdin=BAD_SYNTAX)
    assert (proc.returncode, out(proc), err(proc)) == (1, "", "")
    assert report.read_text().splitlines()[0].startswith("<stdin>:1:10: syntax-error expected node_labels")
    assert report.read_text().endswith("1 with problems (1 syntax, 0 schema)\n")
    proc = run("check", "--schema", schema_file, "-o", tmp_path / "no" / "such" / "dir.txt", stdin=GOOD)
    assert proc.returncode == 2
    assert err(proc).startswith(f"tessark check: error: cannot write output file '{tmp_path}/no/such/dir.txt': ")


def run_on_terminal(args, env):
    """Run the command line with standard output on a pseudo-terminal; what it showed there."""
    proc, shown = run_with_terminal(args, env, "stdout")
    assert proc.returncode == 1, proc.stderr
    return shown.decode()


def test_colour_on_a_terminal_only(schema_file, tmp_path):
    queries = tmp_path / "q.cypher"
    queries.write_text(BAD_SYNTAX)
    env = {k: v for k, v in cli_env().items() if k not in ("NO_COLOR", "TERM")}
    coloured = f"\x1b[1m{queries}\x1b[0m\x1b[2m:\x1b[0m1\x1b[2m:\x1b[0m10\x1b[2m:\x1b[0m \x1b[1;31msyntax-error\x1b[0m "
    assert run_on_terminal(["check", "--schema", schema_file, queries], env).startswith(coloured)
    for quiet_env in ({"NO_COLOR": "1"}, {"TERM": "dumb"}):
        shown = run_on_terminal(["check", "--schema", schema_file, queries], env | quiet_env)
        assert shown.startswith(f"{queries}:1:10: syntax-error ") and "\x1b" not in shown
    assert "\x1b" not in run_on_terminal(["check", "--schema", schema_file, "--color", "never", queries], env)
    assert "\x1b" not in out(run("check", "--schema", schema_file, queries))
    assert out(run("check", "--schema", schema_file, "--color", "always", queries)).startswith(coloured)


# ---------------------------------------------------------------------------- formats

def test_github_format(schema_file, tmp_path):
    queries = tmp_path / "a,b:c.cypher"
    queries.write_text(GOOD + BAD_SYNTAX)
    proc = run("check", "--schema", schema_file, "--format", "github", queries)
    escaped = str(queries).replace(",", "%2C").replace(":", "%3A")
    message = syntax_message("MATCH (n RETURN n", "expected node_labels or properties").replace("%", "%25")
    assert out(proc).splitlines() == [
        f"::error file={escaped},line=2,col=10,endLine=2,endColumn=10,title=tessark syntax-error::{message}"]
    assert proc.returncode == 1


def test_github_escaping():
    finding = Finding("dir/a:b,c%.cypher", "some-code", "schema", "100% wrong,\nreally: yes", 1, 2, 3, 4)
    assert github_lines([finding]) == [
        "::error file=dir/a%3Ab%2Cc%25.cypher,line=1,col=2,endLine=3,endColumn=4,"
        "title=tessark some-code::100%25 wrong,%0Areally: yes"]


# The parts of the SARIF 2.1.0 schema that the log uses. Objects there admit only the properties
# the schema lists (every object may also hold "properties"), so an unknown name is a fault.
_REGION = {"type": "object", "properties": {
    "startLine": {"type": "integer", "minimum": 1}, "startColumn": {"type": "integer", "minimum": 1},
    "endLine": {"type": "integer", "minimum": 1}, "endColumn": {"type": "integer", "minimum": 1}}}
_MESSAGE = {"type": "object", "properties": {"text": {"type": "string"}}, "required": ["text"]}
_ARTIFACT_LOCATION = {"type": "object", "properties": {
    "uri": {"type": "string", "format": "uri-reference"}, "uriBaseId": {"type": "string"}}}
_LOCATION = {"type": "object", "properties": {"physicalLocation": {
    "type": "object", "properties": {"artifactLocation": _ARTIFACT_LOCATION, "region": _REGION}}}}
_LEVEL = {"enum": ["none", "note", "warning", "error"]}
SARIF_SUBSET = {
    "type": "object", "required": ["version", "runs"], "properties": {
        "$schema": {"type": "string", "format": "uri"},
        "version": {"enum": ["2.1.0"]},
        "runs": {"type": "array", "items": {
            "type": "object", "required": ["tool"], "properties": {
                "tool": {"type": "object", "required": ["driver"], "properties": {"driver": {
                    "type": "object", "required": ["name"], "properties": {
                        "name": {"type": "string"}, "version": {"type": "string"},
                        "informationUri": {"type": "string", "format": "uri"},
                        "rules": {"type": "array", "uniqueIds": True, "items": {
                            "type": "object", "required": ["id"], "properties": {
                                "id": {"type": "string"}, "name": {"type": "string"},
                                "shortDescription": _MESSAGE,
                                "defaultConfiguration": {"type": "object", "properties": {"level": _LEVEL}}}}}}}}},
                "invocations": {"type": "array", "items": {
                    "type": "object", "required": ["executionSuccessful"], "properties": {
                        "executionSuccessful": {"type": "boolean"},
                        "toolExecutionNotifications": {"type": "array", "items": {
                            "type": "object", "required": ["message"], "properties": {
                                "level": _LEVEL, "message": _MESSAGE,
                                "locations": {"type": "array", "items": _LOCATION}}}}}}},
                "columnKind": {"enum": ["utf16CodeUnits", "unicodeCodePoints"]},
                "originalUriBaseIds": {"type": "object", "additionalProperties": _ARTIFACT_LOCATION},
                "results": {"type": "array", "items": {
                    "type": "object", "required": ["message"], "properties": {
                        "ruleId": {"type": "string"}, "ruleIndex": {"type": "integer", "minimum": -1},
                        "level": _LEVEL, "message": _MESSAGE,
                        "locations": {"type": "array", "items": _LOCATION},
                        "fixes": {"type": "array", "items": {
                            "type": "object", "required": ["artifactChanges"], "properties": {
                                "description": _MESSAGE,
                                "artifactChanges": {"type": "array", "minItems": 1, "items": {
                                    "type": "object", "required": ["artifactLocation", "replacements"],
                                    "properties": {
                                        "artifactLocation": _ARTIFACT_LOCATION,
                                        "replacements": {"type": "array", "minItems": 1, "items": {
                                            "type": "object", "required": ["deletedRegion"], "properties": {
                                                "deletedRegion": _REGION,
                                                "insertedContent": {"type": "object", "properties": {
                                                    "text": {"type": "string"}}}}}}}}}}}}}}}}}}},
}
_TYPES = {"object": dict, "array": list, "string": str, "boolean": bool}
_URI = re.compile(r"[A-Za-z][A-Za-z0-9+.-]*:[^\s]*")
_URI_REFERENCE = re.compile(r"[^\s<>\"{}|\\^`]*")


def schema_faults(value, schema, where="$"):
    """Where `value` breaks `schema` (the subset of JSON Schema used above)."""
    faults = []
    kind = schema.get("type")
    if kind == "integer":
        if not isinstance(value, int) or isinstance(value, bool):
            return [f"{where}: not an integer"]
        if value < schema.get("minimum", value):
            faults.append(f"{where}: below {schema['minimum']}")
    elif kind and not (isinstance(value, _TYPES[kind]) and not (kind != "boolean" and isinstance(value, bool))):
        return [f"{where}: not of type {kind}"]
    if "enum" in schema and value not in schema["enum"]:
        faults.append(f"{where}: {value!r} not one of {schema['enum']}")
    pattern = {"uri": _URI, "uri-reference": _URI_REFERENCE}.get(schema.get("format", ""))
    if pattern and not pattern.fullmatch(value):
        faults.append(f"{where}: not a {schema['format']}")
    if kind == "object":
        faults += [f"{where}: missing {key}" for key in schema.get("required", []) if key not in value]
        for key, item in value.items():
            known = schema.get("properties", {})
            if key in known:
                faults += schema_faults(item, known[key], f"{where}.{key}")
            elif "additionalProperties" in schema:
                faults += schema_faults(item, schema["additionalProperties"], f"{where}.{key}")
            elif key != "properties":
                faults.append(f"{where}: unknown property {key}")
    if kind == "array":
        if len(value) < schema.get("minItems", 0):
            faults.append(f"{where}: fewer than {schema['minItems']} items")
        if schema.get("uniqueIds") and len({item.get("id") for item in value}) != len(value):
            faults.append(f"{where}: ids repeat")
        for number, item in enumerate(value):
            faults += schema_faults(item, schema["items"], f"{where}[{number}]")
    return faults


def test_the_schema_subset_check_finds_faults():
    log = sarif_log([Finding("a.cypher", "c", "schema", "m", 1, 1, 1, 2, "x", Fix(1, 1, 1, 2, "x"))], "1")
    assert schema_faults(log, SARIF_SUBSET) == []
    log["runs"][0]["results"][0]["locations"][0]["physicalLocation"]["region"]["startLine"] = 0
    log["runs"][0]["results"][0]["fixes"][0]["artifactChanges"] = []
    log["runs"][0]["tool"]["driver"]["colour"] = "red"
    log["runs"][0]["columnKind"] = "bytes"
    assert schema_faults(log, SARIF_SUBSET) == [
        "$.runs[0].tool.driver: unknown property colour",
        "$.runs[0].columnKind: 'bytes' not one of ['utf16CodeUnits', 'unicodeCodePoints']",
        "$.runs[0].results[0].locations[0].physicalLocation.region.startLine: below 1",
        "$.runs[0].results[0].fixes[0].artifactChanges: fewer than 1 items",
    ]


def test_sarif_log(project):
    write(project, {"queries/z ä.cypher": "RETURN 'é'; " + BAD_SYNTAX, "queries/x.cypher": b"\xff"})
    proc = run("check", "--format", "sarif", "--statistics", ".", "missing.cypher", cwd=project / "queries")
    log = json.loads(out(proc))
    assert schema_faults(log, SARIF_SUBSET) == []
    assert proc.returncode == 2
    (run_,) = log["runs"]
    assert run_["tool"]["driver"]["name"] == "tessark"
    assert run_["columnKind"] == "unicodeCodePoints"
    assert run_["originalUriBaseIds"] == {"%SRCROOT%": {"uri": (project / "queries").as_uri() + "/"}}
    assert {r["locations"][0]["physicalLocation"]["artifactLocation"]["uriBaseId"]
            for r in run_["results"]} == {"%SRCROOT%"}
    rules = [rule["id"] for rule in run_["tool"]["driver"]["rules"]]
    assert sorted(rules) == sorted({SCHEMA_CODE, "syntax-error"})
    placed = [(r["ruleId"], rules[r["ruleIndex"]], r["locations"][0]["physicalLocation"]["artifactLocation"]["uri"],
               r["locations"][0]["physicalLocation"]["region"]["startLine"],
               r["locations"][0]["physicalLocation"]["region"]["startColumn"]) for r in run_["results"]]
    syntax = [p for p in placed if p[0] == "syntax-error"]
    assert syntax == [("syntax-error", "syntax-error", "sub/c.cypher", 1, 10),
                      ("syntax-error", "syntax-error", "z%20%C3%A4.cypher", 1, 22)]
    assert {p[2] for p in placed if p[0] != "syntax-error"} == {"sub/b.cql"}
    assert all(r["level"] == "error" and r["message"]["text"] for r in run_["results"])
    (invocation,) = run_["invocations"]
    assert invocation["executionSuccessful"] is False
    assert [(n["locations"][0]["physicalLocation"]["artifactLocation"]["uri"], n["message"]["text"])
            for n in invocation["toolExecutionNotifications"]] == [
        ("x.cypher", "cannot read query file 'x.cypher': not UTF-8 text (byte 0xff at offset 0)"),
        ("missing.cypher", "cannot read query file 'missing.cypher': No such file or directory")]
    assert err(proc).splitlines()[-3:-1] == ["2  syntax-error", f"1  {SCHEMA_CODE}"]


# ---------------------------------------------------------------------------- findings from diagnostics

class _Position:
    def __init__(self, text, offset):
        before = text[:offset]
        self.line, self.column, self.offset = before.count("\n") + 1, offset - before.rfind("\n"), offset


class _Diagnostic:
    """A stand-in for the module's Diagnostic, with the range of `needle` in the statement."""

    def __init__(self, statement, needle, code="unknown-property", suggestion=None, message="m", expected_text=()):
        start = statement.index(needle)
        self.start, self.end = _Position(statement, start), _Position(statement, start + len(needle))
        self.code, self.suggestion, self.message, self.expected_text = code, suggestion, message, expected_text


class _Result:
    def __init__(self, *diagnostics):
        self.is_valid, self.diagnostics = False, diagnostics


@pytest.mark.parametrize("needle, suggestion, deleted, inserted", [
    (":Persn", "Person", "Persn", "Person"),
    ("Persn", ":Person", "Persn", "Person"),
    ("p.nmae", "name", "nmae", "name"),
    ("`my name`", "name", "`my name`", "name"),
    ("p.nmae", "full name", "nmae", "`full name`"),
    ("p.nmae", "odd`name", "nmae", "`odd``name`"),
    ("(q:Persn)", "Person", None, None),  # the range does not end in a name: no fix
    ("Persn", None, None, None),
])
def test_fixes_replace_the_name_at_the_end_of_the_range(needle, suggestion, deleted, inserted):
    text = "RETURN 1;\n  MATCH (q:Persn) WHERE p.nmae = 1 RETURN q.`my name`"
    statement = scan(text).statements[1]
    diagnostic = _Diagnostic(statement.text, needle, suggestion=suggestion)
    (finding,) = findings_of("f", text, LineIndex(text), statement, _Result(diagnostic))
    start = text.index(needle)
    assert (finding.line, finding.column, finding.end_line, finding.end_column) == \
        (2, start - 9, 2, start - 9 + len(needle))
    if deleted is None:
        assert finding.fix is None
    else:
        index = LineIndex(text)
        assert text[index.offset(finding.fix.line, finding.fix.column):
                    index.offset(finding.fix.end_line, finding.fix.end_column)] == deleted
        assert finding.fix.text == inserted


def test_syntax_diagnostic_message_and_plain_words():
    report = " --> 1:17\n  |\n1 | MATCH (p:Person RETURN p\n  |                 ^\n  |\n  = expected properties"
    statement = scan("MATCH (p:Person RETURN p").statements[0]
    result = _Result(_Diagnostic(statement.text, " RETURN", "syntax-error", None, report, (")", "{", ":")),
                     _Diagnostic(statement.text, " RETURN", "syntax-error", None, "Query nesting too deep", ()))
    findings = findings_of("f", statement.text, LineIndex(statement.text), statement, result, 2)
    assert [(f.kind, f.message) for f in findings] == [
        ("syntax", 'expected properties (could stand here: ")", "{" or ":")'), ("syntax", "Query nesting too deep")]


def test_text_report_and_statistics():
    findings = [Finding("a.cypher", "b-code", "schema", "m1", 3, 4, 3, 9),
                Finding("a.cypher", "a-code", "schema", "m2", 5, 1, 5, 1),
                Finding("b.cypher", "b-code", "syntax", "m3", 1, 1, 1, 1)]
    assert text_lines(findings, Style(False)) == [
        "a.cypher:3:4: b-code m1", "a.cypher:5:1: a-code m2", "b.cypher:1:1: b-code m3"]
    assert statistics_lines(findings) == ["2  b-code", "1  a-code"]
    assert statistics_lines([]) == []


def test_sarif_fix_from_a_suggestion():
    text = "RETURN 1;\r\n\tMATCH (p:Persön)\r\nRETURN p"
    statement = scan(text).statements[1]
    result = _Result(_Diagnostic(statement.text, ":Persön", "unknown-label", "Person"))
    (finding,) = findings_of("/abs/q ä.cypher", text, LineIndex(text), statement, result, 0)
    assert (finding.line, finding.column, finding.end_line, finding.end_column) == (2, 10, 2, 17)
    assert finding.fix == Fix(2, 11, 2, 17, "Person")  # the name after ":" is replaced
    log = sarif_log([finding], "1.0")
    assert schema_faults(log, SARIF_SUBSET) == []
    (result,) = log["runs"][0]["results"]
    assert result["fixes"] == [{
        "description": {"text": "Replace with 'Person'"},
        "artifactChanges": [{
            "artifactLocation": {"uri": "file:///abs/q%20%C3%A4.cypher"},
            "replacements": [{"deletedRegion": {"startLine": 2, "startColumn": 11, "endLine": 2, "endColumn": 17},
                              "insertedContent": {"text": "Person"}}]}]}]


# ---------------------------------------------------------------------------- end to end with diagnostics

@pytest.mark.parametrize("statement, needle, code", [
    ("MATCH (p:Persn) RETURN p", "Persn", "unknown-label"),
    ("MATCH (p:Person)-[:KNOWZ]->(f) RETURN f", "KNOWZ", "unknown-relationship-type"),
    ("MATCH (m:Movie)\r\n\tRETURN m.budget", "budget", "unknown-property"),
    ("MATCH (p:Person) RETURN q", "q", "unbound-variable"),
    ("MATCH (m:Movie)-[:ACTED_IN]->(n:Movie) RETURN n", "(m:Movie)", "wrong-endpoint"),
])
def test_each_kind_of_schema_finding_at_its_name(schema_file, statement, needle, code):
    # Lines end at "\r\n"; a tab and a non-ASCII letter are one column each.
    text = f"RETURN 'ä';\r\n\t{statement} // é\r\n;"
    proc = run("check", "--schema", schema_file, "--statistics", stdin=text)
    line, column = position_at(text, text.index(needle, text.index(statement)))
    message = VALIDATOR.validate(statement).errors[0]
    assert out(proc).splitlines()[0] == f"<stdin>:{line}:{column}: {code} {message}"
    assert f"1  {code}" in out(proc).splitlines()


def test_schema_findings_stand_at_the_name_with_their_code(schema_file):
    text = "RETURN 'äö';\r\n\tMATCH (p:Persn)\r\n\tWHERE p.name = 'é'\r\n RETURN p;"
    proc = run("check", "--schema", schema_file, "--format", "sarif", stdin=text)
    (result,) = json.loads(out(proc))["runs"][0]["results"]
    assert result["ruleId"] == "unknown-label"
    region = result["locations"][0]["physicalLocation"]["region"]
    line = text.split("\r\n")[region["startLine"] - 1]
    assert line[region["startColumn"] - 1:region["endColumn"] - 1].lstrip(":") == "Persn"
    (fix,) = result["fixes"]
    (replacement,) = fix["artifactChanges"][0]["replacements"]
    deleted = replacement["deletedRegion"]
    assert (deleted["startLine"], line[deleted["startColumn"] - 1:deleted["endColumn"] - 1]) == (2, "Persn")
    assert replacement["insertedContent"] == {"text": "Person"}


# ---------------------------------------------------------------------------- pre-commit

HOOKS = REPO / ".pre-commit-hooks.yaml"


def test_hook_definitions_run_the_checker(project):
    yaml = pytest.importorskip("yaml")
    hooks = {hook["id"]: hook for hook in yaml.safe_load(HOOKS.read_text())}
    assert set(hooks) == {"tessark", "tessark-system"}
    files = sorted(str(p.relative_to(project)) for p in project.rglob("*") if p.is_file())
    for hook in hooks.values():
        assert hook["language"] in ("python", "system") and hook.get("require_serial") is True
        chosen = [f for f in files if re.search(hook["files"], f)]
        assert chosen == ["legacy/e.cypher", "queries/.hidden/d.cypher", "queries/a.cypher",
                          "queries/sub/b.cql", "queries/sub/c.cypher"]
        command = hook["entry"].split()
        assert command[0] == "tessark"  # the console script of the package
        proc = run(*command[1:], *hook.get("args", []), *chosen, cwd=project)
        assert proc.returncode == 1 and "checked 5 statements in 5 files" in out(proc)


@pytest.mark.skipif(shutil.which("pre-commit") is None, reason="pre-commit is not installed (Debian pre-commit)")
def test_pre_commit_runs_the_hook(project, tmp_path_factory):
    home = tmp_path_factory.mktemp("pre-commit")
    bin_dir = home / "bin"
    bin_dir.mkdir()
    shim = bin_dir / "tessark"
    shim.write_text(f"#!/bin/sh\nexec {sys.executable} -m tessark \"$@\"\n")
    shim.chmod(0o755)
    env = cli_env() | {
        "PATH": f"{bin_dir}{os.pathsep}{os.environ['PATH']}", "PRE_COMMIT_HOME": str(home / "cache"),
        "GIT_AUTHOR_NAME": "t", "GIT_AUTHOR_EMAIL": "t@example.org",
        "GIT_COMMITTER_NAME": "t", "GIT_COMMITTER_EMAIL": "t@example.org",
        "GIT_CONFIG_GLOBAL": os.devnull, "HOME": str(home),
    }

    def git(*args, cwd):
        return subprocess.run(["git", *args], cwd=cwd, env=env, check=True, capture_output=True, text=True).stdout

    hooks = home / "hooks"
    hooks.mkdir()
    shutil.copy(HOOKS, hooks)
    git("init", "-q", cwd=hooks)
    git("add", ".", cwd=hooks)
    git("commit", "-qm", "hooks", cwd=hooks)
    revision = git("rev-parse", "HEAD", cwd=hooks).strip()

    (project / ".pre-commit-config.yaml").write_text(
        f"repos:\n  - repo: {hooks}\n    rev: {revision}\n    hooks:\n      - id: tessark-system\n")
    git("init", "-q", cwd=project)
    git("add", ".", cwd=project)

    def pre_commit():
        return subprocess.run(["pre-commit", "run", "--all-files"], cwd=project, env=env,
                              capture_output=True, text=True, timeout=300)

    proc = pre_commit()
    assert proc.returncode == 1, proc.stdout + proc.stderr
    assert "queries/sub/c.cypher:1:10: syntax-error expected node_labels or properties" in proc.stdout
    assert "legacy/e.cypher:1:10: syntax-error" in proc.stdout

    for name in ("legacy/e.cypher", "queries/.hidden/d.cypher", "queries/sub/b.cql", "queries/sub/c.cypher"):
        (project / name).write_text(GOOD)
    git("add", ".", cwd=project)
    proc = pre_commit()
    assert proc.returncode == 0, proc.stdout + proc.stderr
    assert "Passed" in proc.stdout
