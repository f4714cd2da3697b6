// Faults around pelvane-cli: a full disk during a conversion, an output
// directory that can't be written, SIGINT and SIGTERM in the middle of a
// file, and two processes converting one directory at the same time. In
// every case the input stays as it was, an output is a valid WAV file or
// absent, and the exit status and the closing line say what happened.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "reliability/Process.h"
#include "support/TestSupport.h"

namespace {

using reliability::Contains;
using reliability::FileSize;
using reliability::InvalidOutputReason;
using reliability::OutputFrames;
using reliability::RunOptions;
using reliability::RunProgram;
using reliability::Take;
using testing_support::BuiltProgram;

std::string Cli() { return BuiltProgram("pelvane-cli"); }

// A stereo 16-bit 44100 Hz sweep of `seconds`.
std::string MakeInput(const testing_support::TempDir& dir, const std::string& name,
                      double seconds) {
  const std::string path = dir.File(name);
  EXPECT_TRUE(reliability::MakeSweep(path, seconds)) << path;
  return path;
}

// ---------------------------------------------------------------------------

// Both conversion paths: the direct SINC path, and the FFT path at 4x. The
// limit is a file-size limit (RLIMIT_FSIZE) with SIGXFSZ left at its default
// action, which would end the process: the program sets it aside itself,
// so that its writes fail with EFBIG as on a full disk.
// pelvane-cli converting `in` to `out` with `settings`.
std::vector<std::string> ConvertCommand(const std::string& in, const std::string& out,
                                        const std::vector<std::string>& settings) {
  std::vector<std::string> args = {Cli(), in, "-o", out};
  args.insert(args.end(), settings.begin(), settings.end());
  return args;
}

class FullDisk : public ::testing::TestWithParam<bool> {};

TEST_P(FullDisk, WriteFailureLeavesAValidPrefixOrNoFileAndFails) {
  const bool fft = GetParam();
  testing_support::TempDir dir;
  const std::string in = MakeInput(dir, "take.wav", 2);
  const auto before = Take(in);
  std::vector<std::string> settings = {"-r", "48000", "--sum-range", "50"};
  if (fft) settings = {"-r", "176400", "--fft-4x"};
  auto command = [&](const std::string& out) { return ConvertCommand(in, out, settings); };
  // A complete conversion, for the frame count the cut ones fall short of.
  const std::string whole = dir.File("whole.wav");
  ASSERT_EQ(RunProgram(command(whole)).exit_code, 0);
  const int64_t whole_frames = OutputFrames(whole);

  const int64_t whole_bytes = FileSize(whole);
  struct Case {
    int64_t limit;      // bytes the output may grow to
    bool keeps_blocks;  // at least one whole block fits
  } cases[] = {{30, false}, {46, false}, {whole_bytes / 4, true}, {whole_bytes * 3 / 4, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE("file size limit " + std::to_string(c.limit));
    const std::string out = dir.File("out_" + std::to_string(c.limit) + ".wav");
    RunOptions options;
    options.file_size_limit = c.limit;
    options.ignore_sigxfsz = false;
    const auto r = RunProgram(command(out), options);
    EXPECT_FALSE(r.Crashed() || r.SanitizerReport()) << r.Describe();
    EXPECT_EQ(r.exit_code, 1) << r.Describe();
    EXPECT_TRUE(Contains(r.err, "pelvane-cli: ") && Contains(r.err, "write failed"))
        << r.Describe();
    EXPECT_TRUE(Contains(r.out, ": failed")) << r.Describe();
    if (c.keeps_blocks) {
      ASSERT_EQ(InvalidOutputReason(out), "");
      EXPECT_LE(FileSize(out), c.limit);
      EXPECT_GT(OutputFrames(out), 0);
      EXPECT_LT(OutputFrames(out), whole_frames);
      if (testing_support::HaveProgram("soxi")) {
        std::string frames;
        EXPECT_EQ(testing_support::RunCommand("soxi -s '" + out + "'", &frames), 0);
        EXPECT_EQ(frames, std::to_string(OutputFrames(out)) + "\n");
      }
    } else if (Take(out).exists) {
      EXPECT_EQ(InvalidOutputReason(out), "");
      EXPECT_EQ(OutputFrames(out), 0);
    }
    EXPECT_EQ(Take(in), before);
  }
}

INSTANTIATE_TEST_SUITE_P(Paths, FullDisk, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Fft4x" : "Sinc"; });

// The disk fills while the metadata chunks are copied behind the data (an
// input with a 40000-byte LIST chunk behind 3 s of stereo audio, long
// enough for the ranges on the pool): the output keeps every sample, with
// the sizes of all of them and without the metadata, the exit status is 1
// and the closing line names the input and the system's reason.
TEST_P(FullDisk, FailureInTheMetadataBehindTheDataKeepsTheWholeAudio) {
  const bool fft = GetParam();
  testing_support::TempDir dir;
  const std::string in = dir.File("tagged.wav");
  const std::vector<uint8_t> plain = testing_support::PcmWav(
      44100, 2, 16, testing_support::Tone(44100, 2, 3 * 44100, 997.0, 12000.0));
  std::vector<uint8_t> list;
  testing_support::PutChunk(list, "LIST", testing_support::InfoListBody(std::string(40000, 'c')));
  testing_support::WriteFile(in, testing_support::SplicedWav(plain, {}, list));
  const auto before = Take(in);
  std::vector<std::string> settings = {"-r", "48000"};
  if (fft) settings = {"-r", "176400", "--fft-4x"};
  auto command = [&](const std::string& out) { return ConvertCommand(in, out, settings); };
  // The uninterrupted conversion: its data chunk is what the cut ones keep.
  const std::string whole = dir.File("whole.wav");
  ASSERT_EQ(RunProgram(command(whole)).exit_code, 0);
  const testing_support::ParsedWav whole_wav =
      testing_support::ParseWav(testing_support::ReadFile(whole));
  ASSERT_TRUE(whole_wav.ok);
  const int64_t audio_end = static_cast<int64_t>(whole_wav.data_offset + whole_wav.data_size);
  ASSERT_GT(FileSize(whole), audio_end + 40000);
  for (const int64_t past_audio : {int64_t{0}, int64_t{5}, int64_t{20000}}) {
    const int64_t limit = audio_end + past_audio;
    SCOPED_TRACE("file size limit " + std::to_string(limit));
    const std::string out = dir.File("out_" + std::to_string(limit) + ".wav");
    RunOptions options;
    options.file_size_limit = limit;
    options.ignore_sigxfsz = false;
    const auto r = RunProgram(command(out), options);
    EXPECT_FALSE(r.Crashed() || r.SanitizerReport()) << r.Describe();
    EXPECT_EQ(r.exit_code, 1) << r.Describe();
    EXPECT_TRUE(Contains(r.err, "pelvane-cli: " + in + ": ") &&
                Contains(r.err, "writing the metadata after the audio failed: " +
                                    std::string(std::strerror(EFBIG))))
        << r.Describe();
    EXPECT_TRUE(Contains(r.out, ": failed")) << r.Describe();
    ASSERT_EQ(InvalidOutputReason(out), "");
    const testing_support::ParsedWav cut =
        testing_support::ParseWav(testing_support::ReadFile(out));
    ASSERT_TRUE(cut.ok);
    EXPECT_EQ(cut.data_size, whole_wav.data_size);
    EXPECT_EQ(cut.samples, whole_wav.samples);
    EXPECT_EQ(FileSize(out), audio_end);  // nothing of the metadata
    EXPECT_EQ(Take(in), before);
  }
}

TEST(UnwritableOutput, RefusedWithALineAndNoOutput) {
  testing_support::TempDir dir;
  const std::string in = MakeInput(dir, "take.wav", 0.2);
  const auto before = Take(in);
  const std::string locked = dir.File("locked");
  std::filesystem::create_directory(locked);
  ::chmod(locked.c_str(), 0555);
  const std::string plain_file = dir.File("plain");
  testing_support::WriteFile(plain_file, {1, 2, 3});

  // `cause`: the system's reason, which the line carries (empty: any).
  struct Case {
    const char* what;
    std::string out;
    std::string cause;
  };
  std::vector<Case> cases = {
      {"a directory that does not exist", dir.File("missing/out.wav"),
       "in " + dir.File("missing") + ": No such file or directory"},
      {"a regular file in place of the directory", plain_file + "/out.wav", ": Not a directory"},
      {"a file system that takes no new files", "/sys/pelvane-out.wav", ""},
  };
  // Permissions hold back everyone but the superuser.
  if (::geteuid() != 0)
    cases.push_back(
        {"a directory without write permission", locked + "/out.wav", ": Permission denied"});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto r = RunProgram({Cli(), in, "-o", c.out, "-r", "48000"});
    EXPECT_FALSE(r.Crashed() || r.SanitizerReport()) << r.Describe();
    EXPECT_EQ(r.exit_code, 1) << r.Describe();
    const std::string name = std::filesystem::path(c.out).filename().string();
    EXPECT_TRUE(Contains(r.err, "pelvane-cli: " + in + ": the output file " + name +
                                    " cannot be created") &&
                Contains(r.err, c.cause))
        << r.Describe();
    EXPECT_FALSE(Take(c.out).exists);
    EXPECT_EQ(Take(in), before);
  }
  ::chmod(locked.c_str(), 0755);
}

// An output path that names the input itself, by any spelling or link, is
// refused even with --replace: the recording is never deleted or truncated.
TEST(OutputIsTheInput, RefusedByEverySpellingAndTheRecordingStays) {
  testing_support::TempDir dir;
  const std::string in = MakeInput(dir, "take.wav", 0.2);
  const auto before = Take(in);
  std::filesystem::create_directory(dir.File("sub"));
  ASSERT_EQ(::link(in.c_str(), dir.File("hard.wav").c_str()), 0);
  ASSERT_EQ(::symlink(in.c_str(), dir.File("soft.wav").c_str()), 0);
  for (const std::string& out : {in, dir.File("sub/../take.wav"), dir.File("./take.wav"),
                                 dir.File("hard.wav"), dir.File("soft.wav")}) {
    SCOPED_TRACE(out);
    for (const char* mode : {"--replace", "--quiet"}) {
      const auto r = RunProgram({Cli(), in, "-o", out, "-r", "48000", mode});
      EXPECT_FALSE(r.Crashed() || r.SanitizerReport()) << r.Describe();
      EXPECT_EQ(r.exit_code, 1) << r.Describe();
      EXPECT_TRUE(Contains(r.err, "pelvane-cli: ")) << r.Describe();
      EXPECT_EQ(Take(in), before);
    }
  }
  // The suffix left empty proposes the input's own name.
  const auto r = RunProgram({Cli(), in, "--suffix", "", "-r", "48000", "--replace"});
  EXPECT_EQ(r.exit_code, 1) << r.Describe();
  EXPECT_EQ(Take(in), before);
}

// ---------------------------------------------------------------------------

// SIGINT or SIGTERM once the output holds a few blocks: the worker stops at
// the next block, the output covers exactly the blocks written, the status
// is 128 + the signal's number and the last line names the signal.
class Interrupt : public ::testing::TestWithParam<int> {};

TEST_P(Interrupt, StopsTheWorkerAndLeavesAValidPartialOutput) {
  const int signo = GetParam();
  testing_support::TempDir dir;
  const std::string in = MakeInput(dir, "long.wav", 30);
  const auto before = Take(in);
  const std::string out = dir.File("long_out.wav");
  // The plain SINC kernels (a few times real time on one core) keep the
  // conversion running long after the first blocks are in the file.
  RunOptions options;
  options.env = {"PELVANE_PLAIN=1"};
  reliability::Background child({Cli(), in, "-o", out, "-r", "48000"}, options);
  // Wait until at least one block is in the file (the header is 46 bytes).
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (FileSize(out) < 46 + 200000 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ASSERT_GT(FileSize(out), 46) << "the conversion did not start";
  child.Signal(signo);
  const auto r = child.Wait();
  EXPECT_FALSE(r.Crashed() || r.SanitizerReport()) << r.Describe();
  EXPECT_EQ(r.exit_code, 128 + signo) << r.Describe();  // 130, 143: as a shell reports it
  EXPECT_TRUE(Contains(r.err, signo == SIGINT ? "interrupted by SIGINT" : "interrupted by SIGTERM"))
      << r.Describe();
  EXPECT_TRUE(Contains(r.out, ": stopped")) << r.Describe();
  ASSERT_EQ(InvalidOutputReason(out), "");
  const int64_t frames = OutputFrames(out);
  EXPECT_GT(frames, 0);
  EXPECT_LT(frames, 30 * 48000 - 48000);  // stopped well before the end
  EXPECT_EQ(Take(in), before);
}

INSTANTIATE_TEST_SUITE_P(Signals, Interrupt, ::testing::Values(SIGINT, SIGTERM),
                         [](const auto& info) {
                           return info.param == SIGINT ? "Sigint" : "Sigterm";
                         });

// ---------------------------------------------------------------------------

// Two processes, each a two-worker batch over the same directory into the
// same output directory. With existing outputs skipped (the default) every
// output is made once (the other process skips it); with --replace a file
// may be replaced, never written by two at once: one that the other process
// is writing is refused. Either way each output is complete and equal to
// what a lone conversion makes.
class TwoProcesses : public ::testing::TestWithParam<bool> {};

TEST_P(TwoProcesses, SameDirectoryEveryOutputCompleteFromOneWriter) {
  const bool replace = GetParam();
  testing_support::TempDir dir;
  const std::string in_dir = dir.File("in");
  const std::string out_dir = dir.File("out");
  const std::string ref_dir = dir.File("ref");
  for (const auto& d : {in_dir, out_dir, ref_dir}) std::filesystem::create_directory(d);
  std::vector<std::string> names;
  for (int i = 0; i < 6; ++i) {
    const std::string name = "take" + std::to_string(i) + ".wav";
    names.push_back(name);
    const auto r = RunProgram({BuiltProgram("pelvane-wavgen"), "--seconds",
                               std::to_string(0.5 + 0.5 * (i % 3)), "--tone",
                               std::to_string(200 * (i + 1)), in_dir + "/" + name});
    ASSERT_EQ(r.exit_code, 0) << r.Describe();
  }
  std::map<std::string, reliability::Snapshot> before;
  for (const auto& n : names) before[n] = Take(in_dir + "/" + n);

  // The reference: one process alone.
  const auto ref = RunProgram({Cli(), in_dir + "/" + names[0], "--batch", "--output-dir", ref_dir,
                               "-r", "48000", "--sum-range", "50", "--quiet"});
  ASSERT_EQ(ref.exit_code, 0) << ref.Describe();

  std::vector<std::string> args = {
      Cli(),   in_dir + "/" + names[0], "--batch", "--output-dir", out_dir, "-r",
      "48000", "--sum-range",           "50"};
  if (replace) args.push_back("--replace");
  reliability::Background a(args), b(args);
  const auto ra = a.Wait(), rb = b.Wait();
  const std::string writing = "refused (another process is writing ";
  for (const auto* r : {&ra, &rb}) {
    EXPECT_FALSE(r->Crashed() || r->SanitizerReport()) << r->Describe();
    // Skips are not errors in a batch; the refusals are.
    EXPECT_EQ(r->exit_code, Contains(r->out, writing) ? 1 : 0) << r->Describe();
  }
  for (const auto& n : names) {
    SCOPED_TRACE(n);
    const std::string stem = n.substr(0, n.size() - 4);
    const std::string line = n + " -> " + out_dir + "/" + stem + "_b.wav: ";
    const int converted =
        Contains(ra.out, line + "converted") + Contains(rb.out, line + "converted");
    const int skipped = Contains(ra.out, line + "skipped") + Contains(rb.out, line + "skipped");
    if (!replace) {
      EXPECT_EQ(converted, 1) << ra.out << rb.out;
      EXPECT_EQ(skipped, 1) << ra.out << rb.out;
    } else {
      const int refused = Contains(ra.out, line + writing) + Contains(rb.out, line + writing);
      EXPECT_GE(converted, 1) << ra.out << rb.out;
      EXPECT_GE(converted + skipped + refused, 2) << ra.out << rb.out;
    }
    const std::string out = out_dir + "/" + stem + "_b.wav";
    EXPECT_EQ(InvalidOutputReason(out), "");
    EXPECT_EQ(testing_support::ReadFile(out),
              testing_support::ReadFile(ref_dir + "/" + stem + "_b.wav"));
    EXPECT_EQ(Take(in_dir + "/" + n), before[n]);
  }
}

INSTANTIATE_TEST_SUITE_P(Outputs, TwoProcesses, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Replaced" : "Skipped"; });

}  // namespace
