"""Findings: the diagnostics of one statement placed in its file, ready for a report.

The validator gives each statement's diagnostics with positions relative to the statement
text; `findings_of` adds the statement's place in the file. This is the one place where a
diagnostic becomes a finding.
"""

from __future__ import annotations

import re
from dataclasses import dataclass
from typing import Any, Optional, Protocol, Sequence

from .statements import LineIndex, Statement, parse_syntax_report

__all__ = ["Fix", "Finding", "findings_of", "SYNTAX_ERROR"]

SYNTAX_ERROR = "syntax-error"

_PARSE_ERROR_PREFIX = "Parse error: "


class _Position(Protocol):
    @property
    def line(self) -> int: ...
    @property
    def column(self) -> int: ...
    @property
    def offset(self) -> int: ...


class DiagnosticLike(Protocol):
    """What a finding is made from: the module's Diagnostic (tests build their own)."""

    @property
    def code(self) -> str: ...
    @property
    def message(self) -> str: ...
    @property
    def start(self) -> _Position: ...
    @property
    def end(self) -> _Position: ...
    @property
    def suggestion(self) -> Optional[str]: ...
    @property
    def expected_text(self) -> tuple[str, ...]: ...


@dataclass(frozen=True, slots=True)
class Fix:
    """Replace the file's text from (line, column) to (end_line, end_column), end exclusive."""

    line: int
    column: int
    end_line: int
    end_column: int
    text: str


@dataclass(frozen=True, slots=True)
class Finding:
    """One problem at its place in a file; `end_*` is exclusive."""

    file: str  # the name shown for the file
    code: str
    kind: str  # "syntax" or "schema"
    message: str  # one line
    line: int
    column: int
    end_line: int
    end_column: int
    suggestion: Optional[str] = None
    fix: Optional[Fix] = None

    def to_json(self) -> dict[str, Any]:
        value: dict[str, Any] = {
            "code": self.code, "kind": self.kind, "line": self.line, "column": self.column,
            "end_line": self.end_line, "end_column": self.end_column, "message": self.message,
            "suggestion": self.suggestion,
        }
        if self.fix:
            value["fix"] = {"line": self.fix.line, "column": self.fix.column, "end_line": self.fix.end_line,
                            "end_column": self.fix.end_column, "text": self.fix.text}
        return value


def findings_of(
    file: str, text: str, index: LineIndex, statement: Statement, result: Any, syntax_count: Optional[int] = None
) -> list[Finding]:
    """The findings of one statement of the file `file` with text `text` (whose LineIndex is `index`), from
    its ValidationResult or QueryInfo. Diagnostic positions count characters of the
    statement text; adding the statement's offset places them in the file. The first
    `syntax_count` diagnostics (all of them for a QueryInfo) are syntax errors."""
    if result.is_valid:
        return []
    diagnostics = result.diagnostics
    if syntax_count is None:
        syntax_count = len(diagnostics)
    findings = []
    for number, diagnostic in enumerate(diagnostics):
        start = statement.offset + diagnostic.start.offset
        end = max(start, statement.offset + diagnostic.end.offset)
        line, column = index.position(start)
        end_line, end_column = index.position(end)
        findings.append(Finding(
            file=file,
            code=diagnostic.code,
            kind="syntax" if number < syntax_count else "schema",
            message=_one_line_message(diagnostic),
            line=line, column=column, end_line=end_line, end_column=end_column,
            suggestion=diagnostic.suggestion,
            fix=_fix(text, index, start, end, diagnostic.suggestion),
        ))
    return findings


def _one_line_message(diagnostic: DiagnosticLike) -> str:
    """A syntax error's six-line report is shown by its last line, followed by what a user
    could write at that place; any other message as it is."""
    if "\n" not in diagnostic.message:
        return diagnostic.message
    report = parse_syntax_report(diagnostic.message.removeprefix(_PARSE_ERROR_PREFIX))
    if report is None:
        return diagnostic.message
    message = report[2]
    if diagnostic.expected_text:
        message += f" (could stand here: {_either(diagnostic.expected_text)})"
    return message


def _either(items: Sequence[str]) -> str:
    quoted = [f'"{item}"' for item in items]
    return quoted[0] if len(quoted) == 1 else ", ".join(quoted[:-1]) + " or " + quoted[-1]


# A name at the end of a diagnostic's range, after whatever stands before it (":" of a
# label, "p." of a property access): the part that the suggested name replaces.
_NAME_AT_END = re.compile(r"(?s).*?(?P<name>`(?:[^`]|``)*`|[^\W\d]\w*)")
_PLAIN_NAME = re.compile(r"[^\W\d]\w*")


def _fix(text: str, index: LineIndex, start: int, end: int, suggestion: Optional[str]) -> Optional[Fix]:
    """Replacing the misspelt name with the suggested one, when the range ends in a name."""
    if not suggestion or end <= start:
        return None
    match = _NAME_AT_END.fullmatch(text, start, end)
    if not match:
        return None
    name = suggestion.lstrip(":")
    if not _PLAIN_NAME.fullmatch(name):
        name = "`" + name.replace("`", "``") + "`"
    return Fix(*index.position(match.start("name")), *index.position(end), name)
