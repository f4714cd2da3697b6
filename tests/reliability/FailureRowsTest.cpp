// Failure paths of the window and the job driver that no engine test
// reaches: an exception in a handler, a setting made invalid during a batch,
// and batch entries that are not readable WAV files.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/Headless.h"
#include "reliability/Jobs.h"
#include "reliability/Process.h"
#include "support/TestSupport.h"

namespace {

using engine::FileResult;
using reliability::InvalidOutputReason;
using reliability::Take;
using testing_support::PcmWav;
using testing_support::Tone;
using testing_support::WriteFile;

std::vector<uint8_t> Stereo16(size_t frames) {
  return PcmWav(44100, 2, 16, Tone(44100, 2, frames, 997, 8000));
}

TEST(HandlerException, ShownInTheExceptionBoxAndTheLoopGoesOn) {
  auto owned = std::make_unique<platform::HeadlessBackend>();
  platform::HeadlessBackend& backend = *owned;
  platform::TApplication app(std::move(owned));
  bool later_ran = false;
  app.Post([] { throw std::runtime_error("'abc' is not a valid integer value"); });
  app.Post([&] { later_ran = true; });
  app.ProcessMessages();
  ASSERT_EQ(backend.Exceptions().size(), 1u);
  EXPECT_EQ(backend.Exceptions()[0], "'abc' is not a valid integer value");
  EXPECT_TRUE(later_ran);
}

// A setting changed to a text that is not a number while a batch runs: the
// next file's request fails as the front end's parse does, the job ends
// without a box, the file being converted when it changed is complete, no
// later output exists, no file is left open and the job reports no normal
// end (the window's convert button stays disabled).
TEST(InvalidSettingDuringBatch, ThreadedJobEndsWithoutAMessageAfterTheCurrentFile) {
  testing_support::TempDir dir;
  const std::string in_dir = dir.File("in"), out_dir = dir.File("out");
  std::filesystem::create_directory(in_dir);
  std::filesystem::create_directory(out_dir);
  const std::vector<std::string> names = {"a.wav", "b.wav", "c.wav"};
  for (const auto& n : names) WriteFile(in_dir + "/" + n, Stereo16(40000));

  // The text typed into an integer setting (the target rate) and into a
  // real one (the volume).
  for (const char* typed : {"4８000", "4８000.5"}) {
    SCOPED_TRACE(typed);
    std::filesystem::remove_all(out_dir);
    std::filesystem::create_directory(out_dir);
    reliability::JobBench bench;
    bench.reporter.batch.file_list = names;
    bench.reporter.batch.input_dir = in_dir;
    bench.reporter.batch.output_dir = out_dir;
    bench.request.target_rate_hz = 48000;
    bench.request.sum_range_taps = 50;
    bench.reporter.on_progress = [&](int, int percent) {
      if (percent > 0) bench.reporter.unreadable_number = typed;  // a full-width digit
    };
    auto w = bench.Make(engine::JobKind::ConvertList, 1);
    w->Resume();
    w->WaitFor();
    EXPECT_TRUE(w->EndedByException());
    EXPECT_TRUE(bench.reporter.boxes.empty());
    EXPECT_FALSE(w->Job().input.handle.IsOpen() || w->Job().Output().File().handle.IsOpen());
    EXPECT_EQ(bench.reporter.jobs_ended, 0)
        << "the convert button comes back only after a normal end";
    EXPECT_EQ(bench.reporter.ResultsFor(in_dir + "/a.wav"),
              std::vector<FileResult>{FileResult::Converted});
    EXPECT_EQ(InvalidOutputReason(out_dir + "/a_b.wav"), "");
    EXPECT_FALSE(Take(out_dir + "/b_b.wav").exists);
    EXPECT_FALSE(Take(out_dir + "/c_b.wav").exists);
  }
}

// Entries that are not readable WAV files, among good ones, on two workers:
// one that can't be opened shows the reader's box (answered), an unsupported
// one the log line, and both workers go on with the next entry.
TEST(BatchEntries, ThreadedUnreadableAndUnsupportedEntriesAreRefusedAndTheBatchGoesOn) {
  testing_support::TempDir dir;
  const std::string in_dir = dir.File("in"), out_dir = dir.File("out");
  std::filesystem::create_directory(in_dir);
  std::filesystem::create_directory(out_dir);
  const std::vector<std::string> names = {"a.wav", "gone.wav", "b.wav", "six.wav", "c.wav"};
  WriteFile(in_dir + "/a.wav", Stereo16(20000));
  ASSERT_EQ(::symlink("missing.wav", (in_dir + "/gone.wav").c_str()), 0);
  WriteFile(in_dir + "/b.wav", Stereo16(20000));
  WriteFile(in_dir + "/six.wav", PcmWav(44100, 0, 16, std::vector<int32_t>(12000, 0)));
  WriteFile(in_dir + "/c.wav", Stereo16(20000));

  reliability::JobBench bench;
  bench.reporter.batch.file_list = names;
  bench.reporter.batch.input_dir = in_dir;
  bench.reporter.batch.output_dir = out_dir;
  bench.request.target_rate_hz = 48000;
  bench.request.sum_range_taps = 50;
  auto w1 = bench.Make(engine::JobKind::ConvertList, 1),
       w2 = bench.Make(engine::JobKind::ConvertList, 2);
  w1->Resume();
  w2->Resume();
  w1->WaitFor();
  w2->WaitFor();
  EXPECT_FALSE(w1->EndedByException() || w2->EndedByException());
  EXPECT_EQ(bench.reporter.jobs_ended, 2);
  // Both workers reach both bad entries (each walks the list from its start).
  int open_boxes = 0;
  for (const auto& box : bench.reporter.boxes) {
    EXPECT_EQ(box.text, "ファイルが開けません。");
    ++open_boxes;
  }
  EXPECT_EQ(open_boxes, 2);
  for (int slot : {1, 2}) {
    EXPECT_TRUE(bench.reporter.Logged(slot, "対応していません。")) << "slot " << slot;
    EXPECT_TRUE(bench.reporter.Logged(slot, in_dir + "/gone.wav")) << "slot " << slot;
  }
  for (const char* stem : {"a", "b", "c"})
    EXPECT_EQ(InvalidOutputReason(out_dir + "/" + stem + "_b.wav"), "") << stem;
  EXPECT_FALSE(Take(out_dir + "/gone_b.wav").exists);
  EXPECT_FALSE(Take(out_dir + "/six_b.wav").exists);
}

}  // namespace

namespace {

// The refusals before the output exists, on the FFT path (4x with the FFT
// setting): the same lines and results as on the SINC path, and a data
// chunk longer than the file is converted as far as the file goes.
class FftPath : public ::testing::Test {
 protected:
  reliability::JobBench bench;
  testing_support::TempDir dir;
  std::string in = dir.File("take.wav");
  std::string out = dir.File("take_b.wav");

  void SetUp() override {
    WriteFile(in, Stereo16(30000));
    bench.request.target_rate_hz = 176400;
    bench.request.fft_at_4x = dsp::FftMode::kSincWithLowPass;
    auto inspected = bench.Inspect(in);
    ASSERT_FALSE(bench.reporter.accepted.empty());
    bench.reporter.output_path[1] = out;
  }
  std::vector<FileResult> Convert() {
    bench.reporter.reports.clear();
    bench.reporter.log[1].clear();
    bench.reporter.boxes.clear();
    auto w = bench.Run(engine::JobKind::ConvertOne);
    EXPECT_TRUE(LoggedStarting(" +bits are ")) << "the FFT path's width line";
    EXPECT_FALSE(w->EndedByException());
    EXPECT_FALSE(w->Job().input.handle.IsOpen() || w->Job().Output().File().handle.IsOpen());
    return bench.reporter.ResultsFor(in);
  }
  bool LoggedStarting(const std::string& prefix) const {
    for (const auto& l : bench.reporter.log[1])
      if (l.rfind(prefix, 0) == 0) return true;
    return false;
  }
};

TEST_F(FftPath, ExistingOutputSkippedOrKeptAndLeftAlone) {
  EXPECT_EQ(Convert(), std::vector<FileResult>{FileResult::Converted});
  const auto done = Take(out);
  EXPECT_EQ(Convert(), std::vector<FileResult>{FileResult::Skipped});
  EXPECT_TRUE(LoggedStarting(" --- skipped "));
  EXPECT_EQ(Take(out), done);

  WriteFile(out, {'k', 'e', 'e', 'p'});
  const auto kept = Take(out);
  EXPECT_EQ(Convert(), std::vector<FileResult>{FileResult::Refused});
  EXPECT_TRUE(LoggedStarting(" --- kept: "));
  EXPECT_EQ(Take(out), kept);

  bench.request.existing_output = engine::ExistingOutputPolicy::AskToReplace;
  bench.reporter.replace_answer = engine::ReplaceAnswer::Keep;
  EXPECT_EQ(Convert(), std::vector<FileResult>{FileResult::Declined});
  ASSERT_EQ(bench.reporter.boxes.size(), 1u);
  EXPECT_EQ(bench.reporter.boxes[0].text, "既に保存ファイルが存在します。削除します。OKですか？");
  EXPECT_FALSE(bench.reporter.boxes[0].notice.has_value());
  EXPECT_FALSE(LoggedStarting("open hozon file"));
  EXPECT_EQ(Take(out), kept);
}

TEST_F(FftPath, InputGoneOrOutputNotCreatableMakesNoOutput) {
  std::filesystem::remove(in);
  EXPECT_EQ(Convert().back(), FileResult::Refused);
  ASSERT_EQ(bench.reporter.boxes.size(), 1u);
  EXPECT_EQ(bench.reporter.boxes[0].text, "ファイルが開けません。");
  EXPECT_FALSE(Take(out).exists);

  WriteFile(in, Stereo16(30000));
  bench.reporter.output_path[1] = dir.File("no/such/dir/take_b.wav");
  EXPECT_EQ(Convert(), std::vector<FileResult>{FileResult::Refused});
  EXPECT_TRUE(bench.reporter.boxes.empty());
  EXPECT_FALSE(Take(bench.reporter.output_path[1]).exists);
}

TEST_F(FftPath, DataChunkLongerThanTheFileIsConvertedAsFarAsItGoes) {
  std::vector<uint8_t> bytes = Stereo16(30000);
  bytes.resize(44 + 4 * 20000 + 1);  // the size field still says 30000 frames
  WriteFile(in, bytes);
  EXPECT_EQ(Convert(), std::vector<FileResult>{FileResult::Converted});
  EXPECT_TRUE(bench.reporter.Logged(1, "open hozon file (trans2)"));
  // Converted, with the shortfall as the warning of the result and the log.
  ASSERT_EQ(bench.reporter.reports.size(), 1u);
  EXPECT_EQ(bench.reporter.reports[0].reason, "the input ended after 20000 of 30000 frames");
  EXPECT_TRUE(
      bench.reporter.Logged(1, " --- warning: the input ended after 20000 of 30000 frames"));
  ASSERT_EQ(InvalidOutputReason(out), "");
  EXPECT_GT(reliability::OutputFrames(out), 4 * 20000 - 4096);
  EXPECT_LE(reliability::OutputFrames(out), 4 * 20000 + 4096);
}

}  // namespace
