// --files-from read as a stream: an endless or runaway list (/dev/zero,
// /dev/urandom, `yes x.wav |`) and a line no path can be end the run with a
// line naming the list, instead of growing the process until the kernel
// kills it. Each child runs with a time limit that an endless read would
// pass.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "reliability/Process.h"
#include "support/TestSupport.h"

namespace {

using reliability::Background;
using reliability::Contains;
using testing_support::BuiltProgram;
using testing_support::Quote;

constexpr int kTimeLimitMs = 60000;

TEST(FileList, ARunawayListEndsTheRunWithALineNamingIt) {
  testing_support::TempDir dir;
  const std::string long_line = dir.File("long.txt");
  std::vector<uint8_t> text(5000, 'a');
  text.push_back('\n');
  testing_support::WriteFile(long_line, text);
  const std::string cli = Quote(BuiltProgram("pelvane-cli"));
  const struct {
    const char* name;
    std::string command;
    std::string error;  // the start of the stderr line
  } cases[] = {
      {"zeros", cli + " -r 48000 --files-from /dev/zero",
       "pelvane-cli: --files-from /dev/zero: line 1 holds a NUL byte; the list takes one path a "
       "line"},
      {"random bytes", cli + " -r 48000 --files-from /dev/urandom",
       "pelvane-cli: --files-from /dev/urandom: line "},
      {"a line longer than a path", cli + " -r 48000 --files-from " + Quote(long_line),
       "pelvane-cli: --files-from " + long_line +
           ": line 1 is longer than a path can be (4095 bytes)"},
      {"the same path without end", "yes x.wav | " + cli + " -r 48000 --files-from -",
       "pelvane-cli: --files-from -: more than 1000000 lines; split the list"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Background child({"/bin/sh", "-c", c.command});
    const reliability::RunResult run = child.Wait(kTimeLimitMs);
    EXPECT_TRUE(run.Exited()) << run.Describe();
    EXPECT_EQ(run.exit_code, 1) << run.Describe();
    EXPECT_TRUE(Contains(run.err, c.error)) << run.err;
    EXPECT_FALSE(run.SanitizerReport()) << run.err;
  }
}

}  // namespace
