// Inputs named .wav that are not regular files (a FIFO, a device) are
// refused at once, never opened for reading: pelvane-cli runs as a child
// with a time limit, so a refusal that blocks fails the test instead of
// hanging it.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "reliability/Process.h"
#include "support/TestSupport.h"

namespace {

using reliability::InvalidOutputReason;
using reliability::Take;
using testing_support::BuiltProgram;
using testing_support::PcmWav;
using testing_support::Tone;
using testing_support::WriteFile;

// Far more than a refusal takes; a blocked open is killed when it runs out.
constexpr int kTimeLimitMs = 30000;

bool HasLine(const std::string& text, const std::string& line) {
  return ("\n" + text).find("\n" + line + "\n") != std::string::npos;
}

TEST(NonRegularInput, FifoNamedWavIsRefusedPromptly) {
  testing_support::TempDir dir;
  const std::string fifo = dir.File("x.wav");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
  reliability::Background cli({BuiltProgram("pelvane-cli"), fifo, "-r", "48000"});
  const reliability::RunResult run = cli.Wait(kTimeLimitMs);
  ASSERT_TRUE(run.Exited()) << run.Describe();
  EXPECT_EQ(run.exit_code, 1) << run.Describe();
  EXPECT_TRUE(HasLine(run.err, "pelvane-cli: " + fifo + ": not a regular file")) << run.err;
  EXPECT_FALSE(Take(dir.File("x_b.wav")).exists);
  struct stat st {};
  ASSERT_EQ(::lstat(fifo.c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
}

// One worker walks the folder: the FIFO and a link to a device are refused,
// a link to a regular file is read through, and every regular file after
// them is converted.
TEST(NonRegularInput, BatchOnOneWorkerConvertsTheRegularFilesAroundAFifo) {
  testing_support::TempDir dir;
  const std::string in_dir = dir.File("in"), out_dir = dir.File("out");
  std::filesystem::create_directory(in_dir);
  std::filesystem::create_directory(out_dir);
  const auto audio = PcmWav(44100, 2, 16, Tone(44100, 2, 8000, 997, 8000));
  for (const char* name : {"a.wav", "c.wav", "e.wav"}) WriteFile(in_dir + "/" + name, audio);
  ASSERT_EQ(::mkfifo((in_dir + "/b.wav").c_str(), 0644), 0);
  ASSERT_EQ(::symlink("/dev/zero", (in_dir + "/d.wav").c_str()), 0);
  ASSERT_EQ(::symlink("a.wav", (in_dir + "/f.wav").c_str()), 0);

  reliability::Background cli({BuiltProgram("pelvane-cli"), in_dir + "/a.wav", "--batch",
                               "--threads", "1", "--output-dir", out_dir, "-r", "48000",
                               "--sum-range", "50"});
  const reliability::RunResult run = cli.Wait(kTimeLimitMs);
  ASSERT_TRUE(run.Exited()) << run.Describe();
  EXPECT_EQ(run.exit_code, 1) << run.Describe();
  EXPECT_TRUE(HasLine(run.out, "b.wav -> " + out_dir + "/b_b.wav: refused (not a regular file)"))
      << run.out;
  EXPECT_TRUE(HasLine(run.out, "d.wav -> " + out_dir + "/d_b.wav: refused (not a regular file)"))
      << run.out;
  EXPECT_TRUE(HasLine(run.out, "batch: 6 files, 4 converted, 0 skipped, 2 refused")) << run.out;
  for (const char* stem : {"a", "c", "e", "f"}) {
    SCOPED_TRACE(stem);
    EXPECT_EQ(InvalidOutputReason(out_dir + "/" + stem + "_b.wav"), "");
  }
  EXPECT_EQ(testing_support::ReadFile(out_dir + "/f_b.wav"),
            testing_support::ReadFile(out_dir + "/a_b.wav"));
  EXPECT_FALSE(Take(out_dir + "/b_b.wav").exists);
  EXPECT_FALSE(Take(out_dir + "/d_b.wav").exists);
}

}  // namespace
