// How the SINC engine runs: chosen by a front end (from its environment) and
// handed to every worker it starts. The engine itself reads no environment.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace engine {

// How the fast SINC engine goes through a file: one block at a time, each
// block's work split over the pool, or many output ranges at once, each
// range filtered and summed whole by one of the pool's threads while the
// others take the next ones (the ranges read ahead of the output written,
// which stays in order).
enum class SincFlight {
  Auto,    // ranges when the pool has more than one thread
  Blocks,  // one block at a time
  Ranges,  // ranges on any pool (tests)
};

struct EngineOptions {
  // The plain reference kernels instead of the fast engine (same bytes).
  bool plain_kernels = false;
  // Threads of the fast engine's pool; kAllProcessors: every processor this
  // process may run on.
  static constexpr int32_t kAllProcessors = 0;
  int32_t threads = kAllProcessors;
  SincFlight flight = SincFlight::Auto;
};

// The most pool threads a switch may ask for.
inline constexpr int32_t kMostEngineThreads = 1024;

// The options from the texts of the switches PELVANE_PLAIN, PELVANE_THREADS
// and PELVANE_SINC_FLIGHT (null when unset): plain kernels when
// `plain_text` is "1"; `threads_text` counts when it is a whole positive
// number (at most kMostEngineThreads); `flight_text` "blocks" or "ranges"
// chooses that way through the file, anything else leaves the choice to
// the engine.
inline EngineOptions EngineOptionsFromSwitches(const char* plain_text, const char* threads_text,
                                               const char* flight_text = nullptr) {
  EngineOptions options;
  if (flight_text != nullptr && std::strcmp(flight_text, "blocks") == 0)
    options.flight = SincFlight::Blocks;
  if (flight_text != nullptr && std::strcmp(flight_text, "ranges") == 0)
    options.flight = SincFlight::Ranges;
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

}  // namespace engine
