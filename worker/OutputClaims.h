// The claim on output names shared by the workers of one window.
//
// A worker takes `mutex` for the existence test of its output and keeps it
// until the output file exists (or the worker gave up on it), so that two
// workers never both find the same output missing. `open_outputs` lists the
// outputs some worker is writing, so that a replacement never deletes or
// truncates a file that another worker holds open.
#pragma once

#include <mutex>
#include <set>
#include <string>

namespace worker {

class OutputClaims {
 public:
  std::mutex mutex;

  // All three: the caller holds `mutex`.
  bool IsOpenElsewhere(const std::string& path) const { return open_outputs_.count(path) > 0; }
  void MarkOpen(const std::string& path) { open_outputs_.insert(path); }
  void MarkClosed(const std::string& path) { open_outputs_.erase(path); }

 private:
  std::set<std::string> open_outputs_;
};

}  // namespace worker
