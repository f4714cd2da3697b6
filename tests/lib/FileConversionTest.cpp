// ConvertFile against pelvane-cli: the same request as options gives the
// same output bytes, the existing-output policies act as the command
// line's, and a file or request that can't be used is refused with why.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "pelvane/pelvane.h"
#include "support/TestSupport.h"

namespace {

using testing_support::BuiltProgram;
using testing_support::Quote;
using testing_support::ReadFile;
using testing_support::RunCommand;
using testing_support::TempDir;

// Everything a reporter heard.
class RecordingReporter : public pelvane::Reporter {
 public:
  void LogLine(const std::string& line) override { lines.push_back(line); }
  void Progress(int percent) override { percents.push_back(percent); }
  void Outcome(const pelvane::FileOutcome& outcome) override { outcomes.push_back(outcome); }
  std::vector<std::string> lines;
  std::vector<int> percents;
  std::vector<pelvane::FileOutcome> outcomes;
};

// A stereo tone of `seconds` at `rate_hz`, 24-bit: long enough for the
// engine to convert it in many blocks and ranges.
std::string MakeInput(const TempDir& dir, const std::string& name, int rate_hz, int seconds) {
  const std::string path = dir.File(name);
  EXPECT_EQ(RunCommand(Quote(BuiltProgram("pelvane-wavgen")) + " --rate " +
                       std::to_string(rate_hz) + " --bits 24 --seconds " + std::to_string(seconds) +
                       " --sweep 20:20000 " + Quote(path)),
            0);
  return path;
}

void RunCliConversion(const std::string& options, const std::string& in, const std::string& out) {
  ASSERT_EQ(RunCommand(Quote(BuiltProgram("pelvane-cli")) + " -q " + options + " -o " + Quote(out) +
                       " " + Quote(in) + " </dev/null"),
            0)
      << options;
}

struct EqualityCase {
  const char* name;
  const char* cli_options;
  pelvane::FileRequest request;  // paths filled in by the test
};

pelvane::FileRequest Request(int32_t rate_hz) {
  pelvane::FileRequest request;
  request.output_rate_hz = rate_hz;
  return request;
}

std::vector<EqualityCase> EqualityCases() {
  std::vector<EqualityCase> cases;
  cases.push_back({"defaults", "-r 48000", Request(48000)});
  {
    pelvane::FileRequest r = Request(32000);
    r.quality = pelvane::Quality::High;
    r.output_format = pelvane::OutputFormat::Int24;
    r.mono_mix = true;
    cases.push_back({"high_24bit_mono", "-r 32000 --quality high --24bit --mono", r});
  }
  {
    pelvane::FileRequest r = Request(96000);
    r.quality = pelvane::Quality::Best;
    r.output_format = pelvane::OutputFormat::Float32;
    r.volume_db = -3.5;
    r.keep_metadata = false;
    r.exact_length = false;
    cases.push_back({"best_float_volume",
                     "-r 96000 --quality best --float --volume -3.5 --no-metadata "
                     "--no-exact-length",
                     r});
  }
  {
    pelvane::FileRequest r = Request(88200);
    r.dither = true;
    r.exact_length = true;
    r.threads = 1;
    cases.push_back({"standard_dither_one_thread", "-r 88200 --dither --exact-length", r});
  }
  {
    pelvane::FileRequest r = Request(22050);
    r.quality = pelvane::Quality::High;
    r.dither = false;
    r.volume_db = 12;
    cases.push_back(
        {"high_down_no_dither_clipping", "-r 22050 --quality high --no-dither --volume 12", r});
  }
  return cases;
}

TEST(FileConversionTest, ThreadedConversionWritesTheBytesOfTheCommandLine) {
  TempDir dir;
  const std::string in = MakeInput(dir, "in.wav", 44100, 3);
  for (EqualityCase& c : EqualityCases()) {
    SCOPED_TRACE(c.name);
    const std::string by_cli = dir.File(std::string(c.name) + "_cli.wav");
    RunCliConversion(c.cli_options, in, by_cli);
    c.request.input_path = in;
    c.request.output_path = dir.File(std::string(c.name) + "_lib.wav");
    RecordingReporter reporter;
    const pelvane::FileOutcome outcome = pelvane::ConvertFile(c.request, &reporter);
    ASSERT_EQ(outcome.result, pelvane::FileResult::Converted) << outcome.reason;
    EXPECT_TRUE(ReadFile(c.request.output_path) == ReadFile(by_cli));
    // Progress rises to 100; the outcome comes once, as returned.
    ASSERT_FALSE(reporter.percents.empty());
    EXPECT_EQ(reporter.percents.back(), 100);
    for (size_t i = 1; i < reporter.percents.size(); ++i)
      EXPECT_GE(reporter.percents[i], reporter.percents[i - 1]);
    ASSERT_EQ(reporter.outcomes.size(), 1u);
    EXPECT_EQ(reporter.outcomes[0].clipped_samples, outcome.clipped_samples);
    EXPECT_FALSE(reporter.lines.empty());
  }
}

TEST(FileConversionTest, ReportsClippingAndTheLogOfTheCommandLine) {
  TempDir dir;
  const std::string in = MakeInput(dir, "in.wav", 44100, 1);
  std::string verbose;
  ASSERT_EQ(RunCommand(Quote(BuiltProgram("pelvane-cli")) + " -v -r 48000 --volume 12 -o " +
                           Quote(dir.File("cli.wav")) + " " + Quote(in) + " </dev/null 2>/dev/null",
                       &verbose),
            0);
  pelvane::FileRequest request = Request(48000);
  request.input_path = in;
  request.output_path = dir.File("lib.wav");
  request.volume_db = 12;
  RecordingReporter reporter;
  const pelvane::FileOutcome outcome = pelvane::ConvertFile(request, &reporter);
  ASSERT_EQ(outcome.result, pelvane::FileResult::Converted);
  EXPECT_GT(outcome.clipped_samples, 0);
  EXPECT_GT(outcome.peak_dbfs, 0);
  // Every log line is one of the command line's -v lines, in its order;
  // those that tell the time taken differ from run to run.
  size_t at = 0;
  for (const std::string& line : reporter.lines) {
    if (line.rfind(" est=", 0) == 0 || line.rfind(" process time is ", 0) == 0) continue;
    at = verbose.find(line, at);
    ASSERT_NE(at, std::string::npos) << line;
    at += line.size();
  }
}

TEST(FileConversionTest, ExistingOutputPolicies) {
  TempDir dir;
  const std::string in = MakeInput(dir, "in.wav", 44100, 1);
  pelvane::FileRequest request = Request(48000);
  request.input_path = in;
  request.output_path = dir.File("out.wav");
  ASSERT_EQ(pelvane::ConvertFile(request).result, pelvane::FileResult::Converted);
  const std::vector<uint8_t> converted = ReadFile(request.output_path);

  // Complete: passed over. Another file: kept by Keep, replaced by Replace.
  EXPECT_EQ(pelvane::ConvertFile(request).result, pelvane::FileResult::Skipped);
  testing_support::WriteFile(request.output_path, {'n', 'o', 't', ' ', 'w', 'a', 'v'});
  request.existing_output = pelvane::ExistingOutput::Keep;
  EXPECT_EQ(pelvane::ConvertFile(request).result, pelvane::FileResult::Kept);
  EXPECT_EQ(ReadFile(request.output_path).size(), 7u);
  request.existing_output = pelvane::ExistingOutput::Replace;
  EXPECT_EQ(pelvane::ConvertFile(request).result, pelvane::FileResult::Converted);
  EXPECT_TRUE(ReadFile(request.output_path) == converted);
}

// A reporter that says when the conversion is under way.
class StartWatcher : public RecordingReporter {
 public:
  void Progress(int percent) override {
    RecordingReporter::Progress(percent);
    const std::lock_guard<std::mutex> lock(mutex_);
    started_ = true;
    changed_.notify_all();
  }
  bool WaitForStart() {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, std::chrono::minutes(2), [this] { return started_; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool started_ = false;
};

TEST(FileConversionTest, ThreadedStopFromAnotherThreadLeavesAValidShorterOutput) {
  TempDir dir;
  const std::string in = MakeInput(dir, "long.wav", 44100, 60);
  pelvane::RequestStop();  // with no conversion running: nothing to stop, nothing kept
  pelvane::FileRequest request = Request(48000);
  request.input_path = in;
  request.output_path = dir.File("out.wav");
  StartWatcher reporter;
  std::thread stopper([&reporter] {
    if (reporter.WaitForStart()) pelvane::RequestStop();
  });
  const pelvane::FileOutcome outcome = pelvane::ConvertFile(request, &reporter);
  stopper.join();
  EXPECT_EQ(outcome.result, pelvane::FileResult::Stopped) << outcome.reason;
  const testing_support::ParsedWav wav = testing_support::ParseWav(ReadFile(request.output_path));
  ASSERT_TRUE(wav.ok);
  EXPECT_LT(wav.data_size, 60u * 48000 * 2 * 2);
  EXPECT_EQ(wav.data_size % 4, 0u);

  // The next conversion runs to its end.
  request.input_path = MakeInput(dir, "short.wav", 44100, 1);
  request.existing_output = pelvane::ExistingOutput::Replace;
  EXPECT_EQ(pelvane::ConvertFile(request).result, pelvane::FileResult::Converted);
}

TEST(FileConversionTest, RefusesWhatCannotBeUsed) {
  TempDir dir;
  const std::string in = MakeInput(dir, "in.wav", 44100, 1);
  testing_support::WriteFile(dir.File("text.wav"), {'h', 'e', 'l', 'l', 'o'});
  struct Case {
    const char* name;
    std::string input;
    int32_t rate_hz;
    double volume_db;
    int32_t threads;
    const char* reason_part;
  } cases[] = {
      {"missing input", dir.File("missing.wav"), 48000, 0, 0, "No such file"},
      {"not a WAV file", dir.File("text.wav"), 48000, 0, 0, ""},
      {"rate 0", in, 0, 0, 0, "rate"},
      {"volume too loud", in, 48000, 1000, 0, "volume"},
      {"threads", in, 48000, 0, pelvane::kMostThreads + 1, "thread"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    pelvane::FileRequest request = Request(c.rate_hz);
    request.input_path = c.input;
    request.output_path = dir.File("out.wav");
    request.volume_db = c.volume_db;
    request.threads = c.threads;
    RecordingReporter reporter;
    const pelvane::FileOutcome outcome = pelvane::ConvertFile(request, &reporter);
    EXPECT_EQ(outcome.result, pelvane::FileResult::Refused);
    EXPECT_FALSE(outcome.reason.empty());
    EXPECT_NE(outcome.reason.find(c.reason_part), std::string::npos) << outcome.reason;
    EXPECT_EQ(reporter.outcomes.size(), 1u);
    EXPECT_FALSE(std::filesystem::exists(request.output_path));
  }
}

}  // namespace
