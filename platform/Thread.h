// The thread class of our framework layer.
//
// A TThread is created suspended; Resume() starts its body, Execute(). When
// the body returns (or throws: the exception is caught and kept, nothing
// crosses the thread boundary) the termination handler OnTerminate runs on the
// main thread while the thread waits; then, with FreeOnTerminate set, the main
// thread joins the thread and deletes the object. Terminate() only raises the
// terminate-request flag, which the body polls through Terminated().
#pragma once

#include <atomic>
#include <exception>
#include <functional>
#include <string>
#include <thread>

#include "platform/Application.h"

namespace platform {

class TThread {
 public:
  // Always created suspended, at normal priority.
  explicit TThread(TApplication& app);
  TThread(const TThread&) = delete;
  TThread& operator=(const TThread&) = delete;
  virtual ~TThread();

  // Starts the body. Only the first call has an effect. When the system
  // gives no thread, the body does not run and the thread ends as by an
  // exception ("out of memory: ..."), its termination handler run from the
  // main loop.
  void Resume();
  // Raises the terminate request. Any thread.
  void Terminate() { terminate_requested_.store(true, std::memory_order_relaxed); }
  bool Terminated() const { return terminate_requested_.load(std::memory_order_relaxed); }

  // With FreeOnTerminate the object deletes itself after OnTerminate has run;
  // nobody may use a reference to it afterwards.
  bool FreeOnTerminate = false;
  // Runs on the main thread after Execute has returned or thrown.
  std::function<void(TThread&)> OnTerminate;

  // What ended the body, when it threw (kept for the termination handler).
  const std::string& FatalMessage() const { return fatal_message_; }
  bool EndedByException() const { return ended_by_exception_; }

  // Without FreeOnTerminate: wait for the body and the termination handler.
  // Must be called on the main thread; keeps running queued calls meanwhile.
  void WaitFor();

  TApplication& Application() const { return app_; }

 protected:
  virtual void Execute() = 0;
  // Runs `call` on the main thread while this thread waits.
  void Synchronize(const std::function<void()>& call) { app_.Synchronize(call); }
  // Runs `call` on the main thread without waiting for it (see
  // TApplication::Queue).
  void Queue(std::function<void()> call) { app_.Queue(std::move(call)); }

 private:
  void ThreadProc();
  void NoteFatal(const char* what) noexcept;
  // On the main thread, after the termination handler: the join, the
  // delete with FreeOnTerminate, the running count.
  void Reap();

  TApplication& app_;
  std::thread thread_;
  std::atomic<bool> terminate_requested_{false};
  bool started_ = false;
  bool finished_ = false;  // main thread only: OnTerminate has run
  bool ended_by_exception_ = false;
  std::string fatal_message_;
};

}  // namespace platform
