// The name proposed for the output of an input file, and which inputs of a
// batch are the outputs of others.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace engine {

struct BatchEntry;

// `input_path` with its file name's extension (from the last "." of the
// name) replaced by `suffix` + ".wav"; a name without a "." keeps it whole.
// The folder part is kept as it stands, so the output lies beside the input:
// "dir/sub/take1.wav" -> "dir/sub/take1_b.wav", "dir/sub/ab" ->
// "dir/sub/ab_b.wav", "dir/sub/.wav" -> "dir/sub/_b.wav".
std::string ProposedOutputName(const std::string& input_path, const std::string& suffix);

// For each entry of a batch, the index of the first other entry whose
// output its input is: the output the batch writes for that entry, or the
// one proposed beside that entry's input by `suffix` (a previous run's
// output there). Such an input is no input of the batch: converting it
// would convert an output again. Paths are compared as they are spelled, so
// callers give them in one form (absolute and normal, or one folder's).
std::vector<std::optional<size_t>> OutputsOfOtherEntries(const std::vector<BatchEntry>& entries,
                                                         const std::string& suffix);

}  // namespace engine
