// The read, save and convert buttons, the directory plan and the proposed
// output names.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <utility>

#include "AppFixture.h"
#include "support/TestSupport.h"

namespace {

using testing_support::TempDir;

// Drives the read, save and convert buttons as a user would and checks what they leave in the
// fields, the logs, the message boxes and the folder. Inspection and conversion run on workers, so
// a test clicks, lets RunUntilWorkersEnded bring them to their end, and only then looks at the
// results. A test gets its input either through the read button, which inspects the file and
// enables the convert button, or by typing the paths, in which case it enables the button itself.
// Directory plans are tested by direct calls as well as through whole batches.
class JobLaunchTest : public app_test::ProgramTest {
 protected:
  // Writes a valid mono 16-bit WAV file of two zero samples, enough to be inspected and converted
  // quickly where only the name or the course of the job matters.
  void Touch(const std::string& name) {
    testing_support::WriteFile(dir.File(name), testing_support::PcmWav(44100, 1, 16, {0, 0}));
  }
  // Reads `in` through the read button, as a user would.
  void Inspect(const std::string& in) {
    dialog_answer = in;
    Window().ReadButton.UserClick();
    // The click only starts the inspection; the convert button is enabled once the worker has
    // ended, so the check has to come after this.
    program->RunUntilWorkersEnded();
    ASSERT_TRUE(Window().ConvertButton.Enabled());
    // Cleared so that a later dialog in the same test counts as cancelled unless the test gives a
    // new answer.
    dialog_answer.reset();
  }
  // Fills in both paths without any inspection, so the files need not exist and the convert button
  // stays disabled until a test enables it.
  void ChooseInput(const std::string& in, const std::string& out) {
    Window().InputPathEdit.UserType(in);
    Window().OutputPathEdit.UserType(out);
  }
  TempDir dir;
};

TEST_F(JobLaunchTest, PlanOfADirectoryWithOnlyTheChosenFile) {
  Touch("only.wav");
  ChooseInput(dir.File("only.wav"), dir.File("only_b.wav"));
  // The box starts ticked, so one click turns it off, and the plan then goes to the first log
  // alone.
  Window().TwoThreadsCheck.UserClick();  // one thread
  Window().PlanDirectoryBatch();
  EXPECT_EQ(Window().FileListEntries(), std::vector<std::string>{"only.wav"});
  EXPECT_EQ(Window().InputDirectory(), dir.Path().string());
  EXPECT_EQ(Window().OutputDirectory(), dir.Path().string());
  // A plan is logged as a line with one space, the count, then one name per line.
  EXPECT_EQ(Log(1), (std::vector<std::string>{" ", "quantity of files =1", "only.wav"}));
  EXPECT_TRUE(Log(2).empty());
}

TEST_F(JobLaunchTest, PlanListsTheChosenFileOnceFirstAndMatchesWithoutCase) {
  // Of these, X.WAV matches whatever its case, while notes.txt and c.wav.bak do not end in .wav.
  // With b.wav chosen, and the directory made on the next line, the plan comes to four names.
  for (const char* name : {"a.wav", "b.wav", "X.WAV", "notes.txt", "c.wav.bak"}) Touch(name);
  std::filesystem::create_directory(dir.Path() / "folder.wav");
  // The output folder does not exist and need not: the plan only takes the directory part of the
  // path.
  ChooseInput(dir.File("b.wav"), "/elsewhere/b_b.wav");
  Window().PlanDirectoryBatch();
  const auto& list = Window().FileListEntries();
  ASSERT_FALSE(list.empty());
  EXPECT_EQ(list[0], "b.wav");
  // Only the first place is fixed. The rest come in the order of the directory search, so they are
  // sorted before comparing; uppercase sorts first, which puts X.WAV before a.wav.
  std::vector<std::string> rest(list.begin() + 1, list.end());
  std::sort(rest.begin(), rest.end());
  EXPECT_EQ(rest, (std::vector<std::string>{"X.WAV", "a.wav", "folder.wav"}));
  EXPECT_EQ(Window().OutputDirectory(), "/elsewhere");

  // TwoThreads (the default): both logs show the same plan.
  std::vector<std::string> expected = {" ", "quantity of files =4"};
  // Takes the list in its own order, not the sorted copy, because the logs must show the order in
  // which the files will be worked through.
  expected.insert(expected.end(), list.begin(), list.end());
  EXPECT_EQ(Log(1), expected);
  EXPECT_EQ(Log(2), expected);
}

// The search ignores case, but leaving out the chosen file does not. Compared without case,
// Take.wav would be taken for the chosen take.wav and never be converted. The test needs a file
// system that keeps the two names apart.
TEST_F(JobLaunchTest, PlanSkipsOnlyTheExactChosenName) {
  Touch("Take.wav");
  Touch("take.wav");
  ChooseInput(dir.File("take.wav"), dir.File("take_b.wav"));
  Window().PlanDirectoryBatch();
  EXPECT_EQ(Window().FileListEntries(), (std::vector<std::string>{"take.wav", "Take.wav"}));
}

// The folder "gone" is never made. The chosen file still enters the list, but nothing is logged,
// not even the count.
TEST_F(JobLaunchTest, PlanOfADirectoryThatCannotBeSearchedHoldsTheChosenFileOnly) {
  ChooseInput(dir.File("gone/x.wav"), dir.File("gone/x_b.wav"));
  Window().PlanDirectoryBatch();
  EXPECT_EQ(Window().FileListEntries(), std::vector<std::string>{"x.wav"});
  EXPECT_TRUE(Log(1).empty());
  EXPECT_TRUE(Log(2).empty());
}

// No dialog_answer is set, which stands for a cancelled dialog. The dialog itself is still
// recorded, so its title and filter can be checked.
TEST_F(JobLaunchTest, ReadButtonCancelledChangesNothing) {
  Window().ReadButton.UserClick();
  ASSERT_EQ(dialogs.size(), 1u);
  EXPECT_EQ(dialogs[0].kind, platform::FileDialogKind::Open);
  EXPECT_EQ(dialogs[0].title, "WAVファイルの選択");
  EXPECT_EQ(dialogs[0].filter, "*.wav|*.wav");
  EXPECT_EQ(dialogs[0].default_ext, "*.wav");
  EXPECT_TRUE(Log(1).empty());
  EXPECT_EQ(Window().InputPathEdit.Text(), "");
  EXPECT_FALSE(Window().WorkersRunning());
}

TEST_F(JobLaunchTest, ThreadedReadButtonLogsProposesAndInspects) {
  const std::string in = dir.File("take1.wav");
  testing_support::WriteFile(
      in, testing_support::PcmWav(44100, 2, 16, testing_support::Tone(44100, 2, 100, 1000, 1000)));
  // Typed before the read, since the output name is proposed during it: take1.wav with _48k gives
  // take1_48k.wav.
  Window().OutputSuffixEdit.UserType("_48k");
  dialog_answer = in;
  Window().ReadButton.UserClick();
  EXPECT_TRUE(Window().WorkersRunning());
  program->RunUntilWorkersEnded();
  EXPECT_EQ(Window().OpenDialog.FileName, in);
  EXPECT_EQ(Window().InputPathEdit.Text(), in);
  EXPECT_EQ(Window().OutputPathEdit.Text(), dir.File("take1_48k.wav"));
  const auto log = Log(1);
  // At least two, as only the path and its folder are fixed here and the inspection may log more
  // after them.
  ASSERT_GE(log.size(), 2u);
  EXPECT_EQ(log[0], in);
  EXPECT_EQ(log[1], dir.Path().string());
  EXPECT_TRUE(Window().SaveFileButton.Enabled());
  EXPECT_TRUE(Window().ConvertButton.Enabled());
  EXPECT_TRUE(BoxesAfterNotice().empty());
  EXPECT_EQ(app->RunningThreads(), 0);
}

TEST_F(JobLaunchTest, ThreadedInspectionRefusesAnUnsupportedFormat) {
  const std::string in = dir.File("none.wav");
  // A channel count of 0 makes the header one that cannot be converted, while the file itself can
  // be opened and read.
  testing_support::WriteFile(in, testing_support::PcmWav(44100, 0, 16, {0, 0, 0}));
  dialog_answer = in;
  Window().ReadButton.UserClick();
  program->RunUntilWorkersEnded();
  const auto boxes = BoxesAfterNotice();
  ASSERT_EQ(boxes.size(), 1u);
  // What was found, then what to do, in one language.
  EXPECT_EQ(boxes[0].text.substr(0, boxes[0].text.rfind('\n')),
            "対応していません。\n0 チャンネル は変換できません");
  EXPECT_NE(boxes[0].text.find("モノラルかステレオの WAV ファイル"), std::string::npos);
  EXPECT_EQ(boxes[0].caption, "エラー");
  // The file line says why; nothing of a previous file stays.
  EXPECT_EQ(Window().FileLineLabel.Text(), "× 0 チャンネル は変換できません");
  EXPECT_FALSE(Window().SaveFileButton.Enabled());
  EXPECT_FALSE(Window().ConvertButton.Enabled());
}

TEST_F(JobLaunchTest, SaveButtonOffersTheFileNameAndKeepsEdit2OnCancel) {
  // Enabled by hand, as no file has been read. The first click below has no dialog answer and is
  // cancelled, so the field must keep its text; the second has one and takes it over whole.
  Window().SaveFileButton.SetEnabled(true);
  Window().OutputPathEdit.UserType("/music/take1_b.wav");
  Window().SaveFileButton.UserClick();
  ASSERT_EQ(dialogs.size(), 1u);
  EXPECT_EQ(dialogs[0].kind, platform::FileDialogKind::Save);
  EXPECT_EQ(dialogs[0].title, "保存するファイル名を設定");
  EXPECT_EQ(dialogs[0].filter, "*.wav|*.wav");
  EXPECT_EQ(dialogs[0].default_ext, "*.wav");
  // The proposed path reaches the dialog in two parts: /music/take1_b.wav becomes this name and
  // the folder checked below.
  EXPECT_EQ(dialogs[0].file_name, "take1_b.wav");
  // It opens where the output is proposed, not in the working folder.
  EXPECT_EQ(dialogs[0].directory, "/music");
  EXPECT_EQ(Window().OutputPathEdit.Text(), "/music/take1_b.wav");
  dialog_answer = "/out/chosen.wav";
  Window().SaveFileButton.UserClick();
  EXPECT_EQ(Window().OutputPathEdit.Text(), "/out/chosen.wav");
}

TEST_F(JobLaunchTest, ConvertButtonStartsNothingWhenValidationFails) {
  Window().ConvertButton.SetEnabled(true);
  // The limits are not part of the range, so exactly 1 is refused, with one message and no worker
  // started.
  Window().PassbandRatioEdit.UserType("1");
  Window().ConvertButton.UserClick();
  EXPECT_FALSE(Window().WorkersRunning());
  EXPECT_TRUE(Window().ConvertButton.Enabled());
  ASSERT_EQ(BoxesAfterNotice().size(), 1u);
  EXPECT_EQ(BoxesAfterNotice()[0].text, "通過域が0～1内の範囲ではありません。");
}

// Records how many conversion workers still ran whenever ConvertButton changed.
class ConvertButtonWatch : public platform::FormObserver {
 public:
  explicit ConvertButtonWatch(app::MainWindow& form) : form_(form) {}
  void ControlChanged(platform::TControl& control) override {
    // The observer hears of every control, so this keeps only changes of the convert button that
    // leave it enabled; its disabling at the click is not recorded.
    if (&control == &form_.ConvertButton && form_.ConvertButton.Enabled())
      running_when_enabled.push_back(form_.RunningConversionWorkers());
  }
  void FormChanged(platform::TForm&) override {}
  std::vector<int> running_when_enabled;

 private:
  // Only a reference, so the form must outlive the watch; the test detaches the watch before it
  // goes out of scope.
  app::MainWindow& form_;
};

TEST_F(JobLaunchTest, ThreadedBatchOnTwoWorkersGivesTheConvertButtonBackAfterTheLast) {
  for (int i = 0; i < 4; ++i) Touch("f" + std::to_string(i) + ".wav");
  ChooseInput(dir.File("f0.wav"), dir.File("f0_b.wav"));
  Window().ConvertButton.SetEnabled(true);
  Window().BatchDirectoryCheck.UserClick();  // batch
  ConvertButtonWatch watch(Window());
  // Attached after the button was enabled by hand, or that change would be recorded too.
  Window().SetObserver(&watch);
  Window().ConvertButton.UserClick();
  EXPECT_EQ(Window().RunningConversionWorkers(), 2);
  EXPECT_FALSE(Window().ConvertButton.Enabled());
  program->RunUntilWorkersEnded();
  Window().SetObserver(nullptr);
  EXPECT_TRUE(Window().ConvertButton.Enabled());
  // A single entry of 0: the button came back once, with no worker left. Given back by the first
  // worker to finish, it would show a 1.
  EXPECT_EQ(watch.running_when_enabled, std::vector<int>{0});
  // Both workers walked the list from their start index.
  auto starts = [](const std::vector<std::string>& log) {
    // rfind with position 0 can only match at the very start, so this counts lines that begin with
    // the words.
    return std::count_if(log.begin(), log.end(),
                         [](const std::string& l) { return l.rfind("start file=", 0) == 0; });
  };
  // Of four files, the first worker starts at index 0 and logs 4 starts; the second starts at
  // index 1 and logs 3.
  EXPECT_EQ(starts(Log(1)), 4);
  EXPECT_EQ(starts(Log(2)), 3);
}

TEST_F(JobLaunchTest, ThreadedSingleFileJobRunsOneWorkerInSlot1) {
  Touch("one.wav");
  Inspect(dir.File("one.wav"));
  Window().ConvertButton.UserClick();
  // TwoThreadsCheck is still ticked, but without a batch there is one file and so one worker; the
  // second log stays empty.
  EXPECT_EQ(Window().RunningConversionWorkers(), 1);
  program->RunUntilWorkersEnded();
  EXPECT_TRUE(Window().ConvertButton.Enabled());
  EXPECT_TRUE(Log(2).empty());
  EXPECT_TRUE(std::filesystem::exists(dir.File("one_b.wav")));
}

// The convert button's checks parse the settings once, and the single-file
// job converts with that request: a rate typed after the click, before the
// worker runs, is not the one the header gets.
TEST_F(JobLaunchTest, ThreadedSingleFileJobConvertsWithTheSettingsItsChecksTook) {
  // 4410 samples are a tenth of a second at 44100 Hz. They are silent, since only the rate in the
  // output's header is looked at.
  testing_support::WriteFile(dir.File("one.wav"),
                             testing_support::PcmWav(44100, 1, 16, std::vector<int32_t>(4410, 0)));
  Inspect(dir.File("one.wav"));
  Window().TargetRateEdit.UserType("48000");
  Window().ConvertButton.UserClick();
  Window().TargetRateEdit.UserType("32000");
  program->RunUntilWorkersEnded();
  const auto wav = testing_support::ParseWav(testing_support::ReadFile(dir.File("one_b.wav")));
  ASSERT_TRUE(wav.ok);
  EXPECT_EQ(wav.rate, 48000u);
}

TEST_F(JobLaunchTest, ThreadedWorkerEndedByAnExceptionLeavesTheConvertButtonDisabled) {
  Touch("one.wav");
  Inspect(dir.File("one.wav"));
  std::vector<std::string> failures;
  // Set before the click, so that a worker that fails at once is still reported here.
  Window().OnWorkerFailed = [&](int slot, const std::string& message) {
    failures.push_back(std::to_string(slot) + ":" + message);
  };
  Window().VolumeDbEdit.UserType("loud");  // VolumeDb is not validated
  Window().ConvertButton.UserClick();
  program->RunUntilWorkersEnded();
  EXPECT_FALSE(Window().ConvertButton.Enabled());
  EXPECT_EQ(failures.size(), 1u);
}

}  // namespace

namespace {

// Adds nothing to JobLaunchTest; it only gives the closing test a suite name of its own with the
// same helpers.
class CloseTest : public JobLaunchTest {};

TEST_F(CloseTest, ThreadedClosingDuringABatchStopsAndWaitsForEveryWorker) {
  for (int i = 0; i < 6; ++i) Touch("f" + std::to_string(i) + ".wav");
  ChooseInput(dir.File("f0.wav"), dir.File("f0_b.wav"));
  Window().Show();
  Window().ConvertButton.SetEnabled(true);
  Window().BatchDirectoryCheck.UserClick();
  Window().ConvertButton.UserClick();
  // Without a worker running at this point, the checks after the click would pass without any
  // waiting being tested.
  ASSERT_TRUE(Window().WorkersRunning());
  Window().EndButton.UserClick();  // "(4)終わり"
  // Nothing is run between the click and this line, so the click itself must have stopped the
  // workers and waited for them.
  EXPECT_FALSE(Window().WorkersRunning());
  EXPECT_EQ(app->RunningThreads(), 0);
  EXPECT_TRUE(Window().FileListEntries().empty());
  EXPECT_TRUE(app->Terminated());
  app->Run();  // the loop exits at once
}

// The read button proposes the output beside the input, whatever the
// input's name looks like.
TEST_F(JobLaunchTest, ReadButtonProposesTheOutputInTheInputsFolder) {
  std::filesystem::create_directories(dir.Path() / "dir" / "sub");
  // A .wav ending is dropped whatever its case, then the suffix _b and .wav are added. A name
  // without an ending keeps all of itself, ab giving ab_b.wav, and .wav alone leaves an empty stem
  // and gives _b.wav.
  const std::pair<const char*, const char*> rows[] = {
      {"dir/sub/ab", "dir/sub/ab_b.wav"},
      {"dir/sub/take1", "dir/sub/take1_b.wav"},
      {"dir/sub/x.WAV", "dir/sub/x_b.wav"},
      {"dir/sub/.wav", "dir/sub/_b.wav"},
  };
  for (const auto& [name, expected] : rows) {
    // The file must exist before Inspect, which requires the convert button to be enabled
    // afterwards. All rows share one window, so each read also has to replace the proposal of the
    // one before.
    Touch(name);
    Inspect(dir.File(name));
    EXPECT_EQ(Window().OutputPathEdit.Text(), dir.File(expected)) << name;
  }
}

}  // namespace
