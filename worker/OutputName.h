// The name proposed for the output of an input file.
#pragma once

#include <string>

namespace worker {

// `input_path` with its file name's extension (from the last "." of the
// name) replaced by `suffix` + ".wav"; a name without a "." keeps it whole.
// The folder part is kept as it stands, so the output lies beside the input:
// "dir/sub/take1.wav" -> "dir/sub/take1_b.wav", "dir/sub/ab" ->
// "dir/sub/ab_b.wav", "dir/sub/.wav" -> "dir/sub/_b.wav".
std::string ProposedOutputName(const std::string& input_path, const std::string& suffix);

}  // namespace worker
