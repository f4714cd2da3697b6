/*
 * Checks the spectrum, window, noise, sweep and delay measurements against results that can be
 * worked out independently, from a closed formula or a plain sum. Random inputs come from fixed
 * seeds, so that repeated runs measure the same samples. Frequency responses and delays are taken
 * relative to an ideal sweep sampled at the same rate, which leaves only the effect under test and
 * the error of the measurement itself.
 */
#include "dsp/Analysis.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <random>
#include <vector>

namespace {

namespace an = dsp::analysis;

constexpr double kPi = 3.141592653589793;
constexpr double kRateHz = 48000.0;

TEST(AnalysisTest, RealSpectrumEqualsAPlainDft) {
  std::mt19937 gen(7);
  std::uniform_real_distribution<double> dist(-1.0, 1.0);
  std::vector<double> samples(13);  // zero-padded to 16
  for (double& x : samples) x = dist(gen);
  const std::vector<std::complex<double>> bins = an::RealSpectrum(samples, 16);
  // Real input makes the upper half of the spectrum a mirror image of the lower, so 16 points give
  // 16 / 2 + 1 = 9 distinct bins.
  ASSERT_EQ(bins.size(), 9u);
  for (size_t k = 0; k < bins.size(); ++k) {
    std::complex<double> sum;
    for (size_t t = 0; t < samples.size(); ++t)
      sum += samples[t] * std::polar(1.0, -2.0 * kPi * static_cast<double>(k * t) / 16.0);
    EXPECT_NEAR(std::abs(bins[k] - sum), 0.0, 1e-13) << "bin " << k;
  }
}

TEST(AnalysisTest, KaiserWindowIsSymmetricWithItsKnownEnds) {
  // The odd length puts one sample exactly on the centre, index 2048, where the window peaks at 1.
  // The ends are 1 / I0(beta), so multiplying by I0(20) must give 1.
  const std::vector<double> w = an::KaiserWindow(4097, 20.0);
  EXPECT_DOUBLE_EQ(w[2048], 1.0);
  EXPECT_DOUBLE_EQ(w.front(), w.back());
  EXPECT_DOUBLE_EQ(w[100], w[4096 - 100]);
  EXPECT_NEAR(w.front() * std::cyl_bessel_i(0.0, 20.0), 1.0, 1e-12);
}

// White noise of known power beside a tone: the share of the noise that
// falls between 10 Hz and the upper limit, outside +-4 Hz of the tone.
TEST(AnalysisTest, ThdPlusNoiseOfAToneWithKnownNoise) {
  const double tone_hz = 997.0;
  std::vector<double> tone = an::SampleTone(tone_hz, 0.5, 4.0, kRateHz, 0.0);
  // The floor of the method: the sidelobes of the beta-20 window.
  EXPECT_LT(an::ThdPlusNoiseDb(tone, kRateHz, tone_hz, 0.999 * 24000.0), -160.0);

  const double sigma = 1e-4;
  std::mt19937 gen(11);
  std::normal_distribution<double> noise(0.0, sigma);
  // The noise is added in place, so the clean tone has to be measured before this loop.
  for (double& x : tone) x += noise(gen);
  const double upper_hz = 0.999 * 22050.0;
  // White noise spreads evenly up to 24000 Hz. The counted band is 22027.95 - 10 Hz, less 8 Hz
  // around the tone: about 0.917 of the whole.
  const double noise_share = (upper_hz - 10.0 - 8.0) / (kRateHz / 2.0);
  // A tone of amplitude 0.5 has power 0.5^2 / 2 = 0.125, which puts the expected ratio near -71.3
  // dB.
  const double expected_db = 10.0 * std::log10(sigma * sigma * noise_share / 0.125);
  EXPECT_NEAR(an::ThdPlusNoiseDb(tone, kRateHz, tone_hz, upper_hz), expected_db, 0.1);
}

TEST(AnalysisTest, IdealSweepHasAFlatResponseAndAliasingAtTheWindowFloor) {
  const an::Sweep sweep = an::StandardSweep(44100.0);
  EXPECT_DOUBLE_EQ(sweep.end_hz, 0.99 * 22050.0);
  const std::vector<double> ideal = an::SampleSweep(sweep, kRateHz);
  // The sweep is its own reference, so the level is 0 dB throughout: no ripple, and no -3 dB point
  // to return.
  const auto response = an::SmoothedResponse(ideal, ideal, kRateHz, 20.0, sweep.end_hz);
  ASSERT_GT(response.size(), 200u);
  EXPECT_LT(an::RippleDb(response, 20.0, sweep.end_hz), 1e-9);
  EXPECT_FALSE(an::Minus3DbHz(response).has_value());

  const an::AliasingResult aliasing = an::SweepAliasing(ideal, sweep, kRateHz, 0.0, 24000.0);
  EXPECT_GT(aliasing.frames, 200);
  EXPECT_LT(aliasing.worst_db, -140.0) << "at " << aliasing.at_hz << " Hz";
}

// A half-scale copy, and the zero-phase filter [1/4 1/2 1/4], whose gain
// cos^2(pi f / rate) is -3 dB where cos^4 = 1/2.
TEST(AnalysisTest, ResponseOfKnownFilters) {
  const an::Sweep sweep = an::StandardSweep(kRateHz);
  const std::vector<double> ideal = an::SampleSweep(sweep, kRateHz);
  std::vector<double> half(ideal.size()), smoothed(ideal.size());
  for (size_t i = 0; i < ideal.size(); ++i) {
    half[i] = 0.5 * ideal[i];
    // Samples beyond either end count as zero. Both neighbours come from the unfiltered input, so
    // the result needs its own vector.
    const double before = i > 0 ? ideal[i - 1] : 0.0;
    const double after = i + 1 < ideal.size() ? ideal[i + 1] : 0.0;
    smoothed[i] = 0.25 * before + 0.5 * ideal[i] + 0.25 * after;
  }
  const auto half_response = an::SmoothedResponse(half, ideal, kRateHz, 20.0, 20000.0);
  EXPECT_NEAR(*an::LevelAtHz(half_response, 1000.0), 20.0 * std::log10(0.5), 1e-9);
  // A constant offset of -6.02 dB must not count as ripple.
  EXPECT_LT(an::RippleDb(half_response, 20.0, 20000.0), 1e-9);

  const auto response = an::SmoothedResponse(smoothed, ideal, kRateHz, 20.0, 20000.0);
  // Solved for f, this is acos(0.8409) / pi * 48000, about 8737 Hz.
  const double expected_hz = std::acos(std::pow(0.5, 0.25)) / kPi * kRateHz;
  ASSERT_TRUE(an::Minus3DbHz(response).has_value());
  EXPECT_NEAR(*an::Minus3DbHz(response), expected_hz, 0.01 * expected_hz);
  const double f = 5000.0;
  // The gain is a squared cosine, so the usual factor 20 becomes 40; at 5000 Hz the level is about
  // -0.95 dB.
  EXPECT_NEAR(*an::LevelAtHz(response, f), 40.0 * std::log10(std::cos(kPi * f / kRateHz)), 0.02);
}

// A steady tone 80 dB below the sweep is the worst "alias" of every frame
// that does not hold it.
TEST(AnalysisTest, AliasingFindsAToneBesideTheSweep) {
  const an::Sweep sweep = an::StandardSweep(kRateHz);
  std::vector<double> signal = an::SampleSweep(sweep, kRateHz);
  // The tone must last at least as long as the sweep, because the loop below indexes it by the
  // sweep's length.
  const std::vector<double> spur = an::SampleTone(15000.0, 0.5e-4, 11.0, kRateHz, 0.0);
  for (size_t i = 0; i < signal.size(); ++i) signal[i] += spur[i];
  const an::AliasingResult aliasing = an::SweepAliasing(signal, sweep, kRateHz, 0.0, 24000.0);
  EXPECT_NEAR(aliasing.worst_db, -80.0, 1.0);
}

TEST(AnalysisTest, DelayOfASweepIntegralAndFractional) {
  const an::Sweep sweep = an::StandardSweep(kRateHz);
  const std::vector<double> ideal = an::SampleSweep(sweep, kRateHz);
  // A positive delay means that the first signal lags the second, a negative one that it leads.
  // The values 2.3 and -0.4 need a resolution finer than one sample.
  for (double delay : {0.0, 7.0, -3.0, 2.3, -0.4}) {
    const std::vector<double> late = an::SampleSweep(sweep, kRateHz, delay);
    EXPECT_NEAR(an::EstimateDelaySamples(late, ideal, kRateHz, 1000, 100.0, 18000.0), delay, 0.01)
        << delay;
  }
}

}  // namespace
