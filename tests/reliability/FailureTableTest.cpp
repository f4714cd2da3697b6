// Failures in the middle of a conversion, on every way through the engine:
// a full disk, a file-size limit, a reader of `-o -` that leaves, SIGINT
// and SIGTERM, on the SINC path's output ranges and blocks, the FFT path,
// the quality presets and a two-worker batch, with one, two and all
// threads. The inputs are long enough for the ranges to be in full flight
// (reads of many blocks, a read's output written while the next read's
// ranges are summed) when the failure comes. Each run must end as the
// README says (exit 1, or 128 + the signal), say on one line which input
// failed and the system's reason, and leave every output a valid WAV file
// whose samples are a prefix of those of a whole conversion.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mount.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <iostream>
#include <map>
#include <sstream>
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
using reliability::OutputFrames;
using reliability::RunOptions;
using reliability::RunProgram;
using testing_support::BuiltProgram;

enum class Failure { FullDisk, FileSizeLimit, ReaderLeaves, Sigint, Sigterm };
enum class Path { SincRanges, SincBlocks, Fft, QualityHigh, QualityBest, Batch };
enum class Threads { One, Two, All };

struct Case {
  Failure failure;
  Path path;
  Threads threads;
};

const char* NameOf(Failure f) {
  switch (f) {
    case Failure::FullDisk: return "FullDisk";
    case Failure::FileSizeLimit: return "FileSizeLimit";
    case Failure::ReaderLeaves: return "ReaderLeaves";
    case Failure::Sigint: return "Sigint";
    case Failure::Sigterm: return "Sigterm";
  }
  return "?";
}

const char* NameOf(Path p) {
  switch (p) {
    case Path::SincRanges: return "SincRanges";
    case Path::SincBlocks: return "SincBlocks";
    case Path::Fft: return "Fft";
    case Path::QualityHigh: return "QualityHigh";
    case Path::QualityBest: return "QualityBest";
    case Path::Batch: return "Batch";
  }
  return "?";
}

const char* NameOf(Threads t) {
  switch (t) {
    case Threads::One: return "OneThread";
    case Threads::Two: return "TwoThreads";
    case Threads::All: return "AllThreads";
  }
  return "?";
}

void PrintTo(const Case& c, std::ostream* os) {
  *os << NameOf(c.failure) << " on " << NameOf(c.path) << ", " << NameOf(c.threads);
}

// Every failure on every way through the engine at each thread count. A
// batch has no `-o -`.
std::vector<Case> Cases() {
  const Failure failures[] = {Failure::FullDisk, Failure::FileSizeLimit, Failure::ReaderLeaves,
                              Failure::Sigint, Failure::Sigterm};
  const Path paths[] = {Path::SincRanges,  Path::SincBlocks,  Path::Fft,
                        Path::QualityHigh, Path::QualityBest, Path::Batch};
  std::vector<Case> cases;
  for (const Failure f : failures)
    for (const Path p : paths)
      for (const Threads t : {Threads::One, Threads::Two, Threads::All})
        if (!(p == Path::Batch && f == Failure::ReaderLeaves)) cases.push_back({f, p, t});
  return cases;
}

// Seconds of each input: the ranges' reads grow to their full length
// (up to 13 blocks of 0.37 s on 15 threads) within the first 11 s.
constexpr double kInputSeconds = 12;
// Where the output fails or the signal comes: about 5 s of 48 kHz stereo.
constexpr int64_t kFailingBytes = 1 << 20;

// The bytes of a WAV file's data chunk (of a stream: to its end).
std::string DataOf(const std::string& wav) {
  for (size_t at = 12; at + 8 <= wav.size();) {
    const auto size = static_cast<uint32_t>(
        static_cast<uint8_t>(wav[at + 4]) | static_cast<uint8_t>(wav[at + 5]) << 8 |
        static_cast<uint8_t>(wav[at + 6]) << 16 |
        static_cast<uint32_t>(static_cast<uint8_t>(wav[at + 7])) << 24);
    if (wav.compare(at, 4, "data") == 0) return wav.substr(at + 8, size);
    at += 8 + size + size % 2;
  }
  return std::string();
}

std::string ReadText(const std::string& path) {
  const std::vector<uint8_t> bytes = testing_support::ReadFile(path);
  return std::string(bytes.begin(), bytes.end());
}

// The lines of `text` that hold `part`.
std::vector<std::string> LinesWith(const std::string& text, const std::string& part) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);)
    if (Contains(line, part)) lines.push_back(line);
  return lines;
}

// A tmpfs of `bytes` mounted on `dir` while it lives, when this process
// may mount one (as root, with the right to); else Mounted() is false.
class SmallDisk {
 public:
  SmallDisk(const std::string& dir, int64_t bytes) : dir_(dir) {
    if (::geteuid() != 0) return;
    const std::string data = "size=" + std::to_string(bytes) + ",mode=0755";
    mounted_ = ::mount("tmpfs", dir.c_str(), "tmpfs", 0, data.c_str()) == 0;
  }
  ~SmallDisk() {
    if (mounted_) ::umount2(dir_.c_str(), MNT_DETACH);
  }
  SmallDisk(const SmallDisk&) = delete;
  SmallDisk& operator=(const SmallDisk&) = delete;
  bool Mounted() const { return mounted_; }

 private:
  std::string dir_;
  bool mounted_ = false;
};

class ThreadedFailureTable : public ::testing::TestWithParam<Case> {
 protected:
  void SetUp() override {
    const Case c = GetParam();
    inputs_.push_back(MakeInput("take1.wav", 440));
    if (c.path == Path::Batch) inputs_.push_back(MakeInput("take2.wav", 1000));
    out_dir_ = dir_.File("out");
    std::filesystem::create_directory(out_dir_);
    MakeReferences();
  }

  std::string MakeInput(const std::string& name, int tone_hz) {
    const std::string path = dir_.File(name);
    const auto r =
        RunProgram({BuiltProgram("pelvane-wavgen"), "--seconds", std::to_string(kInputSeconds),
                    "--tone", std::to_string(tone_hz), path});
    EXPECT_EQ(r.exit_code, 0) << r.Describe();
    return path;
  }

  // The switches of the case's thread count and way through the SINC
  // path; none left from the environment the test runs in.
  std::vector<std::string> Environment() const {
    const Case c = GetParam();
    std::string flight;  // the engine's choice: ranges on more than one thread
    // One thread takes the blocks by itself: the ranges are asked for.
    if (c.path == Path::SincRanges && c.threads == Threads::One) flight = "ranges";
    if (c.path == Path::SincBlocks) flight = "blocks";
    const char* threads = c.threads == Threads::One ? "1" : c.threads == Threads::Two ? "2" : "";
    return {"PELVANE_PLAIN=", "PELVANE_SINC_FLIGHT=" + flight,
            std::string("PELVANE_THREADS=") + threads};
  }

  std::vector<std::string> Settings() const {
    switch (GetParam().path) {
      case Path::Fft: return {"-r", "176400", "--fft-4x"};
      case Path::QualityHigh: return {"-r", "48000", "--quality", "high"};
      case Path::QualityBest: return {"-r", "48000", "--quality", "best"};
      default: return {"-r", "48000"};
    }
  }

  // The command converting every input into `out_dir` (one input: to
  // `single_output`, a file or "-").
  std::vector<std::string> Command(const std::string& out_dir,
                                   const std::string& single_output) const {
    std::vector<std::string> args = {BuiltProgram("pelvane-cli")};
    const std::vector<std::string> settings = Settings();
    args.insert(args.end(), settings.begin(), settings.end());
    args.insert(args.end(), inputs_.begin(), inputs_.end());
    if (inputs_.size() > 1) {
      args.insert(args.end(), {"--output-dir", out_dir});
    } else {
      args.insert(args.end(), {"-o", single_output});
    }
    return args;
  }

  std::string OutputOf(const std::string& dir, const std::string& input) const {
    const std::string stem = std::filesystem::path(input).stem().string();
    return dir + "/" + stem + "_b.wav";
  }

  // One uninterrupted conversion of each input with the case's settings,
  // whose data the failed ones must be a prefix of; it tells (-v) that the
  // ranges served it exactly where the case asks for them.
  void MakeReferences() {
    const std::string ref_dir = dir_.File("ref");
    std::filesystem::create_directory(ref_dir);
    std::vector<std::string> args = Command(ref_dir, OutputOf(ref_dir, inputs_[0]));
    args.push_back("-v");
    RunOptions options;
    options.env = Environment();
    const auto r = RunProgram(args, options);
    ASSERT_EQ(r.exit_code, 0) << r.Describe();
    const Case c = GetParam();
    const bool ranges =
        c.path == Path::SincRanges ||
        ((c.path == Path::QualityHigh || c.path == Path::QualityBest || c.path == Path::Batch) &&
         c.threads != Threads::One);
    EXPECT_EQ(Contains(r.out, " +output ranges in flight on "), ranges) << r.out;
    for (const std::string& in : inputs_) {
      reference_data_[in] = DataOf(ReadText(OutputOf(ref_dir, in)));
      ASSERT_GT(reference_data_[in].size(), static_cast<size_t>(2 * kFailingBytes));
    }
  }

  // `data` is whole frames (of 16-bit stereo) of `in`'s whole conversion,
  // from its start; `cut`: it ends where a reader stopped reading, in any
  // frame.
  void ExpectPrefix(const std::string& in, const std::string& data, bool cut = false) {
    const std::string& whole = reference_data_[in];
    ASSERT_LE(data.size(), whole.size());
    if (!cut) {
      EXPECT_EQ(data.size() % 4, 0u);
    }
    EXPECT_TRUE(whole.compare(0, data.size(), data) == 0) << "not a prefix of the whole output";
  }

  // The output of `in` as a file: absent (nothing but a header could not
  // be written) or valid, read alike by sox, a prefix of the whole; the
  // frames it holds (0 when absent).
  int64_t ExpectValidPrefix(const std::string& in, bool may_be_absent) {
    const std::string out = OutputOf(out_dir_, in);
    if (may_be_absent && FileSize(out) < 0) return 0;
    EXPECT_EQ(InvalidOutputReason(out), "") << out;
    const int64_t frames = OutputFrames(out);
    if (testing_support::HaveProgram("soxi")) {
      std::string sox_frames;
      EXPECT_EQ(testing_support::RunCommand("soxi -s '" + out + "'", &sox_frames), 0);
      EXPECT_EQ(sox_frames, std::to_string(frames) + "\n");
    }
    ExpectPrefix(in, DataOf(ReadText(out)));
    return frames;
  }

  testing_support::TempDir dir_;
  std::vector<std::string> inputs_;
  std::string out_dir_;
  std::map<std::string, std::string> reference_data_;
};

TEST_P(ThreadedFailureTable, EndsWithTheReasonAndAValidPrefix) {
  const Case c = GetParam();
  RunOptions options;
  options.env = Environment();
  std::string reason;  // the system's, on the input's error line
  std::unique_ptr<SmallDisk> disk;
  const bool stream =
      c.failure == Failure::ReaderLeaves ||
      (c.path != Path::Batch && (c.failure == Failure::Sigint || c.failure == Failure::Sigterm));
  switch (c.failure) {
    case Failure::FullDisk:
      disk = std::make_unique<SmallDisk>(out_dir_, kFailingBytes);
      if (disk->Mounted()) {
        reason = "No space left on device";
      } else {
        // No mount here: the same write failure from a file-size limit.
        std::cout << "[   NOTE   ] no tmpfs could be mounted (not root, or not allowed): "
                     "the full disk is a file-size limit (RLIMIT_FSIZE) of the same size\n";
        options.file_size_limit = kFailingBytes;
        reason = "File too large";
      }
      break;
    case Failure::FileSizeLimit:
      // SIGXFSZ at its default action: the program sets it aside itself.
      options.file_size_limit = kFailingBytes;
      options.ignore_sigxfsz = false;
      reason = "File too large";
      break;
    case Failure::ReaderLeaves: reason = "Broken pipe"; break;
    case Failure::Sigint:
    case Failure::Sigterm: break;
  }
  const int signo = c.failure == Failure::Sigint    ? SIGINT
                    : c.failure == Failure::Sigterm ? SIGTERM
                                                    : 0;
  options.hold_stdout = stream;
  Background child(Command(out_dir_, stream ? "-" : OutputOf(out_dir_, inputs_[0])), options);
  if (stream) {
    // The stream moves only as fast as it is read: the failure or the
    // signal comes with kFailingBytes sent, deep in the conversion.
    ASSERT_EQ(child.ReadOutput(kFailingBytes), static_cast<size_t>(kFailingBytes));
    if (signo) {
      child.Signal(signo);
      // Read on as a slow reader does, a pipe's worth at a time: the stop
      // comes at the next block, long before the rest has gone through.
      while (child.ReadOutput(65536) > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    } else {
      child.CloseOutput();
    }
  } else if (signo) {
    // Once the first output holds some blocks; the batch's two inputs take
    // the workers some ten times longer than that.
    const std::string first = OutputOf(out_dir_, inputs_[0]);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (FileSize(first) < 46 + 200000 && std::chrono::steady_clock::now() < deadline)
      std::this_thread::yield();
    child.Signal(signo);
  }
  const auto r = child.Wait();
  SCOPED_TRACE(r.Describe());
  EXPECT_FALSE(r.Crashed() || r.SanitizerReport());
  EXPECT_EQ(r.exit_code, signo ? 128 + signo : 1);

  if (signo) {
    EXPECT_EQ(LinesWith(r.err, signo == SIGINT ? "interrupted by SIGINT" : "interrupted by SIGTERM")
                  .size(),
              1u);
  }
  const std::string& results = stream ? r.err : r.out;
  int stopped = 0;
  for (const std::string& in : inputs_) {
    SCOPED_TRACE(in);
    const std::string name = std::filesystem::path(in).filename().string();
    if (!signo) {
      // One error line naming the input, with the system's reason.
      const std::vector<std::string> errors = LinesWith(r.err, "pelvane-cli: " + in + ": ");
      ASSERT_EQ(errors.size(), 1u);
      EXPECT_TRUE(Contains(errors[0], "write failed: " + reason)) << errors[0];
      EXPECT_EQ(LinesWith(results, name + " -> ").size(), 1u);
      EXPECT_TRUE(Contains(results, ": failed (write failed: " + reason));
    } else {
      stopped += Contains(results, name + " -> ") && Contains(results, ": stopped (");
    }
    if (stream) {
      const std::string sent = child.OutputSoFar();
      ExpectPrefix(in, DataOf(sent), c.failure == Failure::ReaderLeaves);
      EXPECT_GE(sent.size(), static_cast<size_t>(kFailingBytes));
      EXPECT_LT(DataOf(sent).size(), reference_data_[in].size());
    } else {
      // A batch's second output may have failed at its header: no file.
      const int64_t frames = ExpectValidPrefix(in, inputs_.size() > 1);
      if (inputs_.size() == 1) {
        EXPECT_GT(frames, 0) << "whole blocks were written";
      }
    }
  }
  if (signo) {
    EXPECT_GE(stopped, 1);
  }
}

INSTANTIATE_TEST_SUITE_P(Table, ThreadedFailureTable, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<Case>& info) {
                           return std::string(NameOf(info.param.failure)) + "_" +
                                  NameOf(info.param.path) + "_" + NameOf(info.param.threads);
                         });

}  // namespace
