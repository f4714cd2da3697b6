// Settings named as the module's keywords take them.
#pragma once

#include <string>

#include "pelvane/pelvane.h"

namespace pelvane_python {

// "standard", "high" or "best" (pelvane-cli's --quality names); ValueError
// for any other.
pelvane::Quality QualityByName(const std::string& name);

}  // namespace pelvane_python
