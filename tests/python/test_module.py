"""The module object: exports, repeated initialisation, and the flags every class shares."""
import importlib.machinery
import importlib.util
import sys
import weakref

import pytest

import _tessark

EXPORTS = ["Schema", "Tessark", "ValidationResult", "CypherGenerator", "QueryInfo", "parse_query"]
CLASSES = [name for name in EXPORTS[:5] if hasattr(_tessark, name)]


def test_module_doc_is_empty():
    assert _tessark.__doc__ == ""


def test_all_lists_the_exports_in_registration_order():
    assert _tessark.__all__ == [name for name in EXPORTS if hasattr(_tessark, name)]
    assert "Schema" in _tessark.__all__
    for name in _tessark.__all__:
        assert getattr(_tessark, name) is not None


def test_internal_fault_type_is_an_attribute_outside_all():
    fault = _tessark.InternalFault
    assert fault.__bases__ == (BaseException,)
    assert (fault.__module__, fault.__qualname__) == ("_tessark", "InternalFault")
    assert "InternalFault" not in _tessark.__all__


def test_init_again_returns_the_same_module():
    before = list(_tessark.__all__)
    spec = importlib.util.spec_from_file_location("_tessark", _tessark.__file__)
    loader = importlib.machinery.ExtensionFileLoader("_tessark", _tessark.__file__)
    assert loader.create_module(spec) is _tessark
    saved = sys.modules.pop("_tessark")
    try:
        again = importlib.import_module("_tessark")
    finally:
        sys.modules["_tessark"] = saved
    assert again is _tessark
    assert _tessark.__all__ == before


def test_sub_interpreter_is_refused():
    subinterpreters = pytest.importorskip("_xxsubinterpreters")
    interpreter = subinterpreters.create()
    try:
        with pytest.raises(subinterpreters.RunFailedError) as info:
            subinterpreters.run_string(interpreter, "import _tessark")
    finally:
        subinterpreters.destroy(interpreter)
    assert "ImportError" in str(info.value) and "sub-interpreters" in str(info.value)


@pytest.mark.parametrize("name", CLASSES)
def test_class_identity_and_closed_flags(name):
    cls = getattr(_tessark, name)
    assert cls.__module__ == "_tessark"
    assert cls.__qualname__ == name
    with pytest.raises(TypeError):
        type("Sub", (cls,), {})
    with pytest.raises(TypeError):
        cls.new_class_attribute = 1


@pytest.mark.parametrize("name", [n for n in ("ValidationResult", "QueryInfo") if n in CLASSES])
def test_result_classes_cannot_be_created(name):
    with pytest.raises(TypeError) as info:
        getattr(_tessark, name)()
    assert str(info.value) == f"cannot create '_tessark.{name}' instances"


def test_schema_instances_are_closed():
    schema = _tessark.Schema({}, {})
    with pytest.raises(AttributeError):
        schema.extra = 1
    with pytest.raises(AttributeError):
        schema.__dict__
    with pytest.raises(TypeError):
        weakref.ref(schema)
    assert callable(_tessark.Schema)


def test_one_version_source():
    import importlib.metadata
    import re
    from pathlib import Path

    import tessark

    repo = Path(__file__).resolve().parents[2]
    meson = re.search(r"version: '([^']+)'", (repo / "meson.build").read_text()).group(1)
    assert _tessark.__version__ == tessark.__version__ == meson
    pyproject = (repo / "pyproject.toml").read_text()
    # The package metadata takes its version from meson.build.
    assert re.search(r'^dynamic = \["version"\]', pyproject, re.M)
    assert not re.search(r"^version\s*=", pyproject, re.M)
    try:
        installed = importlib.metadata.version("tessark")
    except importlib.metadata.PackageNotFoundError:
        installed = None  # running from the build directory: no metadata to compare
    if installed is not None and Path(_tessark.__file__).parent != repo / "build":
        assert installed == _tessark.__version__
