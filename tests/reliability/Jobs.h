// Workers driven in-process for the reliability tests: a fake window that
// also keeps the per-file outcomes and can act when progress is reported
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

class RecordingWindow : public testing_support::FakeWindow {
 public:
  struct Report {
    int slot;
    std::string input;
    engine::FileResult result;
    std::string reason;
  };
  std::vector<Report> reports;
  // Called after each progress report of a slot, with the percentage.
  std::function<void(int slot, int percent)> on_progress;

  void ReportOutcome(int slot, const std::string& input, engine::FileResult result,
                     const std::string& reason) override {
    reports.push_back({slot, input, result, reason});
  }
  void Progress(int slot, int file_no, int percent) override {
    FakeWindow::Progress(slot, file_no, percent);
    if (on_progress) on_progress(slot, percent);
  }
  // The outcomes reported for `input`, in order.
  std::vector<engine::FileResult> ResultsFor(const std::string& input) const {
    std::vector<engine::FileResult> out;
    for (const Report& r : reports)
      if (r.input == input) out.push_back(r.result);
    return out;
  }
  bool Logged(int slot, const std::string& line) const {
    for (const std::string& l : log[slot == 2 ? 2 : 1])
      if (l == line) return true;
    return false;
  }
};

// One application, window and claim set; jobs run on real worker threads.
struct JobBench {
  platform::TApplication app{std::make_unique<platform::HeadlessBackend>()};
  RecordingWindow window;
  engine::OutputClaims claims;

  // A worker for `mode` in `slot`, not yet started.
  std::unique_ptr<app::JobThread> Make(engine::JobKind kind, int slot = 1) {
    auto w = testing_support::MakeJobThread(app, window, claims);
    testing_support::UseEngineSwitches(w->Job());
    w->Job().kind = kind;
    w->Job().slot = slot;
    window.Plan(w->Job());
    return w;
  }
  // Runs one job to its end; returns the ended worker for its record.
  std::unique_ptr<app::JobThread> Run(engine::JobKind kind, int slot = 1) {
    auto w = Make(kind, slot);
    w->Resume();
    w->WaitFor();
    return w;
  }
  // The inspection of `path` (the read button's job).
  std::unique_ptr<app::JobThread> Inspect(const std::string& path) {
    window.open_dialog_file = path;
    window.input_path[1] = path;
    return Run(engine::JobKind::Inspect);
  }
};

}  // namespace reliability
