// The shaped SINC sum (Kaiser window and cut-off) against analytic oracles:
// a sine converted with the high preset's shape must equal the same sine
// sampled at the output rate, a tone above the output's Nyquist must vanish
// when down-sampling, and the neutral shape must be today's weights.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "jobs/ConversionWorker.h"
#include "resampling/SincKernels.h"
#include "support/SincHarness.h"
#include "support/TestSupport.h"

namespace {

constexpr double kPi = 3.141592653589793;

struct Shape {
  int32_t sum_range;
  double beta;
  double cutoff;
};
// The high preset's shape.
constexpr Shape kHigh = {110, 14.5, 0.958};

// A 24-bit mono sine (its quantisation lies near -146 dB) converted with the
// low-pass off and float output; the output samples in full-scale units.
std::vector<double> ConvertSine(int in_rate, int out_rate, double hz, double amplitude,
                                int64_t frames, const Shape& shape) {
  testing_support::TempDir dir;
  const std::string in = dir.File("in.wav");
  const std::string out = dir.File("out.wav");
  testing_support::WriteFile(
      in, testing_support::PcmWav(
              static_cast<uint32_t>(in_rate), 1, 24,
              testing_support::Tone(static_cast<uint32_t>(in_rate), 1, static_cast<size_t>(frames),
                                    hz, amplitude * 8388608.0)));
  sinc_test::BasicHarness<testing_support::RecordingReporter> h(in, out);
  h.Rates(static_cast<uint32_t>(in_rate), 24);
  h.Target(static_cast<uint32_t>(out_rate));
  h.request.sum_range_taps = shape.sum_range;
  h.request.sinc_window_beta = shape.beta;
  h.request.sinc_cutoff_ratio = shape.cutoff;
  h.request.existing_output = engine::ExistingOutputPolicy::AskToReplace;
  h.request.low_pass_off = true;
  h.request.output_format = engine::OutputFormat::Float32;
  EXPECT_TRUE(h.Run());
  const auto bytes = testing_support::ReadFile(out);
  const auto parsed = testing_support::ParseWav(bytes);
  EXPECT_TRUE(parsed.ok);
  EXPECT_EQ(parsed.bits, 32);
  std::vector<double> samples(parsed.data_size / 4);
  for (size_t i = 0; i < samples.size(); ++i) {
    float f = 0;
    std::memcpy(&f, bytes.data() + parsed.data_offset + 4 * i, 4);
    samples[i] = f;
  }
  return samples;
}

// The sine the input samples, at output frame j; `Tone` starts at phase 0.
double AnalyticSine(int out_rate, double hz, double amplitude, int64_t j) {
  return amplitude * std::sin(2 * kPi * hz * static_cast<double>(j) / out_rate);
}

// Largest deviation from the analytic sine over the frames whose sums see
// no end of the input, relative to the amplitude, in dB.
double WorstErrorDb(const std::vector<double>& y, int out_rate, double hz, double amplitude,
                    int64_t margin) {
  double worst = 0;
  for (int64_t j = margin; j + margin < static_cast<int64_t>(y.size()); ++j)
    worst = std::max(
        worst, std::fabs(y[static_cast<size_t>(j)] - AnalyticSine(out_rate, hz, amplitude, j)));
  return 20 * std::log10(worst / amplitude);
}

TEST(SincWindow, SinesInThePassBandComeOutAsTheAnalyticSine) {
  // The window's beta promises about -140 dB of stop band, and pass-band
  // deviations of the same order; the float output's rounding lies near
  // -150 dB, the 24-bit input's near -140 dB of this amplitude.
  struct Case {
    int in_rate, out_rate;
    double hz;
  };
  const Case cases[] = {
      {44100, 48000, 997}, {44100, 48000, 15000}, {44100, 48000, 20000},
      {96000, 44100, 997}, {96000, 44100, 20000}, {44100, 88200, 12345},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.in_rate) + " -> " + std::to_string(c.out_rate) + ", " +
                 std::to_string(c.hz) + " Hz");
    const auto y = ConvertSine(c.in_rate, c.out_rate, c.hz, 0.5, c.in_rate / 2, kHigh);
    ASSERT_GT(y.size(), 4000u);
    // The taps of a down-sampling widen by the ratio: 110 * 96000 / 44100.
    EXPECT_LT(WorstErrorDb(y, c.out_rate, c.hz, 0.5, 400), -100.0);
  }
}

TEST(SincWindow, DownSamplingRemovesATonePastTheOutputsNyquist) {
  // 30 kHz at 96000 Hz has no place below 22050 Hz: the shaped sum alone
  // (low-pass off) must remove it; the plain sum at the input's Nyquist
  // folds it to 14100 Hz.
  const auto shaped = ConvertSine(96000, 44100, 30000, 0.5, 48000, kHigh);
  const auto plain = ConvertSine(96000, 44100, 30000, 0.5, 48000, {90, 0, 1});
  auto peak_db = [](const std::vector<double>& y) {
    double peak = 0;
    for (size_t j = 1000; j + 1000 < y.size(); ++j) peak = std::max(peak, std::fabs(y[j]));
    return 20 * std::log10(std::max(peak, 1e-20) / 0.5);
  };
  EXPECT_LT(peak_db(shaped), -110.0);
  EXPECT_GT(peak_db(plain), -20.0);
}

TEST(SincWindow, NeutralShapeIsThePlainSincAndTheWindowIsKaisers) {
  const engine::SinTableView direct;
  const engine::SincWindow neutral = engine::MakeSincWindow(0, 1, 500);
  ASSERT_TRUE(neutral.Neutral());
  for (double d : {0.0, 0.25, -0.5, 1.0, 3.75, -499.5})
    EXPECT_EQ(engine::SincWeight(d, neutral, direct), engine::SincValue(d * kPi, direct)) << d;

  // Kaiser: I0(beta * sqrt(1 - r^2)) / I0(beta); I0 from its series
  // sum ((x/2)^k / k!)^2, checked against known values.
  EXPECT_NEAR(engine::BesselI0(0), 1.0, 1e-15);
  EXPECT_NEAR(engine::BesselI0(1), 1.2660658777520082, 1e-14);
  EXPECT_NEAR(engine::BesselI0(10) / 2815.716628466254, 1.0, 1e-14);
  const engine::SincWindow shaped = engine::MakeSincWindow(8, 0.5, 10);
  const double d = 2.5;
  const double expected = 0.5 * std::sin(0.5 * d * kPi) / (0.5 * d * kPi) *
                          engine::BesselI0(8 * std::sqrt(1 - 0.25 * 0.25)) / engine::BesselI0(8);
  EXPECT_NEAR(engine::SincWeight(d, shaped, direct), expected, 1e-16);
  EXPECT_EQ(engine::SincWeight(0, shaped, direct), 0.5);     // the gain of the cut-off
  EXPECT_EQ(engine::SincWeight(10.5, shaped, direct), 0.0);  // past the window's edge

  // The cut-off ratio is a fraction of the lower Nyquist; 1 is the plain sum.
  EXPECT_EQ(engine::SincScale(1, 96000, 44100), 1.0);
  EXPECT_DOUBLE_EQ(engine::SincScale(0.9, 96000, 48000), 0.45);
  EXPECT_DOUBLE_EQ(engine::SincScale(0.9, 44100, 48000), 0.9);
}

}  // namespace
