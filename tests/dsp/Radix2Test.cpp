/*
 * Checks the radix-2 transforms against the plain DFT, on arrays of n complex values held as 2n
 * doubles, real part first. Tables builds the twiddle and bit-reverse tables of one size, and the
 * transform tests pass them to in-place calls. Since a transform overwrites its input, each run
 * works on a copy, and the bit-reversed spectrum is compared before the inverse consumes it.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "dsp/Radix2.h"

namespace {

namespace r2 = dsp::radix2;

std::vector<double> RandomComplex(int32_t n, unsigned seed) {
  std::mt19937 gen(seed);
  std::uniform_real_distribution<double> dist(-1.0, 1.0);
  std::vector<double> v(2 * static_cast<size_t>(n));
  for (double& x : v) x = dist(gen);
  return v;
}

// Real and imaginary parts count as separate values. The loop follows a's length, so b must be at
// least as long.
double MaxDiff(const std::vector<double>& a, const std::vector<double>& b) {
  double m = 0;
  for (size_t i = 0; i < a.size(); ++i) m = std::max(m, std::fabs(a[i] - b[i]));
  return m;
}

// EXPECT rather than ASSERT, because an ASSERT returns from its function with a void expression,
// which a constructor may not do.
struct Tables {
  std::vector<double> w_fwd, w_inv;
  std::vector<int32_t> bit_rev;
  explicit Tables(int32_t bits) {
    EXPECT_EQ(r2::MakeForwardTable(bits, w_fwd), 0);
    EXPECT_EQ(r2::MakeInverseTable(bits, w_inv), 0);
    EXPECT_EQ(r2::MakeBitReverseTable(bits, bit_rev), 0);
  }
};

TEST(Radix2, Pow2AndTransformSizeFromKernelLength) {
  // A negative exponent gives 1, not a fraction; 30 is the largest exponent whose power fits
  // int32_t.
  EXPECT_EQ(r2::Pow2(-1), 1);
  EXPECT_EQ(r2::Pow2(-30), 1);
  EXPECT_EQ(r2::Pow2(0), 1);
  EXPECT_EQ(r2::Pow2(10), 1024);
  EXPECT_EQ(r2::Pow2(30), 1 << 30);
  // N is twice the smallest power of two holding K.
  const struct {
    int64_t k;
    int32_t n;
  } cases[] = {{1, 2}, {2, 4}, {3, 8}, {16, 32}, {17, 64}, {259, 1024}, {1257, 4096}};
  // For K = 17 the rounded-up logarithm is 5, and one more gives 2^6 = 64.
  for (const auto& c : cases) EXPECT_EQ(r2::Pow2(r2::CeilLog2(c.k) + 1), c.n) << c.k;
}

TEST(Radix2, TablesForEightPoints) {
  Tables t(3);
  // Three-bit indices read backwards: 1 is 001 and becomes 100, which is 4.
  const std::vector<int32_t> expected_rev = {0, 4, 2, 6, 1, 5, 3, 7};
  EXPECT_EQ(t.bit_rev, expected_rev);
  ASSERT_EQ(t.w_fwd.size(), 16u);
  for (int k = 0; k < 8; ++k) {
    EXPECT_NEAR(t.w_fwd[2 * k], std::cos(2 * M_PI * k / 8), 1e-15);
    EXPECT_NEAR(t.w_fwd[2 * k + 1], -std::sin(2 * M_PI * k / 8), 1e-15);
    // The inverse factors must be the exact conjugates, so no tolerance is given.
    EXPECT_EQ(t.w_inv[2 * k], t.w_fwd[2 * k]);
    EXPECT_EQ(t.w_inv[2 * k + 1], -t.w_fwd[2 * k + 1]);
  }
}

// Forward and inverse against the plain DFT, natural and bit-reversed order,
// and the decimation-in-time inverse of the block step.
TEST(Radix2, TransformsMatchNaiveDft) {
  for (int32_t bits : {1, 2, 3, 6, 10}) {
    SCOPED_TRACE(bits);
    const int32_t n = r2::Pow2(bits);
    Tables t(bits);
    const std::vector<double> x = RandomComplex(n, 7 + bits);
    const double tol = 1e-13 * n;

    std::vector<double> dft(x.size()), idft(x.size());
    r2::ReferenceDft(x, dft, n, -1);
    r2::ReferenceDft(x, idft, n, +1);
    // The reference does not scale, while the inverse below gets 1/n as its scale argument.
    for (double& v : idft) v /= n;

    std::vector<double> fwd = x;
    r2::TransformDif(fwd, bits, t.w_fwd, 1.0, t.bit_rev);
    EXPECT_LT(MaxDiff(fwd, dft), tol);

    std::vector<double> inv = x;
    r2::TransformDif(inv, bits, t.w_inv, 1.0 / n, t.bit_rev);
    EXPECT_LT(MaxDiff(inv, idft), tol);

    // Without reordering, the value of index k stands at bit_rev[k].
    std::vector<double> scrambled = x;
    // The empty table leaves out the reordering.
    r2::TransformDif(scrambled, bits, t.w_fwd, 1.0, {});
    std::vector<double> permuted(x.size());
    for (int32_t k = 0; k < n; ++k) {
      permuted[2 * k] = scrambled[2 * t.bit_rev[k]];
      permuted[2 * k + 1] = scrambled[2 * t.bit_rev[k] + 1];
    }
    EXPECT_EQ(permuted, fwd);  // same arithmetic, only moved

    // Forward then inverse, both reordered: the input again.
    std::vector<double> round = fwd;
    r2::TransformDif(round, bits, t.w_inv, 1.0 / n, t.bit_rev);
    EXPECT_LT(MaxDiff(round, x), 1e-14 * n);

    // Bit-reversed spectrum -> DIT inverse -> N times the input, natural order.
    r2::InverseDit(scrambled, bits, t.w_fwd);
    for (double& v : scrambled) v /= n;
    EXPECT_LT(MaxDiff(scrambled, x), 1e-14 * n);
  }
}

TEST(Radix2, UnitImpulseHasFlatSpectrumInEitherOrder) {
  Tables t(4);
  for (bool reorder : {false, true}) {
    std::vector<double> x(32, 0.0);
    x[0] = 1;
    r2::TransformDif(x, 4, t.w_fwd, 1.0,
                     reorder ? std::span<const int32_t>(t.bit_rev) : std::span<const int32_t>());
    for (int k = 0; k < 16; ++k) {
      EXPECT_EQ(x[2 * k], 1.0);
      EXPECT_EQ(x[2 * k + 1], 0.0);
    }
  }
}

}  // namespace
