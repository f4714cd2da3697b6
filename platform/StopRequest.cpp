#include "platform/StopRequest.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>

namespace platform {

namespace {

// A pipe whose read end turns readable with the stop request and stays so:
// its one byte is never read. Made on first use; it lives with the process.
class StopPipe {
 public:
  static StopPipe& Instance() {
    static StopPipe pipe;
    return pipe;
  }
  int ReadEnd() const { return fds_[0]; }
  void Raise() {
    if (raised_.exchange(true)) return;
    const char byte = 1;
    while (fds_[1] >= 0 && ::write(fds_[1], &byte, 1) < 0 && errno == EINTR) {
    }
  }
  bool Raised() const { return raised_.load(); }

 private:
  StopPipe() {
    if (::pipe2(fds_, O_CLOEXEC | O_NONBLOCK) != 0) fds_[0] = fds_[1] = -1;
  }
  int fds_[2] = {-1, -1};
  std::atomic<bool> raised_{false};
};

}  // namespace

void RequestStop() { StopPipe::Instance().Raise(); }

bool StopRequested() { return StopPipe::Instance().Raised(); }

WaitResult WaitForDescriptor(int fd, short events, int timeout_ms) {
  StopPipe& stop = StopPipe::Instance();
  using Clock = std::chrono::steady_clock;
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
  for (;;) {
    if (stop.Raised()) return WaitResult::Stopped;
    pollfd fds[2] = {{fd, events, 0}, {stop.ReadEnd(), POLLIN, 0}};
    int wait_ms = timeout_ms;
    if (timeout_ms >= 0) {
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
      wait_ms = left.count() > 0 ? static_cast<int>(left.count()) : 0;
    }
    // Without the pipe (no descriptors left at start-up) the stop is seen
    // within a tenth of a second.
    const bool has_pipe = stop.ReadEnd() >= 0;
    if (!has_pipe && (wait_ms < 0 || wait_ms > 100)) wait_ms = 100;
    const int ready = ::poll(fds, has_pipe ? 2 : 1, wait_ms);
    if (ready < 0) {
      if (errno == EINTR) continue;
      return WaitResult::Ready;  // the caller's read or write tells the error
    }
    if (stop.Raised()) return WaitResult::Stopped;
    if (ready > 0 && fds[0].revents != 0) return WaitResult::Ready;
    if (timeout_ms >= 0 && Clock::now() >= deadline) return WaitResult::TimedOut;
  }
}

bool WaitForStop(int timeout_ms) {
  StopPipe& stop = StopPipe::Instance();
  if (stop.Raised()) return true;
  pollfd fd{stop.ReadEnd(), POLLIN, 0};
  while (::poll(&fd, stop.ReadEnd() >= 0 ? 1 : 0, timeout_ms) < 0 && errno == EINTR) {
  }
  return stop.Raised();
}

}  // namespace platform
