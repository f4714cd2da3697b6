/*
 * Works on the path's text alone, so the proposed name may already exist on disk.
 */
#include "worker/OutputName.h"

namespace worker {

std::string ProposedOutputName(const std::string& input_path, const std::string& suffix) {
  const size_t slash = input_path.find_last_of('/');
  const size_t name_start = slash == std::string::npos ? 0 : slash + 1;
  const size_t dot = input_path.find_last_of('.');
  // A dot before name_start is a folder's: "a.b/take" (dot 1, name_start 4) keeps all 8
  // characters.
  const size_t stem_end = dot == std::string::npos || dot < name_start ? input_path.size() : dot;
  return input_path.substr(0, stem_end) + suffix + ".wav";
}

}  // namespace worker
