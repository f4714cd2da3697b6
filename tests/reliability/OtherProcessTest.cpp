// Outputs that another pelvane-cli process is writing: a replacement is
// refused, an inspection and a batch plan pass them over, and a process
// killed right after creating its output leaves a valid WAV file. Also the
// batch whose output would replace one of its own inputs. The writer is
// frozen (SIGSTOP) in the middle of its file, so that the other process
// always meets it there.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "reliability/Process.h"
#include "support/TestSupport.h"

namespace {

using reliability::Background;
using reliability::Contains;
using reliability::FileSize;
using reliability::InvalidOutputReason;
using reliability::KillRightAfterCreatingTheOutput;
using reliability::OutputFrames;
using reliability::RunOptions;
using reliability::RunProgram;
using reliability::Take;
using reliability::WaitUntil;
using testing_support::BuiltProgram;
using testing_support::ReadFile;

std::string Cli() { return BuiltProgram("pelvane-cli"); }

// Every conversion here: a short SINC sum, so that the writer's plain
// kernels still take a fraction of a second per block.
const std::vector<std::string> kSettings = {"-r", "48000", "--sum-range", "100"};

std::vector<std::string> Command(std::vector<std::string> args) {
  args.insert(args.begin(), Cli());
  args.insert(args.end(), kSettings.begin(), kSettings.end());
  return args;
}

// The writer runs the plain kernels: several blocks a second.
RunOptions SlowWriter() {
  RunOptions options;
  options.env = {"PELVANE_PLAIN=1"};
  return options;
}

// A stereo 16-bit 44100 Hz sweep of `seconds`.
std::string MakeInput(const std::string& path, double seconds) {
  EXPECT_TRUE(reliability::MakeSweep(path, seconds)) << path;
  return path;
}

// The state letter of a process in /proc ('T' when stopped).
char ProcessState(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  const std::string line((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  const size_t end_of_name = line.rfind(')');
  return end_of_name == std::string::npos || end_of_name + 2 >= line.size() ? '?'
                                                                            : line[end_of_name + 2];
}

// Once `path` holds its header and at least one block, stops the writer.
// True when it stopped with the file still short of `whole_bytes`.
bool FreezeMidWrite(Background& writer, const std::string& path, int64_t whole_bytes) {
  if (!WaitUntil([&] { return FileSize(path) > 46; })) return false;
  writer.Signal(SIGSTOP);
  if (!WaitUntil([&] { return ProcessState(writer.Pid()) == 'T'; })) return false;
  return FileSize(path) < whole_bytes;
}

// A replacement of an output that another process is writing is refused,
// the writer's file stays its own, and an inspection passes it over.
TEST(OtherProcess, ThreadedReplacingAnOutputBeingWrittenIsRefused) {
  testing_support::TempDir dir;
  const std::string in = MakeInput(dir.File("long.wav"), 3);
  const std::string ref = dir.File("ref.wav"), out = dir.File("out.wav");
  ASSERT_EQ(RunProgram(Command({in, "-o", ref, "-q"})).exit_code, 0);

  Background writer(Command({in, "-o", out}), SlowWriter());
  ASSERT_TRUE(FreezeMidWrite(writer, out, FileSize(ref)));

  const auto replace = RunProgram(Command({in, "-o", out, "--replace"}));
  EXPECT_FALSE(replace.Crashed() || replace.SanitizerReport()) << replace.Describe();
  EXPECT_EQ(replace.exit_code, 1) << replace.Describe();
  EXPECT_TRUE(
      Contains(replace.out, "long.wav -> out.wav: refused (another process is writing out.wav)"))
      << replace.Describe();
  EXPECT_TRUE(Contains(replace.err, "pelvane-cli: " + in + ": another process is writing out.wav"))
      << replace.Describe();

  const std::string other = dir.File("other.wav");
  const auto inspect = RunProgram(Command({out, "-o", other}));
  EXPECT_EQ(inspect.exit_code, 1) << inspect.Describe();
  EXPECT_TRUE(Contains(inspect.err, "out.wav is being written by another process; passed over"))
      << inspect.Describe();
  EXPECT_FALSE(Take(other).exists);

  writer.Signal(SIGCONT);
  const auto written = writer.Wait();
  EXPECT_FALSE(written.Crashed() || written.SanitizerReport()) << written.Describe();
  EXPECT_EQ(written.exit_code, 0) << written.Describe();
  EXPECT_TRUE(Contains(written.out, "long.wav -> out.wav: converted")) << written.Describe();
  EXPECT_EQ(ReadFile(out), ReadFile(ref));
}

// A second batch in the folder of a batch that is writing: the outputs
// being written are no entries of its plan, each output is made by one
// of the two, whole, and nothing converts a half-written file.
TEST(OtherProcess, ThreadedSecondBatchPassesOverTheFirstOnesOutputs) {
  testing_support::TempDir dir;
  const std::string work = dir.File("work"), ref = dir.File("ref");
  const std::vector<std::string> stems = {"s1", "s2", "s3"};
  for (const std::string& d : {work, ref}) {
    std::filesystem::create_directory(d);
    for (const std::string& stem : stems) MakeInput(d + "/" + stem + ".wav", 3);
  }
  const std::string first = work + "/s1.wav";
  ASSERT_EQ(RunProgram(Command({ref + "/s1.wav", "--batch", "-q"})).exit_code, 0);

  Background batch(Command({first, "--batch"}), SlowWriter());
  ASSERT_TRUE(FreezeMidWrite(batch, work + "/s1_b.wav", FileSize(ref + "/s1_b.wav")));

  const auto second = RunProgram(Command({first, "--batch"}));
  EXPECT_FALSE(second.Crashed() || second.SanitizerReport()) << second.Describe();
  EXPECT_EQ(second.exit_code, 0) << second.Describe();
  EXPECT_TRUE(Contains(second.out, "s1_b.wav is being written by another process; passed over"))
      << second.Describe();

  batch.Signal(SIGCONT);
  const auto r = batch.Wait();
  EXPECT_FALSE(r.Crashed() || r.SanitizerReport()) << r.Describe();
  EXPECT_EQ(r.exit_code, 0) << r.Describe();

  for (const std::string& stem : stems) {
    SCOPED_TRACE(stem);
    const std::string line = stem + ".wav -> " + stem + "_b.wav: converted";
    EXPECT_EQ(Contains(r.out, line) + Contains(second.out, line), 1) << r.out << second.out;
    EXPECT_EQ(ReadFile(work + "/" + stem + "_b.wav"), ReadFile(ref + "/" + stem + "_b.wav"));
  }
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(work))
    names.insert(entry.path().filename().string());
  EXPECT_EQ(names, (std::set<std::string>{"s1.wav", "s2.wav", "s3.wav", "s1_b.wav", "s2_b.wav",
                                          "s3_b.wav"}));
}

// Killed right after its output was created (held there by the test hook),
// on either path: the file at the output path is a valid WAV file, nothing
// else is left in the folder, and a later --replace converts it anew.
TEST(OtherProcess, ThreadedKilledRightAfterCreationLeavesAValidOutput) {
  testing_support::TempDir dir;
  const std::string in = MakeInput(dir.File("take.wav"), 0.5);
  struct Case {
    const char* name;
    std::vector<std::string> settings;
  } cases[] = {{"sinc", {"-r", "48000"}}, {"fft", {"-r", "176400", "--fft-4x"}}};
  std::set<std::string> expected = {"take.wav"};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string out = dir.File(std::string("out_") + c.name + ".wav");
    expected.insert(std::string("out_") + c.name + ".wav");
    std::vector<std::string> args = {Cli(), in, "-o", out};
    args.insert(args.end(), c.settings.begin(), c.settings.end());
    ASSERT_TRUE(KillRightAfterCreatingTheOutput(args));
    EXPECT_EQ(InvalidOutputReason(out), "");
    EXPECT_EQ(OutputFrames(out), 0);

    args.push_back("--replace");
    const auto again = RunProgram(args);
    EXPECT_EQ(again.exit_code, 0) << again.Describe();
    EXPECT_EQ(InvalidOutputReason(out), "");
    EXPECT_GT(OutputFrames(out), 0);
  }
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir.Path()))
    names.insert(entry.path().filename().string());
  EXPECT_EQ(names, expected);
}

// take.wav's output take_b.wav beside it in the batch's folder (a previous
// run's) is no input: it is passed over, not converted into take_b_b.wav;
// and being a file of the folder, it is not replaced either, not even with
// --replace.
TEST(OtherProcess, ThreadedOutputInTheBatchFolderIsPassedOverAndNotReplaced) {
  for (const char* threads : {"1", "2"}) {
    SCOPED_TRACE(std::string("threads ") + threads);
    testing_support::TempDir dir;
    const std::string take = MakeInput(dir.File("take.wav"), 0.5);
    const std::string take_b = MakeInput(dir.File("take_b.wav"), 0.3);
    const auto before = Take(take_b);
    const auto r =
        RunProgram({Cli(), take, "--batch", "--replace", "--threads", threads, "-r", "48000"});
    EXPECT_FALSE(r.Crashed() || r.SanitizerReport()) << r.Describe();
    EXPECT_EQ(r.exit_code, 1) << r.Describe();
    EXPECT_TRUE(Contains(r.out,
                         "take.wav -> take_b.wav: refused (take_b.wav is an input of this batch; "
                         "it is not replaced)"))
        << r.Describe();
    EXPECT_TRUE(Contains(r.out, "take_b.wav is the output of take.wav; passed over\n"))
        << r.Describe();
    EXPECT_TRUE(Contains(r.out, "batch: 1 files, 0 converted, 0 skipped, 1 refused\n"))
        << r.Describe();
    EXPECT_EQ(Take(take_b), before);
    EXPECT_FALSE(std::filesystem::exists(dir.File("take_b_b.wav")));
  }
}

}  // namespace
