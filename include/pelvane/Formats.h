// The choices a conversion is made with, shared by the file conversion and
// the streaming converter.
#pragma once

#include <cstdint>

namespace pelvane {

// The library's version, the same as the programs'.
inline constexpr int kVersionMajor = 0;
inline constexpr int kVersionMinor = 1;
inline constexpr int kVersionPatch = 0;

// The quality presets, as pelvane-cli's --quality names them.
enum class Quality {
  Standard,  // "standard": the program's defaults (the low-pass and a plain SINC sum)
  High,      // "high": a shaped SINC sum, exact output length, dither on 16-bit output
  Best,      // "best": a longer shaped sum, as High otherwise
};

// How the samples of an output file are stored.
enum class OutputFormat {
  Int16,    // 16-bit PCM (pelvane-cli's default)
  Int24,    // 24-bit PCM (--24bit)
  Float32,  // 32-bit IEEE float (--float)
};

// Threads of the engine's pool: every processor this process may run on.
inline constexpr int32_t kAllProcessors = 0;
// The most pool threads a request may ask for.
inline constexpr int32_t kMostThreads = 1024;

// The rates a conversion accepts, Hz.
inline constexpr int32_t kLowestRateHz = 1;
inline constexpr int32_t kHighestRateHz = 2147483647;

}  // namespace pelvane
