// The module `pelvane`: WAV files converted as pelvane-cli converts them
// (convert_file). The GIL is released while converting.
#include <pybind11/pybind11.h>

#include <string>

#include "pelvane/pelvane.h"
#include "python/FileConversion.h"

PYBIND11_MODULE(pelvane, m) {
  using namespace pelvane_python;
  m.doc() = R"(Pelvane's sample-rate converter for WAV files.

convert_file(in_path, out_path, rate): a WAV file converted as pelvane-cli does.)";
  m.attr("__version__") = std::to_string(pelvane::kVersionMajor) + "." +
                          std::to_string(pelvane::kVersionMinor) + "." +
                          std::to_string(pelvane::kVersionPatch);
  BindFileConversion(m);
}
