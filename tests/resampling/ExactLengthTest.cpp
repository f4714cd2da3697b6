// The exact output length: round(input frames x target rate / input rate)
// frames, whose end is the filters' response to the input continued by
// zeros. Checked against a block-free evaluation of the SINC path's sums over
// the whole zero-padded input, and, on both paths, against the plain
// conversion of the same input with zeros appended.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "dsp/KaiserLowPass.h"
#include "jobs/ConversionWorker.h"
#include "support/SincHarness.h"
#include "support/TestSupport.h"
#include "wav/SampleCodec.h"

namespace {

using testing_support::ParsedWav;

// A tone with noise over it, up to near full scale, mono or stereo.
std::vector<int32_t> Signal(uint32_t rate, uint16_t channels, int64_t frames) {
  std::mt19937 rng(777u);
  std::uniform_int_distribution<int32_t> noise(-4000, 4000);
  std::vector<int32_t> s;
  for (int64_t i = 0; i < frames; ++i)
    for (uint16_t c = 0; c < channels; ++c)
      s.push_back(static_cast<int32_t>(
                      24000 * std::sin(2 * M_PI * 997.0 * static_cast<double>(i) / rate + c)) +
                  noise(rng));
  return s;
}

struct Conversion {
  uint32_t in_rate = 44100, out_rate = 48000;
  uint16_t channels = 1;
  int sum_range = 500;
  bool exact = true, dither = false;
  bool plain = false;
  const char* path_option = nullptr;  // an FFT path's name, or none
};

// One conversion as the job driver runs it, on the test's thread; the
// output file parsed.
ParsedWav Convert(const Conversion& c, const std::vector<int32_t>& samples,
                  testing_support::TempDir& dir) {
  sinc_test::BasicHarness<testing_support::RecordingReporter> h(dir.File("in.wav"),
                                                                dir.File("out.wav"));
  h.Input(c.in_rate, c.channels, 16, samples);
  h.Target(c.out_rate);
  h.request.sum_range_taps = c.sum_range;
  h.request.existing_output = engine::ExistingOutputPolicy::AskToReplace;
  h.request.exact_length = c.exact;
  h.request.dither = c.dither;
  if (c.path_option) {
    const std::string option = c.path_option;
    if (option == "fft_4x") h.request.fft_at_4x = dsp::FftMode::kSincWithLowPass;
    if (option == "fft_4x_unfiltered") {
      h.request.fft_at_4x = dsp::FftMode::kSincPhases;
      h.request.low_pass_off = true;
    }
    if (option == "zero_fir_4x") h.request.fft_at_4x = dsp::FftMode::kPolyphaseLowPass;
    if (option == "zero_fc_4x") h.request.fft_at_4x = dsp::FftMode::kPolyphaseEighth;
    if (option == "fft_same_rate") h.request.fft_low_pass_same_rate = true;
  }
  h.worker->engine.plain = c.plain;
  bool fft = false;
  EXPECT_TRUE(h.RunChosenPath(fft));
  EXPECT_EQ(fft, c.path_option != nullptr);
  return h.Output();
}

// The block-free SINC conversion of a mono input with the default low-pass:
// the filtered stream of the input continued by zeros (frame k sums taps[p]
// x frame k + delay - p, p increasing), then each output frame's sum over it
// (the general path: an exact instant adds its own frame first, then the
// taps left of it and those right of it, outward order as defined), encoded
// to 16 bits. `frames_out` frames.
std::vector<int32_t> BlockFreeSinc(const std::vector<int32_t>& x, int32_t f1, int32_t f2,
                                   int32_t taps_per_side, int64_t frames_out) {
  const float cutoff = f2 < f1 ? static_cast<float>(f2) / static_cast<float>(f1) : 1.0f;
  dsp::KaiserLowPass design;
  const int32_t L = design.DesignLowPass(100.0f, static_cast<float>(1 - 0.9), cutoff);
  const int64_t delay = L / 2;
  const auto n = static_cast<int64_t>(x.size());
  // Every frame the sums can reach: the input and the filter's tail.
  const int64_t stream_frames = n + L;
  std::vector<double> stream(static_cast<size_t>(stream_frames));
  for (int64_t k = 0; k < stream_frames; ++k) {
    double acc = 0;
    for (int64_t p = 0; p < L; ++p) {
      const int64_t i = k + delay - p;
      const double v = i >= 0 && i < n ? static_cast<double>(x[static_cast<size_t>(i)]) : 0.0;
      acc = acc + design.taps[static_cast<size_t>(p)] * v;
    }
    stream[static_cast<size_t>(k)] = acc;
  }
  auto frame = [&](int64_t g) { return g < stream_frames ? stream[static_cast<size_t>(g)] : 0.0; };
  const double step = static_cast<double>(f1) / static_cast<double>(f2);
  std::vector<int32_t> out;
  for (int64_t v = 0; v < frames_out; ++v) {
    const int64_t m = v * f1 / f2;
    const double w = static_cast<double>(v) * step;
    double acc = 0;
    int64_t left = m;
    if ((v * f1) % f2 == 0) {
      acc = acc + frame(m);
      left = m - 1;
    }
    auto add = [&](int64_t g) {
      if (g < 0) return;
      const double x_pi = (w - static_cast<double>(g)) * 3.141592653589793;
      const double weight = x_pi == 0.0 ? 1.0 : std::sin(x_pi) / x_pi;
      acc = acc + weight * frame(g);
    };
    for (int64_t k = -taps_per_side + 1; k <= 0; ++k) add(left + k);
    for (int64_t k = 0; k < taps_per_side; ++k) add(m + 1 + k);
    out.push_back(engine::EncodeSample16(acc, 1.0));
  }
  return out;
}

// One second in, the target rate's second out; today's end pass stops short
// of it by the window's reach.
TEST(ExactLengthTest, OneSecondGivesTheTargetRatesFramesToTheLastBit) {
  struct Case {
    uint32_t in_rate, out_rate;
    int sum_range;
    int64_t plain_frames;  // without the exact length
  };
  const Case cases[] = {
      {44100, 48000, 500, 47956},
      {22050, 48000, 500, 48000 - 589},
      {48000, 44100, 40, 44100},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.in_rate) + " -> " + std::to_string(c.out_rate));
    testing_support::TempDir dir;
    const std::vector<int32_t> x = Signal(c.in_rate, 1, c.in_rate);
    Conversion conversion;
    conversion.in_rate = c.in_rate;
    conversion.out_rate = c.out_rate;
    conversion.sum_range = c.sum_range;
    conversion.exact = false;
    EXPECT_EQ(static_cast<int64_t>(Convert(conversion, x, dir).samples.size()), c.plain_frames);

    conversion.exact = true;
    const ParsedWav exact = Convert(conversion, x, dir);
    ASSERT_TRUE(exact.ok);
    ASSERT_EQ(exact.samples.size(), c.out_rate);
    const std::vector<int32_t> oracle =
        BlockFreeSinc(x, static_cast<int32_t>(c.in_rate), static_cast<int32_t>(c.out_rate),
                      c.sum_range, c.out_rate);
    int64_t differing = 0, first = -1;
    for (size_t i = 0; i < oracle.size(); ++i)
      if (exact.samples[i] != oracle[i]) {
        ++differing;
        if (first < 0) first = static_cast<int64_t>(i);
      }
    EXPECT_EQ(differing, 0) << "first at frame " << first;
    // The tail is the filter's response, not silence.
    EXPECT_NE(exact.samples.back(), 0);
  }
}

// The exact output equals the first frames of the plain conversion of the
// input with zeros appended: its end is the response to the input continued
// by zeros, on the SINC path (plain and fast engines, a short and a
// multi-block input, dither keyed to the same frames) and on every FFT row.
TEST(ExactLengthTest, EndEqualsTheConversionOfTheInputWithZerosAppended) {
  struct Case {
    const char* name;
    Conversion conversion;
    int64_t frames;
    int64_t expected_frames;
  };
  auto sinc = [](uint32_t f1, uint32_t f2, uint16_t channels, int sum_range, bool plain,
                 bool dither) {
    Conversion c;
    c.in_rate = f1;
    c.out_rate = f2;
    c.channels = channels;
    c.sum_range = sum_range;
    c.plain = plain;
    c.dither = dither;
    return c;
  };
  auto fft = [](const char* option, uint32_t f2, uint16_t channels) {
    Conversion c;
    c.out_rate = f2;
    c.channels = channels;
    c.path_option = option;
    return c;
  };
  const Case cases[] = {
      {"sinc_up_stereo_fast", sinc(44100, 48000, 2, 30, false, false), 40000, 43537},
      {"sinc_up_stereo_plain_dither", sinc(44100, 48000, 2, 30, true, true), 40000, 43537},
      {"sinc_down_short", sinc(48000, 32000, 1, 500, false, false), 1000, 667},
      {"sinc_2x_table", sinc(22050, 44100, 1, 50, false, false), 30000, 60000},
      {"sinc_equal_rate", sinc(44100, 44100, 2, 500, false, false), 5000, 5000},
      {"fft_4x_short", fft("fft_4x", 176400, 1), 1000, 4000},
      {"fft_4x_long_stereo", fft("fft_4x", 176400, 2), 40000, 160000},
      {"fft_4x_unfiltered_short", fft("fft_4x_unfiltered", 176400, 2), 700, 2800},
      {"zero_fir_4x", fft("zero_fir_4x", 176400, 2), 40000, 160000},
      {"zero_fir_4x_short", fft("zero_fir_4x", 176400, 1), 100, 400},
      {"zero_fc_4x", fft("zero_fc_4x", 176400, 1), 3000, 12000},
      {"fft_same_rate", fft("fft_same_rate", 44100, 2), 3000, 3000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing_support::TempDir dir;
    const uint16_t ch = c.conversion.channels;
    std::vector<int32_t> x = Signal(c.conversion.in_rate, ch, c.frames);
    const ParsedWav exact = Convert(c.conversion, x, dir);
    ASSERT_TRUE(exact.ok);
    EXPECT_EQ(static_cast<int64_t>(exact.samples.size()), c.expected_frames * ch);

    x.resize(x.size() + static_cast<size_t>(8192 * ch), 0);
    Conversion padded = c.conversion;
    padded.exact = false;
    const ParsedWav reference = Convert(padded, x, dir);
    ASSERT_GE(reference.samples.size(), exact.samples.size());
    const std::vector<int32_t> head(
        reference.samples.begin(),
        reference.samples.begin() + static_cast<ptrdiff_t>(exact.samples.size()));
    EXPECT_TRUE(head == exact.samples);
  }
}

}  // namespace
