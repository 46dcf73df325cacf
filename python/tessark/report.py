"""Writing findings: plain text (coloured on a terminal), GitHub workflow commands, SARIF."""

from __future__ import annotations

import os
import urllib.parse
from pathlib import Path, PurePath
from collections import Counter
from typing import Any, Iterable, Mapping, Optional, Sequence, TextIO

from .findings import Finding

__all__ = ["Style", "use_colour", "text_lines", "github_lines", "sarif_log", "statistics_lines"]

SARIF_SCHEMA = "https://json.schemastore.org/sarif-2.1.0.json"


class Style:
    """ANSI colours for the text report, or none."""

    def __init__(self, enabled: bool) -> None:
        self.enabled = enabled

    def _wrap(self, text: str, code: str) -> str:
        return f"\x1b[{code}m{text}\x1b[0m" if self.enabled else text

    def file(self, text: str) -> str:
        return self._wrap(text, "1")

    def code(self, text: str) -> str:
        return self._wrap(text, "1;31")

    def faint(self, text: str) -> str:
        return self._wrap(text, "2")


def use_colour(choice: str, stream: Optional[TextIO], environ: Mapping[str, str]) -> bool:
    """Colour when asked to, or ("auto") when writing to a terminal (`stream`; None for a
    file) and NO_COLOR is unset or empty and TERM is not "dumb"."""
    if choice != "auto":
        return choice == "always"
    try:
        terminal = stream is not None and stream.isatty()
    except ValueError:  # a closed stream
        terminal = False
    return terminal and not environ.get("NO_COLOR") and environ.get("TERM") != "dumb"


def text_lines(findings: Iterable[Finding], style: Style) -> list[str]:
    """FILE:LINE:COL: CODE message, one line per finding."""
    separator = style.faint(":")
    return [
        f"{style.file(f.file)}{separator}{f.line}{separator}{f.column}{separator} {style.code(f.code)} {f.message}"
        for f in findings
    ]


def statistics_lines(findings: Iterable[Finding]) -> list[str]:
    """How often each code occurs, most frequent first."""
    counts = Counter(f.code for f in findings)
    ordered = sorted(counts.items(), key=lambda item: (-item[1], item[0]))
    width = len(str(ordered[0][1])) if ordered else 1
    return [f"{count:>{width}}  {code}" for code, count in ordered]


def _github_escape(text: str, property_value: bool = False) -> str:
    text = text.replace("%", "%25").replace("\r", "%0D").replace("\n", "%0A")
    if property_value:
        text = text.replace(":", "%3A").replace(",", "%2C")
    return text


def github_lines(findings: Iterable[Finding]) -> list[str]:
    """GitHub Actions workflow commands: each finding becomes an error annotation."""
    return [
        f"::error file={_github_escape(f.file, True)},line={f.line},col={f.column},"
        f"endLine={f.end_line},endColumn={f.end_column},"
        f"title={_github_escape('tessark ' + f.code, True)}::{_github_escape(f.message)}"
        for f in findings
    ]


# Relative file names are relative to the working directory, which the log names by this id.
_BASE_ID = "%SRCROOT%"


def _artifact(name: str) -> dict[str, str]:
    """A file's artifact location: an absolute path as a file URI; a relative one as a
    relative URI reference to the working directory."""
    if os.path.isabs(name):
        return {"uri": PurePath(name).as_uri()}
    return {"uri": urllib.parse.quote(name.replace(os.sep, "/")), "uriBaseId": _BASE_ID}


def _region(line: int, column: int, end_line: int, end_column: int) -> dict[str, int]:
    return {"startLine": line, "startColumn": column, "endLine": end_line, "endColumn": end_column}


def _rule_description(code: str) -> str:
    return code.replace("-", " ").capitalize()


def sarif_log(
    findings: Sequence[Finding], version: str, unreadable: Sequence[tuple[str, str]] = (),
    information_uri: Optional[str] = None,
) -> dict[str, Any]:
    """A SARIF 2.1.0 log of one run: the codes that occur as rules, each finding as a
    result with its location, a suggestion as a fix. Columns count Unicode code points.
    Files that could not be read are tool notifications; the run then did not succeed."""
    codes = sorted({f.code for f in findings})
    rule_index = {code: number for number, code in enumerate(codes)}
    results = []
    for f in findings:
        location = {"artifactLocation": _artifact(f.file)}
        result: dict[str, Any] = {
            "ruleId": f.code,
            "ruleIndex": rule_index[f.code],
            "level": "error",
            "message": {"text": f.message},
            "locations": [{"physicalLocation": {**location, "region": _region(
                f.line, f.column, f.end_line, f.end_column)}}],
        }
        if f.fix:
            result["fixes"] = [{
                "description": {"text": f"Replace with '{f.fix.text}'"},
                "artifactChanges": [{**location, "replacements": [{
                    "deletedRegion": _region(f.fix.line, f.fix.column, f.fix.end_line, f.fix.end_column),
                    "insertedContent": {"text": f.fix.text},
                }]}],
            }]
        results.append(result)
    driver: dict[str, Any] = {
        "name": "tessark",
        "version": version,
        "rules": [
            {"id": code, "name": code, "shortDescription": {"text": _rule_description(code)},
             "defaultConfiguration": {"level": "error"}}
            for code in codes
        ],
    }
    if information_uri:
        driver["informationUri"] = information_uri
    invocation: dict[str, Any] = {"executionSuccessful": not unreadable}
    if unreadable:
        invocation["toolExecutionNotifications"] = [
            {"level": "error", "message": {"text": message},
             "locations": [{"physicalLocation": {"artifactLocation": _artifact(name)}}]}
            for name, message in unreadable
        ]
    return {
        "$schema": SARIF_SCHEMA,
        "version": "2.1.0",
        "runs": [{
            "tool": {"driver": driver},
            "originalUriBaseIds": {_BASE_ID: {"uri": Path.cwd().as_uri().rstrip("/") + "/"}},
            "invocations": [invocation],
            "columnKind": "unicodeCodePoints",
            "results": results,
        }],
    }
