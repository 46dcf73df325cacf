"""The `[tool.tessark]` table of the nearest pyproject.toml, and finding query files.

    [tool.tessark]
    schema = "graph/schema.json"      # relative to the directory of pyproject.toml
    schema-format = "auto"            # optional, as --schema-format
    include = ["*.cypher", "*.cql"]   # which files a directory argument yields
    exclude = ["legacy", "build/*"]   # files and folders never checked

A pattern with "/" matches the path relative to the directory of pyproject.toml ("*" may
span "/"); one without "/" matches the file's name (and, in `exclude`, the name of any
folder on its path as well). Hidden folders are never searched. Files named on the
command line are checked even when `include` does not match them, but never when
`exclude` does.
"""

from __future__ import annotations

import fnmatch
import os
import tomllib
from dataclasses import dataclass, field
from pathlib import Path
from typing import Any, Iterator, Optional, Sequence

__all__ = ["Config", "ConfigError", "find_config", "load_config", "query_files", "DEFAULT_INCLUDE"]

DEFAULT_INCLUDE = ("*.cypher", "*.cql")
_KEYS = {"schema", "schema-format", "include", "exclude"}


class ConfigError(Exception):
    """A pyproject.toml that cannot be used: unreadable, not TOML, or a bad [tool.tessark]."""


@dataclass(frozen=True)
class Config:
    root: Path  # the directory of the pyproject.toml; patterns and the schema path are relative to it
    path: Optional[Path] = None  # the pyproject.toml, None when there is none
    schema: Optional[str] = None
    schema_format: Optional[str] = None
    include: tuple[str, ...] = DEFAULT_INCLUDE
    exclude: tuple[str, ...] = field(default=())

    def excluded(self, path: str) -> bool:
        return _matches_any(self.exclude, self.root, path, name_only=False)

    def included(self, path: str) -> bool:
        return _matches_any(self.include, self.root, path, name_only=True)


def find_config(start: Path) -> Config:
    """The configuration of the nearest pyproject.toml with a [tool.tessark] table, from
    `start` upwards; the defaults, rooted at `start`, when there is none."""
    for directory in [start, *start.parents]:
        candidate = directory / "pyproject.toml"
        if candidate.is_file():
            config = load_config(candidate)
            if config is not None:
                return config
    return Config(root=start)


def load_config(path: Path) -> Optional[Config]:
    """The [tool.tessark] table of `path`, or None when the file has none."""
    try:
        with open(path, "rb") as file:
            data = tomllib.load(file)
    except OSError as error:
        raise ConfigError(f"cannot read '{path}': {error.strerror or error}") from None
    except (tomllib.TOMLDecodeError, UnicodeDecodeError) as error:
        raise ConfigError(f"invalid '{path}': {error}") from None
    table = data.get("tool", {}).get("tessark")
    if table is None:
        return None
    where = f"[tool.tessark] in '{path}'"
    if not isinstance(table, dict):
        raise ConfigError(f"{where}: expected a table")
    unknown = sorted(set(table) - _KEYS)
    if unknown:
        raise ConfigError(f"{where}: unknown key {', '.join(map(repr, unknown))}; "
                          f"known keys: {', '.join(sorted(_KEYS))}")
    return Config(
        root=path.parent,
        path=path,
        schema=_string(table, "schema", where),
        schema_format=_string(table, "schema-format", where),
        include=_patterns(table, "include", where, DEFAULT_INCLUDE),
        exclude=_patterns(table, "exclude", where, ()),
    )


def _string(table: dict[str, Any], key: str, where: str) -> Optional[str]:
    value = table.get(key)
    if value is not None and not isinstance(value, str):
        raise ConfigError(f"{where}: '{key}' must be a string")
    return value


def _patterns(table: dict[str, Any], key: str, where: str, default: tuple[str, ...]) -> tuple[str, ...]:
    value = table.get(key)
    if value is None:
        return default
    if not isinstance(value, list) or not all(isinstance(item, str) for item in value):
        raise ConfigError(f"{where}: '{key}' must be a list of strings")
    return tuple(value)


def _matches_any(patterns: Sequence[str], root: Path, path: str, name_only: bool) -> bool:
    """Whether a pattern matches `path`: one with "/" its path relative to `root`, one
    without its name, or (unless `name_only`) the name of a folder on its path."""
    if not patterns:
        return False
    absolute = Path(os.path.abspath(path))
    try:
        relative = absolute.relative_to(os.path.abspath(root)).as_posix()
    except ValueError:
        relative = absolute.as_posix()  # outside the project: only name patterns can match
    parts = relative.split("/")[-1:] if name_only else relative.split("/")
    for pattern in patterns:
        pattern = pattern.strip("/")
        if "/" in pattern:
            if fnmatch.fnmatchcase(relative, pattern) or fnmatch.fnmatchcase(relative, pattern + "/*"):
                return True
        elif any(fnmatch.fnmatchcase(part, pattern) for part in parts):
            return True
    return False


def query_files(arguments: Sequence[str], config: Config) -> Iterator[str]:
    """The files to check: a file argument as given, a directory's query files (those that
    `include` matches) found recursively in sorted order, hidden folders skipped; anything
    `exclude` matches is left out, and a file met a second time. '-' (standard input)
    passes through."""
    seen: set[str] = set()
    for argument in arguments:
        if argument == "-":
            yield argument
            continue
        if os.path.isdir(argument):
            found = [] if config.excluded(argument) else _walk(argument, config)
        else:
            found = [] if config.excluded(argument) else [argument]
        for path in found:
            key = os.path.normcase(os.path.abspath(path))
            if key not in seen:
                seen.add(key)
                yield path


def _walk(directory: str, config: Config) -> list[str]:
    found = []
    for top, folders, files in os.walk(directory):
        folders[:] = [f for f in folders if not f.startswith(".") and not config.excluded(os.path.join(top, f))]
        for name in files:
            path = os.path.normpath(os.path.join(top, name))
            if config.included(path) and not config.excluded(path):
                found.append(path)
    return sorted(found, key=lambda path: Path(path).parts)
