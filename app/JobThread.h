// A conversion job on a thread of its own: the thread runs the job's body,
// and every call the job makes to the window runs on the main thread (waited
// for, or queued in order), as JobContext asks.
#pragma once

#include <functional>

#include "jobs/ConversionWorker.h"
#include "jobs/JobContext.h"
#include "platform/Thread.h"

namespace app {

class JobThread final : public platform::TThread, private engine::JobContext {
 public:
  // Created suspended, FreeOnTerminate set. When the body has ended, the
  // job's files left open are closed and `ended` runs on the main thread
  // (by_exception: the body threw); the object is deleted right after.
  // The creator sets up Job(), then Resume().
  JobThread(platform::TApplication& app, engine::JobReporter& reporter,
            engine::OutputClaims& claims,
            std::function<void(JobThread&, bool by_exception)> ended = nullptr);

  engine::ConversionWorker& Job() { return job_; }
  const engine::ConversionWorker& Job() const { return job_; }

 protected:
  void Execute() override { job_.Run(); }

 private:
  void Call(const std::function<void()>& call) override { Synchronize(call); }
  void Post(std::function<void()> call) override { Queue(std::move(call)); }
  bool StopRequested() const override { return Terminated(); }

  engine::ConversionWorker job_;
  std::function<void(JobThread&, bool)> ended_;
};

}  // namespace app
