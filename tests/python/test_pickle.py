"""The classes as values: names pickle can find, pickle and copy round trips (also through a
spawn-started process and cloudpickle), equality and hashing."""

import copy
import importlib.util
import multiprocessing
import operator
import pickle

import pytest

import _tessark
from _tessark import (CypherGenerator, Diagnostic, QueryInfo, Schema, SourcePosition, Tessark,
                      ValidationResult, parse_query)

NODES = {"Person": ["name", "born"], "Movie": ["title"]}
RELATIONSHIPS = {"ACTED_IN": ("Person", "Movie", ["roles"]), "KNOWS": ("Person", "Person", [])}
QUERIES = ["MATCH (p:Person)-[:ACTED_IN]->(m:Movie) RETURN p.name, m.title",
           "MATCH (p:Persn) RETURN q", "MATCH (n RETURN n", "RETURN 1"]


def schema():
    return Schema(NODES, RELATIONSHIPS)


def samples():
    """One instance of every class (a generator part-way through its sequence)."""
    generator = CypherGenerator(schema(), seed=7)
    generator.generate_batch("create", 3)
    validator = Tessark(schema())
    return {"Schema": schema(), "Tessark": validator,
            "ValidationResult": validator.validate(QUERIES[1]),
            "syntax ValidationResult": validator.validate(QUERIES[2]),
            "QueryInfo": parse_query(QUERIES[0]), "invalid QueryInfo": parse_query(QUERIES[2]),
            "CypherGenerator": generator,
            "Diagnostic": validator.validate(QUERIES[1]).diagnostics[0],
            "syntax Diagnostic": validator.validate(QUERIES[2]).diagnostics[0],
            "SourcePosition": SourcePosition(2, 3, 14)}


def behaviour(obj):
    """What an object does, for the classes without equality: a validator's results and a
    generator's next queries (taken from a copy, so `obj` is left as it was)."""
    if isinstance(obj, Tessark):
        return [obj.validate(q) for q in QUERIES]
    if isinstance(obj, CypherGenerator):
        twin = pickle.loads(pickle.dumps(obj))
        return [twin.generate(kind) for kind in CypherGenerator.supported_types()]
    return obj


def round_trips():
    trips = {"pickle": lambda o: pickle.loads(pickle.dumps(o)),
             "pickle protocol 0": lambda o: pickle.loads(pickle.dumps(o, protocol=0)),
             "copy": copy.copy, "deepcopy": copy.deepcopy}
    if importlib.util.find_spec("cloudpickle"):
        import cloudpickle
        trips["cloudpickle"] = lambda o: cloudpickle.loads(cloudpickle.dumps(o))
    return trips


@pytest.mark.parametrize("name", ["Schema", "Tessark", "ValidationResult", "CypherGenerator",
                                  "QueryInfo", "parse_query", "Diagnostic", "SourcePosition"])
def test_names_say_where_they_live(name):
    obj = getattr(_tessark, name)
    assert obj.__module__ == "_tessark" and obj.__qualname__ == name
    assert pickle.loads(pickle.dumps(obj)) is obj


@pytest.mark.parametrize("trip", round_trips())
@pytest.mark.parametrize("name", list(samples()))
def test_round_trip(name, trip):
    original = samples()[name]
    again = round_trips()[trip](original)
    assert type(again) is type(original)
    assert behaviour(again) == behaviour(original)


def test_copies_of_immutable_values_are_the_values_themselves():
    for name, obj in samples().items():
        if not isinstance(obj, CypherGenerator):
            assert copy.copy(obj) is obj and copy.deepcopy(obj) is obj, name


def test_unpickled_generator_continues_the_sequence():
    original = CypherGenerator(schema(), seed=11)
    original.generate_batch("match_relationship", 5)
    saved = pickle.dumps(original)
    copied = copy.deepcopy(original)
    expected = original.generate_batch("with_chain", 20)
    assert pickle.loads(saved).generate_batch("with_chain", 20) == expected
    assert copied.generate_batch("with_chain", 20) == expected
    assert original.generate_batch("with_chain", 20) != expected  # the original moved on


def test_a_copied_generator_is_independent():
    original = CypherGenerator(schema(), seed=3)
    twin = copy.copy(original)
    first = twin.generate_batch("unwind", 4)
    assert original.generate_batch("unwind", 4) == first


@pytest.mark.parametrize("state", [(1, 2, 3), (0, 0, 0, 0), (1, 2, 3, 2**32), (1, 2, 3, -1),
                                   (1, 2, 3, "4"), [1, 2, 3, 4], None])
def test_generator_state_is_checked(state):
    generator = CypherGenerator(schema(), seed=1)
    before = copy.copy(generator)
    with pytest.raises(ValueError, match="CypherGenerator state must be a tuple of four ints"):
        generator.__setstate__(state)
    assert generator.generate("create") == before.generate("create")


def test_schema_equality_ignores_the_order_of_entries():
    reordered = Schema({"Movie": ("title",), "Person": ["born", "name", "born"]},
                       {"KNOWS": ("Person", "Person", ()), "ACTED_IN": ("Person", "Movie", ["roles"])})
    assert reordered == schema() and hash(reordered) == hash(schema())
    assert Schema.from_json(schema().to_json()) == schema()  # to_json's docstring says so
    assert Schema.from_dict(schema().to_dict()) == schema()
    assert schema().merge(Schema({}, {})) == schema()
    different = [Schema({**NODES, "Movie": ["title", "year"]}, RELATIONSHIPS),
                 Schema(NODES, {**RELATIONSHIPS, "KNOWS": ("Person", "Movie", [])}),
                 Schema(NODES, {**RELATIONSHIPS, "KNOWS": ("Person", "Person", ["since"])}),
                 Schema(NODES, {}), Schema({}, RELATIONSHIPS)]
    for other in different:
        assert other != schema() and not (other == schema())
    assert len({hash(s) for s in different}) == len(different)
    assert len({schema(), reordered, *different}) == 1 + len(different)


def test_results_compare_and_hash_by_value():
    validator = Tessark(schema())
    for make in (validator.validate, parse_query):
        values = [make(q) for q in QUERIES]
        again = [make(q) for q in QUERIES]
        assert values == again and [hash(v) for v in values] == [hash(v) for v in again]
        assert len(set(values)) == len({repr(v) for v in values})
        assert values[0] != values[1] and values[1] != values[2]
    assert validator.validate(QUERIES[0]) == validator.validate(QUERIES[3])  # both just valid
    assert validator.validate("RETURN 1") != parse_query("RETURN 1")
    with pytest.raises(TypeError):
        operator.lt(validator.validate("RETURN 1"), validator.validate("RETURN 1"))
    assert {validator.validate(QUERIES[1]): "seen"}[validator.validate(QUERIES[1])] == "seen"


def test_rebuilt_results_keep_their_invariants():
    syntax = ValidationResult._from_data(["report"], [])
    assert (syntax.is_valid, syntax.errors, syntax.syntax_errors) == (False, ["report"], ["report"])
    assert ValidationResult._from_data([], []).is_valid
    info = QueryInfo._from_data(["A"], ["R"], ["p"], [])
    assert (info.is_valid, info.labels_used, info.rel_types_used, info.properties_used) == (
        True, ["A"], ["R"], ["p"])
    with pytest.raises(TypeError, match="argument 'errors': expected list, got tuple"):
        QueryInfo._from_data([], [], [], ())
    with pytest.raises(TypeError):
        ValidationResult()


def round_trip_in_child(obj):
    """Runs in the spawned process: the argument arrived pickled and goes back pickled."""
    return obj


def test_round_trips_through_a_spawned_process():
    with multiprocessing.get_context("spawn").Pool(1) as pool:
        for name, obj in samples().items():
            assert behaviour(pool.apply(round_trip_in_child, (obj,))) == behaviour(obj), name
        validator = Tessark(schema())
        assert pool.map(validator.validate, QUERIES) == [validator.validate(q) for q in QUERIES]
        assert pool.map(parse_query, QUERIES) == [parse_query(q) for q in QUERIES]
        generator = CypherGenerator(schema(), seed=5)
        in_child = pool.apply(operator.methodcaller("generate_batch", "merge", 4), (generator,))
        assert in_child == generator.generate_batch("merge", 4)


@pytest.mark.skipif(importlib.util.find_spec("cloudpickle") is None,
                    reason="cloudpickle is not installed (Debian python3-cloudpickle)")
def test_cloudpickle_of_a_function_naming_the_classes():
    import cloudpickle

    def check(queries):  # a function of a script or notebook: cloudpickle copies it by value
        validator = Tessark(Schema(NODES, RELATIONSHIPS))
        results = validator.validate_batch(queries)
        assert isinstance(results[0], ValidationResult)
        return [r.is_valid for r in results], parse_query(queries[0]), type(CypherGenerator)

    payload = cloudpickle.dumps(check)
    assert b"_tessark" in payload  # the classes are named, not copied
    expected = ([True, False, False, True], parse_query(QUERIES[0]), type)
    assert cloudpickle.loads(payload)(QUERIES) == expected
    with multiprocessing.get_context("spawn").Pool(1) as pool:
        assert pool.apply(run_cloudpickled, (payload, QUERIES)) == expected


def run_cloudpickled(payload, *args):
    import cloudpickle
    return cloudpickle.loads(payload)(*args)
