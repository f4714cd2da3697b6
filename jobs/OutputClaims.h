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

namespace engine {

class OutputClaims {
 public:
  // The claim. A holder may wait on the main thread (a log line, the replace
  // question) while it holds it, so the main thread never takes it.
  std::mutex mutex;

  // Any thread, with or without `mutex`: the set has a lock of its own that
  // is held only inside these calls.
  bool IsOpenElsewhere(const std::string& path) const {
    std::lock_guard<std::mutex> lock(open_mutex_);
    return open_outputs_.count(path) > 0;
  }
  void MarkOpen(const std::string& path) {
    std::lock_guard<std::mutex> lock(open_mutex_);
    open_outputs_.insert(path);
  }
  void MarkClosed(const std::string& path) {
    std::lock_guard<std::mutex> lock(open_mutex_);
    open_outputs_.erase(path);
  }

 private:
  mutable std::mutex open_mutex_;
  std::set<std::string> open_outputs_;
};

}  // namespace engine
