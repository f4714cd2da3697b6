// A rerun after an interrupted conversion: whatever stopped the first run
// (SIGINT, SIGTERM, SIGKILL in the middle of a file or right after its
// output was made, a full disk), running the same command again (or the
// batch's files one by one, or under GNU parallel) leaves every output whole
// and byte for byte what one uninterrupted process writes. An output that is
// done is skipped untouched; one of other settings is kept and the run
// fails; one another process is writing is passed over; --check says which
// is which.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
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
using reliability::KillRightAfterCreatingTheOutput;
using reliability::OutputFrames;
using reliability::RunOptions;
using reliability::RunProgram;
using reliability::RunResult;
using reliability::Take;
using reliability::WaitUntil;
using testing_support::BuiltProgram;
using testing_support::ReadFile;

std::string Cli() { return BuiltProgram("pelvane-cli"); }

std::set<std::string> Listing(const std::string& dir) {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir))
    names.insert(entry.path().filename().string());
  return names;
}

// The inode and modification time of a file: a file left alone keeps both.
struct Identity {
  ino_t inode = 0;
  int64_t mtime_ns = 0;
  bool operator==(const Identity&) const = default;
};
Identity IdentityOf(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return {};
  return {st.st_ino, int64_t{st.st_mtim.tv_sec} * 1000000000 + st.st_mtim.tv_nsec};
}

// Three inputs long enough for the output ranges on every thread (20 to
// 22 s stereo sweeps), and each one's output as one uninterrupted process
// makes it on the default thread count: the reference.
class Inputs {
 public:
  Inputs() {
    std::filesystem::create_directory(in_);
    std::filesystem::create_directory(ref_);
    for (size_t i = 0; i < names_.size(); ++i) {
      EXPECT_TRUE(reliability::MakeSweep(Input(names_[i]), 20.0 + static_cast<double>(i)));
      const RunResult r =
          RunProgram({Cli(), "-q", "-r", "48000", "--output-dir", ref_, Input(names_[i])});
      EXPECT_EQ(r.exit_code, 0) << r.Describe();
    }
  }
  const std::vector<std::string>& Names() const { return names_; }
  std::string Input(const std::string& name) const { return in_ + "/" + name; }
  static std::string OutputName(const std::string& name) {
    return name.substr(0, name.size() - 4) + "_b.wav";
  }
  std::vector<uint8_t> Reference(const std::string& name) const {
    return ReadFile(ref_ + "/" + OutputName(name));
  }
  int64_t ReferenceFrames(const std::string& name) const {
    return OutputFrames(ref_ + "/" + OutputName(name));
  }

 private:
  testing_support::TempDir dir_;
  std::string in_ = dir_.File("in"), ref_ = dir_.File("ref");
  std::vector<std::string> names_ = {"take_a.wav", "take_b.wav", "take_c.wav"};
};

// A small tmpfs at `path` when this process may mount one (root), removed
// at the end; else nothing, and the test limits the file size instead.
class SmallDisk {
 public:
  SmallDisk(const std::string& path, const std::string& size) : path_(path) {
    std::filesystem::create_directories(path);
    mounted_ = ::mount("tmpfs", path.c_str(), "tmpfs", 0, ("size=" + size).c_str()) == 0;
  }
  ~SmallDisk() {
    if (mounted_) ::umount2(path_.c_str(), MNT_DETACH);
  }
  bool Mounted() const { return mounted_; }
  bool Grow(const std::string& size) {
    return ::mount("tmpfs", path_.c_str(), "tmpfs", MS_REMOUNT, ("size=" + size).c_str()) == 0;
  }

 private:
  std::string path_;
  bool mounted_ = false;
};

enum class Interruption { Sigint, Sigterm, Sigkill, KilledAfterCreate, FullDisk };
enum class Rerun { SameCommand, OneFileEach, Parallel };

struct Case {
  const char* name;
  Interruption how;
  bool batch;  // the interrupted run converts all three inputs, else the first
  Rerun rerun;
};

const Case kCases[] = {
    {"SigintOneFile", Interruption::Sigint, false, Rerun::SameCommand},
    {"SigtermOneFile", Interruption::Sigterm, false, Rerun::SameCommand},
    {"SigkillOneFile", Interruption::Sigkill, false, Rerun::SameCommand},
    {"KilledAfterCreateOneFile", Interruption::KilledAfterCreate, false, Rerun::SameCommand},
    {"FullDiskOneFile", Interruption::FullDisk, false, Rerun::SameCommand},
    {"SigintBatch", Interruption::Sigint, true, Rerun::SameCommand},
    {"SigtermBatchThenEachFile", Interruption::Sigterm, true, Rerun::OneFileEach},
    {"SigkillBatch", Interruption::Sigkill, true, Rerun::SameCommand},
    {"KilledAfterCreateBatchThenParallel", Interruption::KilledAfterCreate, true, Rerun::Parallel},
    {"FullDiskBatch", Interruption::FullDisk, true, Rerun::SameCommand},
    {"SigkillBatchThenParallel", Interruption::Sigkill, true, Rerun::Parallel},
    {"FullDiskBatchThenParallel", Interruption::FullDisk, true, Rerun::Parallel},
};

class InterruptedThenRerun : public ::testing::TestWithParam<Case> {
 protected:
  static void SetUpTestSuite() { inputs_ = new Inputs(); }
  static void TearDownTestSuite() {
    delete inputs_;
    inputs_ = nullptr;
  }

  std::vector<std::string> Command(const std::string& out, const std::vector<std::string>& names) {
    std::vector<std::string> args = {Cli(), "-r", "48000", "--output-dir", out};
    for (const std::string& name : names) args.push_back(inputs_->Input(name));
    return args;
  }

  // The first run, stopped as the case says. The output of the first input
  // is then shorter than the reference.
  void Interrupt(const Case& c, const std::vector<std::string>& args, const std::string& first_out,
                 SmallDisk& disk) {
    RunOptions options;
    switch (c.how) {
      case Interruption::Sigint:
      case Interruption::Sigterm:
      case Interruption::Sigkill: {
        // The plain kernels (same bytes, a few times real time on one core)
        // keep the file in the works long after its first blocks are in.
        options.env = {"PELVANE_PLAIN=1"};
        Background child(args, options);
        ASSERT_TRUE(WaitUntil([&] { return FileSize(first_out) > 46 + 200000; }))
            << "the conversion did not start";
        const int signo = c.how == Interruption::Sigint    ? SIGINT
                          : c.how == Interruption::Sigterm ? SIGTERM
                                                           : SIGKILL;
        child.Signal(signo);
        const RunResult r = child.Wait();
        if (signo == SIGKILL)
          EXPECT_EQ(r.signal, SIGKILL) << r.Describe();
        else
          EXPECT_EQ(r.exit_code, 128 + signo) << r.Describe();
        break;
      }
      case Interruption::KilledAfterCreate: {
        ASSERT_TRUE(KillRightAfterCreatingTheOutput(args));
        break;
      }
      case Interruption::FullDisk: {
        // One thread: a write failure while output ranges are in flight is
        // another fault, apart from the rerun's.
        options.env = {"PELVANE_THREADS=1"};
        if (!disk.Mounted()) options.file_size_limit = 2 << 20;
        const RunResult r = RunProgram(args, options);
        EXPECT_EQ(r.exit_code, 1) << r.Describe();
        EXPECT_FALSE(r.Crashed() || r.SanitizerReport()) << r.Describe();
        break;
      }
    }
  }

  static Inputs* inputs_;
};

Inputs* InterruptedThenRerun::inputs_ = nullptr;

TEST_P(InterruptedThenRerun, EveryOutputEndsWholeAndEqualToOneUninterruptedRun) {
  const Case& c = GetParam();
  testing_support::TempDir dir;
  const std::string out = dir.File("out");
  SmallDisk disk(out, "2m");
  const std::vector<std::string> names =
      c.batch ? inputs_->Names() : std::vector<std::string>{inputs_->Names()[0]};
  const std::string first_out = out + "/" + Inputs::OutputName(names[0]);
  const std::vector<std::string> args = Command(out, names);

  Interrupt(c, args, first_out, disk);
  if (HasFatalFailure()) return;
  // The outputs the interruption left short (in a batch, those the workers
  // had begun); the others are missing.
  std::vector<std::string> interrupted;
  for (const std::string& name : names) {
    const std::string path = out + "/" + Inputs::OutputName(name);
    if (FileSize(path) < 0) continue;
    EXPECT_LT(OutputFrames(path), inputs_->ReferenceFrames(name)) << name;
    interrupted.push_back(Inputs::OutputName(name));
  }
  ASSERT_FALSE(interrupted.empty()) << "the first run made an output";
  if (disk.Mounted()) {
    ASSERT_TRUE(disk.Grow("64m"));
  }

  // The check sees what the interruption left.
  std::vector<std::string> check = args;
  check.insert(check.begin() + 1, "--check");
  const RunResult before = RunProgram(check);
  EXPECT_EQ(before.exit_code, 1) << before.Describe();
  for (const std::string& output : interrupted)
    EXPECT_TRUE(Contains(before.out, output + ": incomplete (")) << before.out;

  std::string rerun_out;
  if (c.rerun == Rerun::SameCommand) {
    const RunResult r = RunProgram(args);
    EXPECT_EQ(r.exit_code, 0) << r.Describe();
    rerun_out = r.out;
  } else if (c.rerun == Rerun::OneFileEach) {
    for (const std::string& name : names) {
      const RunResult r = RunProgram(Command(out, {name}));
      EXPECT_EQ(r.exit_code, 0) << r.Describe();
      rerun_out += r.out;
    }
  } else {
    std::string path;
    if (testing_support::RunCommand("command -v parallel", &path) != 0)
      GTEST_SKIP() << "GNU parallel missing";
    while (!path.empty() && path.back() == '\n') path.pop_back();
    std::vector<std::string> parallel = {path,    "--will-cite",  "-j", "3",  Cli(), "-r",
                                         "48000", "--output-dir", out,  "{}", ":::"};
    for (const std::string& name : names) parallel.push_back(inputs_->Input(name));
    const RunResult r = RunProgram(parallel);
    EXPECT_EQ(r.exit_code, 0) << r.Describe();
    rerun_out = r.out;
  }
  for (const std::string& output : interrupted)
    EXPECT_TRUE(Contains(rerun_out, output + " is incomplete (")) << rerun_out;
  EXPECT_TRUE(Contains(rerun_out, "): converted again")) << rerun_out;

  std::set<std::string> expected;
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    expected.insert(Inputs::OutputName(name));
    EXPECT_TRUE(ReadFile(out + "/" + Inputs::OutputName(name)) == inputs_->Reference(name));
  }
  EXPECT_EQ(Listing(out), expected) << "nothing is left beside the outputs";

  const RunResult after = RunProgram(check);
  EXPECT_EQ(after.exit_code, 0) << after.Describe();
  EXPECT_TRUE(Contains(after.out, "check: " + std::to_string(names.size()) +
                                      (names.size() == 1 ? " file, " : " files, ") +
                                      std::to_string(names.size()) + " done, 0 incomplete"))
      << after.out;
}

INSTANTIATE_TEST_SUITE_P(Cases, InterruptedThenRerun, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------

class ExistingOutput : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(reliability::MakeSweep(in_, 20));
    const RunResult r = RunProgram({Cli(), "-q", "-r", "48000", in_});
    ASSERT_EQ(r.exit_code, 0) << r.Describe();
  }
  testing_support::TempDir dir_;
  std::string in_ = dir_.File("take.wav"), out_ = dir_.File("take_b.wav");
};

TEST_F(ExistingOutput, CompleteIsSkippedAndLeftUntouched) {
  const Identity identity = IdentityOf(out_);
  const auto snapshot = Take(out_);
  std::this_thread::sleep_for(std::chrono::milliseconds(20));  // a rewrite would move the mtime
  const RunResult r = RunProgram({Cli(), "-r", "48000", in_});
  EXPECT_EQ(r.exit_code, 0) << r.Describe();
  EXPECT_EQ(r.out, "take.wav -> take_b.wav: skipped (take_b.wav exists)\n");
  EXPECT_EQ(IdentityOf(out_), identity);
  EXPECT_EQ(Take(out_), snapshot);
}

// Another rate, width, encoding or channel count than this run's: kept as it
// is, with the line telling how to replace it, and exit status 1.
TEST_F(ExistingOutput, OtherSettingsAreKeptAndTheRunFails) {
  const struct {
    std::vector<std::string> settings;
    const char* line;
  } cases[] = {
      {{"-r", "44100"}, "take_b.wav exists with 48000 Hz, not 44100; --replace converts it again"},
      {{"-r", "48000", "--24bit"},
       "take_b.wav exists with 16-bit samples, not 24-bit; --replace converts it again"},
      {{"-r", "48000", "--float"},
       "take_b.wav exists with 16-bit samples, not 32-bit float; --replace converts it again"},
      {{"-r", "48000", "--mono"},
       "take_b.wav exists with 2 channels, not 1; --replace converts it again"},
  };
  const Identity identity = IdentityOf(out_);
  const auto snapshot = Take(out_);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    std::vector<std::string> args = {Cli(), in_};
    args.insert(args.end(), c.settings.begin(), c.settings.end());
    const RunResult r = RunProgram(args);
    EXPECT_EQ(r.exit_code, 1) << r.Describe();
    EXPECT_EQ(r.out, std::string("take.wav -> take_b.wav: refused (") + c.line + ")\n");
    EXPECT_TRUE(Contains(r.err, in_ + ": " + c.line)) << r.err;
    EXPECT_EQ(IdentityOf(out_), identity);
    EXPECT_EQ(Take(out_), snapshot);
  }
}

// A file at the output path that is no WAV file is kept too.
TEST_F(ExistingOutput, NotAWavFileIsKeptAndTheRunFails) {
  testing_support::WriteFile(out_, {'n', 'o', 't', 'e', 's'});
  const auto snapshot = Take(out_);
  const RunResult r = RunProgram({Cli(), "-r", "48000", in_});
  EXPECT_EQ(r.exit_code, 1) << r.Describe();
  EXPECT_EQ(r.out,
            "take.wav -> take_b.wav: refused (take_b.wav exists and is not a WAV file (no WAV "
            "header); --replace converts it again)\n");
  EXPECT_EQ(Take(out_), snapshot);
  const RunResult replaced = RunProgram({Cli(), "-q", "--replace", "-r", "48000", in_});
  EXPECT_EQ(replaced.exit_code, 0) << replaced.Describe();
  EXPECT_EQ(reliability::InvalidOutputReason(out_), "");
}

// The flock a writer holds on its output, held by the test: the file is
// passed over (its writer finishes it) with exit status 0, and converted
// again once no one holds it.
TEST_F(ExistingOutput, BeingWrittenIsPassedOverUntilItsWriterLetsGo) {
  const std::vector<uint8_t> whole = ReadFile(out_);
  std::filesystem::resize_file(out_, whole.size() / 3);
  const auto snapshot = Take(out_);
  {
    const int fd = ::open(out_.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
    const RunResult r = RunProgram({Cli(), "-r", "48000", in_});
    ::close(fd);
    EXPECT_EQ(r.exit_code, 0) << r.Describe();
    EXPECT_EQ(r.out,
              "take.wav -> take_b.wav: skipped (take_b.wav is being written by another process; "
              "passed over)\n");
    EXPECT_EQ(Take(out_), snapshot);
  }
  const RunResult again = RunProgram({Cli(), "-r", "48000", in_});
  EXPECT_EQ(again.exit_code, 0) << again.Describe();
  EXPECT_TRUE(Contains(again.out, "take_b.wav is incomplete (0:07 of 0:20): converted again"))
      << again.out;
  EXPECT_TRUE(ReadFile(out_) == whole);
}

// ---------------------------------------------------------------------------

// The check over a folder with an output of each kind, as text and as JSON;
// nothing in the folder changes.
TEST(CheckCommand, SaysOfEachOutputWhetherItIsDone) {
  testing_support::TempDir dir;
  const std::string out = dir.File("out");
  std::vector<std::string> inputs;
  std::string list;
  for (const char* name : {"done.wav", "short.wav", "none.wav", "other.wav", "busy.wav"}) {
    inputs.push_back(dir.File(name));
    ASSERT_TRUE(reliability::MakeSweep(inputs.back(), 3));
    list += std::string(name) + "\n";  // relative to the folder the check runs in
  }
  testing_support::WriteFile(dir.File("list.txt"), std::vector<uint8_t>(list.begin(), list.end()));
  auto convert = [&](const std::string& input, const std::string& rate) {
    const RunResult r = RunProgram({Cli(), "-q", "-r", rate, "--output-dir", out, input});
    ASSERT_EQ(r.exit_code, 0) << r.Describe();
  };
  convert(inputs[0], "48000");
  convert(inputs[1], "48000");
  std::filesystem::resize_file(out + "/short_b.wav", 46 + 4 * 48000);  // a second of 3
  convert(inputs[3], "96000");
  convert(inputs[4], "48000");
  const int fd = ::open((out + "/busy_b.wav").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
  const auto before = Listing(out);
  const std::vector<std::string> check = {Cli(), "--check", "--output-dir", "out",
                                          "-r",  "48000",   "--files-from", "list.txt"};
  RunOptions in_dir;
  in_dir.working_dir = dir.Path().string();

  const RunResult text = RunProgram(check, in_dir);
  EXPECT_EQ(text.exit_code, 1) << text.Describe();
  EXPECT_EQ(text.out,
            "done.wav -> out/done_b.wav: done\n"
            "short.wav -> out/short_b.wav: incomplete (0:01 of 0:03)\n"
            "none.wav -> out/none_b.wav: missing\n"
            "other.wav -> out/other_b.wav: other settings (96000 Hz, not 48000)\n"
            "busy.wav -> out/busy_b.wav: being written\n"
            "check: 5 files, 1 done, 1 incomplete, 1 missing, 1 other settings, 1 "
            "being written\n")
      << text.out;

  std::vector<std::string> json_check = check;
  json_check.push_back("--json");
  const RunResult json = RunProgram(json_check, in_dir);
  ::close(fd);
  EXPECT_EQ(json.exit_code, 1) << json.Describe();
  for (const char* part :
       {"\"input\": \"short.wav\",\n      \"output\": \"out/short_b.wav\",\n      \"state\": "
        "\"incomplete\",\n      \"frames\": 48000,\n      \"frames_expected\": ",
        "\"state\": \"done\"", "\"state\": \"missing\"", "\"state\": \"other_settings\"",
        "\"reason\": \"96000 Hz, not 48000\"", "\"state\": \"being_written\"",
        "\"summary\": {\"files\": 5, \"done\": 1, \"incomplete\": 1, \"missing\": 1, "
        "\"other_settings\": 1, \"being_written\": 1, \"not_wave\": 0, \"refused\": 0}"})
    EXPECT_TRUE(Contains(json.out, part)) << part << "\n" << json.out;
  if (testing_support::HaveProgram("python3")) {
    testing_support::WriteFile(dir.File("check.json"),
                               std::vector<uint8_t>(json.out.begin(), json.out.end()));
    EXPECT_EQ(testing_support::RunCommand("python3 -m json.tool " +
                                          testing_support::Quote(dir.File("check.json")) +
                                          " > /dev/null"),
              0);
  }
  EXPECT_EQ(Listing(out), before);

  // Once every output is whole, the check succeeds.
  const RunResult finish =
      RunProgram({Cli(), "-q", "-r", "48000", "--output-dir", out, "--replace", inputs[3]});
  ASSERT_EQ(finish.exit_code, 0) << finish.Describe();
  const RunResult rest = RunProgram(
      {Cli(), "-q", "-r", "48000", "--output-dir", "out", "--files-from", "list.txt"}, in_dir);
  ASSERT_EQ(rest.exit_code, 0) << rest.Describe();
  const RunResult done = RunProgram(check, in_dir);
  EXPECT_EQ(done.exit_code, 0) << done.Describe();
  EXPECT_TRUE(Contains(done.out, "check: 5 files, 5 done, 0 incomplete, 0 missing")) << done.out;
}

// The length the check expects is the length each conversion writes: over
// rates, lengths, channel counts, both resamplers and the presets, and
// inputs whose data chunk claims more than the file holds (cut where the
// reads of a pass end, or a byte after), a fresh output is done, and the
// same output one frame short is incomplete.
TEST(CheckCommand, ExpectsExactlyTheFramesEachConversionWrites) {
  testing_support::TempDir dir;
  // For stereo 16-bit input, 4x with the FFT and a sum range of 100 (an FFT
  // block of 512 frames, a lookahead of 228): the bytes of the first read,
  // and those of each one after it. The SINC path without the low-pass
  // reads 65536 bytes a block.
  constexpr int64_t kFftFirstRead = 4 * (16384 + 228), kFftRead = 65536;
  struct Case {
    int input_rate, target_rate;
    const char* frames;
    std::vector<std::string> settings;
    // The file ends this many bytes after its first sample byte while its
    // data size says 40000 more; 0: the file holds its data chunk.
    int64_t cut_data_bytes = 0;
  };
  const std::vector<std::string> fft_cut = {"--fft-4x", "--sum-range", "100"};
  const std::vector<std::string> fft_cut_exact = {"--fft-4x", "--sum-range", "100",
                                                  "--exact-length"};
  const Case cases[] = {
      {44100, 48000, "1", {}},
      {44100, 48000, "70001", {}},
      {48000, 44100, "501", {"--quality", "high"}},
      {96000, 44100, "300001", {"--quality", "best"}},
      {8000, 44100, "33000", {"--exact-length"}},
      {44100, 22050, "70001", {"--sinc-window-beta", "8", "--sinc-cutoff", "0.9"}},
      {44100, 44100, "1000", {}},
      {44100, 44100, "1000", {"--no-skip-same-rate", "--24bit"}},
      {44100, 88200, "33000", {"--mono", "--float"}},
      {22050, 11025, "7", {"--lpf-off"}},
      {44100, 176400, "33000", {"--fft-4x"}},
      {44100, 176400, "300001", {"--fft-4x", "--exact-length"}},
      {44100, 176400, "70001", {"--zero-fir-4x"}},
      {44100, 176400, "501", {"--zero-fc-4x", "--exact-length"}},
      {48000, 48000, "70001", {"--fft-same-rate"}},
      {11025, 192000, "300001", {"--min-phase"}},
      {44100, 176400, "40000", fft_cut, kFftFirstRead},
      {44100, 176400, "40000", fft_cut, kFftFirstRead + 1},
      {44100, 176400, "40000", fft_cut_exact, kFftFirstRead},
      {44100, 176400, "80000", fft_cut, kFftFirstRead + kFftRead},
      {44100, 176400, "80000", fft_cut_exact, kFftFirstRead + kFftRead + 3},
      {44100, 48000, "80000", {"--lpf-off"}, 65536},
      {44100, 48000, "80000", {"--lpf-off"}, 2 * 65536 + 2},
      {44100, 48000, "80000", {}, 65536},
  };
  int index = 0;
  for (const auto& c : cases) {
    const std::string in = dir.File("in" + std::to_string(index) + ".wav");
    const std::string out = dir.File("in" + std::to_string(index++) + "_b.wav");
    std::vector<std::string> settings = {"-r", std::to_string(c.target_rate)};
    settings.insert(settings.end(), c.settings.begin(), c.settings.end());
    std::string joined;
    for (const std::string& s : settings) joined += s + " ";
    SCOPED_TRACE(std::to_string(c.input_rate) + " Hz, " + c.frames + " frames: " + joined);
    const bool stereo = index % 2 == 1 || c.cut_data_bytes > 0;
    const RunResult made =
        RunProgram({BuiltProgram("pelvane-wavgen"), "--rate", std::to_string(c.input_rate),
                    "--channels", stereo ? "2" : "1", "--frames", c.frames, in});
    ASSERT_EQ(made.exit_code, 0) << made.Describe();
    if (c.cut_data_bytes > 0) {
      std::vector<uint8_t> bytes = ReadFile(in);  // the 44-byte canonical header, then data
      ASSERT_GT(bytes.size(), static_cast<size_t>(44 + c.cut_data_bytes));
      bytes.resize(static_cast<size_t>(44 + c.cut_data_bytes));
      const auto claimed = static_cast<uint32_t>(c.cut_data_bytes + 40000);
      for (int i = 0; i < 4; ++i) bytes[40 + i] = static_cast<uint8_t>(claimed >> (8 * i));
      testing_support::WriteFile(in, bytes);
    }
    std::vector<std::string> args = {Cli(), "-q", in};
    args.insert(args.end(), settings.begin(), settings.end());
    const RunResult converted = RunProgram(args);
    ASSERT_EQ(converted.exit_code, 0) << converted.Describe();  // a cut input: with a warning
    args[1] = "--check";
    const RunResult done = RunProgram(args);
    EXPECT_EQ(done.exit_code, 0) << done.Describe();
    const int64_t frames = OutputFrames(out);
    ASSERT_GT(frames, 0);
    // One frame less, sizes and all: what a run stopped just before its end
    // leaves.
    const std::vector<uint8_t> whole = ReadFile(out);
    const int frame_bytes = whole[32] | whole[33] << 8;  // the fmt chunk's block align
    // The data chunk's head: behind the fmt chunk, or behind a float
    // output's fact chunk.
    const size_t size_at = whole[38] == 'd' ? 42 : 54;
    ASSERT_EQ(whole[size_at - 4], 'd');
    const uint32_t data_bytes = whole[size_at] | whole[size_at + 1] << 8 |
                                whole[size_at + 2] << 16 |
                                static_cast<uint32_t>(whole[size_at + 3]) << 24;
    const uint32_t short_bytes = data_bytes - frame_bytes;
    std::vector<uint8_t> shorter(whole.begin(), whole.begin() + size_at + 4 + short_bytes);
    for (int i = 0; i < 4; ++i) shorter[size_at + i] = static_cast<uint8_t>(short_bytes >> (8 * i));
    testing_support::WriteFile(out, shorter);
    const RunResult incomplete = RunProgram(args);
    EXPECT_EQ(incomplete.exit_code, 1) << incomplete.Describe();
    EXPECT_TRUE(Contains(incomplete.out, ": incomplete (")) << incomplete.out;
  }
}

}  // namespace
