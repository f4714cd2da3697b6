// The output side of a conversion: header sizes, progress, the
// claim on the output name (also between two workers), refusals that keep
// files safe, a stop between blocks, a full disk, a failed allocation, and
// real WAV clients reading what we write.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <sstream>
#include <thread>

#include "support/SincHarness.h"

namespace {

using engine::FileResult;
using sinc_test::Harness;
using testing_support::ParseWav;
using testing_support::PcmWav;
using testing_support::ReadFile;
using testing_support::Tone;
using testing_support::UnderSanitizer;
using testing_support::WriteFile;

using testing_support::U16At;
using testing_support::U32At;
// Joins two 32-bit words, the low one first, as the ds64 chunk stores its sizes. The high word is
// widened before the shift, because shifting a 32-bit value by 32 is undefined.
uint64_t U64At(const std::vector<uint8_t>& b, size_t at) {
  return U32At(b, at) | static_cast<uint64_t>(U32At(b, at + 4)) << 32;
}
// Copies exactly n bytes, zeros included, so binary chunks can be compared as strings. The range
// must lie inside the vector; nothing here checks it.
std::string TextAt(const std::vector<uint8_t>& b, size_t at, size_t n) {
  return std::string(b.begin() + static_cast<long>(at), b.begin() + static_cast<long>(at + n));
}

// PrepareConversion, then the resampler the job driver picks for the
// settings, then ReleaseConversion.
bool RunEitherPath(Harness& h) {
  // PrepareConversion comes first, since FftActive is asked about the prepared conversion.
  // ReleaseConversion runs whether the resampler returned true or false.
  h.worker->PrepareConversion();
  const bool done = h.worker->FftActive() ? h.worker->ConvertByFft(0) : h.worker->ConvertBySinc(0);
  h.worker->ReleaseConversion();
  return done;
}

// The exit status is dropped, so a failed command shows up as text that doesn't match. The callers
// ask HaveProgram first.
std::string CommandOutput(const std::string& command) {
  std::string text;
  testing_support::RunCommand(command, &text);
  return text;
}

// Steps by 37 and wraps within -10000 to 9999, which fits 16 bits: index 540 gives 9980, index 541
// gives 20017 % 20000 - 10000 = -9983. As 37 and 20000 share no factor, no value repeats within
// 20000 samples, so a shifted or lost sample shows up in a comparison.
std::vector<int32_t> Ramp(size_t n) {
  std::vector<int32_t> s(n);
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<int32_t>((i * 37) % 20000) - 10000;
  return s;
}

// --- the header -----------------------------------------------------------

TEST(OutputWriter, HeaderOfAThousandMonoSamples) {
  // The sizes follow from the 46-byte header: 16-bit output has 2000 data bytes, a file of 2046
  // and a RIFF size of 2038 (the file less its first 8 bytes). 24-bit output has 3000, 3046 and
  // 3038.
  for (bool out24 : {false, true}) {
    Harness h;
    h.Input(44100, 1, 16, Ramp(1000));
    h.Target(44100);
    // At equal rates with the low pass off, one frame comes out for each frame read; the exact
    // sizes below depend on that.
    h.request.low_pass_off = true;
    if (out24) h.request.output_format = engine::OutputFormat::Pcm24;
    ASSERT_TRUE(h.Run());
    const auto b = ReadFile(h.out);
    const uint32_t bytes = out24 ? 3 : 2;
    ASSERT_EQ(b.size(), 46 + 1000 * bytes);
    EXPECT_EQ(std::string(b.begin(), b.begin() + 4), "RIFF");
    EXPECT_EQ(U32At(b, 4), 38 + 1000 * bytes);
    EXPECT_EQ(std::string(b.begin() + 8, b.begin() + 16), "WAVEfmt ");
    // The fmt body is 18 bytes: the 16 of the basic PCM fields and a two-byte extension size,
    // which is the 0 expected at offset 36.
    EXPECT_EQ(U32At(b, 16), 18u);
    EXPECT_EQ(U16At(b, 20), 1);
    EXPECT_EQ(U16At(b, 22), 1);
    EXPECT_EQ(U32At(b, 24), 44100u);
    // The byte rate is rate times block align: 88200 for 16-bit mono, 132300 for 24-bit mono.
    EXPECT_EQ(U32At(b, 28), 44100 * bytes);
    EXPECT_EQ(U16At(b, 32), bytes);
    EXPECT_EQ(U16At(b, 34), 8 * bytes);
    EXPECT_EQ(U16At(b, 36), 0);
    EXPECT_EQ(std::string(b.begin() + 38, b.begin() + 42), "data");
    EXPECT_EQ(U32At(b, 42), 1000 * bytes);
    // This line counts input bytes, 1000 samples of 2 bytes, so it stays 2000 when the output is
    // 24-bit and holds 3000.
    EXPECT_TRUE(h.reporter.Logged("data=2000"));
    EXPECT_TRUE(h.reporter.Logged("close file_handle"));
    EXPECT_TRUE(h.reporter.Logged(out24 ? " +outbits are 24 inputs are 16"
                                        : " +outbits are 16 inputs are 16"));
    // Both files must be closed by the time Run returns, so that the bytes read above are the
    // final ones.
    EXPECT_FALSE(h.worker->input.handle);
    EXPECT_FALSE(h.worker->Output().File().handle);
  }
}

TEST(OutputWriter, StereoRatesInTheHeader) {
  Harness h;
  h.Input(44100, 2, 16, Ramp(2000));
  h.Target(48000);
  h.request.sum_range_taps = 10;
  ASSERT_TRUE(h.Run());
  const auto w = h.Output();
  ASSERT_TRUE(w.ok);
  // 48000 frames of two 2-byte samples: 48000 * 4 = 192000. The header must carry the target rate,
  // not the input's 44100.
  EXPECT_EQ(w.byte_rate, 192000u);
  EXPECT_EQ(w.block_align, 4);
  EXPECT_EQ(w.rate, 48000u);
}

// Past the plain header's limit (lowered here for a small file) the output
// gets an RF64 header with a ds64 chunk; its fmt chunk and data bytes are
// those of the plain output, and sox and ffprobe read its whole duration.
TEST(OutputWriter, Rf64PastThePlainLimitHoldsThePlainBytesOnBothPaths) {
  // One case for each resampler: 44100 to 48000 goes through the sinc path, and 176400, four times
  // the input rate, through the FFT when that is switched on.
  struct Case {
    const char* path;
    uint32_t target_hz;
    bool fft;
  };
  for (const Case c : {Case{"sinc", 48000, false}, Case{"fft", 176400, true}}) {
    SCOPED_TRACE(c.path);
    Harness plain, rf64;
    for (Harness* h : {&plain, &rf64}) {
      h->Input(44100, 2, 16, Tone(44100, 2, 30000, 1000.0, 12000));
      h->Target(c.target_hz);
      h->request.fft_at_4x = testing_support::FourTimesFft(c.fft);
    }
    // The limit is the one setting in which the two runs differ, so a difference in the data bytes
    // must come from the header layout. It has to be set before the run, which chooses the header.
    rf64.worker->Output().File().plain_data_bytes_limit = 1000;
    ASSERT_TRUE(RunEitherPath(plain));
    ASSERT_TRUE(RunEitherPath(rf64));
    // Makes sure the case ran on the path it names; otherwise both cases could pass on the same
    // resampler.
    EXPECT_EQ(rf64.reporter.LoggedPrefix(" +bits are "), c.fft) << "the FFT path's width line";
    const auto p = ReadFile(plain.out), r = ReadFile(rf64.out);
    ASSERT_EQ(TextAt(p, 0, 4), "RIFF");
    EXPECT_FALSE(plain.reporter.LoggedPrefix(" +RF64 header"));
    EXPECT_TRUE(rf64.reporter.LoggedPrefix(" +RF64 header"));
    // Whatever follows the plain 46-byte header is data, as 16-bit stereo has an even size and
    // needs no pad byte. The shorter case makes about 30000 * 48000 / 44100 * 4 = 130600 bytes,
    // far past the limit of 1000.
    const uint64_t data_bytes = p.size() - 46;
    ASSERT_GT(data_bytes, 100000u);
    // 82 is the plain header's 46 bytes plus a ds64 chunk of 36: an 8-byte chunk head and a
    // 28-byte body.
    ASSERT_EQ(r.size(), 82 + data_bytes);
    EXPECT_EQ(TextAt(r, 0, 4), "RF64");
    // In RF64 a 32-bit size of all ones tells the reader to take the real value from the ds64
    // chunk; the data size at offset 78 works the same way.
    EXPECT_EQ(U32At(r, 4), 0xFFFFFFFFu);
    EXPECT_EQ(TextAt(r, 8, 8), "WAVEds64");
    EXPECT_EQ(U32At(r, 16), 28u);
    EXPECT_EQ(U64At(r, 20), r.size() - 8);            // RIFF size
    EXPECT_EQ(U64At(r, 28), data_bytes);              // data size
    EXPECT_EQ(U64At(r, 36), data_bytes / 4);          // frames
    EXPECT_EQ(U32At(r, 44), 0u);                      // table length
    // 26 bytes are the fmt chunk's 8-byte head and its 18-byte body. The ds64 chunk in front moves
    // it from offset 12 to 12 + 36 = 48.
    EXPECT_EQ(TextAt(r, 48, 26), TextAt(p, 12, 26));  // the fmt chunk
    EXPECT_EQ(TextAt(r, 74, 4), "data");
    EXPECT_EQ(U32At(r, 78), 0xFFFFFFFFu);
    // This form of std::equal takes no end for the second range and would read past a shorter one.
    // The size assertion above guarantees both ranges have data_bytes bytes.
    EXPECT_TRUE(std::equal(r.begin() + 82, r.end(), p.begin() + 46)) << "data bytes differ";

    const std::string frames = std::to_string(data_bytes / 4);
    // The outside readers are optional: where a program isn't installed, its checks are passed
    // over and the byte checks above still count.
    if (testing_support::HaveProgram("soxi")) {
      EXPECT_EQ(CommandOutput("soxi -s '" + rf64.out + "'"), frames + "\n");
      EXPECT_EQ(CommandOutput("soxi -D '" + rf64.out + "'"),
                CommandOutput("soxi -D '" + plain.out + "'"));
    }
    if (testing_support::HaveProgram("ffprobe")) {
      const std::string probe =
          "ffprobe -v error -show_entries stream=duration_ts,duration -of default=nw=1 '";
      EXPECT_EQ(CommandOutput(probe + rf64.out + "'"), CommandOutput(probe + plain.out + "'"));
      // Comparing the two outputs alone would also pass if ffprobe printed nothing for both, so
      // the frame count is checked as a number too.
      EXPECT_NE(CommandOutput(probe + rf64.out + "'").find("duration_ts=" + frames + "\n"),
                std::string::npos);
    }
  }
}

// 24-bit mono with an odd frame count: a pad byte (0) follows the data, the
// RIFF size counts it, the data size does not; in either header layout.
TEST(OutputWriter, OddDataSizeIsFollowedByItsPadByte) {
  // A limit of 0 leaves the plain layout in place; 1000 is below the 3003 data bytes and brings
  // the RF64 header.
  for (const int64_t plain_limit : {int64_t{0}, int64_t{1000}}) {
    SCOPED_TRACE(plain_limit);
    Harness h;
    h.Input(44100, 1, 16, Ramp(1001));
    h.Target(44100);
    h.request.low_pass_off = true;
    h.request.output_format = engine::OutputFormat::Pcm24;
    h.worker->Output().File().plain_data_bytes_limit = plain_limit;
    ASSERT_TRUE(h.Run());
    const auto b = ReadFile(h.out);
    const auto w = ParseWav(b);
    ASSERT_TRUE(w.ok);
    EXPECT_EQ(w.rf64, plain_limit > 0);
    const size_t header = w.rf64 ? 82 : 46;
    // 1001 frames of 3 bytes make 3003. The plain file is then 46 + 3003 + 1 = 3050 bytes with a
    // RIFF size of 3042, the RF64 file 82 + 3003 + 1 = 3086 with 3078.
    ASSERT_EQ(w.data_size, 3003u);
    ASSERT_EQ(b.size(), header + 3003 + 1);
    EXPECT_EQ(b.back(), 0);
    EXPECT_EQ(w.riff_size, b.size() - 8);
    EXPECT_TRUE(h.reporter.Logged("data=2002"));
    if (testing_support::HaveProgram("soxi")) {
      EXPECT_EQ(CommandOutput("soxi -s '" + h.out + "'"), "1001\n");
    }
    if (testing_support::HaveProgram("sndfile-info")) {
      // libsndfile remarks on every odd data size, padded or not; it must
      // find nothing else.
      std::istringstream lines(CommandOutput("sndfile-info '" + h.out + "'"));
      // The loop's checks would pass on empty output. This flag demands that the tool reached the
      // frame count, and that the count is 1001 with the pad byte left out.
      bool frames_read = false;
      for (std::string line; std::getline(lines, line);) {
        // A remark line must be exactly the one tolerated; lines without the stars may not contain
        // a "should be" at all.
        if (line.rfind("***", 0) == 0) {
          EXPECT_EQ(line, "*** 'data' chunk should be an even number of bytes in length.");
        } else {
          EXPECT_EQ(line.find("should be"), std::string::npos) << line;
        }
        // Leaving out the first letter catches both "Error" and "error".
        EXPECT_EQ(line.find("rror"), std::string::npos) << line;
        frames_read = frames_read || line == "Frames      : 1001";
      }
      EXPECT_TRUE(frames_read);
    }
  }
}

// --- progress -------------------------------------------------------------

TEST(OutputWriter, ProgressClipsAndEstimatesOnce) {
  // The worker is never run here: its fields are set by hand and ReportProgress is called
  // directly, with bytes done measured against data_size.
  platform::TApplication app{std::make_unique<platform::HeadlessBackend>()};
  sinc_test::ResultReporter reporter;
  engine::OutputClaims claims;
  testing_support::TestWorker w(app, reporter, claims);
  w.wave.data_size = 1000;
  w.EstimatePending = true;
  // Starting the clock now keeps the elapsed time near zero, so the estimate made halfway begins
  // with "0:".
  w.start_time_seconds = std::time(nullptr);
  // 15 of 1000 bytes is 1.5 %, cut down to 1.
  w.ReportProgress(15, 0);  // 1 %: no estimate yet
  EXPECT_EQ(reporter.progress[1], 1);
  EXPECT_FALSE(reporter.LoggedPrefix(" est="));
  // At 50 % the estimate is due and is logged; the call at 90 % must not log a second one.
  w.ReportProgress(500, 0);
  w.ReportProgress(900, 0);
  EXPECT_EQ(reporter.progress[1], 90);
  int estimates = 0;
  for (const auto& l : reporter.log[1]) estimates += l.rfind(" est=", 0) == 0;
  EXPECT_EQ(estimates, 1);
  EXPECT_TRUE(reporter.LoggedPrefix(" est=0:"));
  // 1200 of 1000 bytes would be 120 %; the report is held at 100.
  w.ReportProgress(1200, 0);
  EXPECT_EQ(reporter.progress[1], 100);
  w.wave.data_size = 0;  // an empty data chunk counts as done
  w.ReportProgress(0, 0);
  EXPECT_EQ(reporter.progress[1], 100);
  // The last report: the single file at 100 %.
  ASSERT_FALSE(reporter.progress_reports.empty());
  EXPECT_EQ(reporter.progress_reports.back().file_no, 0);
  EXPECT_EQ(reporter.progress_reports.back().percent, 100);
}

// --- the claim -------------------------------------------------------------

TEST(OutputClaim, ExistingOutputIsSkippedDeclinedOrReplaced) {
  // Four bytes can't hold a WAV header, so a conversion's finished output can't be mistaken for
  // this file, and a changed byte shows that it was touched.
  const std::vector<uint8_t> old_bytes = {1, 2, 3, 4};
  {
    Harness h;  // the existing output passed over when complete (the default)
    h.Input(44100, 1, 16, Ramp(100));
    ASSERT_TRUE(h.Run());
    const std::vector<uint8_t> done = ReadFile(h.out);
    // Cleared so that the size check below counts the second run's reports alone.
    h.reporter.reports.clear();
    // An output that holds the whole conversion is done: skipped.
    EXPECT_FALSE(h.Run());
    EXPECT_TRUE(h.reporter.Logged(" --- skipped " + h.out));
    EXPECT_EQ(ReadFile(h.out), done);
    ASSERT_EQ(h.reporter.reports.size(), 1u);
    EXPECT_EQ(h.reporter.reports[0].result, FileResult::Skipped);
    // A file that is no output of this conversion is kept and refused.
    WriteFile(h.out, old_bytes);
    h.reporter.reports.clear();
    EXPECT_FALSE(h.Run());
    EXPECT_EQ(ReadFile(h.out), old_bytes);
    ASSERT_EQ(h.reporter.reports.size(), 1u);
    EXPECT_EQ(h.reporter.reports[0].result, FileResult::Refused);
    EXPECT_EQ(h.reporter.reports[0].reason,
              "in_b.wav exists and is not a WAV file (no WAV header); --replace converts it again");
  }
  {
    Harness h;
    h.Input(44100, 1, 16, Ramp(100));
    h.request.existing_output = engine::ExistingOutputPolicy::AskToReplace;
    // With the answer Keep the question is put once, the file stays as it was, and the outcome is
    // Declined, which is distinct from the Skipped and Refused outcomes above.
    h.reporter.replace_answer = engine::ReplaceAnswer::Keep;
    WriteFile(h.out, old_bytes);
    EXPECT_FALSE(h.Run());
    ASSERT_EQ(h.reporter.boxes.size(), 1u);
    EXPECT_EQ(h.reporter.boxes[0].text, "既に保存ファイルが存在します。削除します。OKですか？");
    EXPECT_EQ(h.reporter.boxes[0].notice, std::nullopt);
    EXPECT_FALSE(h.reporter.boxes[0].notice.has_value());
    EXPECT_EQ(ReadFile(h.out), old_bytes);
    EXPECT_EQ(h.reporter.reports.back().result, FileResult::Declined);
  }
  {
    Harness h;
    h.Input(44100, 1, 16, Ramp(100));
    // No answer is set here, so the reporter's default applies; it lets the old file go and the
    // conversion takes its place.
    h.request.existing_output = engine::ExistingOutputPolicy::AskToReplace;
    WriteFile(h.out, old_bytes);
    EXPECT_TRUE(h.Run());
    EXPECT_TRUE(ParseWav(ReadFile(h.out)).ok);
    EXPECT_EQ(h.reporter.reports.back().result, FileResult::Converted);
  }
}

// The same file is named by its own path and by one with extra "." parts. The second differs as
// text, so comparing the strings wouldn't recognise it.
TEST(OutputClaim, OutputThatIsTheInputIsRefused) {
  for (const char* spelling : {"same", "dotted"}) {
    Harness h;
    h.Input(44100, 1, 16, Ramp(100));
    const auto before = ReadFile(h.in);
    h.reporter.output_path[1] =
        std::string(spelling) == "same" ? h.in : h.dir.File(".") + "/./in.wav";
    h.request.existing_output =
        engine::ExistingOutputPolicy::AskToReplace;  // the OK answer would delete it
    EXPECT_FALSE(h.Run());
    // The refusal has to come before the question, because a yes would already put the input at
    // risk.
    EXPECT_TRUE(h.reporter.boxes.empty());
    EXPECT_EQ(ReadFile(h.in), before) << spelling;
    EXPECT_TRUE(h.reporter.LoggedPrefix(" --- refused: the output file is the input file "));
    ASSERT_EQ(h.reporter.reports.size(), 1u);
    EXPECT_EQ(h.reporter.reports[0].result, FileResult::Refused);
  }
}

TEST(OutputClaim, OutputHeldOpenByAnotherWorkerIsNeverReplaced) {
  Harness h;
  h.Input(44100, 1, 16, Ramp(100));
  h.request.existing_output = engine::ExistingOutputPolicy::AskToReplace;
  const std::vector<uint8_t> busy = {9, 9, 9};
  WriteFile(h.out, busy);
  {
    // MarkOpen is called with the mutex held, and the key is the canonical path, the form in which
    // the stop test also looks a claim up. The block ends the lock before Run, so a writer that
    // takes this mutex can't wait on its own thread.
    std::lock_guard<std::mutex> lock(h.claims.mutex);
    h.claims.MarkOpen(std::filesystem::weakly_canonical(h.out).string());
  }
  EXPECT_FALSE(h.Run());
  // The policy would allow a question, but another worker's claim outranks it: no box, no change
  // to the bytes.
  EXPECT_TRUE(h.reporter.boxes.empty());
  EXPECT_EQ(ReadFile(h.out), busy);
  EXPECT_TRUE(h.reporter.LoggedPrefix(" --- refused: another worker is writing the output "));
  EXPECT_EQ(h.reporter.reports.back().result, FileResult::Refused);
}

// The writer's lines and outcomes, for writers driven without a worker; from
// any thread.
class RecordedEvents final : public engine::OutputEvents {
 public:
  // The mutex is needed because two writers on two threads may report to one object, and push_back
  // from both at once would be a data race.
  void LogLine(const std::string& line) override {
    std::lock_guard<std::mutex> lock(mutex_);
    lines_.push_back(line);
  }
  void ReportResult(FileResult result, const std::string&) override {
    std::lock_guard<std::mutex> lock(mutex_);
    results_.push_back(result);
  }
  // If a question is put, the existing file stays.
  engine::ReplaceAnswer AskReplace(const std::string&) override {
    return engine::ReplaceAnswer::Keep;
  }
  void ReportCheck(const std::string&, const engine::OutputVerdict&) override {}

  // Compares whole lines, not prefixes, so the caller must give the complete text.
  bool Logged(const std::string& line) {
    std::lock_guard<std::mutex> lock(mutex_);
    return std::find(lines_.begin(), lines_.end(), line) != lines_.end();
  }
  // Returns a copy made under the lock, so the caller can compare it without holding the mutex.
  std::vector<FileResult> Results() {
    std::lock_guard<std::mutex> lock(mutex_);
    return results_;
  }

 private:
  std::mutex mutex_;
  std::vector<std::string> lines_;
  std::vector<FileResult> results_;
};

// Begin, Claim and Create are called in that order, and the foreign file appears between the last
// two. A check at claim time can't see it, so Create itself must fail on an existing file rather
// than truncate it.
TEST(OutputClaim, OutputCreatedMeanwhileIsTreatedAsSkipped) {
  testing_support::TempDir dir;
  engine::OutputClaims claims;
  RecordedEvents events;
  engine::OutputWriter writer(events, claims);
  const std::string out = dir.File("out.wav");
  writer.Begin(out, engine::OutputEncoding::Pcm, 2);
  // Nothing exists under this name yet, so the claim succeeds without a question.
  ASSERT_TRUE(
      writer.Claim(out, dir.File("in.wav"), {}, engine::ExistingOutputPolicy::AskToReplace));
  const std::vector<uint8_t> theirs = {7, 7};
  WriteFile(out, theirs);  // another process made it in between
  EXPECT_FALSE(writer.Create(1, 44100, 0, false));
  EXPECT_EQ(ReadFile(out), theirs);
  EXPECT_TRUE(events.Logged(" --- skipped " + out));
  EXPECT_EQ(events.Results(), std::vector<FileResult>{FileResult::Skipped});
  // The claim was given back.
  EXPECT_TRUE(claims.mutex.try_lock());
  // try_lock took the mutex if it succeeded, and it must be free again before claims is destroyed
  // at the end of the test.
  claims.mutex.unlock();
}

// A new name in each round gives the threads a fresh race. The loser may meet the winner's claim
// or its finished file; either way the count must end at 1, where 2 would mean both created it and
// 0 that both gave way.
TEST(OutputClaim, TwoThreadWritersNeverBothCreateOneOutput) {
  engine::OutputClaims claims;
  testing_support::TempDir dir;
  RecordedEvents events;
  engine::OutputWriter a(events, claims), b(events, claims);
  for (int round = 0; round < 20; ++round) {
    const std::string out = dir.File("o" + std::to_string(round) + ".wav");
    std::atomic<int> created{0};
    // As a batch's workers claim: existing outputs are passed over.
    auto race = [&](engine::OutputWriter& w) {
      w.Begin(out, engine::OutputEncoding::Pcm, 2);
      if (w.Claim(out, dir.File("in.wav"), {}, engine::ExistingOutputPolicy::SkipComplete) &&
          w.Create(1, 44100, 0, false)) {
        ++created;
        // Close finishes the winner's file before its thread ends; the same two writers then start
        // the next round with Begin.
        w.Close();
      }
    };
    // std::thread copies its arguments, so std::ref is needed to pass the two writers themselves.
    std::thread ta(race, std::ref(a)), tb(race, std::ref(b));
    ta.join();
    tb.join();
    EXPECT_EQ(created, 1) << "round " << round;
  }
}

TEST(OutputClaim, TwoThreadBatchMakesEveryOutputOnce) {
  // The job driver on two real threads over one list, SkipExisting set.
  platform::TApplication app{std::make_unique<platform::HeadlessBackend>()};
  sinc_test::ResultReporter reporter;
  engine::OutputClaims claims;
  testing_support::TempDir in_dir, out_dir;
  for (int i = 0; i < 5; ++i) {
    const std::string name = "t" + std::to_string(i) + ".wav";
    // The inputs have different lengths, 3000 to 5000 samples, so the two workers don't move
    // through the list in step.
    WriteFile(in_dir.File(name), PcmWav(44100, 1, 16, Ramp(3000 + 500 * i)));
    reporter.batch.file_list.push_back(name);
  }
  reporter.batch.input_dir = in_dir.Path().string();
  reporter.batch.output_dir = out_dir.Path().string();
  reporter.request.target_rate_hz = 48000;
  reporter.request.sum_range_taps = 20;
  std::unique_ptr<testing_support::TestJobThread> w[2];
  for (int k = 0; k < 2; ++k) {
    w[k] = testing_support::MakeJobThread(app, reporter, claims);
    testing_support::UseEngineSwitches(w[k]->Job());
    w[k]->Job().kind = engine::JobKind::ConvertList;
    w[k]->Job().slot = k + 1;
  }
  // Both jobs are planned before either thread is resumed, so no planning happens while a worker
  // is already converting.
  for (auto& worker : w) reporter.Plan(worker->Job());
  w[0]->Resume();
  w[1]->Resume();
  w[0]->WaitFor();
  w[1]->WaitFor();
  int converted = 0;
  // Read after both WaitFor calls, when no worker can still add a report. A sum of 5 over the two
  // workers means that no file was converted twice.
  for (const auto& r : reporter.reports) converted += r.result == FileResult::Converted;
  EXPECT_EQ(converted, 5);
  for (int i = 0; i < 5; ++i) {
    const auto out = ParseWav(ReadFile(out_dir.File("t" + std::to_string(i) + "_b.wav")));
    ASSERT_TRUE(out.ok) << i;
    EXPECT_EQ(out.rate, 48000u);
  }
  EXPECT_EQ(reporter.jobs_ended, 2);
}

// --- a stop between blocks ------------------------------------------------------

// In either header layout, with float samples (the fact chunk's count
// patched too), and with an odd data size (24-bit mono, blocks
// of an odd number of frames) whose pad byte must follow.
TEST(SincStop, StopBetweenBlocksLeavesTheCompletedBlocks) {
  // The header sizes add up from parts: 46 plain or 82 RF64, and 12 more for the fact chunk of
  // float output, giving 58 and 94.
  struct Case {
    const char* what;
    uint32_t target_hz;
    bool out24, lowpass_off;
    int64_t block_samples, plain_limit;
    size_t header_bytes;
    bool out_float = false;
  } cases[] = {
      {"plain", 88200, false, false, 0, 0, 46},
      {"RF64", 88200, false, false, 0, 1000, 82},
      {"odd data size", 44100, true, true, 32767, 0, 46},
      {"float", 88200, false, false, 0, 0, 58, true},
      {"float RF64", 88200, false, false, 0, 1000, 94, true},
  };
  const auto in = Ramp(100000);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Both the full and the stopped run take their settings from here, which is what makes their
    // samples comparable one by one.
    auto set_up = [&](testing_support::RecordingReporter& reporter) {
      reporter.request.target_rate_hz = c.target_hz;
      reporter.request.sum_range_taps = 50;
      reporter.request.output_format = c.out_float ? engine::OutputFormat::Float32
                                       : c.out24   ? engine::OutputFormat::Pcm24
                                                   : engine::OutputFormat::Pcm16;
      reporter.request.low_pass_off = c.lowpass_off;
    };
    // The whole conversion, for comparison.
    Harness full;
    full.Input(44100, 1, 16, in);
    set_up(full.reporter);
    ASSERT_TRUE(full.Run());
    const auto whole = full.Output();

    platform::TApplication app{std::make_unique<platform::HeadlessBackend>()};
    sinc_test::StopReporter reporter;
    engine::OutputClaims claims;
    testing_support::TempDir dir;
    testing_support::TestWorker w(app, reporter, claims);
    // The worker takes the reporter in its constructor, so the pointer back to it can be set only
    // afterwards.
    reporter.worker = &w;
    reporter.input_path[1] = dir.File("in.wav");
    reporter.output_path[1] = dir.File("out.wav");
    WriteFile(reporter.input_path[1], PcmWav(44100, 1, 16, in));
    reporter.request.inspected_rate_hz = 44100;
    reporter.request.inspected_bits = 16;
    set_up(reporter);
    // With blocks of 32767 frames and an output two frames behind its input, a stop after the
    // first block leaves 32765 * 3 = 98295 bytes, an odd size. A block size of 0 keeps the
    // default.
    w.engine.block_samples = c.block_samples;
    w.Output().File().plain_data_bytes_limit = c.plain_limit;
    w.PrepareConversion();
    // Tables are held for the change to 88200 Hz. The case at equal rates with the low pass off
    // has none, so for it the later check that they are gone says nothing new.
    EXPECT_EQ(w.SincTablesHeld(), c.target_hz == 88200);
    EXPECT_FALSE(w.ConvertBySinc(0));
    // ReleaseConversion has run inside the stop; the files are closed.
    EXPECT_FALSE(w.SincTablesHeld());
    EXPECT_FALSE(w.input.handle);
    EXPECT_FALSE(w.Output().File().handle);
    {
      // The stop must also give back the claim on the name, or a later worker would be refused
      // this output.
      std::lock_guard<std::mutex> lock(claims.mutex);
      const std::string key = std::filesystem::weakly_canonical(reporter.output_path[1]).string();
      EXPECT_FALSE(claims.IsOpenElsewhere(key));
    }
    const auto bytes = ReadFile(reporter.output_path[1]);
    const auto part = ParseWav(bytes);
    ASSERT_TRUE(part.ok);
    EXPECT_EQ(part.rf64, c.plain_limit > 0);
    // Taken from the size the header states; the next check makes sure that the 24-bit case really
    // has an odd one.
    const size_t pad = part.data_size % 2;
    EXPECT_EQ(pad, c.out24 ? 1u : 0u) << "the case is meant to stop after an odd data size";
    EXPECT_EQ(bytes.size(), c.header_bytes + part.data_size + pad);
    EXPECT_EQ(part.riff_size, bytes.size() - 8);
    EXPECT_TRUE(pad == 0 || bytes.back() == 0) << "the pad byte is 0";
    EXPECT_EQ(part.ds64_frames, part.rf64 ? part.samples.size() : 0u);
    if (c.out_float) {
      // The header ends with the 12-byte fact chunk and the 8-byte data head, so fact begins 20
      // bytes before the samples: at 38 in the plain layout, at 74 in RF64. Its count lies 8 bytes
      // further on.
      const size_t fact_at = c.header_bytes - 20;  // before the data head; mono: frames
      EXPECT_EQ(TextAt(bytes, fact_at, 4), "fact");
      EXPECT_EQ(U32At(bytes, fact_at + 8), part.samples.size());
    }
    ASSERT_GT(part.samples.size(), 0u);
    // Shows that the run really stopped early, and keeps the comparison below inside the whole
    // conversion's samples, as std::equal is given no end for them.
    ASSERT_LT(part.samples.size(), whole.samples.size());
    EXPECT_TRUE(std::equal(part.samples.begin(), part.samples.end(), whole.samples.begin()));
    // This line belongs to a finished conversion; a stop must not log it even though the file has
    // been closed.
    EXPECT_FALSE(reporter.Logged("close file_handle"));
    EXPECT_EQ(reporter.reports.back().result, FileResult::Stopped);
  }
}

// --- failures that must leave a sound file behind ----------------------------

// Runs `body` in a forked child; its exit status (0 when it holds).
template <class F>
int InChild(F body) {
  // Resource limits can't be undone once the hard limit is lowered, so they are set in a child
  // process and the test process keeps its own.
  const pid_t pid = fork();
  // _exit leaves without running exit handlers or flushing buffers inherited from the parent,
  // which would otherwise print the test's output twice.
  if (pid == 0) _exit(body());
  int status = 0;
  waitpid(pid, &status, 0);
  // A child killed by a signal gives 100 plus the signal's number, 109 for signal 9, well clear of
  // the codes 10 to 16 that the bodies return.
  return WIFEXITED(status) ? WEXITSTATUS(status)
                           : 100 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
}

TEST(SincFailure, FullDiskStopsWithAValidPartialFile) {
  // At equal rates a block's output lags its input by nstep0 + 1 = 2
  // frames. Two blocks of 32768 fit, the torn third is cut off: 65534
  // frames; in RF64 as in the plain layout. With blocks of 32767 24-bit mono
  // frames the first block leaves 32765 frames, an odd data size whose pad
  // byte is the last byte the limit allows: the torn second block
  // overwrites it, and it must be 0 again. Output ranges in flight on four
  // threads leave the same file: the third block fails while it is
  // written during the next read's ranges, which the other threads sum
  // into buffers that must outlive them.
  struct Case {
    const char* what;
    bool out24;
    // For 16-bit output the limit leaves room for 150000 data bytes: two blocks take 65534 * 2 =
    // 131068, and a third would bring them to 196604. The 24-bit case ends exactly after 98295
    // data bytes and their pad byte.
    int64_t block_samples, plain_limit, file_size_limit;
    size_t header_bytes;
    uint32_t data_bytes;
    engine::SincFlight flight = engine::SincFlight::Blocks;
  } cases[] = {
      {"plain", false, 0, 0, 46 + 150000, 46, (2u * 32768 - 2) * 2},
      {"RF64", false, 0, 1000, 82 + 150000, 82, (2u * 32768 - 2) * 2},
      {"odd data size", true, 32767, 0, 46 + 32765 * 3 + 1, 46, 32765 * 3},
      {"ranges in flight", false, 0, 0, 46 + 150000, 46, (2u * 32768 - 2) * 2,
       engine::SincFlight::Ranges},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testing_support::TempDir dir;
    const std::string in = dir.File("in.wav"), out = dir.File("out.wav");
    const auto samples = Ramp(400000);
    // Written by the parent, before the limit exists: its 800000 bytes of samples wouldn't fit
    // under it.
    WriteFile(in, PcmWav(44100, 1, 16, samples));
    const int status = InChild([&] {
      // Going past the size limit raises SIGXFSZ, which kills the process by default. Ignored, it
      // lets the write fail with "File too large", the error the writer has to handle.
      signal(SIGXFSZ, SIG_IGN);
      const auto bytes = static_cast<rlim_t>(c.file_size_limit);
      const rlimit limit{bytes, bytes};
      if (setrlimit(RLIMIT_FSIZE, &limit) != 0) return 10;
      // Made inside the child because fork carries over the calling thread alone; threads started
      // before it would be missing.
      Harness h;
      h.in = in;
      // The paths point into the parent's directory, where the parent reads the partial file after
      // the child has ended.
      h.out = out;
      h.reporter.input_path[1] = in;
      h.reporter.output_path[1] = out;
      h.request.inspected_rate_hz = 44100;
      h.request.inspected_bits = 16;
      h.Target(44100);
      h.request.low_pass_off = true;
      if (c.out24) h.request.output_format = engine::OutputFormat::Pcm24;
      h.worker->engine.block_samples = c.block_samples;
      h.worker->engine.flight = c.flight;
      if (c.flight == engine::SincFlight::Ranges) h.worker->engine.threads = 4;
      h.worker->Output().File().plain_data_bytes_limit = c.plain_limit;
      // From here each return code stands for one failed check. A gtest failure recorded in the
      // child wouldn't reach the parent, so the exit status has to carry it.
      if (h.Run()) return 11;
      if (!h.reporter.Logged(" --- error: write failed: File too large ")) return 12;
      if (h.reporter.reports.empty() || h.reporter.reports.back().result != FileResult::Failed)
        return 13;
      if (h.reporter.Logged("close file_handle") || h.reporter.LoggedPrefix("data=")) return 14;
      if (h.worker->input.handle || h.worker->Output().File().handle) return 15;
      // Confirms that the ranges case really ran with ranges in flight, and that the others
      // didn't.
      if (h.reporter.LoggedPrefix(" +output ranges in flight on 4 threads") !=
          (c.flight == engine::SincFlight::Ranges))
        return 16;
      return 0;
    });
    ASSERT_EQ(status, 0);
    const auto bytes = ReadFile(out);
    const auto w = ParseWav(bytes);
    ASSERT_TRUE(w.ok);
    EXPECT_EQ(w.rf64, c.plain_limit > 0);
    EXPECT_EQ(w.data_size, c.data_bytes);
    const size_t pad = c.data_bytes % 2;
    EXPECT_EQ(bytes.size(), c.header_bytes + w.data_size + pad);
    EXPECT_TRUE(pad == 0 || bytes.back() == 0) << "the pad byte is 0";
    EXPECT_EQ(w.riff_size, bytes.size() - 8);
    // A 16-bit value becomes 24-bit by moving up 8 bits: -10000 turns into -2560000.
    const int32_t scale = c.out24 ? 256 : 1;  // 16-bit units to 24-bit samples
    // Keeps the loop's index inside the input samples.
    ASSERT_LE(w.samples.size(), samples.size());
    for (size_t i = 0; i < w.samples.size(); ++i) ASSERT_EQ(w.samples[i], samples[i] * scale) << i;
  }
}

TEST(SincFailure, AllocationFailureIsReportedNotIgnored) {
  if (UnderSanitizer()) GTEST_SKIP() << "address-space limits don't apply under sanitizers";
  testing_support::TempDir dir;
  const std::string in = dir.File("in.wav"), out = dir.File("out.wav");
  WriteFile(in, PcmWav(44100, 1, 16, Ramp(2000)));
  const int status = InChild([&] {
    // Caps the child's address space at 1 GiB, so the working region asked for below can't be
    // mapped.
    const rlimit limit{1ull << 30, 1ull << 30};
    if (setrlimit(RLIMIT_AS, &limit) != 0) return 10;
    Harness h;
    h.reporter.input_path[1] = in;
    h.reporter.output_path[1] = out;
    h.request.inspected_rate_hz = 44100;
    h.request.inspected_bits = 16;
    h.Target(48000);
    h.request.sum_range_taps = 100000000;  // a working region of 6.4 GB
    // The memory budget refuses that before the output exists; lifted
    // here, so that the allocation itself fails.
    h.worker->MemoryBudgetBytes = int64_t{1} << 40;
    if (h.Run()) return 11;
    if (!h.reporter.LoggedPrefix(" --- error: out of memory")) return 12;
    if (h.reporter.reports.empty() || h.reporter.reports.back().result != FileResult::Failed)
      return 13;
    if (h.worker->input.handle || h.worker->Output().File().handle) return 14;
    return 0;
  });
  ASSERT_EQ(status, 0);
  const auto w = ParseWav(ReadFile(out));
  ASSERT_TRUE(w.ok);
  // The header was already in place when the allocation failed, so what remains is a valid WAV
  // file with no samples.
  EXPECT_EQ(w.data_size, 0u);
}

TEST(SincFailure, DataChunkLongerThanTheFileAndUnsupportedInput) {
  {
    // The data size claims 10000 frames, the file holds 300 and half a frame.
    Harness h;
    auto bytes = PcmWav(44100, 2, 16, Ramp(20000));
    // Keeps the 44-byte input header with its old size fields and cuts the data to 300 stereo
    // frames of 4 bytes plus 2 bytes.
    bytes.resize(44 + 300 * 4 + 2);
    h.InputBytes(44100, 16, bytes);
    h.Target(44100);
    h.request.low_pass_off = true;
    ASSERT_TRUE(h.Run());
    const auto w = h.Output();
    ASSERT_TRUE(w.ok);
    // 300 whole frames of two channels; the half frame at the end yields no output.
    EXPECT_EQ(w.samples.size(), 600u);
    EXPECT_EQ(h.reporter.progress[1], 3);  // 1202 of 40000 bytes
  }
  {
    // A file that changed into one of no channels since its inspection.
    Harness h;
    // The rate and width agree with the inspection, so the channel count in the file itself is
    // what has to be caught. The refusal comes before an output is created.
    h.InputBytes(44100, 16, PcmWav(44100, 0, 16, std::vector<int32_t>(600, 3)));
    EXPECT_FALSE(h.Run());
    EXPECT_TRUE(h.reporter.Logged("対応していません。"));
    EXPECT_TRUE(h.reporter.Logged(" --- refused: 0 channels (1 to 32767 channels are converted)"));
    EXPECT_FALSE(std::filesystem::exists(h.out));
    EXPECT_EQ(h.reporter.reports.back().result, FileResult::Refused);
  }
  {
    // A header rate of 1 Hz to 48000 Hz: one block's output would need
    // gigabytes. Refused with its own line before any output exists.
    Harness h;
    // One input frame becomes 48000 output frames, so a block of 32768 would give about 1.57
    // billion.
    h.InputBytes(1, 16, PcmWav(1, 1, 16, std::vector<int32_t>(100, 3)));
    h.Target(48000);
    EXPECT_FALSE(h.Run());
    EXPECT_TRUE(h.reporter.LoggedPrefix(" --- refused: input rate 1 Hz to 48000 Hz needs "));
    EXPECT_FALSE(std::filesystem::exists(h.out));
    EXPECT_EQ(h.reporter.reports.back().result, FileResult::Refused);
  }
}

// --- real clients ---------------------------------------------------------------

std::string Stat(const std::string& path, const std::string& key) {
  // sox prints its statistics on stderr, hence the redirection; -n makes it write no audio. The
  // key must match the start of a line with sox's own spacing. If no line matches, the result is
  // empty and std::stod in the caller throws, which fails the test.
  std::string text;
  testing_support::RunCommand("sox '" + path + "' -n stat 2>&1", &text);
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);)
    if (line.rfind(key, 0) == 0) return line.substr(line.find(':') + 1);
  return "";
}

TEST(OutputClients, SoxAndSndfileReadOurOutput) {
  if (!testing_support::HaveProgram("soxi") || !testing_support::HaveProgram("sox"))
    GTEST_SKIP() << "sox not installed";
  for (bool out24 : {false, true}) {
    Harness h;
    h.Input(44100, 2, 16, Tone(44100, 2, 22050, 1000.0, 16000));
    h.Target(48000);
    if (out24) h.request.output_format = engine::OutputFormat::Pcm24;
    h.request.sum_range_taps = 100;
    ASSERT_TRUE(h.Run());
    // The samples are interleaved, two for each stereo frame, while soxi -s counts frames.
    const size_t frames = h.Output().samples.size() / 2;
    // Runs soxi for one property and reads the number; std::stol throws when the program printed
    // none, so a failed call can't pass as 0.
    auto soxi = [&](const char* opt) {
      std::string s;
      testing_support::RunCommand("soxi " + std::string(opt) + " '" + h.out + "'", &s);
      return std::stol(s);
    };
    EXPECT_EQ(soxi("-r"), 48000);
    EXPECT_EQ(soxi("-c"), 2);
    EXPECT_EQ(soxi("-b"), out24 ? 24 : 16);
    EXPECT_EQ(soxi("-s"), static_cast<long>(frames));
    if (testing_support::HaveProgram("sndfile-info")) {
      std::string info;
      EXPECT_EQ(testing_support::RunCommand("sndfile-info '" + h.out + "'", &info), 0);
      EXPECT_NE(info.find("48000"), std::string::npos) << info;
      EXPECT_EQ(info.find("rror"), std::string::npos) << info;
    }
  }
  // A converted 1 kHz mono tone keeps its level and its frequency.
  Harness h;
  h.Input(44100, 1, 16, Tone(44100, 1, 44100, 1000.0, 16000));
  h.Target(48000);
  ASSERT_TRUE(h.Run());
  const double rms_in = std::stod(Stat(h.in, "RMS     amplitude"));
  const double rms_out = std::stod(Stat(h.out, "RMS     amplitude"));
  // The tolerance is relative: a level of 0.300 may come out between 0.297 and 0.303.
  EXPECT_NEAR(rms_out, rms_in, rms_in * 0.01);
  const double f_in = std::stod(Stat(h.in, "Rough   frequency"));
  const double f_out = std::stod(Stat(h.out, "Rough   frequency"));
  // The input is measured too, which shows that sox's rough estimate is good to 20 Hz on this tone
  // before it is used to judge the output.
  EXPECT_NEAR(f_in, 1000.0, 20.0);
  EXPECT_NEAR(f_out, 1000.0, 20.0);
}

}  // namespace
