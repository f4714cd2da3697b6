// SIGINT and SIGTERM end pelvane-cli within a second wherever it waits on
// another process: a stdin that stays open, a --files-from FIFO whose writer
// is silent, a stdout reader that stalls, a FIFO output without a reader.
// Each child is signalled once it is known to wait there: the bytes given
// to it have been taken (the pipe is empty), or the pipe it writes is full.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "reliability/Process.h"
#include "support/TestSupport.h"

namespace {

using reliability::Background;
using reliability::RunOptions;
using testing_support::BuiltProgram;
using testing_support::Quote;
using Clock = std::chrono::steady_clock;

// The behaviour is "within a second"; sanitizer builds on a loaded machine
// get a few seconds of margin.
constexpr int kEndAfterSignalMs = 5000;
constexpr int kSetUpLimitMs = 60000;

// Waits until `condition` holds, at most kSetUpLimitMs.
bool WaitUntil(const std::function<bool()>& condition) {
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(kSetUpLimitMs);
  while (!condition()) {
    if (Clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

// Bytes waiting in the pipe or FIFO of `fd`.
int PipeBytes(int fd) {
  int bytes = 0;
  return ::ioctl(fd, FIONREAD, &bytes) == 0 ? bytes : -1;
}

// Threads of the process `pid` (0 when it is gone).
int Threads(pid_t pid) {
  std::error_code ec;
  int count = 0;
  for (std::filesystem::directory_iterator it("/proc/" + std::to_string(pid) + "/task", ec);
       !ec && it != std::filesystem::directory_iterator(); it.increment(ec))
    ++count;
  return count;
}

// `command` run by the shell (redirections from and to FIFOs), the program
// at its end exec'd in its place.
std::vector<std::string> Shell(const std::string& command) {
  return {"/bin/sh", "-c", "exec " + command};
}

std::string Cli() { return Quote(BuiltProgram("pelvane-cli")); }

// Closes a descriptor of the test when it goes out of scope.
struct Descriptor {
  int fd = -1;
  ~Descriptor() {
    if (fd >= 0) ::close(fd);
  }
};

struct BlockedCase {
  const char* name;
  int signo;
  // Starts the child in `dir` and returns once it waits; `held` keeps the
  // test's end of its pipe open meanwhile.
  std::function<std::unique_ptr<Background>(testing_support::TempDir& dir, Descriptor& held)> start;
};

std::unique_ptr<Background> WithSilentWriter(testing_support::TempDir& dir, Descriptor& held,
                                             const std::string& command,
                                             const std::string& first_bytes) {
  const std::string fifo = dir.File("in.fifo");
  EXPECT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
  auto child = std::make_unique<Background>(Shell(command));
  held.fd = ::open(fifo.c_str(), O_WRONLY | O_CLOEXEC);  // once the child opens it
  EXPECT_GE(held.fd, 0);
  EXPECT_EQ(::write(held.fd, first_bytes.data(), first_bytes.size()),
            static_cast<ssize_t>(first_bytes.size()));
  EXPECT_TRUE(WaitUntil([&] { return PipeBytes(held.fd) == 0; })) << "the child read nothing";
  return child;
}

TEST(SignalWhileBlocked, ThreadedSignalEndsTheRunWhereverItWaits) {
  const std::string header = "RIFF\xff\xff\xff\xffWAVEfmt ";
  const std::vector<BlockedCase> cases = {
      {"stdin that stays open", SIGINT,
       [&](testing_support::TempDir& dir, Descriptor& held) {
         return WithSilentWriter(dir, held,
                                 Cli() + " -r 48000 - -o " + Quote(dir.File("out.wav")) + " < " +
                                     Quote(dir.File("in.fifo")),
                                 header);
       }},
      {"--files-from FIFO", SIGTERM,
       [&](testing_support::TempDir& dir, Descriptor& held) {
         return WithSilentWriter(
             dir, held, Cli() + " -r 48000 --files-from " + Quote(dir.File("in.fifo")), "a.wav\n");
       }},
      {"stalled stdout reader", SIGTERM,
       [&](testing_support::TempDir& dir, Descriptor& held) {
         const std::string input = dir.File("long.wav"), fifo = dir.File("out.fifo");
         EXPECT_TRUE(reliability::MakeSweep(input, 20.0));
         EXPECT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
         // The test holds the reading end and never reads: the pipe fills,
         // and the child's next write waits.
         held.fd = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
         EXPECT_GE(held.fd, 0);
         auto child = std::make_unique<Background>(
             Shell(Cli() + " -r 48000 " + Quote(input) + " -o - > " + Quote(fifo)));
         int last = -1;
         Clock::time_point steady_since = Clock::now();
         EXPECT_TRUE(WaitUntil([&] {
           const int now = PipeBytes(held.fd);
           if (now != last) {
             last = now;
             steady_since = Clock::now();
           }
           return now >= 32768 && Clock::now() - steady_since > std::chrono::milliseconds(300);
         })) << "the pipe holds "
             << last << " bytes";
         return child;
       }},
      {"FIFO output without a reader", SIGINT,
       [&](testing_support::TempDir& dir, Descriptor&) {
         const std::string input = dir.File("a.wav"), fifo = dir.File("out.wav");
         EXPECT_TRUE(reliability::MakeSweep(input, 1.0));
         EXPECT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
         auto child = std::make_unique<Background>(std::vector<std::string>{
             BuiltProgram("pelvane-cli"), "-r", "48000", input, "-o", fifo});
         // Its signal watcher runs (signals are taken from here on) and no
         // reader will come.
         EXPECT_TRUE(WaitUntil([&] { return Threads(child->Pid()) >= 2; }));
         return child;
       }},
  };
  for (const BlockedCase& c : cases) {
    SCOPED_TRACE(c.name);
    testing_support::TempDir dir;
    Descriptor held;
    const std::unique_ptr<Background> child = c.start(dir, held);
    ASSERT_FALSE(HasFatalFailure());
    const Clock::time_point signalled = Clock::now();
    child->Signal(c.signo);
    const reliability::RunResult run = child->Wait(kEndAfterSignalMs);
    const auto took =
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - signalled);
    EXPECT_TRUE(run.Exited()) << run.Describe();
    EXPECT_EQ(run.exit_code, 128 + c.signo) << run.Describe();
    EXPECT_LT(took.count(), kEndAfterSignalMs);
    EXPECT_TRUE(reliability::Contains(run.err, "interrupted by ")) << run.err;
    EXPECT_FALSE(run.SanitizerReport()) << run.err;
  }
}

}  // namespace
