// Tessark and ValidationResult: the Python classes over the validation driver, and the module
// functions that size the worker pool. A Tessark owns its own schema copy; validate runs under
// the interpreter lock; validate_batch holds the str objects and reads their texts in place,
// releases the lock for the parallel run (taking it back now and then to run signal handlers)
// and builds the results after.
// Both classes pickle through their plain data; a ValidationResult compares and hashes by value.
#include <Python.h>

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "bindings/binding.hpp"
#include "bindings/py_diagnostic.hpp"
#include "bindings/py_schema.hpp"
#include "bindings/registry.hpp"
#include "bindings/stack_room.hpp"
#include "validator/driver.hpp"

namespace tessark::py {
namespace {

using PyTessark = Instance<Tessark>;
using PyValidationResult = Instance<ValidationResult>;

// How many items a loop under the interpreter lock handles between checks for a pending signal.
constexpr Py_ssize_t kSignalCheckInterval = 4096;

// Whether the calling thread is the interpreter's main thread, the only one that runs signal
// handlers. Needs the interpreter lock.
bool on_main_thread() {
  // Looked up in sys.modules first, without the import machinery (about 1,800 instructions a
  // call, as much as a short batch spends outside its threads).
  PyRef name = require(PyUnicode_FromString("threading"));
  PyRef threading = PyRef::steal(PyImport_GetModule(name.get()));
  if (!threading) {
    if (PyErr_Occurred()) throw PyErrOccurred{};
    threading = require(PyImport_Import(name.get()));
  }
  PyRef main = require(PyObject_CallMethod(threading.get(), "main_thread", nullptr));
  PyRef ident = require(PyObject_GetAttrString(main.get(), "ident"));
  const unsigned long main_ident = PyLong_AsUnsignedLong(ident.get());
  if (main_ident == static_cast<unsigned long>(-1) && PyErr_Occurred()) throw PyErrOccurred{};
  return main_ident == PyThread_get_thread_ident();
}

// Releases the interpreter lock for its scope and takes it back on every way out, exceptions
// included. Nothing inside the scope may touch a Python object, except through stop_check():
// on the main thread the pool's calling thread asks it about every 50 ms, and it then takes the
// lock back briefly to run pending signal handlers (Ctrl-C). A handler that raises stops the
// batch; its exception stays set and is raised when the scope has ended. Other threads never
// run handlers, so their batches are not interrupted and never take the lock back mid-batch.
// A thread that the finalizing interpreter refuses the lock stays parked in the destructor.
class WithoutInterpreterLock {
 public:
  WithoutInterpreterLock() : watch_signals_(on_main_thread()), state_(PyEval_SaveThread()) {}
  ~WithoutInterpreterLock() { restore_interpreter_lock(state_); }
  WithoutInterpreterLock(const WithoutInterpreterLock&) = delete;
  WithoutInterpreterLock& operator=(const WithoutInterpreterLock&) = delete;

  StopCheck stop_check() {
    if (!watch_signals_) return {};
    return {this, &WithoutInterpreterLock::signal_raised};
  }

 private:
  static bool signal_raised(void* raw) {
    auto* self = static_cast<WithoutInterpreterLock*>(raw);
    restore_interpreter_lock(self->state_);
    const bool raised = PyErr_CheckSignals() < 0;
    self->state_ = PyEval_SaveThread();
    return raised;
  }

  bool watch_signals_;
  PyThreadState* state_;
};

// ---- ValidationResult ----

const ValidationResult& result_of(PyObject* self) {
  return as_instance<ValidationResult>(self)->value;
}

int result_bool(PyObject* self) {
  return guarded([&] { return result_of(self).is_valid ? 1 : 0; });
}

Py_ssize_t result_len(PyObject* self) {
  return static_cast<Py_ssize_t>(result_of(self).errors.size());
}

PyObject* result_repr(PyObject* self) {
  return guarded([&] {
    const ValidationResult& result = result_of(self);
    std::string text = "ValidationResult(is_valid=";
    text += debug_bool(result.is_valid);
    text += ", errors=";
    text += debug_list(result.errors);
    text += ')';
    return to_str(text).release();
  });
}

Py_hash_t result_hash(PyObject* self) {
  return guarded([&] {
    const ValidationResult& result = result_of(self);
    PyRef key = require(PyTuple_Pack(2, str_tuple(result.syntax_errors).get(),
                                     str_tuple(result.semantic_errors).get()));
    return PyObject_Hash(key.get());
  });
}

// Pickling: ValidationResult._from_data(syntax_errors, semantic_errors, diagnostics).
PyObject* result_reduce(PyObject* self, PyObject*) {
  return guarded([&] {
    const ValidationResult& result = result_of(self);
    PyRef rebuild = require(PyObject_GetAttrString(reinterpret_cast<PyObject*>(Py_TYPE(self)), "_from_data"));
    return Py_BuildValue("O(NNN)", rebuild.get(), str_list(result.syntax_errors).release(),
                         str_list(result.semantic_errors).release(),
                         diagnostic_tuple(result.diagnostics).release());
  });
}

PyObject* result_from_data(PyObject* type, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return guarded([&] {
    static constexpr Signature kSig{"ValidationResult._from_data", 2, "syntax_errors",
                                    "semantic_errors", "diagnostics"};
    Args a = parse_args(kSig, args, nargs, kwnames);
    ValidationResult result;
    result.syntax_errors = arg_str_list(a[0], "syntax_errors");
    result.semantic_errors = arg_str_list(a[1], "semantic_errors");
    result.errors = result.syntax_errors;
    result.errors.insert(result.errors.end(), result.semantic_errors.begin(), result.semantic_errors.end());
    result.is_valid = result.errors.empty();
    if (a[2] != nullptr) result.diagnostics = arg_diagnostics(a[2], "diagnostics");
    check_one_per_error(result.diagnostics, result.errors);
    return new_instance(reinterpret_cast<PyTypeObject*>(type), std::move(result)).release();
  });
}

PyMethodDef result_methods[] = {
    {"_from_data", as_cfunction(result_from_data), METH_FASTCALL | METH_KEYWORDS | METH_CLASS,
     "_from_data(syntax_errors, semantic_errors, diagnostics=())\n--\n\nThe result with these "
     "errors and their diagnostics (used by pickle)."},
    {"__reduce__", result_reduce, METH_NOARGS, nullptr},
    kCopyMethod,
    kDeepCopyMethod,
    {nullptr, nullptr, 0, nullptr}};

// A getter of a ValidationResult field.
template <auto member, auto convert>
constexpr getter result_field = field_getter<ValidationResult, member, convert>;
constexpr auto kStrList = str_list<std::vector<std::string>>;

PyGetSetDef result_getset[] = {
    {"is_valid", result_field<&ValidationResult::is_valid, to_bool>, nullptr, nullptr, nullptr},
    {"errors", result_field<&ValidationResult::errors, kStrList>, nullptr,
     "All errors (syntax + semantic) combined.", nullptr},
    {"syntax_errors", result_field<&ValidationResult::syntax_errors, kStrList>, nullptr,
     "Parse/syntax errors only.", nullptr},
    {"semantic_errors", result_field<&ValidationResult::semantic_errors, kStrList>, nullptr,
     "Schema-level semantic errors only.", nullptr},
    {"diagnostics", result_field<&ValidationResult::diagnostics, diagnostic_tuple>, nullptr,
     "One Diagnostic per entry of errors, in the same order.", nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr}};

PyType_Slot result_slots[] = {
    {Py_tp_dealloc, reinterpret_cast<void*>(dealloc_instance<ValidationResult>)},
    {Py_tp_repr, reinterpret_cast<void*>(result_repr)},
    {Py_tp_getset, result_getset},
    {Py_tp_methods, result_methods},
    {Py_tp_richcompare, reinterpret_cast<void*>(compare_values<ValidationResult>)},
    {Py_tp_hash, reinterpret_cast<void*>(result_hash)},
    {Py_nb_bool, reinterpret_cast<void*>(result_bool)},
    {Py_sq_length, reinterpret_cast<void*>(result_len)},
    {0, nullptr}};

PyType_Spec result_spec = {"_tessark.ValidationResult", sizeof(PyValidationResult), 0,
                           kClassFlags | kNoConstructor, result_slots};
LazyType validation_result_type(&result_spec);

PyRef wrap_result(ValidationResult result) {
  return new_instance(validation_result_type.get(), std::move(result));
}

// The texts of an iterable of str (a list, a tuple, a generator, a set, a pandas Series...):
// views of their UTF-8 forms, which stay put while `items` holds the str objects (a str never
// changes), so they may be read without the interpreter lock and need no copy.
struct QueryTexts {
  std::vector<PyRef> items;
  std::vector<std::string_view> texts;
};

// A str itself (an iterable of its characters), a non-iterable and a non-str element are
// refused with TypeError before anything is validated; an exception raised by the iteration
// passes through.
QueryTexts arg_query_texts(PyObject* object) {
  constexpr const char* kWanted = "an iterable of str";
  if (PyUnicode_Check(object)) raise_argument_error("queries", wrong_type_reason(kWanted, object));
  PyRef iterator = PyRef::steal(PyObject_GetIter(object));
  if (!iterator) {
    if (!PyErr_ExceptionMatches(PyExc_TypeError)) throw PyErrOccurred{};
    PyErr_Clear();
    raise_argument_error("queries", wrong_type_reason(kWanted, object));
  }
  QueryTexts texts;
  const Py_ssize_t hint = PyObject_LengthHint(object, 0);
  if (hint < 0) throw PyErrOccurred{};
  texts.items.reserve(static_cast<std::size_t>(hint));
  texts.texts.reserve(static_cast<std::size_t>(hint));
  for (Py_ssize_t i = 0;; ++i) {
    PyRef item = PyRef::steal(PyIter_Next(iterator.get()));
    if (!item) {
      if (PyErr_Occurred()) throw PyErrOccurred{};
      return texts;
    }
    if (!PyUnicode_Check(item.get()))
      raise_argument_error("queries", std::string("expected ") + kWanted + ", item " +
                                          std::to_string(i) + " is " + Py_TYPE(item.get())->tp_name);
    texts.texts.push_back(arg_str(item.get(), "queries"));
    texts.items.push_back(std::move(item));
    if (i % kSignalCheckInterval == kSignalCheckInterval - 1) require(PyErr_CheckSignals());
  }
}

// ---- Tessark ----

PyObject* tessark_new(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
  return guarded([&] {
    static constexpr Signature kSig{"Tessark", 1, "schema"};
    Args a = parse_args(kSig, args, kwargs);
    const Schema& schema = arg_schema(a[0], "schema");
    SharedBorrow borrow(as_instance<Schema>(a[0])->borrow);
    return new_instance(type, Tessark(schema)).release();
  });
}

PyObject* tessark_validate(PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                           PyObject* kwnames) {
  return guarded([&] {
    static constexpr Signature kSig{"Tessark.validate", 1, "query"};
    Args a = parse_args(kSig, args, nargs, kwnames);
    std::string_view query = arg_str(a[0], "query");
    SharedBorrow borrow(as_instance<Tessark>(self)->borrow);
    const Tessark& tessark = as_instance<Tessark>(self)->value;
    return wrap_result(with_core_stack([&] { return tessark.validate(query); })).release();
  });
}

PyObject* tessark_validate_batch(PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                                 PyObject* kwnames) {
  return guarded([&] {
    static constexpr Signature kSig{"Tessark.validate_batch", 1, "queries"};
    Args a = parse_args(kSig, args, nargs, kwnames);
    const QueryTexts queries = arg_query_texts(a[0]);
    const std::span<const std::string_view> texts = queries.texts;
    SharedBorrow borrow(as_instance<Tessark>(self)->borrow);
    const Tessark& tessark = as_instance<Tessark>(self)->value;
    MapResult<ValidationResult> batch;
    {
      WithoutInterpreterLock unlocked;
      if (stack_room_left(kCoreStackNeed)) {
        batch = tessark.validate_batch(texts, unlocked.stop_check());
      } else {
        // The batch's own share runs on a helper thread, which cannot run signal handlers.
        batch = with_core_stack([&] { return tessark.validate_batch(texts); });
      }
    }
    if (batch.stopped) throw PyErrOccurred{};  // a signal handler raised: its exception is set
    if (batch.failure) std::rethrow_exception(batch.failure);
    // Filled in place; an interrupt part-way drops the list (unset slots are null).
    PyRef list = require(PyList_New(static_cast<Py_ssize_t>(batch.values.size())));
    for (std::size_t i = 0; i < batch.values.size(); ++i) {
      const auto index = static_cast<Py_ssize_t>(i);
      if (index % kSignalCheckInterval == kSignalCheckInterval - 1) require(PyErr_CheckSignals());
      PyList_SET_ITEM(list.get(), index, wrap_result(std::move(batch.values[i])).release());
    }
    return list.release();
  });
}

PyObject* tessark_repr(PyObject*) {
  return guarded([] { return to_str("Tessark()").release(); });
}

// Pickling: Tessark(schema), with a Schema holding the validator's own copy.
PyObject* tessark_reduce(PyObject* self, PyObject*) {
  return guarded([&] {
    PyRef schema = new_schema_object(as_instance<Tessark>(self)->value.schema());
    return Py_BuildValue("O(O)", reinterpret_cast<PyObject*>(Py_TYPE(self)), schema.get());
  });
}

constexpr const char kValidateBatchDoc[] =
    "validate_batch($self, queries)\n--\n\n"
    "Validate multiple queries at once, returning one ValidationResult per query.\n\n"
    "The queries are validated in parallel on a thread pool, and the GIL is released\n"
    "for the duration of the batch, so other Python threads can run meanwhile.\n\n"
    "*queries* is any iterable of str (a list, a tuple, a generator, a pandas Series);\n"
    "the results come back as a list in its order. Ctrl-C (or any signal handler that\n"
    "raises) stops the batch within a fraction of a second and no results are returned.\n"
    "The pool's size is set with ``set_num_threads()``.\n\n"
    "Example::\n\n"
    "    results = validator.validate_batch([\n"
    "        \"MATCH (p:Person) RETURN p\",\n"
    "        \"MATCH (p:BadLabel) RETURN p\",\n"
    "    ])\n"
    "    for r in results:\n"
    "        print(r.is_valid, r.errors)";

PyMethodDef tessark_methods[] = {
    {"validate", as_cfunction(tessark_validate), METH_FASTCALL | METH_KEYWORDS,
     "validate($self, query)\n--\n\n"},
    {"validate_batch", as_cfunction(tessark_validate_batch), METH_FASTCALL | METH_KEYWORDS,
     kValidateBatchDoc},
    {"__reduce__", tessark_reduce, METH_NOARGS, nullptr},
    kCopyMethod,
    kDeepCopyMethod,
    {nullptr, nullptr, 0, nullptr}};

PyType_Slot tessark_slots[] = {
    {Py_tp_doc, const_cast<char*>("Tessark(schema)\n--\n\n")},
    {Py_tp_new, reinterpret_cast<void*>(tessark_new)},
    {Py_tp_dealloc, reinterpret_cast<void*>(dealloc_instance<Tessark>)},
    {Py_tp_repr, reinterpret_cast<void*>(tessark_repr)},
    {Py_tp_methods, tessark_methods},
    {0, nullptr}};

PyType_Spec tessark_spec = {"_tessark.Tessark", sizeof(PyTessark), 0, kClassFlags, tessark_slots};
LazyType tessark_type(&tessark_spec);

// ---- The pool's size ----

PyObject* set_num_threads(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return guarded([&] {
    static constexpr Signature kSig{"set_num_threads", 1, "n"};
    PyObject* n = parse_args(kSig, args, nargs, kwnames)[0];
    if (n == Py_None) {
      set_pool_threads(std::nullopt);
      Py_RETURN_NONE;
    }
    if (!PyLong_Check(n)) raise_argument_error("n", wrong_type_reason("int or None", n));
    const long long threads = PyLong_AsLongLong(n);
    if (threads == -1 && PyErr_Occurred()) {
      if (!PyErr_ExceptionMatches(PyExc_OverflowError)) throw PyErrOccurred{};
      PyErr_Clear();
    }
    if (threads < 1 || threads > static_cast<long long>(kMaxPoolThreads)) {
      PyRef message = require(PyUnicode_FromFormat(
          "set_num_threads() expects a thread count from 1 to %zu or None, got %R",
          kMaxPoolThreads, n));
      PyErr_SetObject(PyExc_ValueError, message.get());
      throw PyErrOccurred{};
    }
    set_pool_threads(static_cast<std::size_t>(threads));
    Py_RETURN_NONE;
  });
}

PyObject* get_num_threads(PyObject*, PyObject*) {
  return guarded([] { return require(PyLong_FromSize_t(pool_thread_count())).release(); });
}

PyMethodDef set_num_threads_def = {
    "set_num_threads", as_cfunction(set_num_threads), METH_FASTCALL | METH_KEYWORDS,
    "set_num_threads(n)\n--\n\n"
    "Set how many threads ``Tessark.validate_batch`` runs on (the calling thread\n"
    "included), from 1 to 256; ``None`` returns to the default. Batches started\n"
    "afterwards use the new size; surplus worker threads exit.\n\n"
    "The default is the environment variable ``TESSARK_NUM_THREADS`` when set, else\n"
    "the number of processors this process may use (its CPU affinity, lowered by a\n"
    "cgroup CPU quota). In worker processes of a process pool or a Dask cluster that\n"
    "each run batches, call ``set_num_threads(1)`` (or set ``TESSARK_NUM_THREADS=1``)\n"
    "so that the processes do not start one thread per processor each."};

PyMethodDef get_num_threads_def = {
    "get_num_threads", get_num_threads, METH_NOARGS,
    "get_num_threads()\n--\n\n"
    "The number of threads the next ``Tessark.validate_batch`` runs on (the calling\n"
    "thread included)."};

}  // namespace

PyObject* create_set_num_threads_function() {
  return guarded([] { return require(PyCFunction_NewEx(&set_num_threads_def, nullptr, module_name().get())).release(); });
}

PyObject* create_get_num_threads_function() {
  return guarded([] { return require(PyCFunction_NewEx(&get_num_threads_def, nullptr, module_name().get())).release(); });
}

PyObject* create_tessark_type() {
  return guarded(
      [] { return PyRef::borrow(reinterpret_cast<PyObject*>(tessark_type.get())).release(); });
}

PyObject* create_validation_result_type() {
  return guarded([] {
    return PyRef::borrow(reinterpret_cast<PyObject*>(validation_result_type.get())).release();
  });
}

}  // namespace tessark::py
