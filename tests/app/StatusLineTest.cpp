// What the window tells a user besides the original labels: the file line of
// an inspection, the status line of a conversion and of a batch, the stop
// button, dropped files and folders, and the boxes' plain words.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "AppFixture.h"
#include "support/TestSupport.h"

namespace {

using engine::FileResult;
using testing_support::TempDir;

class StatusLineTest : public app_test::ProgramTest {
 protected:
  StatusLineTest() {
    Window().Show();  // a drop reaches a window on the screen only
    Window().OnFileResult = [this](int, const std::string& path, FileResult result,
                                   const std::string& reason) {
      reports[path] = {result, reason};
    };
  }
  // A stereo file of `frames` frames of a quiet tone.
  void WriteStereo(const std::string& path, uint32_t rate, uint16_t bits, size_t frames) {
    testing_support::WriteFile(
        path, testing_support::PcmWav(rate, 2, bits,
                                      testing_support::Tone(rate, 2, frames, 1000.0, 1000.0)));
  }

  struct Report {
    FileResult result;
    std::string reason;
  };
  std::map<std::string, Report> reports;
  TempDir dir;
};

TEST_F(StatusLineTest, FileLineOfAnInspectionAndItsClearingByARefusedFile) {
  const std::string take = dir.File("take1.wav");
  WriteStereo(take, 96000, 24, 48000);
  Inspect(take);
  EXPECT_EQ(Window().FileLineLabel.Text(), "PCM 24 bit · 0:00.5");
  EXPECT_EQ(Window().InputRateLabel.Text(), "サンプリング周波数 96000 Hz");

  // Cut inside its header: nothing of take1.wav stays, the line says why.
  const std::string cut = dir.File("cut.wav");
  testing_support::WriteFile(cut, {'R', 'I', 'F', 'F', 1, 2});
  Inspect(cut);
  EXPECT_EQ(Window().InputRateLabel.Text(), "");
  EXPECT_EQ(Window().InputChannelsLabel.Text(), "");
  EXPECT_EQ(Window().FileLineLabel.Text(), "× ファイルがヘッダーの途中で終わっています");
  EXPECT_EQ(Window().StatusLabel.Text(),
            "読み込めません: cut.wav — ファイルがヘッダーの途中で終わっています");
}

// A format the reader names but does not convert: the file line and the
// status line say so in the window's words, in their short form.
TEST_F(StatusLineTest, FileLineOfAFormatNotConvertedIsShortAndInTheWindowsWords) {
  const std::string ima = dir.File("ima.wav");
  ASSERT_EQ(testing_support::RunCommand("sox -n -r 44100 -c 2 -e ima-adpcm " +
                                        testing_support::Quote(ima) + " synth 0.1 sine 440"),
            0);
  Inspect(ima);
  EXPECT_EQ(Window().FileLineLabel.Text(), "× IMA ADPCM は変換できません");
  EXPECT_EQ(Window().StatusLabel.Text(), "読み込めません: ima.wav — IMA ADPCM は変換できません");
}

// A data size far past the end of the file (up to the largest a ds64 chunk
// can hold): the line shows the frames the file holds, as --inspect counts
// them, and no product of the claimed size is formed.
TEST_F(StatusLineTest, FileLineOfAHeaderClaimingMoreDataThanTheFileHolds) {
  const std::vector<int32_t> tone = testing_support::Tone(96000, 2, 48000, 1000.0, 1000.0);
  const std::vector<uint8_t> plain = testing_support::PcmWav(96000, 2, 16, tone);
  const std::vector<uint8_t> samples(plain.begin() + 44, plain.end());
  const std::vector<uint8_t> fmt = testing_support::FmtBody(1, 2, 96000, 16);
  for (const uint64_t claimed :
       {uint64_t{0x7FFFFFFFFFFFFFFF}, uint64_t{0xFFFFFFFFFFFFFFF0}, uint64_t{0x0000FFFFFFFFFFFF}}) {
    SCOPED_TRACE(claimed);
    const std::string path = dir.File("claims.wav");
    testing_support::WriteFile(path, testing_support::Rf64Of(fmt, samples, claimed));
    Inspect(path);
    EXPECT_EQ(Window().FileLineLabel.Text(), "PCM 16 bit · 0:00.5");
  }
}

// The window's volume field past the largest gain: the file is refused
// with the line naming the largest, and no output is made; the largest
// itself converts.
TEST_F(StatusLineTest, VolumePastTheLargestGainIsRefusedWithTheLargest) {
  const std::string take = dir.File("take1.wav");
  WriteStereo(take, 44100, 16, 4410);
  Inspect(take);
  Window().TargetRateEdit.UserType("48000");
  Window().VolumeDbEdit.UserType("1e308");
  Convert();
  EXPECT_EQ(reports[take].result, FileResult::Refused);
  EXPECT_EQ(reports[take].reason, "volume 1e308 dB overflows; the largest gain is 577 dB");
  EXPECT_FALSE(std::filesystem::exists(dir.File("take1_b.wav")));
  Window().VolumeDbEdit.UserType("577");
  Convert();
  EXPECT_EQ(reports[take].result, FileResult::Converted);
  EXPECT_TRUE(std::filesystem::exists(dir.File("take1_b.wav")));
}

TEST_F(StatusLineTest, ConversionSaysWhatItConvertsThenItsResultAndASkip) {
  const std::string take = dir.File("take1.wav");
  WriteStereo(take, 44100, 16, 4410);
  Inspect(take);
  Window().TargetRateEdit.UserType("48000");
  Window().ConvertButton.UserClick();
  // Read before waiting for the workers, because the result line replaces this text once the job
  // ends.
  EXPECT_EQ(Window().StatusLabel.Text(), "変換中: take1.wav → take1_b.wav");
  EXPECT_TRUE(Window().StopButton.Enabled());
  program->RunUntilWorkersEnded();
  // The time taken differs from run to run, so only the text before it and the closing " s)" are
  // compared.
  EXPECT_EQ(Window().StatusLabel.Text().rfind("変換しました: take1_b.wav (", 0), 0u)
      << Window().StatusLabel.Text();
  EXPECT_EQ(Window().StatusLabel.Text().substr(Window().StatusLabel.Text().size() - 3), " s)");
  EXPECT_EQ(Window().Slot1Progress.Position(), 100);
  EXPECT_FALSE(Window().StopButton.Enabled());

  // The output exists and SkipExisting is checked: pressed again, the
  // window says so.
  Convert();
  EXPECT_EQ(Window().StatusLabel.Text(), "スキップ: 出力ファイルが既にあります (take1_b.wav)");
}

// "既にファイルがあるときは実行しない" passes over only an output that holds
// the whole conversion: a shorter one is converted again, one of another
// rate is kept and the file refused.
TEST_F(StatusLineTest, SkipPassesOverOnlyAnOutputThatHoldsTheWholeConversion) {
  const std::string take = dir.File("take1.wav"), out = dir.File("take1_b.wav");
  WriteStereo(take, 44100, 16, 44100 * 4);
  Inspect(take);
  Window().TargetRateEdit.UserType("48000");
  Convert();
  const std::vector<uint8_t> whole = testing_support::ReadFile(out);
  std::filesystem::resize_file(out, whole.size() / 2);

  Convert();
  const std::string status = Window().StatusLabel.Text();
  EXPECT_EQ(status.rfind("変換しました: take1_b.wav (", 0), 0u) << status;
  const std::string note = "　注意: 途中までの出力ファイル (0:02 of 0:04) を変換し直しました";
  EXPECT_TRUE(status.size() > note.size() &&
              status.compare(status.size() - note.size(), note.size(), note) == 0)
      << status;
  EXPECT_TRUE(testing_support::ReadFile(out) == whole);

  Convert();
  EXPECT_EQ(Window().StatusLabel.Text(), "スキップ: 出力ファイルが既にあります (take1_b.wav)");

  Window().TargetRateEdit.UserType("44100");
  Convert();
  EXPECT_EQ(
      Window().StatusLabel.Text(),
      "変換できません: take1.wav — 出力ファイルが別の設定で既にあります (48000 Hz, not 44100)");
  EXPECT_EQ(reports[take].result, FileResult::Refused);
  EXPECT_TRUE(testing_support::ReadFile(out) == whole);
}

TEST_F(StatusLineTest, ThreadedStopButtonEndsTheConversionWithAValidPartialFile) {
  const std::string take = dir.File("long.wav");
  WriteStereo(take, 96000, 16, 96000 * 20);
  Inspect(take);
  // A wide sum range and 20 seconds of sound keep the conversion busy long enough for the stop to
  // arrive before its end.
  Window().SumRangeEdit.UserType("4000");
  Window().ConvertButton.UserClick();
  ASSERT_TRUE(Window().StopButton.Enabled());
  // Waits until the conversion has made some progress, so the stop falls in the middle of the work
  // and the partial file can hold samples.
  app->RunUntil([this] { return Window().Slot1Progress.Position() > 0; });
  EXPECT_TRUE(Window().StopButton.UserClick());
  // The button goes off at the click, before the worker has ended, so the same stop cannot be
  // asked for twice.
  EXPECT_FALSE(Window().StopButton.Enabled());
  program->RunUntilWorkersEnded();
  EXPECT_EQ(Window().StatusLabel.Text(), "中止しました: long_b.wav は途中までの WAV ファイルです");
  EXPECT_EQ(reports[take].result, FileResult::Stopped);
  EXPECT_TRUE(Window().ConvertButton.Enabled());
  const auto partial = testing_support::ParseWav(testing_support::ReadFile(dir.File("long_b.wav")));
  ASSERT_TRUE(partial.ok);
  EXPECT_GT(partial.samples.size(), 0u);
  // The full output of 20 seconds of stereo at 44100 Hz would hold 44100 x 2 x 20 = 1,764,000
  // samples; a stopped one has fewer.
  EXPECT_LT(partial.samples.size(), size_t{44100} * 2 * 20);
}

class BatchStatusTest : public StatusLineTest {
 protected:
  // a.wav, b.wav, a 4-byte bad.wav and a folder named folder.wav.
  void MakeFolder() {
    // A folder whose name ends in ".wav" gets into the batch list by name and is refused only when
    // its turn comes.
    std::filesystem::create_directories(dir.Path() / "in" / "folder.wav");
    WriteStereo(dir.File("in/a.wav"), 44100, 16, 2000);
    WriteStereo(dir.File("in/b.wav"), 44100, 16, 2000);
    testing_support::WriteFile(dir.File("in/bad.wav"), {'n', 'o', 'p', 'e'});
  }
};

TEST_F(BatchStatusTest, ThreadedDroppedFolderRunsToItsSummaryWithoutABox) {
  MakeFolder();
  // Without the boxes, refusals show up only in the summary count and in the reports.
  Window().BatchRefusalBoxes = false;
  Window().BatchDirectoryCheck.UserClick();
  // With the batch box checked, the drop starts the conversion by itself; the convert button is
  // not clicked.
  ASSERT_TRUE(Window().UserDropFiles({dir.File("in")}));
  program->RunUntilWorkersEnded();
  // The four entries add up: a.wav and b.wav converted, bad.wav and folder.wav counted as
  // unsupported.
  EXPECT_EQ(Window().StatusLabel.Text(),
            "一括変換が終わりました: 変換 2、スキップ 0、対応外 2、失敗 0");
  EXPECT_TRUE(BoxesAfterNotice().empty());
  EXPECT_TRUE(std::filesystem::exists(dir.File("in/a_b.wav")));
  EXPECT_TRUE(std::filesystem::exists(dir.File("in/b_b.wav")));
  // The reports a front end counts keep their reasons.
  EXPECT_EQ(reports[dir.File("in/folder.wav")].result, FileResult::Refused);
  EXPECT_EQ(reports[dir.File("in/folder.wav")].reason, "not a regular file");
  EXPECT_EQ(reports[dir.File("in/bad.wav")].result, FileResult::Refused);
}

TEST_F(BatchStatusTest, ThreadedByDefaultABatchRefusalStillShowsItsBoxInPlainWords) {
  MakeFolder();
  Window().TwoThreadsCheck.UserClick();  // one worker: one box
  Window().BatchDirectoryCheck.UserClick();
  ASSERT_TRUE(Window().UserDropFiles({dir.File("in")}));
  program->RunUntilWorkersEnded();
  const auto boxes = BoxesAfterNotice();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].caption, "エラー");
  // The first line says what happened; the advice after the line break is checked separately.
  EXPECT_EQ(boxes[0].text.substr(0, boxes[0].text.find('\n')), "ファイルが開けません。");
  EXPECT_NE(boxes[0].text.find("読み取りが許されているか"), std::string::npos);
}

TEST_F(StatusLineTest, DroppedFileIsInspectedAndAFolderWantsTheBatchCheckBox) {
  const std::string take = dir.File("dropped.wav");
  WriteStereo(take, 48000, 16, 4800);
  ASSERT_TRUE(Window().UserDropFiles({take}));
  program->RunUntilWorkersEnded();
  EXPECT_EQ(Window().InputPathEdit.Text(), take);
  EXPECT_EQ(Window().OutputPathEdit.Text(), dir.File("dropped_b.wav"));
  EXPECT_EQ(Window().FileLineLabel.Text(), "PCM 16 bit · 0:00.1");
  EXPECT_TRUE(Window().ConvertButton.Enabled());

  ASSERT_TRUE(Window().UserDropFiles({dir.Path().string()}));
  EXPECT_FALSE(Window().WorkersRunning());
  EXPECT_EQ(Window().StatusLabel.Text(),
            "フォルダを一括変換するには「ディレクトリの一括変換」をオンにしてください");
}

TEST_F(StatusLineTest, TheReadersDevelopersBoxSaysWhatHappenedUnderTheUsualCaption) {
  // A fmt chunk of 50 bytes.
  std::vector<uint8_t> bytes;
  testing_support::PutId(bytes, "RIFF");
  // The RIFF size counts what follows it: 4 bytes for "WAVE", 8 for the chunk header and 50 for
  // the body, 62 in all.
  testing_support::PutU32(bytes, 4 + 8 + 50);
  testing_support::PutId(bytes, "WAVE");
  testing_support::PutId(bytes, "fmt ");
  testing_support::PutU32(bytes, 50);
  // Fills the declared 50 bytes with zeros, so the sizes agree with the file and it is not refused
  // as cut short.
  bytes.resize(bytes.size() + 50, 0);
  const std::string path = dir.File("long_fmt.wav");
  testing_support::WriteFile(path, bytes);
  Inspect(path);
  const auto boxes = BoxesAfterNotice();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].caption, "エラー");
  EXPECT_EQ(boxes[0].text.substr(0, boxes[0].text.find('\n')), "WaveFormAtex is bad");
  EXPECT_NE(boxes[0].text.find("書き出し直して"), std::string::npos);
}

// Files of more than two channels: the file line gives their count and
// layout (the channel label has no word for them), the mono box is greyed
// for them and comes back for a stereo file, keeping its check.
TEST_F(StatusLineTest, ThreadedFileLineTellsTheChannelsAndTheMonoBoxIsGreyedAboveTwo) {
  if (!testing_support::HaveProgram("sox")) GTEST_SKIP() << "sox missing";
  Window().ToMonoCheck.UserClick();
  const struct {
    const char* name;
    int channels;
    const char* file_line;
  } cases[] = {
      {"five.wav", 6, "PCM 16 bit · 5.1 (6ch) · 0:00.1"},
      {"stereo.wav", 2, "PCM 16 bit · 0:00.1"},
      {"ambi.wav", 16, "PCM 16 bit · 16ch · 0:00.1"},
      {"quad.wav", 4, "PCM 16 bit · quad (4ch) · 0:00.1"},
      {"mono.wav", 1, "PCM 16 bit · 0:00.1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir.File(c.name);
    ASSERT_EQ(
        testing_support::RunCommand("sox -n -r 48000 -b 16 -c " + std::to_string(c.channels) + " " +
                                    testing_support::Quote(path) + " synth 0.1 sine 440"),
        0);
    Inspect(path);
    EXPECT_EQ(Window().FileLineLabel.Text(), c.file_line);
    EXPECT_EQ(Window().InputChannelsLabel.Text(), c.channels == 1   ? "モノ"
                                                  : c.channels == 2 ? "ステレオ"
                                                                    : "不明");
    EXPECT_EQ(Window().ToMonoCheck.Enabled(), c.channels <= 2);
    EXPECT_TRUE(Window().ToMonoCheck.Checked());
    EXPECT_TRUE(Window().ConvertButton.Enabled());
  }
}

// A folder of a stereo and a 5.1 file, converted with the mono box checked
// and without: the mix is of the stereo file only, the 5.1 file is refused
// in the window's words; unchecked, both are converted, the 5.1 file to
// six channels.
TEST_F(BatchStatusTest, ThreadedAFolderWithMoreThanTwoChannelsIsConverted) {
  if (!testing_support::HaveProgram("sox")) GTEST_SKIP() << "sox missing";
  std::filesystem::create_directory(dir.File("in"));
  ASSERT_EQ(testing_support::RunCommand("cd " + testing_support::Quote(dir.File("in")) +
                                        " && sox -n -r 44100 -b 16 -c 2 a.wav synth 0.2 sine 440"
                                        " && sox -n -r 44100 -b 16 -c 6 b.wav synth 0.2 sine 440"),
            0);
  Window().BatchRefusalBoxes = false;
  Window().BatchDirectoryCheck.UserClick();
  Window().ToMonoCheck.UserClick();
  ASSERT_TRUE(Window().UserDropFiles({dir.File("in")}));
  program->RunUntilWorkersEnded();
  EXPECT_EQ(Window().StatusLabel.Text(),
            "一括変換が終わりました: 変換 1、スキップ 0、対応外 1、失敗 0");
  EXPECT_EQ(reports[dir.File("in/b.wav")].result, FileResult::Refused);
  EXPECT_EQ(reports[dir.File("in/b.wav")].reason,
            "--mono mixes stereo only; pick channels with --channels");
  EXPECT_EQ(testing_support::U16At(testing_support::ReadFile(dir.File("in/a_b.wav")), 22), 1);
  EXPECT_FALSE(std::filesystem::exists(dir.File("in/b_b.wav")));

  std::filesystem::remove(dir.File("in/a_b.wav"));
  Window().ToMonoCheck.UserClick();
  ASSERT_TRUE(Window().UserDropFiles({dir.File("in")}));
  program->RunUntilWorkersEnded();
  EXPECT_EQ(Window().StatusLabel.Text(),
            "一括変換が終わりました: 変換 2、スキップ 0、対応外 0、失敗 0");
  EXPECT_EQ(testing_support::U16At(testing_support::ReadFile(dir.File("in/b_b.wav")), 22), 6);
}

}  // namespace
