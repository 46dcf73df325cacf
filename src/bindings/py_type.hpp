// Heap types for the module's classes and the C++ value each instance carries.
// Use through bindings/binding.hpp.
#pragma once

#include <Python.h>

#include <new>
#include <utility>

#include "bindings/py_guard.hpp"
#include "bindings/py_ref.hpp"

namespace tessark::py {

// Flags every class shares: not subclassable (no BASETYPE), immutable type, no __dict__ and no
// weak references (the specs set neither offset), not a GC container.
inline constexpr unsigned long kClassFlags = Py_TPFLAGS_DEFAULT | Py_TPFLAGS_IMMUTABLETYPE;
// Added for classes whose instances come only from other calls.
inline constexpr unsigned long kNoConstructor = Py_TPFLAGS_DISALLOW_INSTANTIATION;

// A type created from its PyType_Spec on first need and kept for the process. Its name must be
// "_tessark.X", so X.__module__ is "_tessark" and X.__qualname__ is the bare class name: pickle
// and cloudpickle find the class there by name.
class LazyType {
 public:
  explicit constexpr LazyType(PyType_Spec* spec) : spec_(spec) {}
  // Borrowed type object; throws PyErrOccurred when creation fails.
  PyTypeObject* get();

 private:
  PyType_Spec* spec_;
  PyObject* type_ = nullptr;  // owned forever once created
};

// The layout of an instance: the object header, its borrow flag and the C++ value it owns.
template <typename T>
struct Instance {
  PyObject_HEAD
  BorrowFlag borrow;
  T value;
};

template <typename T>
Instance<T>* as_instance(PyObject* self) {
  return reinterpret_cast<Instance<T>*>(self);
}

// A new instance of `type` owning `value`.
template <typename T>
PyRef new_instance(PyTypeObject* type, T value) {
  PyRef object = require(type->tp_alloc(type, 0));
  auto* instance = as_instance<T>(object.get());
  new (&instance->borrow) BorrowFlag{};
  new (&instance->value) T(std::move(value));
  return object;
}

// The tp_dealloc of an Instance<T>: destroys the value, frees the memory and drops the
// instance's reference to its heap type.
template <typename T>
void dealloc_instance(PyObject* self) {
  PyTypeObject* type = Py_TYPE(self);
  as_instance<T>(self)->value.~T();
  type->tp_free(self);
  Py_DECREF(type);
}

// A getter (PyGetSetDef) of an immutable class: `convert` applied to the field `member` of the
// instance's value, a fresh Python object on every read.
template <typename T, auto member, auto convert>
PyObject* field_getter(PyObject* self, void*) {
  return guarded([&] { return convert(as_instance<T>(self)->value.*member).release(); });
}

// tp_richcompare for a class whose C++ value has operator==: == and != compare values, other
// comparisons and other types are NotImplemented.
template <typename T>
PyObject* compare_values(PyObject* self, PyObject* other, int op) {
  if ((op != Py_EQ && op != Py_NE) || Py_TYPE(other) != Py_TYPE(self)) Py_RETURN_NOTIMPLEMENTED;
  const bool equal = as_instance<T>(self)->value == as_instance<T>(other)->value;
  return PyBool_FromLong(equal == (op == Py_EQ) ? 1 : 0);
}

// __copy__ and __deepcopy__ of an immutable class: the instance itself, as for tuples.
inline PyObject* copy_immutable(PyObject* self, PyObject*) { return Py_NewRef(self); }
inline constexpr PyMethodDef kCopyMethod = {"__copy__", copy_immutable, METH_NOARGS, nullptr};
inline constexpr PyMethodDef kDeepCopyMethod = {"__deepcopy__", copy_immutable, METH_O, nullptr};

}  // namespace tessark::py
