// The Python function parse_query and the class QueryInfo it returns: extraction of the names a
// query mentions, without a schema. The work is done by the core (parser/collect.hpp); this file
// only converts. A QueryInfo compares and hashes by value and pickles through its plain data.
#include "bindings/binding.hpp"
#include "bindings/py_diagnostic.hpp"
#include "bindings/registry.hpp"
#include "bindings/stack_room.hpp"
#include "parser/collect.hpp"

namespace tessark::py {
namespace {

using PyQueryInfo = Instance<QueryInfo>;

// No borrow is taken for QueryInfo instances: nothing in this file changes the record after
// new_instance has built it.
const QueryInfo& info_of(PyObject* self) { return as_instance<QueryInfo>(self)->value; }

PyObject* query_info_is_valid(PyObject* self, void*) {
  return guarded([&] { return to_bool(info_of(self).is_valid).release(); });
}
PyObject* query_info_labels(PyObject* self, void*) {
  return guarded([&] { return str_list(info_of(self).names.labels).release(); });
}
PyObject* query_info_rel_types(PyObject* self, void*) {
  return guarded([&] { return str_list(info_of(self).names.rel_types).release(); });
}
PyObject* query_info_properties(PyObject* self, void*) {
  return guarded([&] { return str_list(info_of(self).names.properties).release(); });
}
PyObject* query_info_errors(PyObject* self, void*) {
  return guarded([&] { return str_list(info_of(self).errors).release(); });
}
PyObject* query_info_diagnostics(PyObject* self, void*) {
  return guarded([&] { return diagnostic_tuple(info_of(self).diagnostics).release(); });
}

// The repr shows is_valid, the three name lists and errors. Diagnostics are left out, so two infos
// that differ only in diagnostics print the same.
PyObject* query_info_repr(PyObject* self) {
  return guarded([&] {
    const QueryInfo& info = info_of(self);
    std::string text = std::string("QueryInfo(is_valid=") + debug_bool(info.is_valid) +
                       ", labels=" + debug_list(info.names.labels) +
                       ", rel_types=" + debug_list(info.names.rel_types) +
                       ", properties=" + debug_list(info.names.properties) +
                       ", errors=" + debug_list(info.errors) + ")";
    return to_str(text).release();
  });
}

// Lists cannot be hashed, so each list is turned into a tuple and the four are packed into one
// key. is_valid adds nothing to the key because _from_data derives it from errors. Diagnostics are
// not part of the hash.
Py_hash_t query_info_hash(PyObject* self) {
  return guarded([&] {
    const QueryInfo& info = info_of(self);
    PyRef key = require(PyTuple_Pack(4, str_tuple(info.names.labels).get(),
                                     str_tuple(info.names.rel_types).get(),
                                     str_tuple(info.names.properties).get(),
                                     str_tuple(info.errors).get()));
    // PyObject_Hash returns -1 only when an error is set, and that is also the error value this
    // slot must return.
    return PyObject_Hash(key.get());
  });
}

// Pickling: QueryInfo._from_data(labels, rel_types, properties, errors, diagnostics).
PyObject* query_info_reduce(PyObject* self, PyObject*) {
  return guarded([&] {
    const QueryInfo& info = info_of(self);
    // The classmethod is looked up on the instance's type, so the pickle names _from_data as its
    // rebuild callable.
    PyRef rebuild = require(PyObject_GetAttrString(reinterpret_cast<PyObject*>(Py_TYPE(self)), "_from_data"));
    // Each "N" takes over the reference that release hands out, so the arguments need no separate
    // decref once the tuple is built.
    return Py_BuildValue("O(NNNNN)", rebuild.get(), str_list(info.names.labels).release(),
                         str_list(info.names.rel_types).release(),
                         str_list(info.names.properties).release(), str_list(info.errors).release(),
                         diagnostic_tuple(info.diagnostics).release());
  });
}

// A classmethod: type is the class itself. Labels, rel_types, properties and errors are required.
// When diagnostics is absent, a[4] stays null.
PyObject* query_info_from_data(PyObject* type, PyObject* const* args, Py_ssize_t nargs,
                               PyObject* kwnames) {
  return guarded([&] {
    static constexpr Signature kSig{"QueryInfo._from_data", 4, "labels", "rel_types", "properties",
                                    "errors", "diagnostics"};
    Args a = parse_args(kSig, args, nargs, kwnames);
    QueryInfo info;
    info.names.labels = arg_str_list(a[0], "labels");
    info.names.rel_types = arg_str_list(a[1], "rel_types");
    info.names.properties = arg_str_list(a[2], "properties");
    info.errors = arg_str_list(a[3], "errors");
    // An info rebuilt this way is valid exactly when its error list is empty, whatever the
    // original held.
    info.is_valid = info.errors.empty();
    // Without diagnostics the vector stays empty, which check_one_per_error accepts as the older
    // pickle form.
    if (a[4] != nullptr) info.diagnostics = arg_diagnostics(a[4], "diagnostics");
    // For example, errors ["a", "b"] with a single Diagnostic, or with one whose message is not
    // the matching error, raises ValueError before any instance exists.
    check_one_per_error(info.diagnostics, info.errors);
    return new_instance(reinterpret_cast<PyTypeObject*>(type), std::move(info)).release();
  });
}

PyMethodDef query_info_methods[] = {
    {"_from_data", as_cfunction(query_info_from_data), METH_FASTCALL | METH_KEYWORDS | METH_CLASS,
     "_from_data(labels, rel_types, properties, errors, diagnostics=())\n--\n\nThe info with "
     "these names, errors and diagnostics (used by pickle)."},
    {"__reduce__", query_info_reduce, METH_NOARGS, nullptr},
    kCopyMethod,
    kDeepCopyMethod,
    {nullptr, nullptr, 0, nullptr}};

// Makes the object truthy exactly when the query is valid. The int return lets guarded report a
// fault as -1.
int query_info_bool(PyObject* self) {
  return guarded([&] { return info_of(self).is_valid ? 1 : 0; });
}

// Every entry has a null setter, so assigning to any of these attributes raises AttributeError.
PyGetSetDef query_info_getset[] = {
    {"is_valid", query_info_is_valid, nullptr, "True if the query is syntactically valid.",
     nullptr},
    {"labels_used", query_info_labels, nullptr, "Node labels referenced in the query.", nullptr},
    {"rel_types_used", query_info_rel_types, nullptr,
     "Relationship types referenced in the query.", nullptr},
    {"properties_used", query_info_properties, nullptr,
     "Property keys accessed in the query (e.g. ``[\"name\", \"age\"]``).", nullptr},
    {"errors", query_info_errors, nullptr, "Syntax error messages (empty if valid).", nullptr},
    {"diagnostics", query_info_diagnostics, nullptr,
     "One Diagnostic per entry of errors, in the same order.", nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr}};

// No Py_tp_new slot is given. Instances come from parse_query and _from_data, the only places in
// this file that build one.
PyType_Slot query_info_slots[] = {
    {Py_tp_doc, const_cast<char*>("Information extracted from a parsed query without a schema.")},
    {Py_tp_dealloc, reinterpret_cast<void*>(dealloc_instance<QueryInfo>)},
    {Py_tp_repr, reinterpret_cast<void*>(query_info_repr)},
    {Py_nb_bool, reinterpret_cast<void*>(query_info_bool)},
    {Py_tp_getset, query_info_getset},
    {Py_tp_methods, query_info_methods},
    {Py_tp_richcompare, reinterpret_cast<void*>(compare_values<QueryInfo>)},
    {Py_tp_hash, reinterpret_cast<void*>(query_info_hash)},
    {0, nullptr}};

PyType_Spec query_info_spec = {"_tessark.QueryInfo", sizeof(PyQueryInfo), 0,
                               kClassFlags | kNoConstructor, query_info_slots};
LazyType query_info_type(&query_info_spec);

// Parses a query into a new QueryInfo. extract_query_info returns a QueryInfo rather than a
// Result, so a syntactically invalid query still produces an instance; nothing is unwrapped into
// ValueError.
PyObject* parse_query(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return guarded([&] {
    static constexpr Signature kSig{"parse_query", 1, "query"};
    Args a = parse_args(kSig, args, nargs, kwnames);
    std::string_view query = arg_str(a[0], "query");
    // The extraction runs inside with_core_stack. Its QueryInfo result becomes the value of a new
    // instance of the lazily created type.
    return new_instance(query_info_type.get(),
                        with_core_stack([&] { return extract_query_info(query); }))
        .release();
  });
}

// Passing module_name() as the module argument of PyCFunction_NewEx sets the function's
// __module__. The self argument is null.
PyMethodDef parse_query_def = {
    "parse_query", as_cfunction(parse_query), METH_FASTCALL | METH_KEYWORDS,
    "parse_query(query)\n--\n\n"
    "Parse a Cypher query and return structural information without requiring a schema.\n\n"
    "Example::\n\n"
    "    info = parse_query(\"MATCH (p:Person)-[:ACTED_IN]->(m:Movie) RETURN p.name\")\n"
    "    info.is_valid        # True\n"
    "    info.labels_used     # [\"Movie\", \"Person\"]\n"
    "    info.rel_types_used  # [\"ACTED_IN\"]\n"
    "    info.properties_used # [\"name\"]"};

}  // namespace

// Returns a new reference to the QueryInfo type, creating it on first use.
PyObject* create_query_info_type() {
  return guarded([] { return PyRef::borrow(reinterpret_cast<PyObject*>(query_info_type.get())).release(); });
}

PyObject* create_parse_query_function() {
  return guarded(
      [] { return require(PyCFunction_NewEx(&parse_query_def, nullptr, module_name().get())).release(); });
}

}  // namespace tessark::py
