#include "dsp/MinimumPhase.h"

#include <cmath>
#include <new>
#include <span>

#include "dsp/Radix2.h"

namespace dsp {

namespace {
// Largest transform: 2^24 points (16.8 M; about 0.8 GB of working arrays).
// Rates above 2^24 Hz, which no audio file has, are held to this size.
constexpr int32_t kMaxBits = 24;
}  // namespace

MinimumPhase::MinimumPhase() = default;
MinimumPhase::~MinimumPhase() = default;

int32_t MinimumPhase::TransformBits(int32_t rate, int64_t count) {
  // The largest power of two not above the rate, so that a bin is never
  // wider than 2 Hz; enlarged until it holds all `count` taps.
  int32_t bits = rate >= 2 ? static_cast<int32_t>(std::log(static_cast<double>(rate)) / std::log(2.0)) : 1;
  if (bits < 1) bits = 1;
  if (bits > kMaxBits) bits = kMaxBits;
  const int32_t need = radix2::CeilLog2(count);
  return need > bits ? need : bits;
}

double MinimumPhase::WorkingBytes(int32_t bits) {
  const double points = std::ldexp(1.0, bits);
  // w_fwd and w_inv (complex), bit_rev; spec (complex), mag, log_mag, fold.
  return points * (2 * 2 * sizeof(double) + sizeof(int32_t)) +
         (points + 2) * (2 + 3) * sizeof(double);
}

bool MinimumPhase::PrepareTables(int32_t rate, int32_t count) {
  tables_ready = false;
  const int32_t bits = TransformBits(rate, count);
  if (bits > kMaxBits) return false;
  len0_bits = bits;
  len0 = radix2::Pow2(bits);
  if (radix2::MakeInverseTable(len0_bits, w_inv) != 0 ||
      radix2::MakeForwardTable(len0_bits, w_fwd) != 0 ||
      radix2::MakeBitReverseTable(len0_bits, bit_rev) != 0) {
    w_inv = {};
    w_fwd = {};
    bit_rev = {};
    return false;
  }
  tables_ready = true;
  return true;
}

bool MinimumPhase::AllocateArrays(int32_t n) {
  length = n;
  arrays_ready = false;
  spec = {};
  mag = {};
  log_mag = {};
  fold = {};
  try {
    const size_t points = static_cast<size_t>(n) + 2;
    spec.assign(2 * points, 0.0);
    mag.assign(points, 0.0);
    log_mag.assign(points, 0.0);
    fold.assign(points, 0.0);
  } catch (const std::bad_alloc&) {
    spec = {};
    mag = {};
    log_mag = {};
    fold = {};
    return false;
  }
  arrays_ready = true;
  return true;
}

bool MinimumPhase::MakeFoldWindow() {
  if (!arrays_ready) return false;
  const int32_t n = length;
  for (int32_t i = 0; i < n; ++i) fold[i] = 0;
  fold[0] = 1;
  if (n % 2 == 0) {
    fold[n / 2] = 1;
    for (int32_t i = 1; i < n / 2; ++i) fold[i] = 2;
  } else {
    for (int32_t i = 1; i < (n + 1) / 2; ++i) fold[i] = 2;
  }
  return true;
}

bool MinimumPhase::LogMagnitude() {
  if (!arrays_ready) return false;
  for (int32_t i = 0; i < length; ++i) {
    double& re = spec[2 * static_cast<size_t>(i)];
    double& im = spec[2 * static_cast<size_t>(i) + 1];
    const double b = re * re + im * im;
    if (b > 0) {
      log_mag[i] = std::log(std::sqrt(b));
      re = log_mag[i];
      im = 0;
    } else {
      // An exactly zero bin: its log magnitude counts as 0 (spec stays 0 + 0i).
      log_mag[i] = -1e-200;
    }
  }
  return true;
}

void MinimumPhase::Transform(double* data, bool inverse) {
  std::span<double> values(data, 2 * static_cast<size_t>(len0));
  if (inverse)
    radix2::TransformDif(values, len0_bits, w_inv, 1.0 / len0, bit_rev);
  else
    radix2::TransformDif(values, len0_bits, w_fwd, 1.0, bit_rev);
}

bool MinimumPhase::MakeMinimumPhase(int32_t rate, int32_t count, const double* coef) {
  if (count < 1 || coef == nullptr) return false;
  if (!PrepareTables(rate, count)) return false;
  if (!AllocateArrays(len0)) return false;

  for (int32_t i = 0; i < length; ++i) {
    spec[2 * static_cast<size_t>(i)] = i < count ? coef[i] : 0.0;
    spec[2 * static_cast<size_t>(i) + 1] = 0.0;
  }
  Transform(spec.data(), false);  // the filter's spectrum X
  for (int32_t i = 0; i < length; ++i) {
    const double re = spec[2 * static_cast<size_t>(i)], im = spec[2 * static_cast<size_t>(i) + 1];
    mag[i] = std::sqrt(re * re + im * im);
  }
  MakeFoldWindow();
  LogMagnitude();                // spec = ln|X|
  Transform(spec.data(), true);  // real cepstrum
  for (int32_t i = 0; i < length; ++i) {
    spec[2 * static_cast<size_t>(i)] *= fold[i];
    spec[2 * static_cast<size_t>(i) + 1] *= fold[i];
  }
  Transform(spec.data(), false);  // imaginary part: the minimum phase
  for (int32_t i = 0; i < length; ++i) {
    const double phi = spec[2 * static_cast<size_t>(i) + 1];
    spec[2 * static_cast<size_t>(i)] = mag[i] * std::cos(phi);
    spec[2 * static_cast<size_t>(i) + 1] = mag[i] * std::sin(phi);
  }
  Transform(spec.data(), true);
  return true;
}

}  // namespace dsp
