// A worker driven on the test's thread, without a thread of its own: a
// typed request, one input file, one output file.
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "jobs/ConversionWorker.h"
#include "platform/Headless.h"
#include "support/TestSupport.h"

namespace sinc_test {

// The recording reporter with lookups into its slot logs.
class ResultReporter : public testing_support::RecordingReporter {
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
class StopReporter : public ResultReporter {
 public:
  testing_support::TestWorker* worker = nullptr;
  void Progress(int slot, int file_no, int percent) override {
    ResultReporter::Progress(slot, file_no, percent);
    if (percent > 0 && worker) worker->Terminate();
  }
};

// A worker and its reporter (`Reporter`: a RecordingReporter), converting
// `in` to `out`: files of its own directory, or paths the test gives.
// `request` is the reporter's, changed by the test field by field.
template <class Reporter = ResultReporter>
struct BasicHarness {
  platform::TApplication app{std::make_unique<platform::HeadlessBackend>()};
  Reporter reporter;
  engine::ConversionRequest& request = reporter.request;
  engine::OutputClaims claims;
  std::unique_ptr<testing_support::TestWorker> worker =
      std::make_unique<testing_support::TestWorker>(app, reporter, claims);
  testing_support::TempDir dir;
  std::string in = dir.File("in.wav");
  std::string out = dir.File("in_b.wav");

  BasicHarness() { SetUp(); }
  BasicHarness(std::string in_path, std::string out_path)
      : in(std::move(in_path)), out(std::move(out_path)) {
    SetUp();
  }
  // Writes the input file and sets the rate and bits the inspection would.
  void Input(uint32_t rate, uint16_t channels, uint16_t bits, const std::vector<int32_t>& samples) {
    InputBytes(rate, bits, testing_support::PcmWav(rate, channels, bits, samples));
  }
  void InputBytes(uint32_t rate, uint16_t bits, const std::vector<uint8_t>& bytes) {
    testing_support::WriteFile(in, bytes);
    Rates(rate, bits);
  }
  // The rate and bits the inspection would give, for an input written already.
  void Rates(uint32_t rate, uint16_t bits) {
    request.inspected_rate_hz = static_cast<int32_t>(rate);
    request.inspected_bits = bits;
  }
  void Target(uint32_t rate) { request.target_rate_hz = static_cast<int32_t>(rate); }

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
  const std::vector<std::string>& Log(int slot = 1) const { return reporter.log[slot]; }

 private:
  // The engine switches of the environment, and the slot's paths.
  void SetUp() {
    testing_support::UseEngineSwitches(*worker);
    reporter.input_path[1] = in;
    reporter.output_path[1] = out;
  }
};

using Harness = BasicHarness<>;

}  // namespace sinc_test
