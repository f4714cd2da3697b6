/*
 * Computes power-of-two Fourier transforms in place from prebuilt tables; the sign of the table's
 * sines sets the direction of TransformDif. Without a reorder table its output stays bit-reversed,
 * which suits MultiplySpectra and is the order InverseDit expects, so a filtering round trip needs
 * no sorting. The transforms check no lengths: spans and tables must match stage_count.
 */
#include "dsp/Radix2.h"

#include <cmath>
#include <new>
#include <utility>

namespace dsp::radix2 {

namespace {
constexpr double kTwoPi = 6.283185307179586;

// Twiddle table with sign -1 (forward) or +1 (inverse) on the sine.
int32_t MakeTwiddles(int32_t bits, double sine_sign, std::vector<double>& out) {
  const int32_t n = Pow2(bits);
  try {
    std::vector<double> table(2 * static_cast<size_t>(n));
    for (int32_t k = 0; k < n; ++k) {
      // The product is formed in double, so it cannot overflow, and computing each angle directly
      // keeps rounding errors from accumulating. For N = 8, k = 2 the angle is pi/2, giving -i
      // forward and +i inverse.
      const double theta = (k * kTwoPi) / n;
      table[2 * static_cast<size_t>(k)] = std::cos(theta);
      table[2 * static_cast<size_t>(k) + 1] = sine_sign * std::sin(theta);
    }
    out.swap(table);
  } catch (const std::bad_alloc&) {
    return -1;
  }
  return 0;
}
}  // namespace

int32_t Pow2(int32_t n) {
  if (n < 0) return 1;
  if (n > 30) return 0;  // no such int32 power: callers keep bits <= 30
  return static_cast<int32_t>(1u << n);
}

int32_t CeilLog2(int64_t count) {
  // Count 5 passes 1, 2 and 4 and stops at 8, giving 3; count 8 gives 3 too. Testing bits first
  // keeps the shift below the sign bit.
  int32_t bits = 0;
  while (bits < 63 && (int64_t{1} << bits) < count) ++bits;  // 63: above 2^62
  return bits;
}

int32_t MakeForwardTable(int32_t bits, std::vector<double>& w_fwd) {
  return MakeTwiddles(bits, -1.0, w_fwd);
}

int32_t MakeInverseTable(int32_t bits, std::vector<double>& w_inv) {
  return MakeTwiddles(bits, +1.0, w_inv);
}

int32_t MakeBitReverseTable(int32_t bits, std::vector<int32_t>& bit_rev) {
  const int32_t n = Pow2(bits);
  try {
    std::vector<int32_t> table(static_cast<size_t>(n));
    for (int32_t k = 0; k < n; ++k) {
      int32_t r = 0;
      // Bit b moves to place bits - 1 - b: with 3 bits, k = 6 (110) becomes 2 + 1 = 3 (011).
      for (int32_t b = 0; b < bits; ++b) r += ((k >> b) & 1) * Pow2(bits - 1 - b);
      table[k] = r;
    }
    bit_rev.swap(table);
  } catch (const std::bad_alloc&) {
    return -1;
  }
  return 0;
}

void TransformDif(std::span<double> data, int32_t stage_count, std::span<const double> w,
                  double scale, std::span<const int32_t> bit_rev) {
  const size_t n = size_t{1} << stage_count;
  double* d = data.data();
  const double* t = w.data();
  // Blocks halve at each stage: for N = 8, half is 4, 2, 1 and groups 1, 2, 4. The twiddle index k
  // * groups stays below N/2.
  for (int32_t s = 0; s < stage_count; ++s) {
    const size_t half = n >> (s + 1);
    const size_t groups = size_t{1} << s;
    for (size_t g = 0; g < groups; ++g) {
      const size_t base = 2 * half * g;
      for (size_t k = 0; k < half; ++k) {
        double* x = d + 2 * (base + k);
        double* y = d + 2 * (base + k + half);
        const double* tw = t + 2 * (k * groups);
        // The difference must be taken before x is overwritten with the sum.
        const double dr = x[0] - y[0], di = x[1] - y[1];
        x[0] = x[0] + y[0];
        x[1] = x[1] + y[1];
        y[0] = dr * tw[0] - di * tw[1];
        y[1] = dr * tw[1] + di * tw[0];
      }
    }
  }
  if (scale != 1.0) {
    for (size_t i = 0; i < 2 * n; ++i) d[i] *= scale;
  }
  if (!bit_rev.empty()) {
    for (size_t i = 0; i < n; ++i) {
      const size_t j = static_cast<size_t>(bit_rev[i]);
      // Reversal is its own inverse, so each pair is met twice; swapping only when i < j stops the
      // second visit from undoing the first. For N = 8 only 1 with 4 and 3 with 6 trade places.
      if (i < j) {
        std::swap(d[2 * i], d[2 * j]);
        std::swap(d[2 * i + 1], d[2 * j + 1]);
      }
    }
  }
}

void InverseDit(std::span<double> data, int32_t stage_count, std::span<const double> w_fwd) {
  const size_t n = size_t{1} << stage_count;
  double* d = data.data();
  const double* t = w_fwd.data();
  // Undoes the stages of TransformDif, last one first. That left x + y and (x - y)w; multiplying
  // by conj(w) recovers x - y, and sum and difference give 2x and 2y. Each stage thus doubles the
  // values, which makes the factor N.
  for (int32_t s = 0; s < stage_count; ++s) {
    const size_t h = size_t{1} << s;
    const size_t groups = n >> (s + 1);
    for (size_t l = 0; l < groups; ++l) {
      const size_t base = 2 * h * l;
      for (size_t m = 0; m < h; ++m) {
        double* top = d + 2 * (base + m);
        double* bot = d + 2 * (base + m + h);
        const double* w = t + 2 * (m * groups);
        // u = d * conj(w)
        const double ur = bot[0] * w[0] + bot[1] * w[1];
        const double ui = bot[1] * w[0] - bot[0] * w[1];
        const double tr = top[0], ti = top[1];
        bot[0] = tr - ur;
        bot[1] = ti - ui;
        top[0] = tr + ur;
        top[1] = ti + ui;
      }
    }
  }
}

void MultiplySpectra(std::span<double> a, std::span<const double> b, size_t n) {
  double* x = a.data();
  const double* y = b.data();
  for (size_t k = 0; k < n; ++k) {
    // All four parts are read before either write, because both results need the old xr and xi.
    const double xr = x[2 * k], xi = x[2 * k + 1];
    const double yr = y[2 * k], yi = y[2 * k + 1];
    x[2 * k] = xr * yr - xi * yi;
    x[2 * k + 1] = xr * yi + xi * yr;
  }
}

// Each output reads all inputs, so out must not overlap in.
void ReferenceDft(std::span<const double> in, std::span<double> out, int32_t n, int sign) {
  for (int32_t k = 0; k < n; ++k) {
    double re = 0, im = 0;
    for (int32_t t = 0; t < n; ++t) {
      // Reduce k*t modulo n first so the angle stays accurate for large n.
      const double angle = sign * kTwoPi * static_cast<double>((int64_t{k} * t) % n) / n;
      const double c = std::cos(angle), s = std::sin(angle);
      re += in[2 * t] * c - in[2 * t + 1] * s;
      im += in[2 * t] * s + in[2 * t + 1] * c;
    }
    out[2 * k] = re;
    out[2 * k + 1] = im;
  }
}

}  // namespace dsp::radix2
