"""The `tessark` command line: check query files against a schema, list the names that
queries use, generate queries, and check or merge schema files.

Exit status: 0 when everything checked is fine, 1 when a query has a problem (0 with
--exit-zero), 2 for a usage error or an input that cannot be used at all (an unreadable
file, an invalid schema or configuration).
"""

from __future__ import annotations

import argparse
import json
import os
import sys
from dataclasses import dataclass
from pathlib import Path
from typing import Any, Callable, Iterable, Optional, Sequence, TextIO

from _tessark import CypherGenerator, Schema, Tessark, ValidationResult, parse_query

from .config import Config, ConfigError, find_config, load_config, query_files
from .findings import Finding, findings_of
from .report import Style, github_lines, sarif_log, statistics_lines, text_lines, use_colour
from .schema_import import SCHEMA_FORMS, detect_schema_form, schema_from_data
from .statements import LineIndex, Scan, Statement, ignore_directives, scan

PROG = "tessark"
STDIN_NAME = "<stdin>"

# More statements than this get a progress bar (when standard error is a terminal).
PROGRESS_THRESHOLD = 5000
# Queries per parallel batch while a progress bar is shown; without one, all go at once.
PROGRESS_CHUNK = 2000
# Queries generated per call, so a huge -n streams instead of piling up in memory.
GENERATE_CHUNK = 10000


class CliError(Exception):
    """A mistake in the command line or its inputs; reported in plain words, exit 2."""


@dataclass(frozen=True)
class Source:
    """One input: the name shown in messages, its whole text, its statements and line
    comments, and its suppressions by line."""

    name: str
    text: str
    scanned: Scan
    index: LineIndex
    ignores: dict[int, Optional[frozenset[str]]]

    @classmethod
    def of(cls, name: str, text: str) -> "Source":
        scanned, index = scan(text), LineIndex(text)
        return cls(name, text, scanned, index, ignore_directives(scanned, index))

    def ignored(self, finding: Finding) -> bool:
        if finding.line not in self.ignores:
            return False
        codes = self.ignores[finding.line]
        return codes is None or finding.code in codes


# ---------------------------------------------------------------------------- inputs

class _Stdin:
    """Standard input, which can be read once only."""

    taken = False

    @classmethod
    def read(cls) -> bytes:
        if cls.taken:
            raise CliError("standard input ('-') can be read only once")
        cls.taken = True
        return sys.stdin.buffer.read()


def read_text(path: str, what: str) -> str:
    """The text of a file ('-' is standard input), decoded as UTF-8 (a leading byte-order
    mark is dropped). Raises CliError naming `what` when it cannot be read or decoded."""
    shown = STDIN_NAME if path == "-" else path
    try:
        data = _Stdin.read() if path == "-" else _read_file(path)
    except OSError as error:
        raise CliError(f"cannot read {what} '{shown}': {error.strerror or error}") from None
    try:
        return data.decode("utf-8-sig")
    except UnicodeDecodeError as error:
        raise CliError(
            f"cannot read {what} '{shown}': not UTF-8 text "
            f"(byte 0x{data[error.start]:02x} at offset {error.start})"
        ) from None


def _read_file(path: str) -> bytes:
    with open(path, "rb") as file:
        return file.read()


def read_sources(paths: Iterable[str], command: str) -> tuple[list[Source], list[tuple[str, str]]]:
    """The query inputs that can be read, and (name, message) for each that cannot; each
    unreadable one is reported on standard error at once, as an error of `command`."""
    sources, unreadable = [], []
    for path in paths:
        shown = STDIN_NAME if path == "-" else path
        try:
            sources.append(Source.of(shown, read_text(path, "query file")))
        except CliError as error:
            print(f"{PROG} {command}: error: {error}", file=sys.stderr)
            unreadable.append((shown, str(error)))
    return sources, unreadable


def query_inputs(files: Sequence[str], config: Config) -> Iterable[str]:
    """The files named, directories searched for query files; standard input when none
    (with a hint when that is a terminal, where a user may have meant the project)."""
    if files:
        return query_files(files, config)
    if sys.stdin is not None and sys.stdin.isatty():
        print("reading queries from standard input, end with Ctrl-D "
              "(name files or directories to check them, '.' for this one)", file=sys.stderr)
    return ["-"]


def load_schema(path: str, form: str = "auto") -> Schema:
    """A schema from its file: Tessark's JSON form, or one of the forms in which a graph
    database describes itself (see tessark.schema_import), detected when `form` is "auto".
    CliError naming the file and the fault when the file is not a valid schema."""
    text = read_text(path, "schema file")
    shown = STDIN_NAME if path == "-" else path
    try:
        if form != "tessark":
            try:
                value = json.loads(text)
            except (ValueError, RecursionError) as error:
                if form != "auto":
                    raise CliError(f"invalid schema file '{shown}': not JSON: {error}") from None
                value = None  # Tessark's reader names the fault and its place
            if form == "auto":
                form = "tessark" if value is None else detect_schema_form(value)
            if form != "tessark":
                return schema_from_data(value, form)
        return Schema.from_json(text)
    except ValueError as error:
        raise CliError(f"invalid schema file '{shown}': {error}") from None


def statements_of(sources: Iterable[Source]) -> list[tuple[Source, Statement]]:
    return [(source, statement) for source in sources for statement in source.scanned.statements]


def query_text(statement: Statement) -> str:
    """What is validated: the statement without trailing whitespace, so an error at its
    end points just behind its last character rather than at the next line."""
    return statement.text.rstrip(" \t\r\n")


# ---------------------------------------------------------------------------- output

def _plural(count: int, word: str) -> str:
    return f"{count} {word}" if count == 1 else f"{count} {word}s"


def _statement_fields(source: Source, statement: Statement) -> dict[str, Any]:
    """Where a statement stands and its text: the first fields of every JSON output line."""
    return {
        "file": source.name,
        "line": statement.line,
        "column": statement.column,
        "query": query_text(statement),
    }


def _json_line(value: dict[str, Any]) -> str:
    return json.dumps(value, ensure_ascii=False)


class ProgressBar:
    """A one-line bar on a terminal's standard error, redrawn in place and wiped at the end."""

    WIDTH = 30

    def __init__(self, stream: TextIO, total: int, label: str) -> None:
        self._stream, self._total, self._label = stream, total, label

    def update(self, done: int) -> None:
        filled = self.WIDTH * done // self._total
        bar = "#" * filled + "." * (self.WIDTH - filled)
        percent = 100 * done // self._total
        self._stream.write(f"\r{self._label} [{bar}] {percent:3d}% {done}/{self._total}")
        self._stream.flush()

    def close(self) -> None:
        self._stream.write("\r\x1b[K")
        self._stream.flush()


def validate_all(validator: Tessark, queries: list[str], progress: bool = True) -> list[ValidationResult]:
    """Validate every query in parallel batches: one batch, or chunks with a progress bar
    when there are many queries and standard error is a terminal."""
    if not progress or len(queries) <= PROGRESS_THRESHOLD or not sys.stderr.isatty():
        return validator.validate_batch(queries)
    bar = ProgressBar(sys.stderr, len(queries), "checking")
    results: list[ValidationResult] = []
    try:
        for start in range(0, len(queries), PROGRESS_CHUNK):
            results += validator.validate_batch(queries[start:start + PROGRESS_CHUNK])
            bar.update(len(results))
    finally:
        bar.close()
    return results


# ---------------------------------------------------------------------------- commands

def _config(args: argparse.Namespace) -> Config:
    """The configuration of --config, else of the nearest pyproject.toml with [tool.tessark]."""
    try:
        if getattr(args, "config", None):
            path = Path(args.config)
            config = load_config(path)
            if config is None:
                raise CliError(f"'{path}' has no [tool.tessark] table")
            return config
        return find_config(Path.cwd())
    except ConfigError as error:
        raise CliError(str(error)) from None


def _check_schema(args: argparse.Namespace, config: Config) -> Schema:
    """The schema of --schema, else of the configuration (relative to its directory)."""
    form = args.schema_format or config.schema_format or "auto"
    if form not in ("auto", *SCHEMA_FORMS):
        raise CliError(f"[tool.tessark] in '{config.path}': unknown schema-format '{form}'; "
                       f"choose one of: auto, {', '.join(SCHEMA_FORMS)}")
    if args.schema:
        return load_schema(args.schema, form)
    if config.schema:
        return load_schema(os.path.join(config.root, config.schema), form)
    raise CliError("no schema: give --schema SCHEMA.json, or set schema in the [tool.tessark] "
                   "table of pyproject.toml")


@dataclass
class _Tally:
    """What the summary line counts."""

    statements: int = 0
    invalid: int = 0
    syntax: int = 0
    schema: int = 0
    suppressed: int = 0


def run_check(args: argparse.Namespace) -> int:
    config = _config(args)
    validator = Tessark(_check_schema(args, config))
    sources, unreadable = read_sources(query_inputs(args.files, config), "check")
    items = statements_of(sources)
    queries = [query_text(statement) for _, statement in items]
    results = validate_all(validator, queries, progress=not args.quiet)

    records: list[str] = []
    findings: list[Finding] = []
    tally = _Tally(statements=len(items))
    for (source, statement), result in zip(items, results):
        found = findings_of(source.name, source.text, source.index, statement, result, len(result.syntax_errors))
        kept = [f for f in found if not source.ignored(f)]
        tally.suppressed += len(found) - len(kept)
        tally.invalid += bool(kept)
        tally.syntax += any(f.kind == "syntax" for f in kept)
        tally.schema += any(f.kind == "schema" for f in kept)
        findings += kept
        if args.format == "json":
            records.append(_json_line({
                **_statement_fields(source, statement),
                "is_valid": result.is_valid,
                "problems": [f.to_json() for f in kept],
                "syntax_errors": result.syntax_errors,
                "semantic_errors": result.semantic_errors,
            }))

    from . import __version__

    colour = args.format == "text" and use_colour(args.color, None if args.output_file else sys.stdout, os.environ)
    if args.format == "text":
        report = text_lines(findings, Style(colour))
    elif args.format == "json":
        report = records
    elif args.format == "github":
        report = github_lines(findings)
    else:
        report = [json.dumps(sarif_log(findings, __version__, unreadable), ensure_ascii=False, indent=2)]

    # Human notes follow the text report; beside a format for programs, they go to standard error.
    notes = statistics_lines(findings) if args.statistics else []
    if not args.quiet:
        notes.append(_summary(tally, len(sources), len(unreadable)))
    if args.format == "text":
        _write_report(report + notes, args.output_file)
    else:
        _write_report(report, args.output_file)
        _write_lines(notes, sys.stderr)
    if unreadable:
        return 2
    return 1 if findings and not args.exit_zero else 0


def _summary(tally: _Tally, files: int, unreadable: int) -> str:
    summary = (
        f"checked {_plural(tally.statements, 'statement')} in {_plural(files, 'file')}: "
        f"{tally.statements - tally.invalid} valid, {tally.invalid} with problems"
    )
    if tally.invalid:
        summary += f" ({tally.syntax} syntax, {tally.schema} schema)"
    if tally.suppressed:
        summary += f"; {_plural(tally.suppressed, 'finding')} suppressed"
    if unreadable:
        summary += f"; {_plural(unreadable, 'file')} could not be read"
    return summary


def _write_report(lines: list[str], output_file: Optional[str]) -> None:
    if not output_file:
        _write_lines(lines)
        return
    try:
        with open(output_file, "w", encoding="utf-8") as file:
            _write_lines(lines, file)
    except OSError as error:
        raise CliError(f"cannot write output file '{output_file}': {error.strerror or error}") from None


def run_extract(args: argparse.Namespace) -> int:
    sources, unreadable = read_sources(query_inputs(args.files, _config(args)), "extract")
    out: list[str] = []
    failed = 0
    for source, statement in statements_of(sources):
        info = parse_query(query_text(statement))
        problems = findings_of(source.name, source.text, source.index, statement, info)
        failed += not info.is_valid
        where = f"{source.name}:{statement.line}:{statement.column}"
        if args.format == "json":
            out.append(_json_line({
                **_statement_fields(source, statement),
                "is_valid": info.is_valid,
                "labels_used": info.labels_used,
                "rel_types_used": info.rel_types_used,
                "properties_used": info.properties_used,
                "problems": [p.to_json() for p in problems],
            }))
        elif problems:
            out.extend(text_lines(problems, Style(False)))
        else:
            out.append(
                f"{where}: labels: {_names(info.labels_used)}; "
                f"relationship types: {_names(info.rel_types_used)}; "
                f"properties: {_names(info.properties_used)}"
            )
    _write_lines(out)
    if unreadable:
        return 2
    return 1 if failed else 0


def _names(names: list[str]) -> str:
    return ", ".join(names) if names else "none"


def run_generate(args: argparse.Namespace) -> int:
    types = CypherGenerator.supported_types()
    if args.type != "all" and args.type not in types:
        raise CliError(f"unknown query type '{args.type}'; choose one of: {', '.join(types)}, all")
    generator = CypherGenerator(load_schema(args.schema, args.schema_format), args.seed)
    for start in range(0, args.n, GENERATE_CHUNK):
        count = min(GENERATE_CHUNK, args.n - start)
        if args.type == "all":
            batch = [generator.generate(types[i % len(types)]) for i in range(start, start + count)]
        else:
            batch = generator.generate_batch(args.type, count)
        _write_lines(batch)
    return 0


def run_schema(args: argparse.Namespace) -> int:
    schemas = [load_schema(path, args.schema_format) for path in args.files]
    merged = schemas[0]
    for schema in schemas[1:]:
        merged = merged.merge(schema)
    print(schema_json(merged, pretty=args.pretty))
    return 0


def schema_json(schema: Schema, pretty: bool) -> str:
    """The schema's JSON form with labels, types and properties sorted; indented when pretty."""
    value = json.loads(schema.to_json())
    if pretty:
        return json.dumps(value, ensure_ascii=False, indent=2, sort_keys=True)
    return json.dumps(value, ensure_ascii=False, separators=(",", ":"))


def _write_lines(lines: list[str], stream: Optional[TextIO] = None) -> None:
    if lines:
        (stream or sys.stdout).write("\n".join(lines) + "\n")


# ---------------------------------------------------------------------------- arguments

def _non_negative_int(text: str) -> int:
    try:
        value = int(text)
    except ValueError:
        raise argparse.ArgumentTypeError(f"'{text}' is not a whole number") from None
    if value < 0:
        raise argparse.ArgumentTypeError(f"{value} is negative; give 0 or more")
    return value


def _seed(text: str) -> int:
    value = _non_negative_int(text)
    if value >= 2**64:
        raise argparse.ArgumentTypeError(f"{value} is too large; a seed is below 2**64")
    return value


_CHECK_EXAMPLES = """\
Statements are separated by semicolons (those inside strings, backtick names and
comments do not count); shell command lines (":param", ":use", ":begin", ...) are
skipped. Each finding is printed as FILE:LINE:COL: CODE message, at the name or place
it is about; a summary line follows.

A comment "// tessark: ignore[CODE]" (or a bare "// tessark: ignore") suppresses the
findings that start on its line. A [tool.tessark] table in the nearest pyproject.toml
may set schema, schema-format, include and exclude (patterns of files to check).

exit status: 0 no findings (or --exit-zero), 1 some finding,
             2 usage error, unreadable file or invalid schema

examples:
  tessark check --schema schema.json queries.cypher
  tessark check --schema schema.json queries/ --format sarif -o tessark.sarif
  tessark check .          # schema from [tool.tessark] in pyproject.toml
  echo 'MATCH (p:Person) RETURN p' | tessark check --schema schema.json
"""

_EXTRACT_EXAMPLES = """\
No schema is needed. Exit status 1 when some statement has a syntax error.

examples:
  tessark extract queries.cypher
  echo 'MATCH (p:Person)-[:ACTED_IN]->(m) RETURN m.title' | tessark extract --format json
"""

_GENERATE_EXAMPLES = """\
Query types: match_return, match_where_return, create, merge, aggregation,
match_relationship, create_relationship, match_set, match_delete, with_chain,
distinct_return, order_by, unwind; 'all' cycles through them in that order.

examples:
  tessark generate --schema schema.json --type match_return -n 5 --seed 42
  tessark generate --schema schema.json --type all -n 13
"""

_SCHEMA_EXAMPLES = """\
Every file must be a schema: Tessark's JSON ({"nodes": {...}, "relationships": {...}}) or
a description that a graph database gives of itself (see --schema-format), which is
converted to Tessark's JSON. Several files are merged left to right: labels and types are
combined, property sets united, and a relationship type keeps the endpoint pairs of every
file, those of the first file that declares it first.

examples:
  tessark schema schema.json
  tessark schema base.json extra.json --pretty > merged.json
  tessark schema movies.structured.json > movies.json
"""

_SCHEMA_FORMAT_HELP = (
    "form of the schema files: tessark (Tessark's JSON), structured (a dict with node_props, "
    "rel_props, relationships), db-schema (a dict with the row lists nodeTypeProperties and "
    "relTypeProperties of db.schema.nodeTypeProperties() and db.schema.relTypeProperties(), "
    "and relationships: rows with start, type and end), apoc (the map of apoc.meta.schema()); "
    "default: auto, detected from the file"
)


def build_parser() -> argparse.ArgumentParser:
    from . import __version__

    parser = argparse.ArgumentParser(
        prog=PROG,
        description="Check Cypher queries against a graph schema, list the names they use, "
        "generate queries, and check or merge schema files.",
        epilog="Run 'tessark COMMAND --help' for a command's options and examples.",
    )
    parser.add_argument("--version", action="version", version=f"%(prog)s {__version__}")
    commands = parser.add_subparsers(dest="command", metavar="COMMAND", required=True)

    def command(name: str, run: Callable[[argparse.Namespace], int], help: str, epilog: str) -> argparse.ArgumentParser:
        sub = commands.add_parser(
            name, help=help, description=help, epilog=epilog,
            formatter_class=argparse.RawDescriptionHelpFormatter,
        )
        sub.set_defaults(run=run)
        return sub

    check = command("check", run_check, "Validate the statements of query files against a schema.", _CHECK_EXAMPLES)
    check.add_argument("files", nargs="*", metavar="PATH",
                       help="query files and directories (searched for *.cypher and *.cql); "
                       "none or '-' reads standard input")
    check.add_argument("--schema", metavar="SCHEMA.json",
                       help="schema file (JSON); default: schema of [tool.tessark] in pyproject.toml")
    check.add_argument("--schema-format", choices=("auto", *SCHEMA_FORMS), default=None, help=_SCHEMA_FORMAT_HELP)
    check.add_argument("--format", choices=["text", "json", "github", "sarif"], default="text",
                       help="text: one line per finding; json: one JSON object per statement; "
                       "github: workflow commands that annotate a pull request; sarif: a SARIF 2.1.0 log")
    check.add_argument("--config", metavar="PYPROJECT.toml",
                       help="read [tool.tessark] from this file instead of the nearest pyproject.toml")
    check.add_argument("--output-file", "-o", metavar="FILE", help="write the report to FILE instead of standard output")
    check.add_argument("--quiet", "-q", action="store_true", help="no summary line and no progress bar")
    check.add_argument("--statistics", action="store_true", help="count the findings of each code")
    check.add_argument("--exit-zero", action="store_true",
                       help="exit with 0 even when there are findings (2 still means an input was unusable)")
    check.add_argument("--color", choices=["auto", "always", "never"], default="auto",
                       help="colour the text report: auto (on a terminal, unless NO_COLOR is set), always, never")

    extract = command("extract", run_extract,
                      "List the labels, relationship types and properties each statement uses.",
                      _EXTRACT_EXAMPLES)
    extract.add_argument("files", nargs="*", metavar="PATH",
                         help="query files and directories (searched for *.cypher and *.cql); "
                         "none or '-' reads standard input")
    extract.add_argument("--format", choices=["text", "json"], default="text",
                         help="text: one line per statement; json: one JSON object per statement")

    generate = command("generate", run_generate, "Generate random queries that fit a schema, one per line.",
                       _GENERATE_EXAMPLES)
    generate.add_argument("--schema", required=True, metavar="SCHEMA.json", help="schema file (JSON)")
    generate.add_argument("--schema-format", choices=("auto", *SCHEMA_FORMS), default="auto",
                          help=_SCHEMA_FORMAT_HELP)
    generate.add_argument("--type", required=True, metavar="TYPE", help="query type, or 'all'")
    generate.add_argument("-n", type=_non_negative_int, default=10, metavar="N",
                          help="number of queries (default: 10)")
    generate.add_argument("--seed", type=_seed, default=None, metavar="S",
                          help="seed from 0 to 2**64-1 for a reproducible sequence (default: random)")

    schema = command("schema", run_schema, "Check schema files, merge them, and print the result as JSON.",
                     _SCHEMA_EXAMPLES)
    schema.add_argument("files", nargs="+", metavar="SCHEMA.json", help="schema files; '-' reads standard input")
    schema.add_argument("--pretty", action="store_true", help="indent the output")
    schema.add_argument("--schema-format", choices=("auto", *SCHEMA_FORMS), default="auto",
                        help=_SCHEMA_FORMAT_HELP)
    return parser


def _tolerant_output() -> None:
    """Never fail on a character the terminal's encoding lacks: escape it instead."""
    for stream in (sys.stdout, sys.stderr):
        if hasattr(stream, "reconfigure"):
            stream.reconfigure(errors="backslashreplace")


def main(argv: Optional[Sequence[str]] = None) -> int:
    _tolerant_output()
    parser = build_parser()
    args = parser.parse_args(argv)
    run: Callable[[argparse.Namespace], int] = args.run
    try:
        return run(args)
    except CliError as error:
        print(f"{PROG} {args.command}: error: {error}", file=sys.stderr)
        return 2
    except KeyboardInterrupt:
        print(file=sys.stderr)
        return 130
    except BrokenPipeError:
        # The reader went away (for example `| head`): stop quietly.
        devnull = os.open(os.devnull, os.O_WRONLY)
        os.dup2(devnull, sys.stdout.fileno())
        return 1
