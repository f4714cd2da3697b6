// The SINC kernels against independent oracles: sin(x)/x, a naive causal
// convolution of the whole stream, and the interpolation of band-limited
// tones.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "resampling/SincKernels.h"

namespace {

using engine::FrameWindow;
using engine::SinTableView;

TEST(SincKernels, SincValueDirectAndThroughTheTable) {
  SinTableView direct;
  EXPECT_EQ(engine::SincValue(0.0, direct), 1.0);
  EXPECT_EQ(engine::SincValue(2.5, direct), std::sin(2.5) / 2.5);
  EXPECT_NEAR(engine::SincValue(engine::kSincPi, direct), 0.0, 1e-16);

  const int size = 2000;
  std::vector<double> table(size + 2);
  SinTableView t{true, table, size, engine::kSincPi / size};
  for (int i = 0; i <= size; ++i) table[i] = std::sin(i * t.step);
  EXPECT_EQ(engine::SincValue(0.0, t), 1.0);
  EXPECT_EQ(engine::SincValue(t.step * 0.4, t), 1.0);  // nearest point is 0
  for (double x : {0.3, -0.3, 3.5, -7.9, 100.25, 1234.5}) {
    const double k = std::trunc(std::fabs(x) / t.step + 0.5);
    const double q = k * t.step;  // the quantised argument
    EXPECT_NEAR(engine::SincValue(x, t), std::sin(q) / q, 1e-12) << x;
  }
}

TEST(SincKernels, LowPassInPlaceEqualsANaiveConvolutionOfTheStream) {
  // Stream u (stereo), filtered in two blocks with a carry in between: the
  // result must be y[n] = sum_p h[p] u[n - p] over the whole stream.
  const int ch = 2, L = 7;
  const std::vector<double> h = {0.1, -0.2, 0.35, 0.5, 0.35, -0.2, 0.1};
  std::vector<double> u;
  for (int n = 0; n < 60; ++n)
    for (int c = 0; c < ch; ++c) u.push_back(std::sin(n * 0.3 + c) * 1000 + n);
  auto U = [&](int n, int c) { return n < 0 ? 0.0 : u[n * ch + c]; };

  const int first = 25, carried = 3;
  std::vector<double> work((L + carried + 60) * ch, 0.0);
  // Block 1: no history yet (zeros), no carried frames.
  for (int n = 0; n < first; ++n)
    for (int c = 0; c < ch; ++c) work[(L + n) * ch + c] = U(n, c);
  std::vector<double> history(L * ch);
  for (int q = 0; q < L; ++q)
    for (int c = 0; c < ch; ++c) history[q * ch + c] = work[(first + q) * ch + c];
  engine::LowPassInPlace(work, ch, h, 0, first);
  std::vector<double> y1(work.begin() + L * ch, work.begin() + (L + first) * ch);
  // Block 2: the last `carried` filtered frames carried, the history restored.
  std::vector<double> work2((L + carried + 60) * ch, 0.0);
  std::copy(history.begin(), history.end(), work2.begin());
  for (int i = 0; i < carried * ch; ++i) work2[L * ch + i] = y1[(first - carried) * ch + i];
  const int second = 60 - first;
  for (int n = 0; n < second; ++n)
    for (int c = 0; c < ch; ++c) work2[(L + carried + n) * ch + c] = U(first + n, c);
  engine::LowPassInPlace(work2, ch, h, carried, second);

  for (int n = 0; n < 60; ++n)
    for (int c = 0; c < ch; ++c) {
      double expected = 0;
      for (int p = 0; p < L; ++p) expected = expected + h[p] * U(n - p, c);
      const double got = n < first ? y1[n * ch + c] : work2[(L + carried + n - first) * ch + c];
      ASSERT_EQ(got, expected) << "frame " << n << " channel " << c;
    }
  // The carried frames are left as they were.
  for (int i = 0; i < carried * ch; ++i)
    EXPECT_EQ(work2[L * ch + i], y1[(first - carried) * ch + i]);
}

TEST(SincKernels, InterpolationOfABandLimitedToneHitsItsInstants) {
  // A slow tone sampled at 1 Hz, read back at 0.6-frame steps with 200 taps a
  // side: the sums follow the tone at the instants (within the truncation error of
  // the rectangular window, a few tenths of a percent).
  std::vector<double> frames;
  for (int n = 0; n < 2000; ++n) frames.push_back(1000 * std::sin(0.05 * n));
  FrameWindow fw{frames, 1, 0, 1999};
  SinTableView direct;
  const int32_t freq = 3, freq2 = 5;
  for (int64_t v1 = 800; v1 < 2400; v1 += 37) {
    const int64_t m = v1 * freq / freq2;
    double acc[1];
    engine::InterpolateGeneral(fw, v1, m, freq, freq2, 200, direct, acc);
    EXPECT_NEAR(acc[0], 1000 * std::sin(0.05 * v1 * 0.6), 3.0) << v1;
  }
  // At an exact instant with one tap a side the sum is the frame itself
  // plus the neighbours times sin(pi)/pi.
  double acc[1];
  engine::InterpolateGeneral(fw, 500, 300, freq, freq2, 1, direct, acc);
  EXPECT_NEAR(acc[0], frames[300], 1e-12);
}

TEST(SincKernels, TableInterpolationUsesOneFrameFewerOnTheFarSide) {
  // Weights of 1 everywhere: the table sum counts the frames it reads.
  std::vector<double> ones(100, 1.0), table(2 * 10 + 2, 1.0);
  FrameWindow fw{ones, 1, 0, 99};
  double acc[1];
  engine::InterpolateTable(fw, 50, 1, 10, table, 10, acc);
  EXPECT_EQ(acc[0], 2 * 10 - 1);
  engine::InterpolateTable(fw, 50, 0, 10, table, 10, acc);
  EXPECT_EQ(acc[0], 1.0);
  // Near the end taps past last_index are left out: 50 .. 55 and 41 .. 49.
  FrameWindow end{ones, 1, 0, 55};
  engine::InterpolateTable(end, 50, 2, 10, table, 10, acc);
  EXPECT_EQ(acc[0], 6 + 9);
}

}  // namespace
