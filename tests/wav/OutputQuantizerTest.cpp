// The encoder's dither and clip tally, through whole conversions: dithered
// silence has the triangular density's levels, a tone below one LSB
// survives dithering, and the clip count and peak match the unclipped
// (float) output of the same conversion.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "jobs/ConversionWorker.h"
#include "support/SincHarness.h"
#include "support/TestSupport.h"
#include "wav/OutputQuantizer.h"

namespace {

using engine::ClipFigures;
using testing_support::ParsedWav;
using testing_support::Tone;

class ClipReporter : public testing_support::RecordingReporter {
 public:
  std::optional<ClipFigures> clipping;
  void Clipping(int, const std::string&, const ClipFigures& figures) override {
    clipping = figures;
  }
};

struct Conversion {
  uint32_t in_rate = 44100, out_rate = 48000;
  uint16_t channels = 2, in_bits = 16;
  enum class Out { Bits16, Bits24, Float } out = Out::Bits16;
  bool dither = false, exact_length = false;
  double volume_db = 0;
};

struct Result {
  ParsedWav wav;
  std::optional<ClipFigures> clipping;
  std::vector<std::string> log;
};

Result Convert(const Conversion& c, const std::vector<int32_t>& samples) {
  sinc_test::BasicHarness<ClipReporter> h;
  h.Input(c.in_rate, c.channels, c.in_bits, samples);
  h.Target(c.out_rate);
  h.request.sum_range_taps = 100;
  h.request.volume_db = c.volume_db;
  h.request.output_format = c.out == Conversion::Out::Bits24  ? engine::OutputFormat::Pcm24
                            : c.out == Conversion::Out::Float ? engine::OutputFormat::Float32
                                                              : engine::OutputFormat::Pcm16;
  h.request.dither = c.dither;
  h.request.exact_length = c.exact_length;
  EXPECT_TRUE(h.Run());
  return {h.Output(), h.reporter.clipping, h.Log()};
}

// |sum of x[i] e^(-2 pi i k / n)| at `hz` for a mono signal at `rate`.
double DftMagnitude(const std::vector<int32_t>& x, double hz, double rate) {
  double re = 0, im = 0;
  for (size_t i = 0; i < x.size(); ++i) {
    const double phase = 2 * M_PI * hz * static_cast<double>(i) / rate;
    re += x[i] * std::cos(phase);
    im -= x[i] * std::sin(phase);
  }
  return std::hypot(re, im);
}

// The dither alone: values in [-1, 1) with the density 1 - |x| (20 bins,
// chi-square with 19 degrees of freedom, loose bound), mean near 0.
TEST(OutputQuantizerTest, DitherHasTheTriangularDensity) {
  constexpr int kBins = 20;
  constexpr int64_t kDraws = 200000;
  std::vector<int64_t> counts(kBins, 0);
  double sum = 0;
  for (int64_t i = 0; i < kDraws; ++i) {
    const double d = engine::TpdfDitherLsb(engine::kDitherSeed, static_cast<int>(i % 2), i / 2);
    ASSERT_GE(d, -1.0);
    ASSERT_LT(d, 1.0);
    sum += d;
    ++counts[static_cast<size_t>(std::floor((d + 1) * kBins / 2))];
  }
  double chi2 = 0;
  for (int b = 0; b < kBins; ++b) {
    const double lo = -1 + 2.0 * b / kBins, hi = lo + 2.0 / kBins;
    // The integral of 1 - |x| over [lo, hi].
    auto cdf = [](double x) { return x < 0 ? (x + 1) * (x + 1) / 2 : 1 - (1 - x) * (1 - x) / 2; };
    const double expected = (cdf(hi) - cdf(lo)) * kDraws;
    chi2 += (counts[static_cast<size_t>(b)] - expected) *
            (counts[static_cast<size_t>(b)] - expected) / expected;
  }
  EXPECT_LT(chi2, 60.0);  // p about 4e-6 for 19 degrees of freedom
  EXPECT_LT(std::fabs(sum / kDraws), 0.01);
}

// Digital silence dithered: every sample -1, 0 or 1 in the output's own
// LSB, at 1/8, 3/4, 1/8 (chi-square, 2 degrees of freedom, loose), mean
// near 0, the two channels independent (they differ in 13/32 of the
// frames). Undithered it stays silent.
TEST(OutputQuantizerTest, DitheredSilenceTakesTheThreeLevelsOfTheDensity) {
  const std::vector<int32_t> silence(2 * 44100, 0);
  for (const auto out : {Conversion::Out::Bits16, Conversion::Out::Bits24}) {
    SCOPED_TRACE(out == Conversion::Out::Bits16 ? "16 bit" : "24 bit");
    Conversion c;
    c.out = out;
    const Result plain = Convert(c, silence);
    for (const int32_t s : plain.wav.samples) ASSERT_EQ(s, 0);
    c.dither = true;
    const Result dithered = Convert(c, silence);
    ASSERT_EQ(dithered.wav.samples.size(), plain.wav.samples.size());
    int64_t counts[3] = {0, 0, 0};
    int64_t differing_frames = 0;
    double sum = 0;
    const std::vector<int32_t>& s = dithered.wav.samples;
    for (size_t i = 0; i < s.size(); ++i) {
      ASSERT_TRUE(s[i] >= -1 && s[i] <= 1) << s[i] << " at " << i;
      ++counts[s[i] + 1];
      sum += s[i];
      if (i % 2 == 1 && s[i] != s[i - 1]) ++differing_frames;
    }
    const auto n = static_cast<double>(s.size());
    const double expected[3] = {n / 8, n * 3 / 4, n / 8};
    double chi2 = 0;
    for (int k = 0; k < 3; ++k)
      chi2 += (counts[k] - expected[k]) * (counts[k] - expected[k]) / expected[k];
    EXPECT_LT(chi2, 25.0);  // p about 4e-6
    EXPECT_LT(std::fabs(sum / n), 0.01);
    EXPECT_NEAR(differing_frames / (n / 2), 13.0 / 32, 0.02);
  }
}

// A 1 kHz tone at -100 dBFS (a third of a 16-bit LSB) from a 24-bit input:
// rounded to 16 bits it vanishes; dithered it is still there at its
// amplitude in the spectrum, over a noise floor far below it.
TEST(OutputQuantizerTest, ToneBelowOneLsbSurvivesDither) {
  const double amplitude_16 = 32768 * 1e-5;  // 16-bit units
  const std::vector<int32_t> tone = Tone(44100, 1, 44100, 1000, amplitude_16 * 256);
  Conversion c;
  c.channels = 1;
  c.in_bits = 24;
  c.exact_length = true;  // 48000 frames: whole periods of the tone
  const Result plain = Convert(c, tone);
  for (const int32_t s : plain.wav.samples) ASSERT_EQ(s, 0);
  c.dither = true;
  const Result dithered = Convert(c, tone);
  const std::vector<int32_t>& second = dithered.wav.samples;
  ASSERT_EQ(second.size(), 48000u);
  const double expected = amplitude_16 * 48000 / 2;
  EXPECT_NEAR(DftMagnitude(second, 1000, 48000), expected, 0.25 * expected);
  EXPECT_LT(DftMagnitude(second, 1500, 48000), 0.1 * expected);
}

// The clip count equals the samples that the unclipped computation (float
// output of the same conversion) puts where rounding passes the format's
// range; each of them is at full scale in the integer output. The float's
// own rounding leaves a band of 2^-24 of full scale around the bound
// undecided. The peak and the volume that avoids the clip follow; with that
// volume nothing clips and nothing is reported.
TEST(OutputQuantizerTest, ClipCountMatchesTheUnclippedOutput) {
  const std::vector<int32_t> loud = Tone(44100, 2, 30000, 997, 0.89 * 32767);
  Conversion c;
  c.volume_db = 3;
  c.out = Conversion::Out::Float;
  const Result unclipped = Convert(c, loud);
  EXPECT_FALSE(unclipped.clipping);
  struct Width {
    Conversion::Out out;
    double high, low;  // bounds of v (16-bit units) past which rounding leaves the range
    int32_t full_high, full_low;
  };
  const Width widths[] = {
      {Conversion::Out::Bits16, 32767.5, -32768.5, 32767, -32768},
      {Conversion::Out::Bits24, 2147483647.5 / 65536, -2147483648.5 / 65536, 8388607, -8388608},
  };
  for (const Width& width : widths) {
    SCOPED_TRACE(width.full_high);
    c.out = width.out;
    const Result clipped = Convert(c, loud);
    ASSERT_EQ(clipped.wav.samples.size(), unclipped.wav.samples.size());
    int64_t sure = 0, undecided = 0;
    double peak = 0;
    for (size_t i = 0; i < clipped.wav.samples.size(); ++i) {
      const double v = static_cast<double>(std::bit_cast<float>(unclipped.wav.samples[i])) * 32768;
      peak = std::max(peak, std::fabs(v));
      const double band = 32768.0 / (1 << 24);
      if (v > width.high + band || v < width.low - band) {
        ++sure;
        EXPECT_EQ(clipped.wav.samples[i], v > 0 ? width.full_high : width.full_low) << i;
      } else if (std::fabs(v - width.high) <= band || std::fabs(v - width.low) <= band) {
        ++undecided;
      }
    }
    ASSERT_GT(sure, 1000);
    ASSERT_TRUE(clipped.clipping);
    const ClipFigures& f = *clipped.clipping;
    EXPECT_GE(f.clipped_samples, sure);
    EXPECT_LE(f.clipped_samples, sure + undecided);
    EXPECT_NEAR(f.peak_dbfs, 20 * std::log10(peak / 32768), 1e-4);
    ASSERT_TRUE(f.suggested_volume_db);
    EXPECT_EQ(*f.suggested_volume_db, 3 - std::ceil(f.peak_dbfs));
    const std::string line = "clipped " + std::to_string(f.clipped_samples) + " samples, peak +";
    bool logged = false;
    for (const std::string& l : clipped.log) logged = logged || l.rfind(line, 0) == 0;
    EXPECT_TRUE(logged);

    Conversion quieter = c;
    quieter.volume_db = static_cast<int>(*f.suggested_volume_db);
    EXPECT_FALSE(Convert(quieter, loud).clipping);
    quieter.dither = true;
    EXPECT_FALSE(Convert(quieter, loud).clipping);
  }
}

}  // namespace

namespace {

// The largest volume is the largest whole dB at which the largest sample a
// conversion carries (2^24 x full scale), raised 2^8 times by the sums,
// stays a finite 32-bit float; the clip advice never names a volume past
// it, nor one for a peak that is not finite.
TEST(VolumeLimit, LargestWholeDbThatKeepsTheLoudestSampleAFiniteFloat) {
  const auto loudest = [](double volume_db) {
    return std::pow(10.0, volume_db / 20) * std::ldexp(1.0, 24 + 8);
  };
  EXPECT_LE(loudest(engine::kMaxVolumeDb), std::numeric_limits<float>::max());
  EXPECT_GT(loudest(engine::kMaxVolumeDb + 1), std::numeric_limits<float>::max());
  EXPECT_TRUE(engine::VolumeDbFits(engine::kMaxVolumeDb));
  EXPECT_FALSE(engine::VolumeDbFits(std::nextafter(engine::kMaxVolumeDb, 1e9)));
  EXPECT_FALSE(engine::VolumeDbFits(std::nan("")));
  EXPECT_FALSE(engine::VolumeDbAvoidingClip(INFINITY, 0));
  EXPECT_FALSE(engine::VolumeDbAvoidingClip(std::nan(""), 0));
  EXPECT_EQ(engine::VolumeDbAvoidingClip(65536, 577), 570);  // a peak of +6.02 dBFS
  EXPECT_FALSE(engine::VolumeDbAvoidingClip(1, 577));        // it would say 668
}

}  // namespace
