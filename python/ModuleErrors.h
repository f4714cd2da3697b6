// Python exceptions raised from the module's C++ code.
#pragma once

#include <optional>
#include <string>

namespace pelvane_python {

// Raises OSError(errno_value, text, path): the subclass Python gives that
// errno (FileNotFoundError for ENOENT, FileExistsError for EEXIST, ...),
// plain OSError with errno None when there is none. Needs the GIL.
[[noreturn]] void RaiseOsError(std::optional<int> errno_value, const std::string& text,
                               const std::string& path);

}  // namespace pelvane_python
