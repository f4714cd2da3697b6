// A worker driven on the test's thread, without a thread of its own: the
// settings of a fake window, one input file, one output file.
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "jobs/ConversionWorker.h"
#include "platform/Headless.h"
#include "support/TestSupport.h"

namespace sinc_test {

// The fake window with lookups into its slot logs.
class ResultWindow : public testing_support::FakeWindow {
 public:
  bool Logged(const std::string& line, int slot = 1) const {
    for (const auto& l : log[slot])
      if (l == line) return true;
    return false;
  }
  bool LoggedPrefix(const std::string& prefix, int slot = 1) const {
    for (const auto& l : log[slot])
      if (l.rfind(prefix, 0) == 0) return true;
    return false;
  }
};

// Raises the worker's terminate request at its first progress report past
// 0 %: the stop comes between two blocks.
class StopWindow : public ResultWindow {
 public:
  testing_support::TestWorker* worker = nullptr;
  void Progress(int slot, int file_no, int percent) override {
    ResultWindow::Progress(slot, file_no, percent);
    if (percent > 0 && worker) worker->Terminate();
  }
};

// A worker and its window (`Window`: a FakeWindow), converting `in` to
// `out`: files of its own directory, or paths the test gives.
template <class Window = ResultWindow>
struct BasicHarness {
  platform::TApplication app{std::make_unique<platform::HeadlessBackend>()};
  Window window;
  engine::OutputClaims claims;
  std::unique_ptr<testing_support::TestWorker> worker =
      std::make_unique<testing_support::TestWorker>(app, window, claims);
  testing_support::TempDir dir;
  std::string in = dir.File("in.wav");
  std::string out = dir.File("in_b.wav");

  BasicHarness() { SetUp(); }
  BasicHarness(std::string in_path, std::string out_path)
      : in(std::move(in_path)), out(std::move(out_path)) {
    SetUp();
  }
  // Writes the input file and sets the fields the inspection would.
  void Input(uint32_t rate, uint16_t channels, uint16_t bits, const std::vector<int32_t>& samples) {
    InputBytes(rate, bits, testing_support::PcmWav(rate, channels, bits, samples));
  }
  void InputBytes(uint32_t rate, uint16_t bits, const std::vector<uint8_t>& bytes) {
    testing_support::WriteFile(in, bytes);
    Rates(rate, bits);
  }
  // The input fields the inspection would set, for an input written already.
  void Rates(uint32_t rate, uint16_t bits) {
    window.texts[app::TextField::InputRate] = std::to_string(rate);
    window.texts[app::TextField::InputBits] = std::to_string(bits);
  }
  void Target(uint32_t rate) { window.texts[app::TextField::TargetRate] = std::to_string(rate); }
  void Set(app::TextField f, const std::string& v) { window.texts[f] = v; }
  void Set(app::CheckField f, bool v) { window.checks[f] = v; }

  // PrepareConversion, ConvertBySinc, ReleaseConversion, as the job driver.
  bool Run(int file_no = 0) {
    worker->PrepareConversion();
    const bool done = worker->ConvertBySinc(file_no);
    worker->ReleaseConversion();
    return done;
  }
  // As Run, on the path the settings choose (FFT or SINC); `fft` tells which.
  bool RunChosenPath(bool& fft, int file_no = 0) {
    worker->PrepareConversion();
    fft = worker->FftActive();
    const bool done = fft ? worker->ConvertByFft(file_no) : worker->ConvertBySinc(file_no);
    worker->ReleaseConversion();
    return done;
  }
  testing_support::ParsedWav Output() const {
    return testing_support::ParseWav(testing_support::ReadFile(out));
  }
  const std::vector<std::string>& Log(int slot = 1) const { return window.log[slot]; }

 private:
  // The engine switches of the environment, and the window's paths.
  void SetUp() {
    testing_support::UseEngineSwitches(*worker);
    window.input_path[1] = in;
    window.output_path[1] = out;
  }
};

using Harness = BasicHarness<>;

}  // namespace sinc_test
