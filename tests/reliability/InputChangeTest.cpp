// Inputs that change under the program, a stop request in the middle of a
// file, and a two-worker batch over real files, on real worker threads.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "reliability/Jobs.h"
#include "reliability/Process.h"
#include "support/TestSupport.h"

namespace {

using engine::FileResult;
using reliability::InvalidOutputReason;
using reliability::OutputFrames;
using reliability::Take;
using testing_support::PcmWav;
using testing_support::Tone;
using testing_support::WriteFile;

std::vector<uint8_t> Stereo16(size_t frames) {
  return PcmWav(44100, 2, 16, Tone(44100, 2, frames, 997, 8000));
}

// The read button's inspection, then a change of the input, then the
// convert button's single-file job.
class ChangedInput : public ::testing::Test {
 protected:
  reliability::JobBench bench;
  testing_support::TempDir dir;
  std::string in = dir.File("take.wav");
  std::string out = dir.File("take_b.wav");

  void SetUp() override {
    WriteFile(in, Stereo16(60000));
    bench.request.target_rate_hz = 48000;
    bench.request.sum_range_taps = 50;
    auto inspected = bench.Inspect(in);
    ASSERT_FALSE(bench.reporter.accepted.empty());
    bench.reporter.output_path[1] = out;
    bench.reporter.log[1].clear();
    bench.reporter.reports.clear();
  }
  std::unique_ptr<testing_support::TestJobThread> Convert() {
    return bench.Run(engine::JobKind::ConvertOne);
  }
};

TEST_F(ChangedInput, GoneOrCutIntoTheHeaderIsRefusedWithTheReadersMessageAndNoOutput) {
  struct Case {
    const char* what;
    std::function<void(const std::string&)> change;
    const char* box;   // the reader's box, or nullptr
    const char* line;  // a log line the refusal shows
  } cases[] = {
      {"deleted", [](const std::string& p) { std::filesystem::remove(p); },
       "ファイルが開けません。", nullptr},
      {"replaced by a directory",
       [](const std::string& p) {
         std::filesystem::remove(p);
         std::filesystem::create_directory(p);
       },
       "ファイルが開けません。", nullptr},
      {"cut to 20 bytes", [](const std::string& p) { std::filesystem::resize_file(p, 20); },
       nullptr, "-error:file ends inside the header"},
      {"cut to nothing", [](const std::string& p) { std::filesystem::resize_file(p, 0); }, nullptr,
       "-error:file is empty"},
      {"replaced by a file of no channels",
       [](const std::string& p) {
         WriteFile(p, PcmWav(44100, 0, 16, std::vector<int32_t>(2400, 0)));
       },
       nullptr, "対応していません。"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove_all(in);
    WriteFile(in, Stereo16(60000));
    bench.reporter.boxes.clear();
    bench.reporter.log[1].clear();
    bench.reporter.reports.clear();
    c.change(in);
    const auto before = Take(in);
    auto w = Convert();
    EXPECT_FALSE(w->EndedByException());
    EXPECT_FALSE(w->Job().input.handle.IsOpen() || w->Job().Output().File().handle.IsOpen());
    if (c.box) {
      ASSERT_EQ(bench.reporter.boxes.size(), 1u);
      EXPECT_EQ(bench.reporter.boxes[0].text, c.box);
      EXPECT_TRUE(bench.reporter.Logged(1, in));  // the path under the box
    } else {
      EXPECT_TRUE(bench.reporter.boxes.empty());
    }
    if (c.line) {
      EXPECT_TRUE(bench.reporter.Logged(1, c.line));
    }
    const auto results = bench.reporter.ResultsFor(in);
    ASSERT_FALSE(results.empty());
    EXPECT_EQ(results.back(), FileResult::Refused);
    EXPECT_FALSE(Take(out).exists) << "no output for an input that can't be read";
    EXPECT_EQ(Take(in), before);
  }
}

TEST_F(ChangedInput, ShorterThanInspectedIsConvertedAsItIsNow) {
  // Whole, for comparison.
  auto whole = Convert();
  ASSERT_EQ(InvalidOutputReason(out), "");
  const int64_t whole_frames = OutputFrames(out);
  std::filesystem::remove(out);
  bench.reporter.reports.clear();

  std::filesystem::resize_file(in, 44 + 4 * 20000 + 3);  // 20000 frames and a torn one
  const auto before = Take(in);
  auto w = Convert();
  EXPECT_EQ(bench.reporter.ResultsFor(in), std::vector<FileResult>{FileResult::Converted});
  // Converted, with the shortfall as the warning of the result and the log.
  ASSERT_EQ(bench.reporter.reports.size(), 1u);
  EXPECT_EQ(bench.reporter.reports[0].reason, "the input ended after 20000 of 60000 frames");
  EXPECT_TRUE(
      bench.reporter.Logged(1, " --- warning: the input ended after 20000 of 60000 frames"));
  ASSERT_EQ(InvalidOutputReason(out), "");
  EXPECT_GT(OutputFrames(out), 20000);
  EXPECT_LT(OutputFrames(out), whole_frames / 2);
  EXPECT_EQ(Take(in), before);
}

TEST_F(ChangedInput, CutWhileBeingConvertedEndsWhereTheFileNowEnds) {
  // After the first block is written the file loses everything past 40000
  // frames (as when another program truncates it).
  bool cut = false;
  bench.reporter.on_progress = [&](int, int percent) {
    if (percent > 0 && !cut) {
      std::filesystem::resize_file(in, 44 + 4 * 40000);
      cut = true;
    }
  };
  auto w = Convert();
  EXPECT_TRUE(cut);
  EXPECT_EQ(bench.reporter.ResultsFor(in), std::vector<FileResult>{FileResult::Converted});
  EXPECT_EQ(bench.reporter.reports.back().reason, "the input ended after 40000 of 60000 frames");
  ASSERT_EQ(InvalidOutputReason(out), "");
  // 40000 input frames at 48000/44100, less the end pass's shortfall.
  EXPECT_GT(OutputFrames(out), 40000);
  EXPECT_LE(OutputFrames(out), 40000 * 48000 / 44100 + 1);
  EXPECT_FALSE(w->Job().input.handle.IsOpen() || w->Job().Output().File().handle.IsOpen());
}

// A plain output that passes what its header holds (the limit lowered for
// the test) is failed with its own line, not wrapped: the file grows while
// being converted, past the estimate its header layout was chosen by.
TEST_F(ChangedInput, GrowingPastThePlainLimitFailsWithAValidOutput) {
  const std::vector<uint8_t> whole = Stereo16(60000);
  // The header announces 60000 frames; the file holds 20000 at the start
  // and the rest after the first block.
  WriteFile(in, std::vector<uint8_t>(whole.begin(), whole.begin() + 44 + 4 * 20000));
  bool grown = false;
  bench.reporter.on_progress = [&](int, int percent) {
    if (percent > 0 && !grown) {
      WriteFile(in, whole);
      grown = true;
    }
  };
  auto w = bench.Make(engine::JobKind::ConvertOne);
  // 20000 frames at 48000/44100 take some 87 kB; 60000 frames 261 kB.
  w->Job().Output().File().plain_data_bytes_limit = 120000;
  w->Resume();
  w->WaitFor();
  EXPECT_TRUE(grown);
  EXPECT_FALSE(w->EndedByException());
  const std::string line =
      " --- error: write failed: the output passes the 4 GiB a plain WAV header can describe ";
  EXPECT_TRUE(bench.reporter.Logged(1, line));
  ASSERT_EQ(bench.reporter.reports.size(), 1u);
  EXPECT_EQ(bench.reporter.reports[0].result, FileResult::Failed);
  EXPECT_EQ(bench.reporter.reports[0].reason, line);
  ASSERT_EQ(InvalidOutputReason(out), "");
  EXPECT_GT(OutputFrames(out), 0);
  EXPECT_LE(OutputFrames(out) * 4, 120000);
  EXPECT_FALSE(w->Job().input.handle.IsOpen() || w->Job().Output().File().handle.IsOpen());
}

// The terminate request between two blocks: the worker stops at the next
// block, the output holds exactly the blocks written, both files closed.
TEST_F(ChangedInput, ThreadedStopRequestLeavesAValidOutputOfTheBlocksWritten) {
  auto w = bench.Make(engine::JobKind::ConvertOne);
  testing_support::TestJobThread* worker = w.get();
  int reports_seen = 0;
  bench.reporter.on_progress = [&](int, int percent) {
    if (percent > 0 && ++reports_seen == 2) worker->Terminate();
  };
  const auto before = Take(in);
  w->Resume();
  w->WaitFor();
  EXPECT_FALSE(w->EndedByException());
  EXPECT_EQ(bench.reporter.ResultsFor(in), std::vector<FileResult>{FileResult::Stopped});
  ASSERT_EQ(InvalidOutputReason(out), "");
  // Two blocks of 16384 stereo frames were interpolated, less the frames the
  // last windows still waited for.
  EXPECT_GT(OutputFrames(out), 16384);
  EXPECT_LT(OutputFrames(out), 2 * 16384 * 48000 / 44100 + 1);
  EXPECT_FALSE(w->Job().input.handle.IsOpen() || w->Job().Output().File().handle.IsOpen());
  EXPECT_EQ(Take(in), before);
}

// Two workers walk one list with SkipExisting: each output once, complete,
// equal to a lone worker's output.
TEST(TwoWorkers, ThreadedBatchOfRealFilesMakesEveryOutputOnce) {
  testing_support::TempDir dir;
  const std::string in_dir = dir.File("in"), out_dir = dir.File("out"), ref_dir = dir.File("ref");
  for (const auto& d : {in_dir, out_dir, ref_dir}) std::filesystem::create_directory(d);
  std::vector<std::string> names;
  for (int i = 0; i < 5; ++i) {
    names.push_back("f" + std::to_string(i) + ".wav");
    WriteFile(in_dir + "/" + names.back(), Stereo16(20000 + 5000 * i));
  }
  names.push_back("broken.wav");
  WriteFile(in_dir + "/broken.wav", {'R', 'I', 'F', 'F', 1, 2});

  auto run_batch = [&](reliability::JobBench& bench, const std::string& to, int workers) {
    bench.reporter.batch.file_list = names;
    bench.reporter.batch.input_dir = in_dir;
    bench.reporter.batch.output_dir = to;
    bench.request.target_rate_hz = 48000;
    bench.request.sum_range_taps = 50;
    std::vector<std::unique_ptr<testing_support::TestJobThread>> ws;
    for (int s = 1; s <= workers; ++s) ws.push_back(bench.Make(engine::JobKind::ConvertList, s));
    for (auto& w : ws) w->Resume();
    for (auto& w : ws) w->WaitFor();
    for (auto& w : ws) EXPECT_FALSE(w->EndedByException());
  };
  reliability::JobBench lone, pair;
  run_batch(lone, ref_dir, 1);
  run_batch(pair, out_dir, 2);

  for (const std::string& n : names) {
    SCOPED_TRACE(n);
    const std::string in = in_dir + "/" + n;
    const auto results = pair.reporter.ResultsFor(in);
    const auto count = [&](FileResult r) { return std::count(results.begin(), results.end(), r); };
    const std::string out = out_dir + "/" + n.substr(0, n.size() - 4) + "_b.wav";
    if (n == "broken.wav") {
      EXPECT_EQ(count(FileResult::Refused), 2);  // each worker reads its header
      EXPECT_FALSE(Take(out).exists);
      continue;
    }
    EXPECT_EQ(count(FileResult::Converted), 1);
    EXPECT_EQ(InvalidOutputReason(out), "");
    EXPECT_EQ(testing_support::ReadFile(out),
              testing_support::ReadFile(ref_dir + "/" + n.substr(0, n.size() - 4) + "_b.wav"));
  }
  // Slot 2 starts at the second entry: the first file is slot 1's alone.
  EXPECT_EQ(pair.reporter.ResultsFor(in_dir + "/f0.wav"),
            std::vector<FileResult>{FileResult::Converted});
}

}  // namespace
