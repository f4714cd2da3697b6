/*
 * Maps a quality keyword to the library's enum by exact, case-sensitive comparison: "Best" or an
 * empty name raises ValueError.
 */
#include "python/ModuleSettings.h"

#include <pybind11/pybind11.h>

namespace pelvane_python {

pelvane::Quality QualityByName(const std::string& name) {
  if (name == "standard") return pelvane::Quality::Standard;
  if (name == "high") return pelvane::Quality::High;
  if (name == "best") return pelvane::Quality::Best;
  throw pybind11::value_error("quality '" + name + "': standard, high or best");
}

}  // namespace pelvane_python
