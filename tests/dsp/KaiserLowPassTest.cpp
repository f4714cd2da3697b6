#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "dsp/KaiserLowPass.h"

namespace {

struct Design {
  std::vector<std::string> log;
  dsp::KaiserLowPass w{[this](const std::string& line) { log.push_back(line); }};
};

struct KaiserCase {
  float A, B, r;
  int32_t tap_count, taps_per_side;
  const char* log0;
  const char* wc_line;
};

// A = AttenuationDb, B = 1 - PassbandRatio rounded to single precision,
// r = CutoffRatio.
const KaiserCase kCases[] = {
    {100, 0.1f, 1.0f, 259, 129, "norder=259 alfa0=10.06126", "wc0=0.899999998509884"},
    {110, 0.1f, 1.0f, 287, 143, "norder=287 alfa0=11.16326", nullptr},
    {50, 0.1f, 1.0f, 119, 59, "norder=119 alfa0=4.55126", nullptr},
    {100, 0.5f, 1.0f, 53, 26, nullptr, "wc0=0.5"},
    // 48000 Hz down to 44100 Hz: the length depends on A and B only.
    {100, 0.1f, static_cast<float>(44100.0 / 48000.0), 259, 129, nullptr, "wc0=0.82687498790212"},
};

TEST(KaiserLowPass, LengthsBetaAndLogLines) {
  for (const KaiserCase& c : kCases) {
    SCOPED_TRACE(testing::Message() << "A=" << c.A << " B=" << c.B << " r=" << c.r);
    Design d;
    EXPECT_EQ(d.w.DesignLowPass(c.A, c.B, c.r), c.tap_count);
    EXPECT_EQ(d.w.tap_count, c.tap_count);
    EXPECT_EQ(d.w.taps_per_side, c.taps_per_side);
    ASSERT_EQ(d.log.size(), 3u);
    if (c.log0) {
      EXPECT_EQ(d.log[0], c.log0);
    }
    EXPECT_EQ(d.log[1], "com_order=" + std::to_string(c.tap_count) +
                            " com_order2=" + std::to_string(c.taps_per_side));
    if (c.wc_line) {
      EXPECT_EQ(d.log[2], c.wc_line);
    }
    EXPECT_GE(d.w.taps.size(), static_cast<size_t>(c.tap_count));
  }
}

TEST(KaiserLowPass, SymmetricBitForBitWithCentreTapWc) {
  for (const KaiserCase& c : kCases) {
    Design d;
    const int32_t n = d.w.DesignLowPass(c.A, c.B, c.r);
    const int32_t m = d.w.taps_per_side;
    for (int32_t i = 0; i < n; ++i) {
      const double a = d.w.taps[i], b = d.w.taps[n - 1 - i];
      ASSERT_EQ(std::memcmp(&a, &b, sizeof a), 0) << i;
      ASSERT_EQ(d.w.window[i], d.w.window[n - 1 - i]) << i;
    }
    EXPECT_EQ(d.w.taps[m], (1.0 - c.B) * c.r);
    EXPECT_EQ(d.w.window[m], 1.0);
    const double beta = (c.A - 8.7) * 0.1102;
    EXPECT_DOUBLE_EQ(d.w.window[0], 1.0 / dsp::KaiserLowPass::BesselI0(beta));
  }
}

// The design is a low-pass with unit pass-band gain and the requested
// attenuation beyond the transition band (frequencies as fractions of fs/2).
TEST(KaiserLowPass, ResponseMeetsPassAndStopBand) {
  Design d;
  const int32_t n = d.w.DesignLowPass(100, 0.1f, 1.0f);
  auto gain = [&](double f) {
    double re = 0, im = 0;
    for (int32_t i = 0; i < n; ++i) {
      re += d.w.taps[i] * std::cos(M_PI * f * i);
      im -= d.w.taps[i] * std::sin(M_PI * f * i);
    }
    return std::hypot(re, im);
  };
  EXPECT_NEAR(gain(0.0), 1.0, 1e-4);
  EXPECT_NEAR(gain(0.8), 1.0, 1e-4);
  EXPECT_LT(20 * std::log10(gain(0.96)), -95.0);
  EXPECT_LT(20 * std::log10(gain(0.99)), -95.0);
}

TEST(KaiserLowPass, BesselAndSinc) {
  EXPECT_EQ(dsp::KaiserLowPass::BesselI0(0), 1.0);
  EXPECT_NEAR(dsp::KaiserLowPass::BesselI0(1), 1.2660658777520082, 1e-15);
  EXPECT_NEAR(dsp::KaiserLowPass::BesselI0(5) / 27.239871823604442, 1.0, 1e-14);
  EXPECT_EQ(dsp::KaiserLowPass::Sinc(0), 1.0);
  EXPECT_DOUBLE_EQ(dsp::KaiserLowPass::Sinc(M_PI / 2), 2 / M_PI);
}

// Settings far outside the usual range: the half order is computed in
// double and comes out exact (or as nothing), never as a wrapped int32; a
// length the design can't hold designs nothing.
TEST(KaiserLowPass, ExtremeLengthsComputedWithoutOverflow) {
  const float kMinPassbandTransition = static_cast<float>(1 - 0.999999999);
  struct Extreme {
    float A, B;
    bool known;  // the half order is a number
  } cases[] = {
      {2147483647.0f, 0.1f, true},          // attenuation at the top of int32
      {100, kMinPassbandTransition, true},  // pass band 0.999999999
      {1e9f, 0.05f, true},
      {1e30f, 1e-30f, false},  // beyond 2^53
      {100, 0.0f, false},      // no transition: infinite
      {100, -0.1f, false},
      {0, 0.1f, false},  // below 8 dB: negative
      {std::nanf(""), 0.1f, false},
  };
  for (const Extreme& c : cases) {
    SCOPED_TRACE(testing::Message() << "A=" << c.A << " B=" << c.B);
    const std::optional<int64_t> half = dsp::KaiserLowPass::KaiserTapsPerSide(c.A, c.B);
    ASSERT_EQ(half.has_value(), c.known);
    if (c.known) {
      const double estimate = (static_cast<double>(c.A) - 8) / (2.285 * M_PI * c.B) + 1;
      EXPECT_GT(*half, int64_t{std::numeric_limits<int32_t>::max()} / 2);
      // (A - 8) is formed in single precision: within its rounding.
      EXPECT_NEAR(static_cast<double>(*half), estimate, 1 + estimate * 1e-7);
    }
    Design d;
    EXPECT_EQ(d.w.DesignLowPass(c.A, c.B, 1.0f), 0);
    EXPECT_EQ(d.w.tap_count, 0);
    EXPECT_EQ(d.w.taps_per_side, 0);
    EXPECT_TRUE(d.w.window.empty());
    EXPECT_TRUE(d.w.taps.empty());
    EXPECT_TRUE(d.log.empty());
  }
  // The usual range is unchanged.
  EXPECT_EQ(dsp::KaiserLowPass::KaiserTapsPerSide(100, 0.1f), 129);
  EXPECT_EQ(dsp::KaiserLowPass::KaiserTapsPerSide(100, 0.5f), 26);
}

}  // namespace
