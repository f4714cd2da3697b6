/*
 * Joins a job to the thread that runs it: once the thread has ended, the files the job left open
 * are closed before the creator's handler runs.
 */
#include "app/JobThread.h"

#include <utility>

namespace app {

JobThread::JobThread(platform::TApplication& app, engine::JobReporter& reporter,
                     engine::OutputClaims& claims,
                     std::function<void(JobThread&, bool by_exception)> ended)
    : platform::TThread(app), job_(*this, reporter, claims), ended_(std::move(ended)) {
  FreeOnTerminate = true;
  OnTerminate = [this](platform::TThread&) {
    job_.CloseFilesLeftOpen();
    if (ended_) ended_(*this, EndedByException());
  };
}

}  // namespace app
