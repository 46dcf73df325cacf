"""Splitting a query file into statements and mapping positions back into the file.

A file holds statements separated by semicolons. A semicolon separates only at the top
level: inside a quoted string ('...' or "..."), a backtick name or a comment (// to the
end of the line, /* ... */) it is plain text. Strings end at the next matching quote that
no backslash escapes, as the query grammar reads them, so the split agrees with what the
parser sees ('it\\'s' is one string, 'C:\\\\' a complete one). Line and column numbers
follow the checker's own convention: "\\n" and "\\r\\n" end a line, a lone "\\r" does not,
and columns count characters from 1.

Files written for the database's interactive shell hold command lines as well: a line
that starts a statement with a colon and a letter (":param x => 1", ":use movies",
":begin", ":commit") is a shell command that runs to the end of its line. Such lines are
skipped; the statement after them is checked.
"""

from __future__ import annotations

import bisect
import re
from dataclasses import dataclass, field
from typing import Optional

__all__ = ["Statement", "Scan", "LineIndex", "scan", "split_statements", "parse_syntax_report",
           "ignore_directives"]

# One token per match, tried at each position in turn; every character of the text belongs
# to exactly one token, so scanning is linear. Unterminated strings, names and comments run
# to the end of the text (the checker then reports the statement's syntax error). A run of
# code starts with a character that is not blank, so that the scanner sees where a
# statement's first character of code stands.
_TOKEN = re.compile(
    r"""
      '(?:[^'\\]|\\.?)*(?:'|\Z)
    | "(?:[^"\\]|\\.?)*(?:"|\Z)
    | `[^`]*(?:`|\Z)
    | (?P<line_comment>//[^\n]*)
    | (?P<block_comment>/\*.*?(?:\*/|\Z))
    | (?P<semicolon>;)
    | (?P<blank>[ \t\r\n]+)
    | [^'"`/; \t\r\n][^'"`/;]*
    | /
    """,
    re.VERBOSE | re.DOTALL,
)

# A shell command line at the start of a statement: a colon, a letter, the rest of the line.
_COMMAND = re.compile(r":[A-Za-z][^\n]*")


@dataclass(frozen=True, slots=True)
class Statement:
    """One statement of a file: its text (without the separating semicolon) and where
    its first character of code stands in the file (offset, 1-based line and column)."""

    text: str
    offset: int
    line: int
    column: int


@dataclass(frozen=True)
class Scan:
    """What scanning a file finds: its statements, and its line comments as (offset, text)."""

    statements: list[Statement] = field(default_factory=list)
    comments: list[tuple[int, str]] = field(default_factory=list)


class LineIndex:
    """Turns character offsets of one text into 1-based (line, column) pairs and back."""

    def __init__(self, text: str) -> None:
        self._line_starts = [0] + [m.end() for m in re.finditer("\n", text)]

    def position(self, offset: int) -> tuple[int, int]:
        line = bisect.bisect_right(self._line_starts, offset)
        return line, offset - self._line_starts[line - 1] + 1

    def offset(self, line: int, column: int) -> int:
        return self._line_starts[min(line, len(self._line_starts)) - 1] + column - 1


def scan(text: str) -> Scan:
    """Split `text` at top-level semicolons, skipping shell command lines; statements
    holding only whitespace and comments are dropped. Each statement's text starts at its
    first character of code. Line comments are collected too (for suppressions)."""
    pieces: list[tuple[int, int]] = []
    comments: list[tuple[int, str]] = []
    start: Optional[int] = None  # first character of code of the current statement
    position: Optional[int] = 0  # where scanning resumes after a command line; None when done
    while position is not None:
        tokens, position = _TOKEN.finditer(text, position), None
        for token in tokens:
            kind = token.lastgroup
            if kind == "semicolon":
                if start is not None:
                    pieces.append((start, token.start()))
                start = None
            elif kind == "line_comment":
                comments.append((token.start(), token.group()))
            elif kind == "blank" or (kind == "block_comment" and _closed_comment(token.group())):
                pass
            elif start is None:
                command = _COMMAND.match(text, token.start())
                if command:
                    position = command.end()
                    break
                # An unclosed "/*" is no comment as the grammar skips them: its statement is
                # kept (and its syntax error reported) rather than dropped.
                start = token.start()
    if start is not None:
        pieces.append((start, len(text)))

    index = LineIndex(text)
    statements = [Statement(text[begin:end], begin, *index.position(begin)) for begin, end in pieces]
    return Scan(statements, comments)


def _closed_comment(comment: str) -> bool:
    return len(comment) >= 4 and comment.endswith("*/")


def split_statements(text: str) -> list[Statement]:
    """The statements of `text` (see `scan`)."""
    return scan(text).statements


_REPORT_HEADER = re.compile(r"^ +--> (\d+):(\d+)$")
_REPORT_MESSAGE = re.compile(r"^ += (.*)$")


def parse_syntax_report(error: str) -> Optional[tuple[int, int, str]]:
    """(line, column, message) of a six-line syntax-error report: the position from its
    header ("--> L:C", relative to the statement text) and the message from its last line
    ("= ..."). None for any other error text (a tree-building error such as a nesting bound)."""
    lines = error.split("\n")
    header = _REPORT_HEADER.match(lines[0])
    message = _REPORT_MESSAGE.match(lines[-1])
    if len(lines) != 6 or not header or not message:
        return None
    return int(header.group(1)), int(header.group(2)), message.group(1)


# "// tessark: ignore" or "// tessark: ignore[code, other-code]", anywhere in a line comment.
_IGNORE = re.compile(r"\btessark:\s*ignore\b(?:\[([^\]]*)\])?")


def ignore_directives(scanned: Scan, index: LineIndex) -> dict[int, Optional[frozenset[str]]]:
    """The suppressions of a file by line: None where every finding of the line is
    ignored, else the set of codes ignored there."""
    directives: dict[int, Optional[frozenset[str]]] = {}
    for offset, comment in scanned.comments:
        line = index.position(offset)[0]
        for match in _IGNORE.finditer(comment):
            if match.group(1) is None:
                directives[line] = None
            elif line not in directives or directives[line] is not None:
                codes = frozenset(c.strip() for c in match.group(1).split(",") if c.strip())
                directives[line] = (directives.get(line) or frozenset()) | codes
    return directives
