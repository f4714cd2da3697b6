// Workers driven in-process for the reliability tests: a recording reporter
// that also finds the per-file outcomes and can act when progress is reported
// (on the main thread, while the worker waits: a fixed point between two
// blocks), and a runner for one job.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "jobs/ConversionWorker.h"
#include "platform/Headless.h"
#include "support/TestSupport.h"

namespace reliability {

class RecordingReporter : public testing_support::RecordingReporter {
 public:
  // Called after each progress report of a slot, with the percentage.
  std::function<void(int slot, int percent)> on_progress;

  void Progress(int slot, int file_no, int percent) override {
    testing_support::RecordingReporter::Progress(slot, file_no, percent);
    if (on_progress) on_progress(slot, percent);
  }
  // The outcomes reported for `input`, in order.
  std::vector<engine::FileResult> ResultsFor(const std::string& input) const {
    std::vector<engine::FileResult> out;
    for (const Report& r : reports)
      if (r.path == input) out.push_back(r.result);
    return out;
  }
  bool Logged(int slot, const std::string& line) const {
    for (const std::string& l : log[slot == 2 ? 2 : 1])
      if (l == line) return true;
    return false;
  }
};

// One application, reporter and claim set; jobs run on real worker threads.
// `request` is the reporter's, changed by a test field by field.
struct JobBench {
  platform::TApplication app{std::make_unique<platform::HeadlessBackend>()};
  RecordingReporter reporter;
  engine::ConversionRequest& request = reporter.request;
  engine::OutputClaims claims;

  // A worker for `mode` in `slot`, not yet started.
  std::unique_ptr<testing_support::TestJobThread> Make(engine::JobKind kind, int slot = 1) {
    auto w = testing_support::MakeJobThread(app, reporter, claims);
    testing_support::UseEngineSwitches(w->Job());
    w->Job().kind = kind;
    w->Job().slot = slot;
    reporter.Plan(w->Job());
    return w;
  }
  // Runs one job to its end; returns the ended worker for its record.
  std::unique_ptr<testing_support::TestJobThread> Run(engine::JobKind kind, int slot = 1) {
    auto w = Make(kind, slot);
    w->Resume();
    w->WaitFor();
    return w;
  }
  // The inspection of `path` (the read button's job), its path also the
  // next single-file job's input.
  std::unique_ptr<testing_support::TestJobThread> Inspect(const std::string& path) {
    reporter.input_path[1] = path;
    return testing_support::InspectOnThread(app, reporter, claims, path);
  }
};

}  // namespace reliability
