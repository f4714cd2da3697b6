#include "platform/Thread.h"

#include <system_error>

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
  try {
    thread_ = std::thread(&TThread::ThreadProc, this);
  } catch (const std::system_error& e) {
    // The system gave no thread (no memory for its stack, or the process's
    // thread limit): the body ends at once as by an exception, through the
    // termination handler and the reaper on the main thread, as a thread
    // that ran would end; whoever waits for it is not left waiting.
    ended_by_exception_ = true;
    fatal_message_ = std::string("out of memory: no thread could be started (") + e.what() + ")";
    try {
      app_.Post([this] {
        try {
          if (OnTerminate) OnTerminate(*this);
        } catch (...) {
          // As in ThreadProc: nowhere to go.
        }
        Reap();
      });
    } catch (...) {
      app_.running_threads_.fetch_sub(1);
      throw;
    }
  }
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
  app_.Post([this] { Reap(); });
}

void TThread::Reap() {
  if (thread_.joinable()) thread_.join();
  finished_ = true;
  TApplication& app = app_;
  if (FreeOnTerminate) delete this;
  app.running_threads_.fetch_sub(1);
}

}  // namespace platform
