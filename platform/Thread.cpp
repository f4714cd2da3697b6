#include "platform/Thread.h"

#include <chrono>
#include <new>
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

// The message an exception that ended the body leaves; an allocation that
// failed says so in words.
void TThread::NoteFatal(const char* what) noexcept {
  ended_by_exception_ = true;
  try {
    fatal_message_ = what;
  } catch (...) {
    // No memory even for the message: it stays empty.
  }
}

void TThread::ThreadProc() {
  try {
    Execute();
  } catch (const std::bad_alloc&) {
    NoteFatal("out of memory");
  } catch (const std::exception& e) {
    NoteFatal(e.what());
  } catch (...) {
    NoteFatal("unknown exception");
  }
  // The termination handler and the reaper reach the main thread whatever
  // it takes: a call that could not even be queued (no memory for it) is
  // queued again a little later, once the conversions that held the memory
  // have let it go. Lost, the main thread would wait for this thread for
  // good.
  bool handler_ran = false;  // set on the main thread
  for (;;) {
    try {
      app_.Synchronize([this, &handler_ran] {
        handler_ran = true;
        if (OnTerminate) OnTerminate(*this);
      });
      break;
    } catch (...) {
      // The termination handler's own failure has nowhere to go but here.
      if (handler_ran) break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // The main thread reaps the thread: joins it (it is about to return) and,
  // with FreeOnTerminate, deletes the object.
  for (;;) {
    try {
      app_.Post([this] { Reap(); });
      return;
    } catch (...) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
}

void TThread::Reap() {
  if (thread_.joinable()) thread_.join();
  finished_ = true;
  TApplication& app = app_;
  if (FreeOnTerminate) delete this;
  app.running_threads_.fetch_sub(1);
}

}  // namespace platform
