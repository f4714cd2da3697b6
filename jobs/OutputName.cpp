#include "jobs/OutputName.h"

#include <map>

#include "jobs/JobReporter.h"

namespace engine {

std::string ProposedOutputName(const std::string& input_path, const std::string& suffix) {
  const size_t slash = input_path.find_last_of('/');
  const size_t name_start = slash == std::string::npos ? 0 : slash + 1;
  const size_t dot = input_path.find_last_of('.');
  const size_t stem_end = dot == std::string::npos || dot < name_start ? input_path.size() : dot;
  return input_path.substr(0, stem_end) + suffix + ".wav";
}

std::vector<std::optional<size_t>> OutputsOfOtherEntries(const std::vector<BatchEntry>& entries,
                                                         const std::string& suffix) {
  // Each output path with the entries it is the output of (an output beside
  // an input may also be another entry's written output).
  std::multimap<std::string, size_t> writer_of;
  for (size_t i = 0; i < entries.size(); ++i) {
    writer_of.emplace(ProposedOutputName(entries[i].input_path, suffix), i);
    writer_of.emplace(entries[i].output_path, i);
  }
  std::vector<std::optional<size_t>> output_of(entries.size());
  for (size_t i = 0; i < entries.size(); ++i) {
    const auto [first, last] = writer_of.equal_range(entries[i].input_path);
    for (auto it = first; it != last; ++it) {
      // An empty suffix proposes the input itself: no entry is its own
      // output (the worker refuses to write over its input).
      if (it->second == i) continue;
      if (!output_of[i] || it->second < *output_of[i]) output_of[i] = it->second;
    }
  }
  return output_of;
}

}  // namespace engine
