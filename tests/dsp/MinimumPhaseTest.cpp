#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <vector>

#include "FailingAlloc.h"
#include "dsp/KaiserLowPass.h"
#include "dsp/MinimumPhase.h"
#include "dsp/Radix2.h"

namespace {

// |X[k]| of the first `count` real values of a sequence, on n points, by the
// plain DFT.
std::vector<double> Magnitudes(const std::vector<double>& h, int32_t n) {
  std::vector<double> in(2 * static_cast<size_t>(n), 0.0), out(in.size());
  for (size_t i = 0; i < h.size() && i < static_cast<size_t>(n); ++i) in[2 * i] = h[i];
  dsp::radix2::ReferenceDft(in, out, n, -1);
  std::vector<double> m(n);
  for (int32_t k = 0; k < n; ++k) m[k] = std::hypot(out[2 * k], out[2 * k + 1]);
  return m;
}

TEST(MinimumPhase, TransformSizeFollowsRateAndHoldsTheFilter) {
  const struct {
    int32_t rate, count, n;
  } cases[] = {{44100, 259, 32768},
               {48000, 259, 32768},
               {96000, 259, 65536},
               {192000, 259, 131072},
               {8000, 259, 4096},
               // More taps than the rate's size: enlarged to hold them all.
               {8000, 4097, 8192},
               {8000, 4096, 4096},
               {100, 3, 64}};
  for (const auto& c : cases) {
    dsp::MinimumPhase h;
    ASSERT_TRUE(h.PrepareTables(c.rate, c.count)) << c.rate;
    EXPECT_EQ(h.transform_points, c.n) << c.rate << " " << c.count;
    EXPECT_EQ(h.transform_points, 1 << h.transform_bits);
    EXPECT_TRUE(h.tables_ready);
  }
}

TEST(MinimumPhase, ImpulsesBecomeTheUnitImpulse) {
  const std::vector<std::vector<double>> filters = {{1.0}, {0.0, 1.0, 0.0}};
  for (const auto& f : filters) {
    dsp::MinimumPhase h;
    ASSERT_TRUE(h.MakeMinimumPhase(8000, static_cast<int32_t>(f.size()), f.data()));
    EXPECT_NEAR(h.Tap(0), 1.0, 1e-12);
    for (int32_t i = 1; i < h.transform_points; ++i) ASSERT_NEAR(h.Tap(i), 0.0, 1e-12) << i;
  }
}

// The Kaiser low-pass of the SINC path: the result keeps the magnitude at
// every one of the N points, and its energy moves to the start.
TEST(MinimumPhase, KeepsMagnitudeAndMovesEnergyForward) {
  dsp::KaiserLowPass w;
  const int32_t count = w.DesignLowPass(100, 0.1f, 1.0f);
  dsp::MinimumPhase h;
  ASSERT_TRUE(h.MakeMinimumPhase(4000, count, w.taps.data()));
  ASSERT_EQ(h.transform_points, 2048);
  std::vector<double> result(h.transform_points);
  for (int32_t i = 0; i < h.transform_points; ++i) result[i] = h.Tap(i);
  const std::vector<double> target =
      Magnitudes(std::vector<double>(w.taps.begin(), w.taps.begin() + count), h.transform_points);
  const std::vector<double> got = Magnitudes(result, h.transform_points);
  for (int32_t k = 0; k < h.transform_points; ++k) ASSERT_NEAR(got[k], target[k], 1e-9) << k;

  double head = 0, total = 0;
  for (int32_t i = 0; i < count; ++i) {
    total += result[i] * result[i];
    if (i < count / 4) head += result[i] * result[i];
  }
  EXPECT_GT(head / total, 0.99);
  EXPECT_GT(std::fabs(result[0]), std::fabs(result[count - 1]));
}

// A filter with exact spectral zeros (1, 1 has a zero at Nyquist; the
// four-tap box at N/4 and 3N/4 as well): the zero bins keep magnitude 0.
TEST(MinimumPhase, ZeroBinsStayZero) {
  const std::vector<double> box = {1.0, 1.0, 1.0, 1.0};
  dsp::MinimumPhase h;
  ASSERT_TRUE(h.MakeMinimumPhase(16, 4, box.data()));
  ASSERT_EQ(h.transform_points, 16);
  EXPECT_EQ(h.log_magnitude[8], -1e-200);  // the Nyquist bin of the box is exactly 0
  std::vector<double> result(16);
  for (int32_t i = 0; i < 16; ++i) result[i] = h.Tap(i);
  const std::vector<double> got = Magnitudes(result, 16);
  const std::vector<double> target = Magnitudes(box, 16);
  for (int32_t k = 0; k < 16; ++k) {
    EXPECT_NEAR(got[k], target[k], 1e-12) << k;
    if (target[k] < 1e-12) {
      EXPECT_NEAR(got[k], 0.0, 1e-12) << k;
    }
  }
}

TEST(MinimumPhase, FoldWindowKeepsTheCausalHalf) {
  dsp::MinimumPhase h;
  EXPECT_FALSE(h.MakeFoldWindow());
  EXPECT_FALSE(h.LogMagnitude());
  ASSERT_TRUE(h.AllocateArrays(8));
  ASSERT_TRUE(h.MakeFoldWindow());
  EXPECT_EQ(std::vector<double>(h.fold_window.begin(), h.fold_window.begin() + 8),
            (std::vector<double>{1, 2, 2, 2, 1, 0, 0, 0}));
  ASSERT_TRUE(h.AllocateArrays(7));
  ASSERT_TRUE(h.MakeFoldWindow());
  EXPECT_EQ(std::vector<double>(h.fold_window.begin(), h.fold_window.begin() + 7),
            (std::vector<double>{1, 2, 2, 2, 0, 0, 0}));
}

// Every allocation of the conversion, failed in turn: the result is false,
// never a crash or a run with a missing array; without failures it succeeds.
TEST(MinimumPhase, AllocationFailureIsReported) {
  const std::vector<double> f = {0.25, 0.5, 0.25};
  bool succeeded = false;
  for (long k = 0; k < 100 && !succeeded; ++k) {
    dsp::MinimumPhase h;
    dsp_test::FailAllocationAfter(k);
    const bool ok = h.MakeMinimumPhase(1024, 3, f.data());
    const bool failed = dsp_test::DisarmAllocationFailure();
    EXPECT_NE(ok, failed) << k;
    succeeded = ok;
  }
  EXPECT_TRUE(succeeded);
}

TEST(MinimumPhase, FilterLongerThanTheRateSizeIsKeptWhole) {
  std::vector<double> f(5000, 0.0);
  f[0] = 1.0;
  dsp::MinimumPhase h;
  ASSERT_TRUE(h.MakeMinimumPhase(8000, 5000, f.data()));
  EXPECT_EQ(h.transform_points, 8192);
  EXPECT_NEAR(h.Tap(0), 1.0, 1e-12);
  EXPECT_NEAR(h.Tap(4999), 0.0, 1e-12);
}

TEST(MinimumPhase, RefusesEmptyOrOversizedFilters) {
  dsp::MinimumPhase h;
  const double one = 1.0;
  EXPECT_FALSE(h.MakeMinimumPhase(44100, 0, &one));
  EXPECT_FALSE(h.MakeMinimumPhase(44100, 1, nullptr));
  EXPECT_FALSE(h.PrepareTables(44100, (1 << 24) + 1));
  // A rate no audio file has is held to the largest size.
  ASSERT_TRUE(h.PrepareTables(2000000000, 3));
  EXPECT_EQ(h.transform_points, 1 << 24);
}

}  // namespace
