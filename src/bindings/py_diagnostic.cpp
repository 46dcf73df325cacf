// Diagnostic and SourcePosition: immutable value classes over the core's records. Both compare
// and hash by value, pickle through their constructor arguments, and can be made from Python
// (a tool that reports findings of its own in the same form).
#include "bindings/py_diagnostic.hpp"

#include <optional>
#include <string>
#include <tuple>

#include "bindings/binding.hpp"
#include "bindings/registry.hpp"

namespace tessark::py {
namespace {

using PySourcePosition = Instance<SourcePosition>;
using PyDiagnostic = Instance<Diagnostic>;

// Hash and pickle of a value class through `args`, its constructor's arguments as a tuple.
template <typename T, PyRef (*args)(const T&)>
Py_hash_t hash_by_args(PyObject* self) {
  // The hash is the hash of the same argument tuple that __reduce__ rebuilds from, so two
  // instances whose fields are equal hash alike.
  return guarded([&] { return PyObject_Hash(args(as_instance<T>(self)->value).get()); });
}

// __reduce__ returns (type, args), so unpickling calls the constructor with those arguments. "O"
// adds a reference to the type, and "N" takes over the new args tuple.
template <typename T, PyRef (*args)(const T&)>
PyObject* reduce_by_args(PyObject* self, PyObject*) {
  return guarded([&] {
    return Py_BuildValue("(ON)", reinterpret_cast<PyObject*>(Py_TYPE(self)),
                         args(as_instance<T>(self)->value).release());
  });
}

// Each item of a tuple or list argument, which `item_type` names in errors; `take(item, i)`
// returns false for an item of the wrong type.
template <typename Take>
void for_each_item(PyObject* object, const char* param, const char* item_type, Take take) {
  // PyTuple_Check and PyList_Check also accept subclasses. A failure reads, for example, "argument
  // 'expected': expected tuple of str, got dict".
  const std::string expected = std::string("tuple of ") + item_type;
  if (!PyTuple_Check(object) && !PyList_Check(object))
    raise_argument_error(param, wrong_type_reason(expected.c_str(), object));
  // A tuple snapshot holding its own references keeps items alive and indices fixed while `take`
  // runs, even for a list.
  PyRef items = require(PySequence_Tuple(object));
  for (Py_ssize_t i = 0; i < PyTuple_GET_SIZE(items.get()); ++i) {
    PyObject* item = PyTuple_GET_ITEM(items.get(), i);
    if (!take(item)) {
      // The item index is reported 0-based: "expected tuple of str, item 2 is int".
      raise_argument_error(param, "expected " + expected + ", item " + std::to_string(i) +
                                      " is " + Py_TYPE(item)->tp_name);
    }
  }
}

// ---- SourcePosition ----

const SourcePosition& position_of(PyObject* self) {
  return as_instance<SourcePosition>(self)->value;
}

// An int argument of at least `least`: TypeError for a non-int, ValueError below the bound.
std::size_t arg_count(PyObject* object, const char* function, const char* param,
                      Py_ssize_t least) {
  // bool is an int subclass, so True passes as 1. A value below the bound raises ValueError; for
  // example, line=0 gives "SourcePosition() argument 'line' must be at least 1, got 0".
  if (!PyLong_Check(object)) raise_argument_error(param, wrong_type_reason("int", object));
  const Py_ssize_t value = PyLong_AsSsize_t(object);
  // -1 with an error pending is how PyLong_AsSsize_t reports an int outside Py_ssize_t
  // (OverflowError), and that error propagates.
  if (value == -1 && PyErr_Occurred()) throw PyErrOccurred{};
  if (value < least) {
    raise(PyExc_ValueError, std::string(function) + "() argument '" + param +
                                "' must be at least " + std::to_string(least) + ", got " +
                                std::to_string(value));
  }
  // Here `value` is at least `least`, which is 0 or 1, so the unsigned cast keeps it.
  return static_cast<std::size_t>(value);
}

PyObject* position_new(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
  return guarded([&] {
    // All three parameters are required: line and column count from 1, offset from 0.
    static constexpr Signature kSig{"SourcePosition", 3, "line", "column", "offset"};
    Args a = parse_args(kSig, args, kwargs);
    SourcePosition position;
    position.line = arg_count(a[0], "SourcePosition", "line", 1);
    position.column = arg_count(a[1], "SourcePosition", "column", 1);
    position.offset = arg_count(a[2], "SourcePosition", "offset", 0);
    return new_instance(type, position).release();
  });
}

PyRef size_object(std::size_t value) { return require(PyLong_FromSize_t(value)); }

// These are the constructor's arguments in its order, shared by __reduce__ and hashing. The fields
// are cast to Py_ssize_t to match the "n" format.
PyRef position_args(const SourcePosition& position) {
  return require(Py_BuildValue("(nnn)", static_cast<Py_ssize_t>(position.line),
                               static_cast<Py_ssize_t>(position.column),
                               static_cast<Py_ssize_t>(position.offset)));
}

PyObject* position_repr(PyObject* self) {
  return guarded([&] {
    const SourcePosition& p = position_of(self);
    return require(PyUnicode_FromFormat("SourcePosition(line=%zu, column=%zu, offset=%zu)",
                                        p.line, p.column, p.offset))
        .release();
  });
}

// Positions order by line, then column, then offset (for one text: by offset).
PyObject* position_compare(PyObject* self, PyObject* other, int op) {
  // Returning NotImplemented for any other type, including a subclass, lets Python try the
  // reflected operation, and == then falls back to identity.
  if (Py_TYPE(other) != Py_TYPE(self)) Py_RETURN_NOTIMPLEMENTED;
  const SourcePosition& a = position_of(self);
  const SourcePosition& b = position_of(other);
  // The tuples compare lexicographically: (2, 1, 10) < (2, 3, 5) because the columns decide before
  // the offsets are looked at.
  const auto left = std::tie(a.line, a.column, a.offset);
  const auto right = std::tie(b.line, b.column, b.offset);
  bool result = false;
  switch (op) {
    case Py_LT: result = left < right; break;
    case Py_LE: result = left <= right; break;
    case Py_EQ: result = left == right; break;
    case Py_NE: result = left != right; break;
    case Py_GT: result = left > right; break;
    case Py_GE: result = left >= right; break;
    default: Py_RETURN_NOTIMPLEMENTED;
  }
  return PyBool_FromLong(result ? 1 : 0);
}

PyMethodDef position_methods[] = {
    {"__reduce__", reduce_by_args<SourcePosition, position_args>, METH_NOARGS, nullptr},
    kCopyMethod,
    kDeepCopyMethod,
    {nullptr, nullptr, 0, nullptr}};

// A getter of a SourcePosition field.
template <auto member, auto convert>
constexpr getter position_field = field_getter<SourcePosition, member, convert>;

PyGetSetDef position_getset[] = {
    {"line", position_field<&SourcePosition::line, size_object>, nullptr,
     "Line number, from 1 (\"\\n\" and \"\\r\\n\" end a line).", nullptr},
    {"column", position_field<&SourcePosition::column, size_object>, nullptr,
     "Column, from 1, counted in characters of the query (a tab is one).", nullptr},
    {"offset", position_field<&SourcePosition::offset, size_object>, nullptr,
     "Characters before the position: an index into the query str.", nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr}};

PyType_Slot position_slots[] = {
    {Py_tp_doc, const_cast<char*>("SourcePosition(line, column, offset)\n--\n\n"
                                  "A place in a query text.")},
    {Py_tp_new, reinterpret_cast<void*>(position_new)},
    {Py_tp_dealloc, reinterpret_cast<void*>(dealloc_instance<SourcePosition>)},
    {Py_tp_repr, reinterpret_cast<void*>(position_repr)},
    {Py_tp_hash, reinterpret_cast<void*>(hash_by_args<SourcePosition, position_args>)},
    {Py_tp_richcompare, reinterpret_cast<void*>(position_compare)},
    {Py_tp_getset, position_getset},
    {Py_tp_methods, position_methods},
    {0, nullptr}};

PyType_Spec position_spec = {"_tessark.SourcePosition", sizeof(PySourcePosition), 0, kClassFlags,
                             position_slots};
LazyType source_position_type(&position_spec);

PyRef position_object(const SourcePosition& position) {
  return new_instance(source_position_type.get(), position);
}

// The type must match exactly, so an instance of a subclass is rejected. The position is returned
// by reference and copied by the caller.
const SourcePosition& arg_position(PyObject* object, const char* param) {
  if (Py_TYPE(object) != source_position_type.get())
    raise_argument_error(param, wrong_type_reason("SourcePosition", object));
  return position_of(object);
}

// ---- Diagnostic ----

const Diagnostic& diagnostic_of(PyObject* self) { return as_instance<Diagnostic>(self)->value; }

// The strings of a tuple or list of str.
std::vector<std::string> arg_str_sequence(PyObject* object, const char* param) {
  std::vector<std::string> out;
  // A non-str item stops the loop with its index. A str with lone surrogates still fails inside
  // arg_str, with the encoder's reason.
  for_each_item(object, param, "str", [&](PyObject* item) {
    if (!PyUnicode_Check(item)) return false;
    out.emplace_back(arg_str(item, param));
    return true;
  });
  return out;
}

PyObject* diagnostic_new(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
  return guarded([&] {
    // Code, message, start and end are required. The other four may be omitted and are then left
    // null in `a`.
    static constexpr Signature kSig{"Diagnostic", 4,          "code",     "message",
                                    "start",      "end",      "suggestion", "expected",
                                    "expected_text", "declared"};
    Args a = parse_args(kSig, args, kwargs);
    Diagnostic diagnostic;
    diagnostic.code = arg_str(a[0], "code");
    diagnostic.message = arg_str(a[1], "message");
    diagnostic.start = arg_position(a[2], "start");
    diagnostic.end = arg_position(a[3], "end");
    // Omitting the suggestion or passing None both leave it unset. The type is checked here first
    // so the message says "str or None", not just "str".
    if (a[4] != nullptr && a[4] != Py_None) {
      if (!PyUnicode_Check(a[4]))
        raise_argument_error("suggestion", wrong_type_reason("str or None", a[4]));
      diagnostic.suggestion.emplace(arg_str(a[4], "suggestion"));
    }
    // Each of these accepts a tuple or a list; one that is omitted keeps Diagnostic's own default.
    if (a[5] != nullptr) diagnostic.expected = arg_str_sequence(a[5], "expected");
    if (a[6] != nullptr) diagnostic.expected_text = arg_str_sequence(a[6], "expected_text");
    if (a[7] != nullptr) diagnostic.declared = arg_str_sequence(a[7], "declared");
    return new_instance(type, std::move(diagnostic)).release();
  });
}

// None needs a reference of its own, since the result is handed on like any fresh object.
PyRef suggestion_object(const std::optional<std::string>& suggestion) {
  return suggestion ? to_str(*suggestion) : PyRef::borrow(Py_None);
}

// The constructor's arguments, in its order: what pickling and hashing use.
PyRef diagnostic_args(const Diagnostic& d) {
  // "N" takes over each of the eight new references. The string fields always come back as tuples,
  // so a Diagnostic built from lists still reduces to a hashable argument tuple.
  return require(Py_BuildValue("(NNNNNNNN)", to_str(d.code).release(), to_str(d.message).release(),
                               position_object(d.start).release(),
                               position_object(d.end).release(),
                               suggestion_object(d.suggestion).release(),
                               str_tuple(d.expected).release(),
                               str_tuple(d.expected_text).release(),
                               str_tuple(d.declared).release()));
}

// Diagnostic(code=..., message=..., start=..., end=...), then the other fields that are set.
PyObject* diagnostic_repr(PyObject* self) {
  return guarded([&] {
    const Diagnostic& d = diagnostic_of(self);
    // %R applies repr() to each argument, so the strings come out quoted and the positions as
    // SourcePosition(...).
    PyRef text = require(PyUnicode_FromFormat(
        "Diagnostic(code=%R, message=%R, start=%R, end=%R", to_str(d.code).get(),
        to_str(d.message).get(), position_object(d.start).get(), position_object(d.end).get()));
    // Each call makes a new str ", name=repr" and a new concatenation, which replaces `text`.
    auto append = [&](const char* name, PyRef value) {
      PyRef part = require(PyUnicode_FromFormat(", %s=%R", name, value.get()));
      text = require(PyUnicode_Concat(text.get(), part.get()));
    };
    // Only the fields that are set or non-empty are shown, as in Diagnostic(code='c', message='m',
    // start=..., end=..., suggestion='Person').
    if (d.suggestion) append("suggestion", to_str(*d.suggestion));
    if (!d.expected.empty()) append("expected", str_tuple(d.expected));
    if (!d.expected_text.empty()) append("expected_text", str_tuple(d.expected_text));
    if (!d.declared.empty()) append("declared", str_tuple(d.declared));
    PyRef close = to_str(")");
    return require(PyUnicode_Concat(text.get(), close.get())).release();
  });
}

PyMethodDef diagnostic_methods[] = {
    {"__reduce__", reduce_by_args<Diagnostic, diagnostic_args>, METH_NOARGS, nullptr},
    kCopyMethod,
    kDeepCopyMethod,
    {nullptr, nullptr, 0, nullptr}};

// A getter of a Diagnostic field.
template <auto member, auto convert>
constexpr getter diagnostic_field = field_getter<Diagnostic, member, convert>;
// A concrete instantiation is needed because the getter template takes the conversion function as
// a value.
constexpr auto kStrTuple = str_tuple<std::vector<std::string>>;

PyGetSetDef diagnostic_getset[] = {
    {"code", diagnostic_field<&Diagnostic::code, to_str>, nullptr,
     "Stable code of the kind of finding (\"unknown-label\").", nullptr},
    {"message", diagnostic_field<&Diagnostic::message, to_str>, nullptr,
     "The message, exactly as in the result's errors.", nullptr},
    {"start", diagnostic_field<&Diagnostic::start, position_object>, nullptr,
     "Where the offending text starts (a SourcePosition).", nullptr},
    {"end", diagnostic_field<&Diagnostic::end, position_object>, nullptr,
     "Where it ends, exclusive; a syntax error's end is its start.", nullptr},
    {"suggestion", diagnostic_field<&Diagnostic::suggestion, suggestion_object>, nullptr,
     "The suggested name, or None.", nullptr},
    {"expected", diagnostic_field<&Diagnostic::expected, kStrTuple>, nullptr,
     "Syntax error: the expected rule names; wrong endpoint: the expected labels.", nullptr},
    {"expected_text", diagnostic_field<&Diagnostic::expected_text, kStrTuple>, nullptr,
     "Syntax error: the keywords and punctuation that could stand at the position.", nullptr},
    {"declared", diagnostic_field<&Diagnostic::declared, kStrTuple>, nullptr,
     "Unknown property: the properties the label or type declares.", nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr}};

PyType_Slot diagnostic_slots[] = {
    {Py_tp_doc,
     const_cast<char*>("Diagnostic(code, message, start, end, suggestion=None, expected=(), "
                       "expected_text=(), declared=())\n--\n\n"
                       "One finding about a query: what, where, and the data a repair needs.")},
    {Py_tp_new, reinterpret_cast<void*>(diagnostic_new)},
    {Py_tp_dealloc, reinterpret_cast<void*>(dealloc_instance<Diagnostic>)},
    {Py_tp_repr, reinterpret_cast<void*>(diagnostic_repr)},
    {Py_tp_hash, reinterpret_cast<void*>(hash_by_args<Diagnostic, diagnostic_args>)},
    {Py_tp_richcompare, reinterpret_cast<void*>(compare_values<Diagnostic>)},
    {Py_tp_getset, diagnostic_getset},
    {Py_tp_methods, diagnostic_methods},
    {0, nullptr}};

PyType_Spec diagnostic_spec = {"_tessark.Diagnostic", sizeof(PyDiagnostic), 0, kClassFlags,
                               diagnostic_slots};
LazyType diagnostic_type(&diagnostic_spec);

}  // namespace

// Each item becomes a fresh Diagnostic instance holding a copy, and PyTuple_SET_ITEM steals its
// reference. If new_instance throws partway, the owning `tuple` is released along with the items
// already stored.
PyRef diagnostic_tuple(const std::vector<Diagnostic>& diagnostics) {
  PyRef tuple = require(PyTuple_New(static_cast<Py_ssize_t>(diagnostics.size())));
  for (std::size_t i = 0; i < diagnostics.size(); ++i) {
    PyTuple_SET_ITEM(tuple.get(), static_cast<Py_ssize_t>(i),
                     new_instance(diagnostic_type.get(), diagnostics[i]).release());
  }
  return tuple;
}

// Only exact Diagnostic instances are accepted, and each one's value is copied into the result.
std::vector<Diagnostic> arg_diagnostics(PyObject* object, const char* param) {
  std::vector<Diagnostic> out;
  for_each_item(object, param, "Diagnostic", [&](PyObject* item) {
    if (Py_TYPE(item) != diagnostic_type.get()) return false;
    out.push_back(diagnostic_of(item));
    return true;
  });
  return out;
}

// An empty `diagnostics` is accepted whatever `errors` holds. Otherwise the sizes must match and
// the messages must match pairwise in order; for example, errors {"a","b"} with a single
// diagnostic "a" raises ValueError.
void check_one_per_error(const std::vector<Diagnostic>& diagnostics,
                         const std::vector<std::string>& errors) {
  if (diagnostics.empty()) return;
  bool matching = diagnostics.size() == errors.size();
  for (std::size_t i = 0; matching && i < errors.size(); ++i) {
    matching = diagnostics[i].message == errors[i];
  }
  if (!matching) {
    raise(PyExc_ValueError, "diagnostics must be one per error, each with the error's message");
  }
}

// Returns a new reference to the type object, inside the guard like every other entry point.
PyObject* create_source_position_type() {
  return guarded([] {
    return PyRef::borrow(reinterpret_cast<PyObject*>(source_position_type.get())).release();
  });
}

PyObject* create_diagnostic_type() {
  return guarded(
      [] { return PyRef::borrow(reinterpret_cast<PyObject*>(diagnostic_type.get())).release(); });
}

}  // namespace tessark::py
