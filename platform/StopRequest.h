// The process's stop request (SIGINT, SIGTERM as the command line takes
// them): made once, it stays made, and every wait on a pipe, FIFO, device or
// terminal that goes through WaitForDescriptor ends at once, so that no read
// of a silent writer and no write to a stalled reader holds the process.
#pragma once

namespace platform {

// Makes the stop request; safe from any thread, and again.
void RequestStop();
bool StopRequested();

enum class WaitResult {
  Ready,    // the descriptor is ready (or has an error or hang-up to tell)
  Stopped,  // the stop request came first
  TimedOut,
};

// Waits until `fd` is ready for `events` (POLLIN, POLLOUT), the stop request
// is made, or `timeout_ms` have passed (negative: no time limit). Sleeps in
// poll meanwhile: no busy wait.
WaitResult WaitForDescriptor(int fd, short events, int timeout_ms = -1);

// Waits up to `timeout_ms` for the stop request: true when it was made.
bool WaitForStop(int timeout_ms);

}  // namespace platform
