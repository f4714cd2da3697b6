// How the SINC engine runs: chosen by a front end (from its environment) and
// handed to every worker it starts. The engine itself reads no environment.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace worker {

struct EngineOptions {
  // The plain reference kernels instead of the fast engine (same bytes).
  bool plain_kernels = false;
  // Threads of the fast engine's pool; kAllProcessors: every processor this
  // process may run on.
  static constexpr int32_t kAllProcessors = 0;
  int32_t threads = kAllProcessors;
};

// The most pool threads a switch may ask for.
inline constexpr int32_t kMostEngineThreads = 1024;

// The options from the texts of the switches PELVANE_PLAIN and PELVANE_THREADS
// (null when unset): plain kernels when `plain_text` is "1"; `threads_text`
// counts when it is a whole positive number (at most kMostEngineThreads).
inline EngineOptions EngineOptionsFromSwitches(const char* plain_text, const char* threads_text) {
  EngineOptions options;
  options.plain_kernels = plain_text != nullptr && std::strcmp(plain_text, "1") == 0;
  if (threads_text != nullptr) {
    char* end = nullptr;
    const long threads = std::strtol(threads_text, &end, 10);
    if (end != threads_text && *end == '\0' && threads > 0)
      options.threads =
          threads > kMostEngineThreads ? kMostEngineThreads : static_cast<int32_t>(threads);
  }
  return options;
}

}  // namespace worker
