// CypherGenerator: the Python class over the query generator. Each instance owns one generator
// (its own schema copy and random state); generate and generate_batch mutate it under an
// exclusive borrow. It pickles as its schema and its random state (four 32-bit words), so an
// unpickled copy goes on with the same sequence as the original.
#include <Python.h>

#include <cstdint>
#include <optional>
#include <string_view>

#include "bindings/binding.hpp"
#include "bindings/py_schema.hpp"
#include "bindings/registry.hpp"
#include "generator/generator.hpp"
#include "schema.hpp"

namespace tessark::py {
namespace {

using PyCypherGenerator = Instance<CypherGenerator>;

// How many queries a batch generates between checks for a pending signal (Ctrl-C).
constexpr std::size_t kSignalCheckInterval = 4096;

// Returns the generator held in the instance. It checks no borrow itself, so each caller that
// reads or changes the generator takes one on the instance's flag first.
CypherGenerator& generator_of(PyObject* self) { return as_instance<CypherGenerator>(self)->value; }

// None (or absent) means "seed from the operating system"; an int must fit 0..2^64-1, and the
// interpreter's own conversion raises OverflowError otherwise.
std::optional<std::uint64_t> arg_seed(PyObject* object) {
  // A null slot means seed was not passed, because parse_args leaves an absent optional parameter
  // null. Both that and None give nullopt, which the generator takes as a request for an
  // operating-system seed.
  if (object == nullptr || object == Py_None) return std::nullopt;
  if (!PyLong_Check(object)) raise_argument_error("seed", wrong_type_reason("int", object));
  const unsigned long long seed = PyLong_AsUnsignedLongLong(object);
  // The conversion's error value, 2**64-1, is also a valid seed, so only PyErr_Occurred separates
  // the two. A negative int or one of 2**64 or more leaves OverflowError set, and throwing
  // PyErrOccurred passes it on unchanged.
  if (seed == static_cast<unsigned long long>(-1) && PyErr_Occurred()) throw PyErrOccurred{};
  return static_cast<std::uint64_t>(seed);
}

// Converts n to a count. A negative n raises OverflowError from PyLong_AsSize_t. SIZE_MAX comes
// back as a value and is refused later by generate_batch's PY_SSIZE_T_MAX check.
std::size_t arg_count(PyObject* object) {
  if (!PyLong_Check(object)) raise_argument_error("n", wrong_type_reason("int", object));
  const std::size_t count = PyLong_AsSize_t(object);
  if (count == static_cast<std::size_t>(-1) && PyErr_Occurred()) throw PyErrOccurred{};
  return count;
}

PyObject* generator_new(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
  return guarded([&] {
    static constexpr Signature kSig{"CypherGenerator", 1, "schema", "seed"};
    Args a = parse_args(kSig, args, kwargs);
    // arg_schema accepts only an object whose type is exactly Schema and raises TypeError for any
    // other value.
    const Schema& schema = arg_schema(a[0], "schema");
    const std::optional<std::uint64_t> seed = arg_seed(a[1]);
    return new_instance(type, CypherGenerator(schema, seed)).release();
  });
}

PyObject* generator_generate(PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                             PyObject* kwnames) {
  return guarded([&] {
    static constexpr Signature kSig{"CypherGenerator.generate", 1, "query_type"};
    Args a = parse_args(kSig, args, nargs, kwnames);
    const std::string_view query_type = arg_str(a[0], "query_type");
    // The exclusive borrow is taken after the arguments are parsed. If any other borrow of this
    // instance is active, for example a reduce or repr still running on it, the call raises
    // RuntimeError instead of changing the random state.
    ExclusiveBorrow borrow(as_instance<CypherGenerator>(self)->borrow);
    // unwrap turns a failed Result, such as an unsupported query_type, into ValueError carrying
    // the CypherError's text.
    return to_str(unwrap(generator_of(self).generate(query_type))).release();
  });
}

PyObject* generator_generate_batch(PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                                   PyObject* kwnames) {
  return guarded([&] {
    static constexpr Signature kSig{"CypherGenerator.generate_batch", 2, "query_type", "n"};
    Args a = parse_args(kSig, args, nargs, kwnames);
    const std::string_view query_type = arg_str(a[0], "query_type");
    const std::size_t count = arg_count(a[1]);
    ExclusiveBorrow borrow(as_instance<CypherGenerator>(self)->borrow);
    // PyList_New takes a Py_ssize_t, so a larger count would turn negative. For example, n = 2**63
    // on a 64-bit build fits size_t and passes arg_count, but it is refused here. The borrow's
    // destructor still releases the flag when this throws.
    if (count > static_cast<std::size_t>(PY_SSIZE_T_MAX)) {
      raise(PyExc_OverflowError, "n is larger than the largest possible list");
    }
    // The list is filled in place; a failure part-way drops it (unset slots are null).
    PyRef queries = require(PyList_New(static_cast<Py_ssize_t>(count)));
    CypherGenerator& generator = generator_of(self);
    for (std::size_t i = 0; i < count; ++i) {
      // The check runs at i = 4095, 8191 and so on, so a batch of fewer than 4096 queries never
      // checks. If a signal handler raises, for example KeyboardInterrupt, require throws and the
      // half-filled list is dropped.
      if (i % kSignalCheckInterval == kSignalCheckInterval - 1) require(PyErr_CheckSignals());
      // PyList_SET_ITEM takes over the new string's reference, which is why release is called on
      // it rather than get.
      PyList_SET_ITEM(queries.get(), static_cast<Py_ssize_t>(i),
                      to_str(unwrap(generator.generate(query_type))).release());
    }
    // With n = 0 the loop never runs and an empty list is returned.
    return queries.release();
  });
}

// The method is registered with METH_STATIC, so the first argument is null. The list is built from
// the fixed kQueryTypes.
PyObject* generator_supported_types(PyObject*, PyObject*) {
  return guarded([] { return str_list(CypherGenerator::kQueryTypes).release(); });
}

// Pickling and copying: CypherGenerator(schema, 0), then __setstate__(state words).
PyObject* generator_reduce(PyObject* self, PyObject*) {
  return guarded([&] {
    // Reduce only reads the generator, so a shared borrow is enough. It still fails with
    // RuntimeError while generate holds the exclusive one.
    SharedBorrow borrow(as_instance<CypherGenerator>(self)->borrow);
    const CypherGenerator& generator = generator_of(self);
    PyRef schema = new_schema_object(generator.schema());
    const RandomGenerator::State& state = generator.rng().state();
    // The format builds (type, (schema, 0), (w0, w1, w2, w3)). Pickle calls the type with the
    // middle tuple and then passes the last tuple to __setstate__. Each word is passed as an
    // unsigned long through 'k'.
    return Py_BuildValue("O(Oi)(kkkk)", reinterpret_cast<PyObject*>(Py_TYPE(self)), schema.get(), 0,
                         static_cast<unsigned long>(state[0]), static_cast<unsigned long>(state[1]),
                         static_cast<unsigned long>(state[2]), static_cast<unsigned long>(state[3]));
  });
}

PyObject* generator_setstate(PyObject* self, PyObject* state) {
  return guarded([&] {
    constexpr const char* kShape = "CypherGenerator state must be a tuple of four ints from 0 to "
                                   "2**32-1, not all zero";
    // The array is zero-initialised and then filled word by word; nothing is applied until all
    // four words pass.
    RandomGenerator::State words{};
    // Only a real tuple is accepted: a list of four ints is refused. Every shape fault here raises
    // the same ValueError, never a TypeError.
    if (!PyTuple_Check(state) || PyTuple_GET_SIZE(state) != 4) raise(PyExc_ValueError, kShape);
    for (Py_ssize_t i = 0; i < 4; ++i) {
      PyObject* word = PyTuple_GET_ITEM(state, i);
      if (!PyLong_Check(word)) raise(PyExc_ValueError, kShape);
      const unsigned long long value = PyLong_AsUnsignedLongLong(word);
      // An int out of range, negative or 2**64 and above, has its OverflowError cleared and leaves
      // value at 2**64-1. The next check then rejects it. For example, -1 ends as
      // ValueError(kShape), not OverflowError.
      if (value == static_cast<unsigned long long>(-1) && PyErr_Occurred()) PyErr_Clear();
      if (value > 0xFFFFFFFFull) raise(PyExc_ValueError, kShape);
      words[static_cast<std::size_t>(i)] = static_cast<std::uint32_t>(value);
    }
    std::optional<RandomGenerator> rng = RandomGenerator::from_state(words);
    // from_state can also refuse a set of words that passed the range checks, and that case raises
    // the same ValueError.
    if (!rng) raise(PyExc_ValueError, kShape);
    // The exclusive borrow is taken only after validation. A malformed state therefore never
    // touches the flag or the generator, and the random state is replaced while no other borrow is
    // active.
    ExclusiveBorrow borrow(as_instance<CypherGenerator>(self)->borrow);
    generator_of(self).restore_rng(*rng);
    Py_RETURN_NONE;
  });
}

PyObject* generator_repr(PyObject* self) {
  return guarded([&] {
    // The repr reads nothing from the generator, but the shared borrow still makes it raise
    // RuntimeError during an exclusive borrow.
    SharedBorrow borrow(as_instance<CypherGenerator>(self)->borrow);
    return to_str("CypherGenerator()").release();
  });
}

// The first line followed by "--" is the text-signature form CPython reads for __text_signature__,
// so inspect.signature can report the parameters.
constexpr const char kGenerateBatchDoc[] =
    "generate_batch($self, query_type, n)\n--\n\n"
    "Generate *n* queries of the given type in a single call.\n\n"
    "Equivalent to calling :meth:`generate` *n* times but avoids per-call\n"
    "Python overhead.\n\n"
    "Parameters\n----------\n"
    "query_type:\n    One of the types returned by :meth:`supported_types`.\n"
    "n:\n    Number of queries to generate.\n\n"
    "Returns\n-------\nlist[str]\n    Generated Cypher query strings.\n\n"
    "Raises\n------\nValueError\n    If *query_type* is not supported.";

PyMethodDef generator_methods[] = {
    {"generate", as_cfunction(generator_generate), METH_FASTCALL | METH_KEYWORDS,
     "generate($self, query_type)\n--\n\n"},
    {"generate_batch", as_cfunction(generator_generate_batch), METH_FASTCALL | METH_KEYWORDS,
     kGenerateBatchDoc},
    {"supported_types", generator_supported_types, METH_NOARGS | METH_STATIC,
     "supported_types()\n--\n\n"},
    {"__reduce__", generator_reduce, METH_NOARGS, nullptr},
    {"__setstate__", generator_setstate, METH_O, nullptr},
    {nullptr, nullptr, 0, nullptr}};

// Because Py_tp_new is set, calling the class constructs an instance through generator_new. The
// dealloc slot destroys the held CypherGenerator.
PyType_Slot generator_slots[] = {
    {Py_tp_doc, const_cast<char*>("CypherGenerator(schema, seed=None)\n--\n\n")},
    {Py_tp_new, reinterpret_cast<void*>(generator_new)},
    {Py_tp_dealloc, reinterpret_cast<void*>(dealloc_instance<CypherGenerator>)},
    {Py_tp_repr, reinterpret_cast<void*>(generator_repr)},
    {Py_tp_methods, generator_methods},
    {0, nullptr}};

PyType_Spec generator_spec = {"_tessark.CypherGenerator", sizeof(PyCypherGenerator), 0,
                              kClassFlags, generator_slots};
// The heap type is created on the first get(), not when the module loads.
LazyType generator_type(&generator_spec);

}  // namespace

// Returns a new reference to the type, creating the type if needed. It returns null with the error
// set if creation fails.
PyObject* create_cypher_generator_type() {
  return guarded([] {
    return PyRef::borrow(reinterpret_cast<PyObject*>(generator_type.get())).release();
  });
}

}  // namespace tessark::py
