// A public FileRequest as the engine's typed request: the values the
// program's form holds once the request's settings are set on it as
// pelvane-cli sets its options (check boxes, then the preset, then the
// fields), so that a conversion, its log lines and the bext history line are
// the command line's.
#pragma once

#include <cstdint>
#include <string>

#include "jobs/ConversionRequest.h"
#include "pelvane/FileConversion.h"

namespace pelvane {

// The answer to the replace question of an output that exists already,
// where the request's policy leaves that output to the question.
enum class ReplaceAnswer { Replace, Keep };

struct EngineRequest {
  engine::ConversionRequest request;
  ReplaceAnswer replace_answer = ReplaceAnswer::Keep;
  int32_t threads = kAllProcessors;  // of the pool, 1 .. kMostThreads, or kAllProcessors
};

// The input's rate (Hz) and bits per sample as its header read them.
struct InspectedInput {
  int32_t rate_hz = 0;
  int32_t bits = 0;
};

// `path` absolute (from the working directory) and normal.
std::string AbsolutePath(const std::string& path);

// `file` must have passed RequestProblem. Paths are made absolute (from the
// working directory) and normal.
EngineRequest EngineRequestOf(const FileRequest& file, const InspectedInput& inspected);

}  // namespace pelvane
