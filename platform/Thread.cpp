#include "platform/Thread.h"

namespace platform {

TThread::TThread(TApplication& app) : app_(app) {}

TThread::~TThread() {
  // A thread object is destroyed only after its body ended (by the reaper
  // below, or by its owner after WaitFor), so this join returns at once.
  if (thread_.joinable()) thread_.join();
}

void TThread::Resume() {
  if (started_) return;
  started_ = true;
  app_.running_threads_.fetch_add(1);
  thread_ = std::thread(&TThread::ThreadProc, this);
}

void TThread::WaitFor() {
  app_.RunUntil([this] { return finished_; });
}

void TThread::ThreadProc() {
  try {
    Execute();
  } catch (const std::exception& e) {
    ended_by_exception_ = true;
    fatal_message_ = e.what();
  } catch (...) {
    ended_by_exception_ = true;
    fatal_message_ = "unknown exception";
  }
  try {
    app_.Synchronize([this] {
      if (OnTerminate) OnTerminate(*this);
    });
  } catch (...) {
    // The termination handler's own failure has nowhere to go but here.
  }
  // The main thread reaps the thread: joins it (it is about to return) and,
  // with FreeOnTerminate, deletes the object.
  app_.Post([this] {
    thread_.join();
    finished_ = true;
    TApplication& app = app_;
    if (FreeOnTerminate) delete this;
    app.running_threads_.fetch_sub(1);
  });
}

}  // namespace platform
