// The argument parser and the conversions of bindings/py_args.hpp.
#include "bindings/py_args.hpp"

#include <vector>

#include "bindings/py_guard.hpp"

namespace tessark::py {
namespace {

// Takes the reference to `message` and releases it after setting the TypeError. When formatting
// failed and `message` is null, the formatter's own error stays pending instead, so PyErrOccurred
// always leaves an exception set.
[[noreturn]] void raise_type_error(PyObject* message) {
  if (message != nullptr) {
    PyErr_SetObject(PyExc_TypeError, message);
    Py_DECREF(message);
  }
  throw PyErrOccurred{};
}

// "'a'", "'a' and 'b'", "'a', 'b', and 'c'", as CPython lists missing arguments.
std::string quoted_names(const std::vector<const char*>& names) {
  // The serial comma only appears from three names on: {"a","b"} gives "'a' and 'b'", while
  // {"a","b","c"} gives "'a', 'b', and 'c'", because the last separator is ", and " only when the
  // size is not 2.
  std::string out;
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i > 0) out += names.size() == 2 ? " and " : (i + 1 == names.size() ? ", and " : ", ");
    out += '\'';
    out += names[i];
    out += '\'';
  }
  return out;
}

// A linear search over the signature's parameter names, returning -1 when the keyword matches none
// of them.
int param_index(const Signature& signature, PyObject* keyword) {
  for (std::size_t i = 0; i < signature.count; ++i) {
    if (PyUnicode_CompareWithASCIIString(keyword, signature.params[i]) == 0) return static_cast<int>(i);
  }
  return -1;
}

}  // namespace

Args parse_args(const Signature& signature, PyObject* const* args, Py_ssize_t nargs,
                PyObject* kwnames) {
  const auto count = static_cast<Py_ssize_t>(signature.count);
  Args bound{};
  // `bound` starts all null, and null marks a slot not yet filled. Positional arguments past
  // `count` are not copied; they are reported only after the keyword checks.
  for (Py_ssize_t i = 0; i < nargs && i < count; ++i) bound[i] = args[i];

  // Keywords first, then the positional count, then missing arguments: CPython's order.
  Py_ssize_t keyword_count = kwnames != nullptr ? PyTuple_GET_SIZE(kwnames) : 0;
  for (Py_ssize_t k = 0; k < keyword_count; ++k) {
    PyObject* keyword = PyTuple_GET_ITEM(kwnames, k);
    int index = param_index(signature, keyword);
    if (index < 0) {
      raise_type_error(PyUnicode_FromFormat("%s() got an unexpected keyword argument '%S'",
                                            signature.function, keyword));
    }
    // This catches a keyword that names a parameter already filled positionally, such as f(1, a=2)
    // for a first parameter named "a".
    if (bound[index] != nullptr) {
      raise_type_error(PyUnicode_FromFormat("%s() got multiple values for argument '%s'",
                                            signature.function, signature.params[index]));
    }
    // In the vectorcall layout, the keyword values follow the `nargs` positional values in `args`,
    // in the order of `kwnames`.
    bound[index] = args[nargs + k];
  }

  // Take required 1 and count 3 with 4 positionals: the message is "takes from 1 to 3 positional
  // arguments but 4 were given". With required equal to count, both 1, and 2 positionals it is
  // "takes 1 positional argument but 2 were given".
  if (nargs > count) {
    const char* verb = nargs == 1 ? "was" : "were";
    if (signature.required < signature.count) {
      raise_type_error(PyUnicode_FromFormat(
          "%s() takes from %zd to %zd positional arguments but %zd %s given", signature.function,
          static_cast<Py_ssize_t>(signature.required), count, nargs, verb));
    }
    raise_type_error(PyUnicode_FromFormat("%s() takes %zd positional argument%s but %zd %s given",
                                          signature.function, count, count == 1 ? "" : "s",
                                          nargs, verb));
  }

  // Only the first `required` slots are checked. Optional slots left null mean "not given", and
  // callers test for that.
  std::vector<const char*> missing;
  for (std::size_t i = 0; i < signature.required; ++i) {
    if (bound[i] == nullptr) missing.push_back(signature.params[i]);
  }
  if (!missing.empty()) {
    std::string names = quoted_names(missing);
    raise_type_error(PyUnicode_FromFormat("%s() missing %zd required positional argument%s: %s",
                                          signature.function,
                                          static_cast<Py_ssize_t>(missing.size()),
                                          missing.size() == 1 ? "" : "s", names.c_str()));
  }
  return bound;
}

// Flattens the tuple and dict into the vectorcall layout: positionals, then the dict's values,
// with the keys in a new tuple in the same order. The other overload can then do all the checking
// with CPython's wording.
Args parse_args(const Signature& signature, PyObject* args, PyObject* kwargs) {
  std::vector<PyObject*> values;
  Py_ssize_t nargs = PyTuple_GET_SIZE(args);
  for (Py_ssize_t i = 0; i < nargs; ++i) values.push_back(PyTuple_GET_ITEM(args, i));
  PyRef kwnames;
  if (kwargs != nullptr && PyDict_GET_SIZE(kwargs) > 0) {
    kwnames = require(PyTuple_New(PyDict_GET_SIZE(kwargs)));
    Py_ssize_t position = 0, k = 0;
    PyObject* key = nullptr;
    PyObject* value = nullptr;
    while (PyDict_Next(kwargs, &position, &key, &value)) {
      // PyTuple_SET_ITEM steals a reference, so each borrowed key gets a new one first.
      PyTuple_SET_ITEM(kwnames.get(), k++, PyRef::borrow(key).release());
      values.push_back(value);  // kept alive by the call's own kwargs dict
    }
  }
  return parse_args(signature, values.data(), nargs, kwnames.get());
}

void raise_argument_error(const char* param, const std::string& reason) {
  raise(PyExc_TypeError, std::string("argument '") + param + "': " + reason);
}

std::string wrong_type_reason(const char* wanted, PyObject* object) {
  std::string reason = "expected ";
  reason += wanted;
  reason += ", got ";
  reason += Py_TYPE(object)->tp_name;
  return reason;
}

// Clears the encoding error, so a caller that falls back to other text has no exception left
// pending.
bool try_utf8(PyObject* object, std::string_view& out) {
  if (!PyUnicode_Check(object)) return false;
  Py_ssize_t size = 0;
  const char* data = PyUnicode_AsUTF8AndSize(object, &size);
  if (data == nullptr) {
    PyErr_Clear();
    return false;
  }
  out = std::string_view(data, static_cast<std::size_t>(size));
  return true;
}

std::string_view arg_str(PyObject* object, const char* param) {
  if (!PyUnicode_Check(object)) raise_argument_error(param, wrong_type_reason("str", object));
  Py_ssize_t size = 0;
  const char* data = PyUnicode_AsUTF8AndSize(object, &size);
  if (data == nullptr) {
    // Lone surrogates cannot be encoded: report the encoder's reason as a conversion failure.
    PyObject *type = nullptr, *value = nullptr, *traceback = nullptr;
    // Fetching clears the pending error, and normalizing makes `value` an exception instance, so
    // its str() is the encoder's message. The stolen PyRefs release all three objects whichever
    // way the function leaves.
    PyErr_Fetch(&type, &value, &traceback);
    PyErr_NormalizeException(&type, &value, &traceback);
    PyRef type_ref = PyRef::steal(type), value_ref = PyRef::steal(value),
          traceback_ref = PyRef::steal(traceback);
    PyRef text = value_ref ? PyRef::steal(PyObject_Str(value_ref.get())) : PyRef();
    std::string_view reason;
    // `reason` views the buffer of `text`, which stays alive until raise_argument_error copies it
    // into a std::string. If str() failed or cannot be encoded, a fixed reason is used.
    if (!text || !try_utf8(text.get(), reason)) {
      PyErr_Clear();
      reason = "str is not valid UTF-8";
    }
    raise_argument_error(param, std::string(reason));
  }
  return std::string_view(data, static_cast<std::size_t>(size));
}

// A tuple is rejected here. Each item goes through arg_str with the list's parameter name and is
// copied, so the result outlives the list.
std::vector<std::string> arg_str_list(PyObject* object, const char* param) {
  if (!PyList_Check(object)) raise_argument_error(param, wrong_type_reason("list", object));
  std::vector<std::string> items;
  for (Py_ssize_t i = 0; i < PyList_GET_SIZE(object); ++i)
    items.emplace_back(arg_str(PyList_GET_ITEM(object, i), param));
  return items;
}

PyRef to_str(std::string_view text) {
  // A null `errors` argument means strict decoding, so invalid UTF-8 raises UnicodeDecodeError and
  // `require` turns it into PyErrOccurred.
  return require(PyUnicode_DecodeUTF8(text.data(), static_cast<Py_ssize_t>(text.size()), nullptr));
}

PyRef to_bool(bool value) { return PyRef::steal(PyBool_FromLong(value ? 1 : 0)); }

}  // namespace tessark::py
