// The Python classes Diagnostic and SourcePosition over the core's diagnostic records
// (parser/diagnostic.hpp), for the result classes that hand them out.
#pragma once

#include <Python.h>

#include <string>
#include <vector>

#include "bindings/py_ref.hpp"
#include "parser/diagnostic.hpp"

namespace tessark::py {

// A new tuple of new Diagnostic objects.
PyRef diagnostic_tuple(const std::vector<Diagnostic>& diagnostics);

// The records of a list or tuple of Diagnostic objects (a `_from_data` argument); TypeError
// "argument 'PARAM': ..." for anything else.
std::vector<Diagnostic> arg_diagnostics(PyObject* object, const char* param);

// ValueError unless the diagnostics are none (an older pickle) or one per error, each with the
// error's message.
void check_one_per_error(const std::vector<Diagnostic>& diagnostics,
                         const std::vector<std::string>& errors);

}  // namespace tessark::py
