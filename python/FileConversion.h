// pelvane.convert_file and its result: a WAV file converted through the
// library's ConvertFile, as pelvane-cli converts IN to -o OUT.
#pragma once

#include <pybind11/pybind11.h>

namespace pelvane_python {

// Adds convert_file and ConversionResult to `module`.
void BindFileConversion(pybind11::module_& module);

}  // namespace pelvane_python
