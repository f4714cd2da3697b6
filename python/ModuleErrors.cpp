/*
 * Raises Python's OSError by calling the class itself, whose constructor picks the subclass for
 * the errno.
 */
#include "python/ModuleErrors.h"

#include <pybind11/pybind11.h>

namespace pelvane_python {

namespace py = pybind11;

void RaiseOsError(std::optional<int> errno_value, const std::string& text,
                  const std::string& path) {
  py::object code = errno_value ? py::object(py::int_(*errno_value)) : py::object(py::none());
  py::object error = py::module_::import("builtins").attr("OSError")(code, text, path);
  // The type comes from the built object, which may be a subclass such as FileNotFoundError.
  PyErr_SetObject(reinterpret_cast<PyObject*>(Py_TYPE(error.ptr())), error.ptr());
  throw py::error_already_set();
}

}  // namespace pelvane_python
