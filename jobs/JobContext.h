// How a conversion job reaches the thread that asked for it: the calls it
// makes to the asker's window run there, and the asker's stop request. The
// job itself runs synchronously on whatever thread calls it; a front end
// that runs it on a thread of its own (app/JobThread.h) passes the calls
// over to its main thread.
#pragma once

#include <functional>

namespace engine {

class JobContext {
 public:
  virtual ~JobContext() = default;
  // Runs `call` on the asking thread and waits for it (its exception, if
  // any, comes back to the job).
  virtual void Call(const std::function<void()>& call) = 0;
  // Runs `call` on the asking thread without waiting, in order with the
  // job's other calls there.
  virtual void Post(std::function<void()> call) = 0;
  // The asker wants the job to stop at its next block. Any thread.
  virtual bool StopRequested() const = 0;
};

}  // namespace engine
