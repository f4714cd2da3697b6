// Whole jobs through the window: a directory batch on two workers against
// one worker, the title halves, and closing the window in the middle.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <map>

#include "AppFixture.h"
#include "jobs/OutputName.h"
#include "support/TestSupport.h"

namespace {

namespace fs = std::filesystem;
using testing_support::ParseWav;
using testing_support::ReadFile;

class BatchTest : public app_test::ProgramTest {
 protected:
  BatchTest() {
    fs::create_directories(dir.Path() / "in");
    fs::create_directories(dir.Path() / "out2");
    fs::create_directories(dir.Path() / "out1");
    backend->on_title = [this](const std::string& title) { titles.push_back(title); };
    Window().OnFileResult = [this](int slot, const std::string& path, engine::FileResult result,
                                   const std::string&) {
      results.push_back({slot, path, result});
    };
  }
  std::string In(const std::string& name) { return (dir.Path() / "in" / name).string(); }
  void MakeInputs(int count, size_t frames) {
    for (int i = 0; i < count; ++i) {
      const std::string name = "take" + std::to_string(i) + ".wav";
      names.push_back(name);
      testing_support::WriteFile(
          In(name),
          testing_support::PcmWav(44100, 2, 16,
                                  testing_support::Tone(44100, 2, frames, 440 + 100 * i, 9000)));
    }
  }
  // Reads the first input, points the save field at `out_dir`, converts.
  void StartBatch(const std::string& out_dir, bool two_threads) {
    dialog_answer = In(names[0]);
    Window().ReadButton.UserClick();
    program->RunUntilWorkersEnded();
    ASSERT_TRUE(Window().ConvertButton.Enabled());
    Window().OutputPathEdit.UserType((dir.Path() / out_dir / "take0_b.wav").string());
    if (!Window().BatchDirectoryCheck.Checked()) Window().BatchDirectoryCheck.UserClick();
    if (Window().TwoThreadsCheck.Checked() != two_threads) Window().TwoThreadsCheck.UserClick();
    Window().ConvertButton.UserClick();
    ASSERT_TRUE(Window().WorkersRunning());
  }
  std::string Out(const std::string& out_dir, const std::string& name) {
    return (dir.Path() / out_dir / engine::ProposedOutputName(name, "_b")).string();
  }

  struct Result {
    int slot;
    std::string path;
    engine::FileResult result;
  };
  testing_support::TempDir dir;
  std::vector<std::string> names;
  std::vector<std::string> titles;
  std::vector<Result> results;
};

// "F P%" followed by "." and "F P%": digits, blank, digits, "%", each half.
bool IsTwoHalvesTitle(const std::string& title) {
  size_t pos = 0;
  auto half = [&] {
    const size_t start = pos;
    while (pos < title.size() && std::isdigit(static_cast<unsigned char>(title[pos]))) ++pos;
    if (pos == start || pos >= title.size() || title[pos++] != ' ') return false;
    const size_t digits = pos;
    while (pos < title.size() && std::isdigit(static_cast<unsigned char>(title[pos]))) ++pos;
    return pos > digits && pos < title.size() && title[pos++] == '%';
  };
  if (!half() || pos >= title.size() || title[pos++] != '.' || !half()) return false;
  return pos == title.size();
}

int CountPrefix(const std::vector<std::string>& log, const std::string& prefix) {
  return static_cast<int>(std::count_if(
      log.begin(), log.end(), [&](const std::string& line) { return line.rfind(prefix, 0) == 0; }));
}

TEST_F(BatchTest, ThreadedTenFilesOnTwoWorkersEachOutputOnceAndEqualToOneWorker) {
  Window().TargetRateEdit.UserType("48000");
  Window().SumRangeEdit.UserType("64");  // a shorter SINC sum keeps the test quick
  MakeInputs(10, 40000);                 // three blocks of 32768 samples per file

  StartBatch("out2", true);
  program->RunUntilWorkersEnded();
  EXPECT_TRUE(Window().ConvertButton.Enabled());
  const auto log1 = Log(1), log2 = Log(2);
  EXPECT_EQ(CountPrefix(log1, "start file="), 10);
  EXPECT_EQ(CountPrefix(log2, "start file="), 9);
  // The other worker found each output done (skipped) or still being
  // written by the first (passed over), as the two happened to meet.
  EXPECT_GT(CountPrefix(log1, " --- skipped ") + CountPrefix(log2, " --- skipped ") +
                CountPrefix(log1, " --- passed over") + CountPrefix(log2, " --- passed over"),
            0);
  // Every file converted exactly once; the other worker skipped it.
  std::map<std::string, int> converted;
  for (const Result& r : results)
    if (r.result == engine::FileResult::Converted) ++converted[r.path];
  EXPECT_EQ(converted.size(), 10u);
  for (const auto& [path, times] : converted) EXPECT_EQ(times, 1) << path;
  for (const Result& r : results)
    EXPECT_TRUE(r.result == engine::FileResult::Converted ||
                r.result == engine::FileResult::Skipped);

  // The title held both halves at some point: "F P%.F P%".
  ASSERT_TRUE(IsTwoHalvesTitle("1 3%.2 5%"));
  ASSERT_FALSE(IsTwoHalvesTitle("1 3%."));
  ASSERT_FALSE(IsTwoHalvesTitle(".2 5%"));
  EXPECT_TRUE(std::any_of(titles.begin(), titles.end(), IsTwoHalvesTitle));

  // One worker, same settings, another directory: the same bytes.
  const size_t results_before = results.size();
  StartBatch("out1", false);
  program->RunUntilWorkersEnded();
  EXPECT_EQ(results.size() - results_before, 10u);
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    const auto two = ReadFile(Out("out2", name));
    const auto one = ReadFile(Out("out1", name));
    const auto parsed = ParseWav(two);
    ASSERT_TRUE(parsed.ok);
    EXPECT_EQ(parsed.rate, 48000u);
    EXPECT_EQ(parsed.channels, 2);
    EXPECT_EQ(two, one);
  }
  // With one worker the title takes the single form " P%".
  EXPECT_EQ(app->Title(), " 100%");
}

// The FFT path's design is made once and used by both workers at once:
// the same bytes as one worker's.
TEST_F(BatchTest, ThreadedFftBatchOnTwoWorkersEqualsOneWorker) {
  Window().TargetRateEdit.UserType("176400");
  Window().FftFourTimesCheck.SetCheckedQuietly(true);  // a hidden row, as the command line sets it
  MakeInputs(6, 20000);
  StartBatch("out2", true);
  program->RunUntilWorkersEnded();
  StartBatch("out1", false);
  program->RunUntilWorkersEnded();
  EXPECT_GT(CountPrefix(Log(1), " (fft_overlap_add:mode 3)"), 0);
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    const auto two = ReadFile(Out("out2", name));
    const auto parsed = ParseWav(two);
    ASSERT_TRUE(parsed.ok);
    EXPECT_EQ(parsed.rate, 176400u);
    EXPECT_EQ(two, ReadFile(Out("out1", name)));
  }
}

TEST_F(BatchTest, ThreadedOneFileBatchOnTwoWorkers) {
  MakeInputs(1, 1000);
  Window().TargetRateEdit.UserType("48000");
  StartBatch("out2", true);
  program->RunUntilWorkersEnded();
  EXPECT_TRUE(Window().ConvertButton.Enabled());
  EXPECT_EQ(CountPrefix(Log(1), "start file="), 1);
  EXPECT_EQ(CountPrefix(Log(2), "start file="), 0);
  EXPECT_TRUE(ParseWav(ReadFile(Out("out2", names[0]))).ok);
}

// A previous run's output beside its input (take0_b.wav, in the folder with
// take0.wav) is no input of the directory batch: nothing becomes
// take0_b_b.wav, whichever of the two was chosen, and the plan says so.
TEST_F(BatchTest, ThreadedOutputBesideItsInputIsPassedOver) {
  MakeInputs(2, 1000);
  testing_support::WriteFile(In("take0_b.wav"), ReadFile(In(names[1])));
  Window().TargetRateEdit.UserType("48000");
  for (const char* chosen : {"take0.wav", "take0_b.wav"}) {
    SCOPED_TRACE(chosen);
    names[0] = chosen;
    results.clear();
    StartBatch("out2", true);
    program->RunUntilWorkersEnded();
    EXPECT_EQ(Window().FileListEntries(), (std::vector<std::string>{"take0.wav", "take1.wav"}));
    EXPECT_EQ(Window().PassedOverLines(),
              std::vector<std::string>{"take0_b.wav is the output of take0.wav; passed over"});
    EXPECT_TRUE(std::none_of(results.begin(), results.end(),
                             [this](const Result& r) { return r.path == In("take0_b.wav"); }));
    EXPECT_FALSE(fs::exists(Out("out2", "take0_b.wav")));
    EXPECT_TRUE(ParseWav(ReadFile(Out("out2", "take0.wav"))).ok);
  }
}

TEST_F(BatchTest, ThreadedClosingMidBatchStopsTheWorkersAndLeavesValidPartialOutputs) {
  Window().TargetRateEdit.UserType("48000");
  MakeInputs(4, 441000);  // 10 s each: many blocks
  Window().Show();
  StartBatch("out2", true);
  // Let both workers get into their first file.
  app->RunUntil([&] {
    return Window().Slot1Progress.Position() > 0 && Window().Slot2Progress.Position() > 0;
  });
  Window().EndButton.UserClick();
  EXPECT_FALSE(Window().WorkersRunning());
  EXPECT_EQ(app->RunningThreads(), 0);
  EXPECT_TRUE(app->Terminated());

  int partial = 0;
  for (const std::string& name : names) {
    const std::string out = Out("out2", name);
    if (!fs::exists(out)) continue;
    SCOPED_TRACE(out);
    const auto bytes = ReadFile(out);
    const auto parsed = ParseWav(bytes);
    ASSERT_TRUE(parsed.ok);
    EXPECT_EQ(parsed.data_size + 46, bytes.size());
    EXPECT_EQ(parsed.riff_size, parsed.data_size + 38);
    EXPECT_EQ(parsed.data_size % 4, 0u);
    if (parsed.data_size < 480000u * 4) ++partial;
  }
  EXPECT_GE(partial, 1);
  EXPECT_TRUE(std::any_of(results.begin(), results.end(),
                          [](const Result& r) { return r.result == engine::FileResult::Stopped; }));
}

// A batch over an explicit list: inputs of two folders, each into the
// output its entry names, on the same two workers and with the same bytes
// as the directory batch; an empty list gives the directory plan back.
TEST_F(BatchTest, ThreadedFileBatchConvertsEachEntryIntoItsOutput) {
  Window().TargetRateEdit.UserType("48000");
  Window().SumRangeEdit.UserType("64");
  MakeInputs(3, 40000);
  fs::create_directories(dir.Path() / "other");
  fs::create_directories(dir.Path() / "list");
  const std::string other = (dir.Path() / "other" / "x.wav").string();
  fs::copy_file(In(names[1]), other);
  StartBatch("out2", true);
  program->RunUntilWorkersEnded();

  const std::vector<engine::BatchEntry> entries = {
      {In(names[0]), (dir.Path() / "list" / "first.wav").string()},
      {other, (dir.Path() / "list" / "x_b.wav").string()},
      {In(names[2]), (dir.Path() / "list" / "third.wav").string()},
  };
  Window().SetFileBatch(entries);
  results.clear();
  Window().ConvertButton.UserClick();
  ASSERT_TRUE(Window().WorkersRunning());
  program->RunUntilWorkersEnded();
  EXPECT_TRUE(Window().ConvertButton.Enabled());
  EXPECT_EQ(Window().FileBatchEntries().size(), 3u);
  const auto log1 = Log(1);
  EXPECT_NE(std::find(log1.begin(), log1.end(), "quantity of files =3"), log1.end());
  EXPECT_NE(std::find(log1.begin(), log1.end(), "start file=" + other), log1.end());
  std::map<std::string, int> converted;
  for (const Result& r : results)
    if (r.result == engine::FileResult::Converted) ++converted[r.path];
  EXPECT_EQ(converted,
            (std::map<std::string, int>{{In(names[0]), 1}, {other, 1}, {In(names[2]), 1}}));
  EXPECT_EQ(ReadFile(entries[0].output_path), ReadFile(Out("out2", names[0])));
  EXPECT_EQ(ReadFile(entries[1].output_path), ReadFile(Out("out2", names[1])));
  EXPECT_EQ(ReadFile(entries[2].output_path), ReadFile(Out("out2", names[2])));

  // No list: the directory plan again, from the fields.
  Window().SetFileBatch({});
  StartBatch("out1", false);
  program->RunUntilWorkersEnded();
  EXPECT_TRUE(Window().FileBatchEntries().empty());
  EXPECT_EQ(Window().FileListEntries().size(), 3u);
  for (const std::string& name : names) EXPECT_TRUE(ParseWav(ReadFile(Out("out1", name))).ok);
}

}  // namespace

namespace {

class ShortNameBatchTest : public BatchTest {};

TEST_F(ShortNameBatchTest, ThreadedEntryOfFourCharactersIsNamedSuffixDotWav) {
  MakeInputs(1, 1000);
  testing_support::WriteFile(
      In(".wav"),
      testing_support::PcmWav(44100, 1, 16, testing_support::Tone(44100, 1, 1000, 500, 5000)));
  Window().TargetRateEdit.UserType("48000");
  StartBatch("out2", false);
  program->RunUntilWorkersEnded();
  EXPECT_EQ(Window().FileListEntries().size(), 2u);
  EXPECT_TRUE(ParseWav(ReadFile((dir.Path() / "out2" / "_b.wav").string())).ok);
  EXPECT_TRUE(ParseWav(ReadFile(Out("out2", names[0]))).ok);
}

}  // namespace
