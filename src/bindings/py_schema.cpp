// The Python class `Schema`: builds a Schema record from dictionaries (a relationship type is
// one (source, target, properties) triple or a list of them, one per endpoint pair), answers
// its lookups in Python types, and offers its dictionary and JSON forms and merging. A Schema
// is a value: it compares and hashes by content and pickles through its dictionary form.
#include "bindings/py_schema.hpp"

#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "bindings/binding.hpp"
#include "bindings/registry.hpp"
#include "schema_json.hpp"

namespace tessark::py {
namespace {

using PySchema = Instance<Schema>;

// Declared here and defined further down, so wrap_schema and arg_schema can reach the type before
// its spec is written.
extern LazyType schema_type;

// Reads the record without checking the borrow flag. Callers that need a borrow take it first.
const Schema& self_schema(PyObject* self) { return as_instance<Schema>(self)->value; }

// Takes the record by value: a caller passing an lvalue copies it, and the copy is moved into the
// new instance.
PyRef wrap_schema(Schema schema) { return new_instance(schema_type.get(), std::move(schema)); }

// Errors that must pass through a conversion untouched (Ctrl-C, exhausted memory) rather than
// be replaced by a shape message.
bool is_pass_through_error() {
  // True for errors outside Exception, such as KeyboardInterrupt, SystemExit or the
  // BaseException-derived internal fault, and for MemoryError. Any other error, for example
  // TypeError from a failed sequence conversion, is cleared so the caller can raise its own shape
  // message.
  return !PyErr_ExceptionMatches(PyExc_Exception) || PyErr_ExceptionMatches(PyExc_MemoryError);
}

// A sequence of str other than a str itself; nothing when the value has another shape.
std::optional<std::vector<std::string>> str_sequence(PyObject* value) {
  // A str is excluded because it is itself a sequence: "abc" would otherwise read as ["a", "b",
  // "c"].
  if (PyUnicode_Check(value) || !PySequence_Check(value)) return std::nullopt;
  PyRef items = PyRef::steal(PySequence_Fast(value, "expected a sequence"));
  if (!items) {
    if (is_pass_through_error()) throw PyErrOccurred{};
    PyErr_Clear();
    return std::nullopt;
  }
  std::vector<std::string> names;
  Py_ssize_t size = PySequence_Fast_GET_SIZE(items.get());
  names.reserve(static_cast<std::size_t>(size));
  for (Py_ssize_t i = 0; i < size; ++i) {
    std::string_view name;
    // Any element that try_utf8 refuses makes the whole value a shape mismatch, not a partial
    // list. An empty sequence yields an empty vector, which is accepted.
    if (!try_utf8(PySequence_Fast_GET_ITEM(items.get(), i), name)) return std::nullopt;
    names.emplace_back(name);
  }
  return names;
}

// Any non-str key raises TypeError naming its type. For example, {1: ["name"]} as nodes reports
// "dict keys must be str, not int".
std::string dict_key(PyObject* key, const char* param) {
  if (!PyUnicode_Check(key)) {
    raise_argument_error(param, std::string("dict keys must be str, not ") + Py_TYPE(key)->tp_name);
  }
  return std::string(arg_str(key, param));
}

PyObject* require_dict(PyObject* object, const char* param) {
  // PyDict_Check also accepts dict subclasses. The same borrowed pointer is returned unchanged.
  if (!PyDict_Check(object)) raise_argument_error(param, wrong_type_reason("dict", object));
  return object;
}

// A triple and a list of triples must be a list or a tuple. A property list, by contrast, may be
// any non-str sequence (see str_sequence).
bool is_list_or_tuple(PyObject* value) { return PyList_Check(value) || PyTuple_Check(value); }

// One (source, target, properties) triple given as a tuple or a list, added to `endpoints` and
// `properties`; false when `value` has another shape.
bool read_triple(PyObject* value, std::vector<EndpointPair>& endpoints,
                 std::vector<std::string>& properties) {
  if (!is_list_or_tuple(value)) return false;
  PyRef items = require(PySequence_Tuple(value));  // a snapshot the conversions cannot change
  std::string_view source, target;
  // A triple needs exactly three items, and the first two, source and target, must be str.
  if (PyTuple_GET_SIZE(items.get()) != 3 || !try_utf8(PyTuple_GET_ITEM(items.get(), 0), source) ||
      !try_utf8(PyTuple_GET_ITEM(items.get(), 1), target)) {
    return false;
  }
  EndpointPair pair{std::string(source), std::string(target)};
  auto names = str_sequence(PyTuple_GET_ITEM(items.get(), 2));
  if (!names) return false;
  // The pair and its property names are appended only after every part has passed, so a rejected
  // triple adds nothing.
  endpoints.push_back(std::move(pair));
  // Names are appended, not deduplicated. For example, [("A", "B", ["x"]), ("A", "C", ["x", "y"])]
  // hands set_relationship x, x, y.
  properties.insert(properties.end(), names->begin(), names->end());
  return true;
}

// A relationship value: one triple, or a non-empty list (or tuple) of triples, one per endpoint
// pair, whose property names are united.
bool read_relationship(PyObject* value, std::vector<EndpointPair>& endpoints,
                       std::vector<std::string>& properties) {
  if (!is_list_or_tuple(value)) return false;
  PyRef items = require(PySequence_Tuple(value));
  Py_ssize_t size = PyTuple_GET_SIZE(items.get());
  // An empty list or tuple is refused: a relationship needs at least one endpoint pair.
  if (size == 0) return false;
  // The first item decides the shape. If it is a str, the whole value is one triple, as in
  // ("Person", "Movie", ["role"]). If it is a list or tuple, every item must be a triple. So
  // [("P", "M", []), "x"] fails at its second item.
  if (!is_list_or_tuple(PyTuple_GET_ITEM(items.get(), 0))) {
    return read_triple(items.get(), endpoints, properties);
  }
  for (Py_ssize_t i = 0; i < size; ++i) {
    if (!read_triple(PyTuple_GET_ITEM(items.get(), i), endpoints, properties)) return false;
  }
  return true;
}

// Builds the record from the two dictionaries; the first bad entry raises TypeError. Entries
// are read from snapshots, so conversions that run Python code cannot disturb the walk.
Schema schema_from_dicts(PyObject* nodes, PyObject* relationships) {
  Schema schema;
  // PyDict_Items returns a new list of (key, value) tuples. Its items stay borrowed from that list
  // for the whole loop.
  PyRef node_items = require(PyDict_Items(nodes));
  for (Py_ssize_t i = 0; i < PyList_GET_SIZE(node_items.get()); ++i) {
    PyObject* item = PyList_GET_ITEM(node_items.get(), i);
    std::string label = dict_key(PyTuple_GET_ITEM(item, 0), "nodes");
    auto properties = str_sequence(PyTuple_GET_ITEM(item, 1));
    if (!properties) {
      // For example, {"Person": "name"} fails here with "Expected list[str] for node properties of
      // label 'Person'", because a bare str is not read as a list.
      raise(PyExc_TypeError, "Expected list[str] for node properties of label '" + label + "'");
    }
    schema.set_node(std::move(label), *properties);
  }
  PyRef rel_items = require(PyDict_Items(relationships));
  for (Py_ssize_t i = 0; i < PyList_GET_SIZE(rel_items.get()); ++i) {
    PyObject* item = PyList_GET_ITEM(rel_items.get(), i);
    std::string type = dict_key(PyTuple_GET_ITEM(item, 0), "relationships");
    std::vector<EndpointPair> endpoints;
    std::vector<std::string> properties;
    if (!read_relationship(PyTuple_GET_ITEM(item, 1), endpoints, properties)) {
      raise(PyExc_TypeError, "Expected (str, str, list[str]) for relationship '" + type +
                                 "', e.g. ('Person', 'Movie', ['role'])");
    }
    // Each type gets all of its endpoint pairs and the united property names of all its triples in
    // a single call.
    schema.set_relationship(std::move(type), endpoints, properties);
  }
  return schema;
}

PyObject* schema_new(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
  return guarded([&] {
    // Both parameters are required and must be dicts. Their entries are checked by
    // schema_from_dicts.
    static constexpr Signature kSig{"Schema", 2, "nodes", "relationships"};
    Args a = parse_args(kSig, args, kwargs);
    PyObject* nodes = require_dict(a[0], "nodes");
    PyObject* relationships = require_dict(a[1], "relationships");
    return new_instance(type, schema_from_dicts(nodes, relationships)).release();
  });
}

PyObject* schema_repr(PyObject* self) {
  return guarded([&] {
    SharedBorrow borrow(as_instance<Schema>(self)->borrow);
    const Schema& schema = self_schema(self);
    std::string text = "Schema(nodes=" + debug_list(schema.node_labels()) +
                       ", relationships=" + debug_list(schema.rel_types()) + ")";
    return to_str(text).release();
  });
}

PyObject* schema_from_dict(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return guarded([&] {
    static constexpr Signature kSig{"Schema.from_dict", 1, "d"};
    PyObject* d = require_dict(parse_args(kSig, args, nargs, kwnames)[0], "d");
    PyRef members[2];  // owned at once: the dict lookup only lends them
    const char* names[2] = {"nodes", "relationships"};
    for (int i = 0; i < 2; ++i) {
      PyRef key = to_str(names[i]);
      // A missing key returns null without setting an error. A failed lookup, for example an
      // unhashable key comparison, returns null with an error set, which is passed on.
      PyObject* member = PyDict_GetItemWithError(d, key.get());
      if (member == nullptr) {
        if (PyErr_Occurred()) throw PyErrOccurred{};
        // For example, {"nodes": {}} alone raises KeyError("'relationships' key missing from
        // dict"). Keys other than these two are ignored.
        raise(PyExc_KeyError, std::string("'") + names[i] + "' key missing from dict");
      }
      members[i] = PyRef::borrow(member);
      if (!PyDict_Check(member)) {
        raise(PyExc_TypeError, std::string("'") + names[i] + "' must be a dict");
      }
    }
    return wrap_schema(schema_from_dicts(members[0].get(), members[1].get())).release();
  });
}

PyObject* schema_from_json_method(PyObject*, PyObject* const* args, Py_ssize_t nargs,
                                  PyObject* kwnames) {
  return guarded([&] {
    static constexpr Signature kSig{"Schema.from_json", 1, "json_str"};
    std::string_view text = arg_str(parse_args(kSig, args, nargs, kwnames)[0], "json_str");
    Result<Schema> schema = schema_from_json(text);
    if (!schema) {
      // A JSON failure becomes ValueError prefixed "Invalid Schema JSON: " with the error's
      // message field, not the text() form that unwrap uses.
      PyRef message = to_str("Invalid Schema JSON: " + schema.error().message);
      PyErr_SetObject(PyExc_ValueError, message.get());
      throw PyErrOccurred{};
    }
    return wrap_schema(std::move(schema).value()).release();
  });
}

// The methods taking no argument but `self`.
template <PyObject* (*Body)(const Schema&)>
PyObject* schema_nullary(PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                         PyObject* kwnames, const Signature& signature) {
  return guarded([&] {
    // The parse is done only for its checks, refusing any positional or keyword argument. Its
    // result is not used.
    parse_args(signature, args, nargs, kwnames);
    SharedBorrow borrow(as_instance<Schema>(self)->borrow);
    // Body returns a new reference, or null with an error set. guarded returns either one
    // unchanged as the method's result.
    return Body(self_schema(self));
  });
}

// The methods taking `self` and one str.
template <PyObject* (*Body)(const Schema&, std::string_view)>
PyObject* schema_unary(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames,
                       const Signature& signature) {
  return guarded([&] {
    // params[0] names the parameter, so a type error reports, for example, "label" or "rel_type".
    std::string_view name = arg_str(parse_args(signature, args, nargs, kwnames)[0],
                                    signature.params[0]);
    SharedBorrow borrow(as_instance<Schema>(self)->borrow);
    return Body(self_schema(self), name);
  });
}

// Bodies used by the NULLARY and UNARY macros below. Each turns one Schema lookup into a new
// Python object.
PyObject* list_labels(const Schema& s) { return str_list(s.node_labels()).release(); }
PyObject* list_types(const Schema& s) { return str_list(s.rel_types()).release(); }
PyObject* has_label(const Schema& s, std::string_view l) { return to_bool(s.has_label(l)).release(); }
PyObject* has_type(const Schema& s, std::string_view t) { return to_bool(s.has_rel_type(t)).release(); }
PyObject* label_props(const Schema& s, std::string_view l) { return str_list(s.node_properties(l)).release(); }
PyObject* type_props(const Schema& s, std::string_view t) { return str_list(s.rel_properties(t)).release(); }

PyObject* endpoints(const Schema& s, std::string_view type) {
  auto pair = s.rel_src_tgt(type);
  // An unknown type gives None rather than an error.
  if (!pair) Py_RETURN_NONE;
  PyRef source = to_str(pair->first), target = to_str(pair->second);
  return PyTuple_Pack(2, source.get(), target.get());
}

PyObject* endpoint_pairs(const Schema& s, std::string_view type) {
  // An unknown type gives an empty span, so the method returns [].
  std::span<const EndpointPair> pairs = s.rel_endpoint_pairs(type);
  PyRef list = require(PyList_New(static_cast<Py_ssize_t>(pairs.size())));
  for (std::size_t i = 0; i < pairs.size(); ++i) {
    PyRef source = to_str(pairs[i].source), target = to_str(pairs[i].target);
    // PyList_SET_ITEM takes over each new tuple's reference. The source and target strings keep
    // their own references, which are dropped at the end of each iteration.
    PyList_SET_ITEM(list.get(), static_cast<Py_ssize_t>(i),
                    require(PyTuple_Pack(2, source.get(), target.get())).release());
  }
  return list.release();
}

// Builds {"nodes": {label: [props]}, "relationships": {type: triple or [triples]}}. This is the
// same shape schema_from_dicts reads, which is why pickling and from_dict can rebuild the schema
// from it.
PyObject* export_dict(const Schema& s) {
  PyRef out = require(PyDict_New());
  PyRef nodes = require(PyDict_New());
  for (std::string_view label : s.node_labels()) {
    PyRef key = to_str(label);
    // The temporary list's reference is dropped at the end of the statement. PyDict_SetItem keeps
    // its own.
    require(PyDict_SetItem(nodes.get(), key.get(), str_list(s.node_properties(label)).get()));
  }
  require(PyDict_SetItemString(out.get(), "nodes", nodes.get()));
  PyRef relationships = require(PyDict_New());
  for (std::string_view type : s.rel_types()) {
    // One (source, target, properties) tuple per endpoint pair; a list of them for several.
    std::span<const EndpointPair> pairs = s.rel_endpoint_pairs(type);
    std::vector<std::string_view> names = s.rel_properties(type);
    PyRef triples = require(PyList_New(static_cast<Py_ssize_t>(pairs.size())));
    for (std::size_t i = 0; i < pairs.size(); ++i) {
      PyRef source = to_str(pairs[i].source), target = to_str(pairs[i].target);
      // A fresh list for every triple means the triples of one type share no mutable list. Editing
      // one in the returned dict leaves the others unchanged.
      PyRef properties = str_list(names);
      PyList_SET_ITEM(triples.get(), static_cast<Py_ssize_t>(i),
                      require(PyTuple_Pack(3, source.get(), target.get(), properties.get())).release());
    }
    PyRef key = to_str(type);
    // A type with a single pair is stored as a bare triple, the form the constructor also accepts.
    // PyDict_SetItem adds its own reference, so the triple outlives the triples list.
    PyObject* value = pairs.size() == 1 ? PyList_GET_ITEM(triples.get(), 0) : triples.get();
    require(PyDict_SetItem(relationships.get(), key.get(), value));
  }
  require(PyDict_SetItemString(out.get(), "relationships", relationships.get()));
  return out.release();
}

PyObject* export_json(const Schema& s) { return to_str(schema_to_json(s)).release(); }

// A form of (a part of) the dictionary form that schemas with the same contents share, whatever
// order their entries come in: a dict becomes a sorted tuple of (key, form) pairs, a list or a
// tuple the tuple of its elements' forms in their order (property lists come sorted; the order
// of endpoint pairs is content, the first being the one rel_endpoints() gives); a str stays
// itself.
PyRef canonical_form(PyObject* value) {
  const bool is_dict = PyDict_Check(value), is_list = PyList_Check(value);
  // A str, or any value that is not a dict, list or tuple, is its own form and is returned with a
  // new reference.
  if (!is_dict && !is_list && !PyTuple_Check(value)) return PyRef::borrow(value);
  PyRef parts = require(PyList_New(0));
  if (is_dict) {
    Py_ssize_t position = 0;
    PyObject *key = nullptr, *item = nullptr;
    while (PyDict_Next(value, &position, &key, &item)) {
      // The recursion turns nested values into tuples too. For example, {"Person": ["name"]} gives
      // the pair ("Person", ("name",)).
      PyRef pair = require(PyTuple_Pack(2, key, canonical_form(item).get()));
      require(PyList_Append(parts.get(), pair.get()));
    }
  } else {
    PyRef items = require(PySequence_Fast(value, "expected a sequence"));
    for (Py_ssize_t i = 0; i < PySequence_Fast_GET_SIZE(items.get()); ++i)
      require(PyList_Append(parts.get(), canonical_form(PySequence_Fast_GET_ITEM(items.get(), i)).get()));
  }
  // Only dict parts are sorted. Their keys are distinct strs, so the sort is decided by the key
  // and never compares the forms of two entries. For example, {"B": [], "A": []} and {"A": [],
  // "B": []} both give (("A", ()), ("B", ())).
  if (is_dict) require(PyList_Sort(parts.get()));
  return require(PyList_AsTuple(parts.get()));
}

PyRef content_key(PyObject* self) {
  // The shared borrow covers only the export. The key built from it is a plain tuple with no link
  // back to the instance.
  SharedBorrow borrow(as_instance<Schema>(self)->borrow);
  PyRef form = PyRef::steal(export_dict(self_schema(self)));
  if (!form) throw PyErrOccurred{};
  return canonical_form(form.get());
}

PyObject* schema_richcompare(PyObject* self, PyObject* other, int op) {
  return guarded([&]() -> PyObject* {
    // Anything other than == or !=, or an operand whose type is not exactly this one, returns
    // NotImplemented. Python then tries the reflected operation, and an ordering comparison such
    // as < raises TypeError.
    if ((op != Py_EQ && op != Py_NE) || !Py_IS_TYPE(other, Py_TYPE(self))) Py_RETURN_NOTIMPLEMENTED;
    // The same object is equal to itself without either content key being built.
    if (self == other) return PyBool_FromLong(op == Py_EQ ? 1 : 0);
    return PyObject_RichCompare(content_key(self).get(), content_key(other).get(), op);
  });
}

Py_hash_t schema_hash(PyObject* self) {
  // The hash comes from the same content key as equality, so schemas that compare equal always
  // hash equal.
  return guarded([&] { return PyObject_Hash(content_key(self).get()); });
}

// Pickling and copying go through the dictionary form: Schema(nodes, relationships).
PyObject* schema_reduce(PyObject* self, PyObject*) {
  return guarded([&] {
    SharedBorrow borrow(as_instance<Schema>(self)->borrow);
    PyRef form = PyRef::steal(export_dict(self_schema(self)));
    if (!form) throw PyErrOccurred{};
    // Both values are borrowed from form, which stays alive until Py_BuildValue's "O" has taken
    // its own references.
    PyObject* nodes = PyDict_GetItemString(form.get(), "nodes");
    PyObject* relationships = PyDict_GetItemString(form.get(), "relationships");
    // A copy or unpickle calls Schema(nodes, relationships) with the exported dicts, which
    // schema_new reads back through schema_from_dicts.
    return Py_BuildValue("O(OO)", reinterpret_cast<PyObject*>(Py_TYPE(self)), nodes, relationships);
  });
}

// Each use defines a fastcall method with its own static zero-parameter Signature, used for
// argument errors, and forwards it to schema_nullary.
#define NULLARY(NAME, BODY, QUALNAME)                                                  \
  PyObject* NAME(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kw) { \
    static constexpr Signature kSig{QUALNAME, 0};                                      \
    return schema_nullary<BODY>(self, args, nargs, kw, kSig);                          \
  }
#define UNARY(NAME, BODY, QUALNAME, PARAM)                                             \
  PyObject* NAME(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kw) { \
    static constexpr Signature kSig{QUALNAME, 1, PARAM};                               \
    return schema_unary<BODY>(self, args, nargs, kw, kSig);                            \
  }
NULLARY(schema_node_labels, list_labels, "Schema.node_labels")
NULLARY(schema_rel_types, list_types, "Schema.rel_types")
UNARY(schema_has_node_label, has_label, "Schema.has_node_label", "label")
UNARY(schema_has_rel_type, has_type, "Schema.has_rel_type", "rel_type")
UNARY(schema_node_properties, label_props, "Schema.node_properties", "label")
UNARY(schema_rel_properties, type_props, "Schema.rel_properties", "rel_type")
UNARY(schema_rel_endpoints, endpoints, "Schema.rel_endpoints", "rel_type")
UNARY(schema_rel_endpoint_pairs, endpoint_pairs, "Schema.rel_endpoint_pairs", "rel_type")
NULLARY(schema_to_dict, export_dict, "Schema.to_dict")
NULLARY(schema_to_json_method, export_json, "Schema.to_json")
#undef NULLARY
#undef UNARY

PyObject* schema_merge(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return guarded([&] {
    static constexpr Signature kSig{"Schema.merge", 1, "other"};
    PyObject* other = parse_args(kSig, args, nargs, kwnames)[0];
    // The other argument is checked as exactly a Schema before as_instance below reads its borrow
    // flag.
    const Schema& other_schema = arg_schema(other, "other");
    SharedBorrow borrow(as_instance<Schema>(self)->borrow);
    // Shared borrows count up, so s.merge(s) takes two shared borrows on one flag (state 2) and
    // succeeds.
    SharedBorrow other_borrow(as_instance<Schema>(other)->borrow);
    // The result is a new Schema. Both inputs are only read.
    return wrap_schema(self_schema(self).merge(other_schema)).release();
  });
}

constexpr int kMethod = METH_FASTCALL | METH_KEYWORDS;

PyMethodDef schema_methods[] = {
    {"from_dict", as_cfunction(schema_from_dict), kMethod | METH_STATIC,
     "from_dict(d)\n--\n\nCreate a Schema from a plain Python dict (e.g. previously exported "
     "with ``to_dict()``).\n\nExample::\n\n    d = {\n        \"nodes\": {\"Person\": "
     "[\"name\", \"age\"], \"Movie\": [\"title\"]},\n        \"relationships\": {\"ACTED_IN\": "
     "(\"Person\", \"Movie\", [\"role\"])},\n    }\n    schema = Schema.from_dict(d)"},
    {"from_json", as_cfunction(schema_from_json_method), kMethod | METH_STATIC,
     "from_json(json_str)\n--\n\nDeserialise a Schema from a JSON string produced by "
     "``to_json()``.\n\nExample::\n\n    json_str = schema.to_json()\n    schema2 = "
     "Schema.from_json(json_str)"},
    {"node_labels", as_cfunction(schema_node_labels), kMethod, "node_labels($self)\n--\n\n"},
    {"rel_types", as_cfunction(schema_rel_types), kMethod, "rel_types($self)\n--\n\n"},
    {"has_node_label", as_cfunction(schema_has_node_label), kMethod,
     "has_node_label($self, label)\n--\n\n"},
    {"has_rel_type", as_cfunction(schema_has_rel_type), kMethod,
     "has_rel_type($self, rel_type)\n--\n\n"},
    {"node_properties", as_cfunction(schema_node_properties), kMethod,
     "node_properties($self, label)\n--\n\nReturn the list of properties declared for a node "
     "label."},
    {"rel_properties", as_cfunction(schema_rel_properties), kMethod,
     "rel_properties($self, rel_type)\n--\n\nReturn the list of properties declared for a "
     "relationship type."},
    {"rel_endpoints", as_cfunction(schema_rel_endpoints), kMethod,
     "rel_endpoints($self, rel_type)\n--\n\nReturn `(src_label, tgt_label)` for a relationship "
     "type, or None if unknown."},
    {"rel_endpoint_pairs", as_cfunction(schema_rel_endpoint_pairs), kMethod,
     "rel_endpoint_pairs($self, rel_type)\n--\n\nReturn every `(src_label, tgt_label)` pair of a "
     "relationship type, in order\n(the first is the one ``rel_endpoints()`` returns); [] if "
     "unknown."},
    {"to_dict", as_cfunction(schema_to_dict), kMethod,
     "to_dict($self)\n--\n\nExport the schema as a plain Python dict compatible with the Schema "
     "constructor."},
    {"to_json", as_cfunction(schema_to_json_method), kMethod,
     "to_json($self)\n--\n\nSerialise the schema to a JSON string.\n\nThe result can be stored, "
     "transmitted, and later restored via\n``Schema.from_json()``.\n\nExample::\n\n    json_str "
     "= schema.to_json()\n    schema2 = Schema.from_json(json_str)\n    assert schema2 == schema "
     " # round-trip safe"},
    {"merge", as_cfunction(schema_merge), kMethod,
     "merge($self, other)\n--\n\nReturn a new Schema that is the union of *self* and "
     "*other*.\n\n* Node labels and relationship types from both schemas are combined.\n* When "
     "a label/type exists in both, the property sets are merged\n  (union), so no declared "
     "property is lost.\n* A relationship type in both schemas keeps the endpoint pairs of\n  "
     "both: *self*'s first, then the new ones of *other*.\n\nExample::\n\n    s1 = "
     "Schema({\"Person\": [\"name\"]}, {\"KNOWS\": (\"Person\", \"Person\", [])})\n    s2 = "
     "Schema({\"Movie\": [\"title\"]}, {\"ACTED_IN\": (\"Person\", \"Movie\", [\"role\"])})\n  "
     "  merged = s1.merge(s2)\n    # merged has Person, Movie, KNOWS, ACTED_IN"},
    {"__reduce__", schema_reduce, METH_NOARGS, nullptr},
    kCopyMethod,
    kDeepCopyMethod,
    {nullptr, nullptr, 0, nullptr},
};

// No init slot is given: schema_new builds the whole record, so the constructor's two dicts are
// read once.
PyType_Slot schema_slots[] = {
    {Py_tp_doc, const_cast<char*>("Schema(nodes, relationships)\n--\n\n")},
    {Py_tp_new, reinterpret_cast<void*>(schema_new)},
    {Py_tp_dealloc, reinterpret_cast<void*>(dealloc_instance<Schema>)},
    {Py_tp_repr, reinterpret_cast<void*>(schema_repr)},
    {Py_tp_richcompare, reinterpret_cast<void*>(schema_richcompare)},
    {Py_tp_hash, reinterpret_cast<void*>(schema_hash)},
    {Py_tp_methods, schema_methods},
    {0, nullptr},
};

PyType_Spec schema_spec = {"_tessark.Schema", sizeof(PySchema), 0, kClassFlags, schema_slots};

LazyType schema_type(&schema_spec);

}  // namespace

// The record is copied into the new object, because wrap_schema takes its argument by value.
PyRef new_schema_object(const Schema& schema) { return wrap_schema(schema); }

// Only an exact Schema passes; a subclass instance is refused with TypeError. The returned
// reference lives as long as the object. No borrow is taken here, so a caller that needs one takes
// it itself, as merge does.
const Schema& arg_schema(PyObject* object, const char* param) {
  if (!Py_IS_TYPE(object, schema_type.get())) {
    raise_argument_error(param, wrong_type_reason("Schema", object));
  }
  return self_schema(object);
}

// Returns a new reference to the Schema type, creating it on first use. It returns null with the
// error set if creation fails.
PyObject* create_schema_type() {
  return guarded([] { return PyRef::borrow(reinterpret_cast<PyObject*>(schema_type.get())).release(); });
}

}  // namespace tessark::py
