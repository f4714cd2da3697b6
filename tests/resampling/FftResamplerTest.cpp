// ConvertByFft driven on the test's thread through the worker's own set-up
// (PrepareConversion) with a recording reporter: output lengths and timing per
// mode, the pass-through phase 0, the plan refusals, the stop request, and
// agreement with the direct SINC path where both compute the same thing.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "jobs/ConversionWorker.h"
#include "platform/Convert.h"
#include "platform/Headless.h"
#include "resampling/FftDesigns.h"
#include "support/TestSupport.h"
#include "wav/SampleCodec.h"

namespace {

using engine::FileResult;
using testing_support::ParsedWav;
using testing_support::ParseWav;
using testing_support::PcmWav;
using testing_support::ReadFile;
using testing_support::Tone;
using testing_support::WriteFile;

// The recording reporter, also keeping the per-file outcomes apart and
// letting a test act on every progress report.
class OutcomeReporter : public testing_support::RecordingReporter {
 public:
  std::vector<FileResult> results;
  std::vector<std::string> reasons;
  std::function<void(int percent)> on_progress;

  void Progress(int slot, int file_no, int percent) override {
    RecordingReporter::Progress(slot, file_no, percent);
    if (on_progress) on_progress(percent);
  }
  void ReportOutcome(int, const std::string&, FileResult result,
                     const std::string& reason) override {
    results.push_back(result);
    reasons.push_back(reason);
  }
};

// Interleaved samples: a 1 kHz and a 5 kHz tone, each channel its own phase.
std::vector<int32_t> TwoTones(uint32_t rate, uint16_t channels, size_t frames, double scale) {
  std::vector<int32_t> a = Tone(rate, channels, frames, 1000, 9000 * scale);
  const std::vector<int32_t> b = Tone(rate, channels, frames, 5000, 4000 * scale);
  for (size_t i = 0; i < a.size(); ++i) a[i] += b[i];
  return a;
}

bool Contains(const std::vector<std::string>& log, const std::string& line) {
  return std::find(log.begin(), log.end(), line) != log.end();
}

// The log without the lines that tell the time a conversion took (its
// estimate and its elapsed seconds), which differ between two runs of the
// same conversion.
std::vector<std::string> WithoutTimes(std::vector<std::string> log) {
  std::erase_if(log, [](const std::string& line) {
    return line.starts_with(" est=") || line.starts_with(" process time is ");
  });
  return log;
}

struct Outcome {
  bool done = false;      // the resampler's result
  bool fft = false;       // the FFT path ran
  int32_t sum_range = 0;  // the worker's SumRange after the set-up
  int32_t len0_half = 0;
  bool files_closed = false;
  bool object_released = false;
  size_t file_bytes = 0;
  bool file_exists = false;
  ParsedWav wav;
  const dsp::FftFilterDesign* design = nullptr;  // the FFT object's
};

class FftResampler : public ::testing::Test {
 protected:
  platform::TApplication app{std::make_unique<platform::HeadlessBackend>()};
  OutcomeReporter reporter;
  engine::OutputClaims claims;
  testing_support::TempDir dir;
  std::string in_path = dir.File("in.wav");
  std::string out_path = dir.File("out.wav");
  std::unique_ptr<testing_support::TestWorker> worker_;
  std::shared_ptr<engine::FftDesigns> designs;  // shared by the files converted (null: none)

  // The input as inspected: its rate and bits and the target rate in the
  // request, the paths in slot 1.
  void Input(uint32_t rate, uint16_t channels, uint16_t bits, const std::vector<int32_t>& samples,
             uint32_t target) {
    WriteFile(in_path, PcmWav(rate, channels, bits, samples));
    reporter.request.inspected_rate_hz = rate;
    reporter.request.inspected_bits = bits;
    reporter.request.target_rate_hz = target;
    reporter.input_path[1] = in_path;
    reporter.output_path[1] = out_path;
  }

  // One file as the single-file job does it: set-up, resampler, release.
  Outcome Convert() {
    std::filesystem::remove(out_path);
    reporter.log[1].clear();
    reporter.results.clear();
    reporter.reasons.clear();
    reporter.progress_reports.clear();
    worker_ = std::make_unique<testing_support::TestWorker>(app, reporter, claims);
    testing_support::UseEngineSwitches(*worker_);
    worker_->engine.fft_designs = designs;
    worker_->kind = engine::JobKind::ConvertOne;
    worker_->slot = 1;
    Outcome o;
    worker_->PrepareConversion();
    o.fft = worker_->FftActive();
    o.sum_range = worker_->settings.SumRange;
    o.len0_half = o.fft ? worker_->FftFilter->BlockFrames() : 0;
    if (o.fft) o.design = &worker_->FftFilter->Design();
    o.done = o.fft ? worker_->ConvertByFft(0) : worker_->ConvertBySinc(0);
    o.object_released = !worker_->FftActive();
    worker_->ReleaseConversion();
    o.files_closed = !worker_->input.handle.IsOpen() && !worker_->Output().File().handle.IsOpen();
    o.file_exists = std::filesystem::exists(out_path);
    if (o.file_exists) {
      const std::vector<uint8_t> bytes = ReadFile(out_path);
      o.file_bytes = bytes.size();
      o.wav = ParseWav(bytes);
    }
    return o;
  }

  void FftFourTimes(bool low_pass_off) {
    reporter.request.fft_at_4x = testing_support::FourTimesFft(true, low_pass_off);
    reporter.request.low_pass_off = low_pass_off;
  }
  // Mode by number: the 4x modes as the request names them, mode 4 as the
  // FFT low-pass at equal rates; mode 0 runs without the low-pass.
  void Mode(int mode) {
    reporter.request.fft_at_4x.reset();
    if (mode != 4) reporter.request.fft_at_4x = static_cast<dsp::FftMode>(mode);
    reporter.request.low_pass_off = mode == 0;
    reporter.request.fft_low_pass_same_rate = mode == 4;
  }
};

// Expected output sample (as ParseWav reads it) of an input sample passed
// through unchanged, after the gain and the output encoding.
int32_t PassedThrough(int32_t in, int in_bits, int out_bits, double gain) {
  const double x = in_bits == 24 ? in / 256.0 : in;
  if (out_bits == 16) return engine::EncodeSample16(x, gain);
  uint8_t b[3];
  return engine::EncodeSample24(x, gain, b) >> 8;
}

// Mode 0 at 44100 -> 176400 Hz, stereo, a file of three passes: four output
// frames per input frame, phase 0 is the input frame after gain and
// encoding, for every combination of input and output widths.
TEST_F(FftResampler, Mode0PassesPhase0ThroughAndQuadruplesTheFrames) {
  struct Case {
    int in_bits, out_bits;
    double volume_db;
  } cases[] = {{16, 16, -3}, {24, 24, 0}, {16, 24, 0}, {24, 16, -3}};
  const size_t F = 40000;  // passes of 16384 + 499, 16384 and the rest
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.in_bits << " -> " << c.out_bits);
    const std::vector<int32_t> in = TwoTones(44100, 2, F, c.in_bits == 24 ? 256 : 1);
    Input(44100, 2, static_cast<uint16_t>(c.in_bits), in, 176400);
    FftFourTimes(true);
    reporter.request.output_format =
        c.out_bits == 24 ? engine::OutputFormat::Pcm24 : engine::OutputFormat::Pcm16;
    reporter.request.volume_db = c.volume_db;
    const double gain = std::pow(10.0, c.volume_db * 0.05);

    const Outcome o = Convert();
    ASSERT_TRUE(o.fft);
    EXPECT_TRUE(o.done);
    EXPECT_TRUE(o.files_closed);
    EXPECT_EQ(o.sum_range, 500);
    EXPECT_EQ(o.len0_half, 1024);
    ASSERT_TRUE(o.wav.ok);
    EXPECT_EQ(o.wav.channels, 2);
    EXPECT_EQ(o.wav.rate, 176400u);
    EXPECT_EQ(o.wav.bits, c.out_bits);
    ASSERT_EQ(o.wav.samples.size(), 4 * F * 2);
    EXPECT_EQ(o.file_bytes, 46 + o.wav.samples.size() * (c.out_bits / 8));
    size_t mismatches = 0;
    for (size_t k = 0; k < F; ++k)
      for (size_t ch = 0; ch < 2; ++ch)
        mismatches += o.wav.samples[(4 * k) * 2 + ch] !=
                      PassedThrough(in[2 * k + ch], c.in_bits, c.out_bits, gain);
    EXPECT_EQ(mismatches, 0u);

    const auto& log = reporter.log[1];
    EXPECT_TRUE(Contains(log, " +bits are " + std::to_string(c.out_bits) + " inputs are " +
                                  std::to_string(c.in_bits)));
    EXPECT_TRUE(Contains(log, "open hozon file (trans2)"));
    EXPECT_TRUE(Contains(log, " (fft_overlap_add:mode 0) len0_half= 1024 4 times"));
    EXPECT_TRUE(Contains(log, "v1=160000 n_count0=160000"));
    EXPECT_EQ(log.back(), "data=640000");
    ASSERT_TRUE(reporter.cutoff_ratio);
    EXPECT_EQ(platform::FloatToStr(*reporter.cutoff_ratio), "1");
    // S = 32768 samples a read: three passes, one progress report each.
    EXPECT_EQ(reporter.progress_reports.size(), 3u);
    EXPECT_EQ(reporter.results, std::vector<FileResult>{FileResult::Converted});
  }
}

TEST_F(FftResampler, ToMonoIsIgnored) {
  const std::vector<int32_t> in = TwoTones(44100, 2, 3000, 1);
  Input(44100, 2, 16, in, 176400);
  FftFourTimes(true);
  const Outcome stereo = Convert();
  reporter.request.to_mono = true;
  const Outcome mono_asked = Convert();
  ASSERT_TRUE(mono_asked.wav.ok);
  EXPECT_EQ(mono_asked.wav.channels, 2);
  EXPECT_EQ(mono_asked.wav.samples, stereo.wav.samples);
}

// Output frames per mode: P x F for a file longer than one read, P x
// (F + p - 1) for one that fits the first read, and in mode 1 the filter's
// half order M = 641 fewer, over as many passes as it takes (a file too
// short for M gets an empty data chunk).
TEST_F(FftResampler, OutputLengthPerMode) {
  struct Case {
    int mode;
    size_t frames;
    int32_t sum_range;  // the setting
    int32_t p;          // the object's sum_range
    size_t expected;
  } cases[] = {
      {0, 20000, 500, 500, 4 * 20000},
      {0, 3000, 500, 500, 4 * (3000 + 499)},
      {2, 20000, 500, 162, 4 * 20000},
      {2, 3000, 500, 162, 4 * (3000 + 161)},
      {3, 20000, 500, 629, 4 * 20000},
      {3, 3000, 500, 629, 4 * (3000 + 628)},
      {1, 20000, 500, 1, 4 * 20000 - 641},
      {1, 3000, 500, 1, 4 * 3000 - 641},
      {1, 200, 500, 1, 4 * 200 - 641},
      {1, 100, 500, 1, 0},
      {4, 20000, 500, 130, 20000},
      {4, 3000, 500, 130, 3000 + 129},
      // p - 1 = 511 of G = 1024, and data that ends exactly with the first
      // request: the first pass runs one block past its read.
      {0, 16384 + 511, 512, 512, 4 * (16384 + 511 + 511)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "mode " << c.mode << ", " << c.frames << " frames");
    const uint32_t target = c.mode == 4 ? 44100 : 176400;
    Input(44100, 2, 16, TwoTones(44100, 2, c.frames, 1), target);
    reporter.request.sum_range_taps = c.sum_range;
    Mode(c.mode);
    const Outcome o = Convert();
    ASSERT_TRUE(o.fft);
    EXPECT_TRUE(o.done);
    EXPECT_EQ(o.sum_range, c.p);
    ASSERT_TRUE(o.wav.ok);
    EXPECT_EQ(o.wav.samples.size(), 2 * c.expected);
    EXPECT_EQ(o.wav.data_size, 4 * c.expected);
    EXPECT_EQ(o.wav.riff_size, 4 * c.expected + 38);
    EXPECT_EQ(o.file_bytes, 46 + 4 * c.expected);
    EXPECT_EQ(reporter.results, std::vector<FileResult>{FileResult::Converted});
  }
}

// A data chunk that ends inside a frame: the incomplete frame is not part of
// the input, so the output is that of the whole frames alone.
TEST_F(FftResampler, IncompleteLastFrameIsDropped) {
  std::vector<int32_t> in = TwoTones(44100, 2, 3000, 1);
  FftFourTimes(true);
  Input(44100, 2, 16, in, 176400);
  const Outcome whole = Convert();
  in.push_back(30000);  // the left sample of a frame without its right one
  Input(44100, 2, 16, in, 176400);
  const Outcome torn = Convert();
  ASSERT_TRUE(whole.wav.ok && torn.wav.ok);
  EXPECT_EQ(torn.wav.samples, whole.wav.samples);
}

// Output frame 4k + j stands for input instant k + j/4 in every 4x mode (the
// mode-1 delay is removed): a 1 kHz tone comes out as the same tone sampled
// at the output rate. One output frame of lag would show as ~430 units.
TEST_F(FftResampler, OutputLinesUpWithTheInputInstants) {
  struct Case {
    int mode;
    // 16-bit units at amplitude 12000: the rounding of input and output,
    // and in modes 0 and 3 the SINC sum cut off at 500 frames per side.
    double tolerance;
  } cases[] = {{0, 12}, {1, 2}, {2, 2}, {3, 12}};
  const size_t F = 20000;
  const double amplitude = 12000, hz = 1000;
  const std::vector<int32_t> in = Tone(44100, 1, F, hz, amplitude);
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "mode " << c.mode);
    Input(44100, 1, 16, in, 176400);
    Mode(c.mode);
    const Outcome o = Convert();
    ASSERT_TRUE(o.done);
    ASSERT_GE(o.wav.samples.size(), 4 * F - 641);
    double worst = 0;
    for (size_t i = 4 * 1000; i < 4 * (F - 1000); ++i) {
      const double ideal = amplitude * std::sin(2 * M_PI * hz * (i / 4.0) / 44100);
      worst = std::max(worst, std::abs(o.wav.samples[i] - ideal));
    }
    EXPECT_LE(worst, c.tolerance);
  }
}

// Plans the block step cannot serve: the line, no output beyond the
// provisional 46-byte header, both files closed, the file refused.
TEST_F(FftResampler, RefusedPlansLeaveTheProvisionalHeader) {
  struct Case {
    const char* what;
    int32_t sum_range;
    uint16_t channels;
    uint32_t file_rate;  // the inspection saw 44100 Hz
    const char* line;
  } cases[] = {
      {"kernel of one tap", 1, 1, 44100, " --- error: len0_half < 2 "},
      // 2a - 1 = 19999 taps: G = 32768, a stereo block exceeds one read.
      {"block larger than a read", 10000, 2, 44100,
       " --- error: len0_half too large for one read "},
      // The file changed since it was inspected: 176400 / 48000 is not 4.
      {"rate changed", 500, 2, 48000, " --- error: freq2/freq0 is not FFT_STE0 "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Input(c.file_rate, c.channels, 16, TwoTones(c.file_rate, c.channels, 5000, 1), 176400);
    reporter.request.inspected_rate_hz = 44100;
    reporter.request.sum_range_taps = c.sum_range;
    FftFourTimes(true);
    const Outcome o = Convert();
    ASSERT_TRUE(o.fft);
    EXPECT_FALSE(o.done);
    EXPECT_TRUE(o.files_closed);
    EXPECT_EQ(o.file_bytes, 46u);
    ASSERT_TRUE(o.wav.ok);
    EXPECT_EQ(o.wav.riff_size, 38u);
    EXPECT_EQ(o.wav.data_size, 0u);
    EXPECT_EQ(reporter.log[1].back(), c.line);
    EXPECT_FALSE(Contains(reporter.log[1], "close file_handle"));
    EXPECT_EQ(reporter.results, std::vector<FileResult>{FileResult::Refused});
  }
}

// An FFT object that refused its arguments: its line is logged once (by the
// object), nothing is claimed or created, no block step runs.
TEST_F(FftResampler, UnusableFilterIsRefusedBeforeTheOutput) {
  Input(44100, 1, 16, TwoTones(44100, 1, 2000, 1), 176400);
  Mode(1);
  reporter.request.fft_width.value = 0;
  const Outcome o = Convert();
  ASSERT_TRUE(o.fft);
  EXPECT_FALSE(o.done);
  EXPECT_FALSE(o.file_exists);
  EXPECT_TRUE(o.files_closed);
  const auto& log = reporter.log[1];
  const std::string line = " --- error: FFT filter width must be > 0";
  EXPECT_EQ(std::count(log.begin(), log.end(), line), 1);
  EXPECT_FALSE(Contains(log, "open hozon file (trans2)"));
  ASSERT_EQ(reporter.results, std::vector<FileResult>{FileResult::Refused});
  EXPECT_EQ(reporter.reasons[0], line);
}

// A stop request during a five-pass file: the stop is seen at the start of
// the next pass; the output is a valid WAV file holding exactly the passes
// written, and the FFT object has been released.
TEST_F(FftResampler, StopRequestLeavesTheWrittenPasses) {
  const size_t F = 4 * 16384 + 1000;
  const std::vector<int32_t> in = TwoTones(44100, 2, F, 1);
  Input(44100, 2, 16, in, 176400);
  FftFourTimes(true);
  int reports = 0;
  reporter.on_progress = [&](int percent) {
    if (percent > 0 && ++reports == 2) worker_->Terminate();
  };
  const Outcome o = Convert();
  EXPECT_FALSE(o.done);
  EXPECT_TRUE(o.files_closed);
  EXPECT_TRUE(o.object_released);
  EXPECT_EQ(reporter.results, std::vector<FileResult>{FileResult::Stopped});
  ASSERT_TRUE(o.wav.ok);
  const size_t frames = 4 * 2 * 16384;  // two passes of 16384 input frames
  ASSERT_EQ(o.wav.samples.size(), 2 * frames);
  EXPECT_EQ(o.wav.data_size, 4 * frames);
  EXPECT_EQ(o.file_bytes, 46 + 4 * frames);
  for (size_t k = 0; k < frames / 4; k += 997)
    EXPECT_EQ(o.wav.samples[8 * k], in[2 * k]) << "input frame " << k;
  if (testing_support::HaveProgram("soxi")) {
    std::string samples;
    ASSERT_EQ(testing_support::RunCommand("soxi -s '" + out_path + "'", &samples), 0);
    EXPECT_EQ(std::stoul(samples), frames);
  }
}

// Where the two paths compute the same thing: mode 0 is the 4x table path
// of the SINC resampler without the low-pass, sample for sample; modes 4 and
// 3 run the input low-pass of the SINC path in the frequency domain, so they
// agree with it to the rounding of the output away from the file's ends.
TEST_F(FftResampler, AgreesWithTheSincPath) {
  struct Case {
    const char* what;
    int mode;
    uint32_t target;
    int max_difference;  // 16-bit units
    size_t edge;         // output frames left out at both ends
  } cases[] = {
      {"mode 0 / 4x tables, no low-pass", 0, 176400, 0, 0},
      {"mode 4 / equal rates with the low-pass", 4, 44100, 1, 400},
      {"mode 3 / 4x tables with the low-pass", 3, 176400, 1, 4 * 1200},
  };
  const size_t F = 18000;  // two passes of the FFT path, two SINC blocks
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Input(44100, 2, 16, TwoTones(44100, 2, F, 1), c.target);
    Mode(c.mode);
    const Outcome fft = Convert();
    ASSERT_TRUE(fft.fft);
    reporter.request.fft_at_4x.reset();
    reporter.request.fft_low_pass_same_rate = false;
    const Outcome sinc = Convert();
    ASSERT_FALSE(sinc.fft);
    ASSERT_TRUE(fft.done && sinc.done);
    ASSERT_TRUE(fft.wav.ok && sinc.wav.ok);
    const size_t common = std::min(fft.wav.samples.size(), sinc.wav.samples.size()) / 2;
    ASSERT_GT(common, 2 * c.edge + 1000);
    int worst = 0;
    for (size_t i = 2 * c.edge; i < 2 * (common - c.edge); ++i)
      worst = std::max(worst, std::abs(fft.wav.samples[i] - sinc.wav.samples[i]));
    EXPECT_LE(worst, c.max_difference);
  }
}

// Files of the same settings share one design, made by the first: each
// logs the design's lines and writes the bytes of a file converted with a
// design of its own, per mode.
TEST_F(FftResampler, FilesOfTheSameSettingsShareOneDesign) {
  Input(44100, 2, 16, TwoTones(44100, 2, 9000, 1), 176400);
  for (const int mode : {0, 1, 3}) {
    SCOPED_TRACE(mode);
    Mode(mode);
    designs = nullptr;
    ASSERT_TRUE(Convert().done);
    const std::vector<uint8_t> alone = ReadFile(out_path);
    const std::vector<std::string> alone_log = WithoutTimes(reporter.log[1]);
    designs = std::make_shared<engine::FftDesigns>();
    const Outcome first = Convert();
    const Outcome second = Convert();
    ASSERT_TRUE(first.done && second.done && first.fft);
    EXPECT_EQ(first.design, second.design);
    EXPECT_EQ(ReadFile(out_path), alone);
    EXPECT_EQ(WithoutTimes(reporter.log[1]), alone_log);
    // Modes with a low-pass log its design.
    if (mode != 0) {
      EXPECT_TRUE(Contains(reporter.log[1], " mode0= " + std::to_string(mode)));
    }
  }
}

// The single-file job on its own worker thread takes the FFT path when the
// set-up made an FFT object.
TEST_F(FftResampler, JobDriverRunsTheFftPath) {
  const size_t F = 2000;
  Input(44100, 1, 16, TwoTones(44100, 1, F, 1), 176400);
  FftFourTimes(true);
  auto w = testing_support::MakeJobThread(app, reporter, claims);
  w->Job().kind = engine::JobKind::ConvertOne;
  w->Job().slot = 1;
  w->Resume();
  w->WaitFor();
  EXPECT_FALSE(w->EndedByException());
  EXPECT_EQ(reporter.jobs_ended, 1);
  EXPECT_TRUE(Contains(reporter.log[1], "open hozon file (trans2)"));
  const ParsedWav out = ParseWav(ReadFile(out_path));
  ASSERT_TRUE(out.ok);
  EXPECT_EQ(out.samples.size(), 4 * (F + 499));
  EXPECT_EQ(reporter.results, std::vector<FileResult>{FileResult::Converted});
}

}  // namespace
