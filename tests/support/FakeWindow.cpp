// The fake window's settings, displays and boxes (TestSupport.h).
#include <string>

#include "platform/Convert.h"
#include "support/TestSupport.h"

namespace testing_support {

// The starting state of the settings. Tests change `texts` and `checks` before calling Request,
// which reads them at that moment; later changes do not reach a request already made.
FakeWindow::FakeWindow() {
  using app::CheckField;
  using app::TextField;
  // InputRate, InputBits and the two labels hold these values until FormatRead overwrites them, so
  // a test can tell whether a format was reported.
  texts = {
      {TextField::TargetRate, "44100"},     {TextField::SumRange, "500"},
      {TextField::AttenuationDb, "100"},    {TextField::PassbandRatio, "0.9"},
      {TextField::VolumeDb, "0"},           {TextField::OutputSuffix, "_b"},
      {TextField::SinTableSize, "2000"},    {TextField::FftCutoff, "0.125"},
      {TextField::FftAttenuationDb, "100"}, {TextField::FftTransitionWidth, "0.01"},
      {TextField::SincWindowBeta, "0"},     {TextField::SincCutoffRatio, "1"},
      {TextField::InputRate, "Edit10"},     {TextField::InputBits, "Edit16"},
      {TextField::CutoffRatio, "1.0"},      {TextField::VolumeGain, "-"},
      {TextField::RateLabel, ""},           {TextField::ChannelLabel, ""},
  };
  checks = {
      {CheckField::ToMono, false},
      {CheckField::SkipExisting, true},
      {CheckField::LowPassOff, false},
      {CheckField::PseudoMinPhase, false},
      {CheckField::SkipSincSameRate, true},
      {CheckField::Output24Bit, false},
      {CheckField::BatchDirectory, false},
      {CheckField::TwoThreads, true},
      {CheckField::UseSinTable, false},
      {CheckField::FftFourTimes, false},
      {CheckField::ZeroInsertFir4x, false},
      {CheckField::ZeroInsertFixedFc4x, false},
      {CheckField::FftLowPassSameRate, false},
      {CheckField::KeepMetadata, true},
  };
}

// Goes through the app's own RequestFromFields, so the texts are parsed as in the application. A
// slot other than 2 counts as slot 1.
engine::ConversionRequest FakeWindow::Request(int slot, engine::JobKind kind) {
  return app::RequestFromFields([this](app::TextField field) { return texts[field]; },
                                [this](app::CheckField field) { return checks[field]; }, kind,
                                input_path[slot == 2 ? 2 : 1], output_path[slot == 2 ? 2 : 1]);
}

void FakeWindow::FormatRead(int32_t rate_hz, int channels, int bits_per_sample) {
  texts[app::TextField::InputRate] = std::to_string(rate_hz);
  texts[app::TextField::RateLabel] = app::RateLabelText(rate_hz, app::WindowLanguage::kJapanese);
  texts[app::TextField::ChannelLabel] =
      app::ChannelLabelText(channels, app::WindowLanguage::kJapanese);
  texts[app::TextField::InputBits] = std::to_string(bits_per_sample);
}

void FakeWindow::CutoffRatio(float ratio) {
  texts[app::TextField::CutoffRatio] = platform::FloatToStr(ratio);
}

void FakeWindow::VolumeGain(double gain) {
  texts[app::TextField::VolumeGain] = platform::FloatToStr(gain);
}

// `progress` keeps only the latest percentage of a slot. Each title is built from the previous
// one, so the order of the calls shapes the text, and `titles` records each step.
void FakeWindow::Progress(int slot, int file_no, int percent) {
  progress[slot == 2 ? 2 : 1] = percent;
  title = app::ProgressTitle(title, slot, file_no, percent, checks[app::CheckField::TwoThreads]);
  titles.push_back(title);
}

// Nothing is shown and nothing blocks: the box is recorded with its caption, and the final false
// marks it as a notice, not a question.
void FakeWindow::Notice(engine::NoticeKind kind, const std::string& text) {
  boxes.push_back(
      {text, kind == engine::NoticeKind::FormatChunkBad ? "ErrorMessage" : "エラー", false});
}

// Returns the answer the test set beforehand, so `replace_answer` must be in place before the
// worker asks.
engine::ReplaceAnswer FakeWindow::AskReplace(const std::string& text) {
  boxes.push_back({text, "確認", true});
  return replace_answer;
}

// Hands the job its files and folders; the settings themselves travel in the request instead.
void FakeWindow::Plan(engine::ConversionWorker& job) const {
  job.inspect_path = open_dialog_file;
  job.batch.file_list = file_list;
  job.batch.input_dir = input_dir;
  job.batch.output_dir = output_dir;
}

// The holder base supplies the context, so it has to be constructed before ConversionWorker, which
// receives it. The window is kept by pointer and must still exist when Run starts.
TestWorker::TestWorker(platform::TApplication& app, FakeWindow& window,
                       engine::OutputClaims& claims)
    : TestJobContextHolder(app),
      engine::ConversionWorker(context, window, claims),
      fake_(&window) {}

// The plan is copied just before the work starts, so paths set on the window after construction
// still count. Without a window the job's own fields stay as they are.
void TestWorker::Run() {
  if (fake_) fake_->Plan(*this);
  engine::ConversionWorker::Run();
}

}  // namespace testing_support
