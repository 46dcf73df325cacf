// Access to the Schema record inside a Python `Schema` object, for the other classes' bindings.
#pragma once

#include <Python.h>

#include "bindings/py_ref.hpp"
#include "schema.hpp"

namespace tessark::py {

// A new Python `Schema` holding a copy of `schema`.
PyRef new_schema_object(const Schema& schema);

// The record of a `Schema` argument; TypeError "argument 'PARAM': expected Schema, got T"
// (thrown as PyErrOccurred) for anything else. Valid while `object` lives.
const Schema& arg_schema(PyObject* object, const char* param);

}  // namespace tessark::py
