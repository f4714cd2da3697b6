/*
 * Gives FIR taps a new phase while keeping their magnitude response. Each stage overwrites the
 * same interleaved array, spectrum, which holds in turn the taps, their spectrum, the log
 * magnitude, the cepstrum and the result. The magnitude is therefore copied aside before the
 * logarithm replaces it. The tables come first, because they fix transform_points, which sizes the
 * arrays.
 */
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

int32_t MinimumPhase::TransformBits(int32_t rate_hz, int64_t tap_count) {
  // The largest power of two not above the rate, so that a bin is never
  // wider than 2 Hz; enlarged until it holds all `tap_count` taps.
  int32_t bits = rate_hz >= 2
                     ? static_cast<int32_t>(std::log(static_cast<double>(rate_hz)) / std::log(2.0))
                     : 1;
  if (bits < 1) bits = 1;
  if (bits > kMaxBits) bits = kMaxBits;
  const int32_t need = radix2::CeilLog2(tap_count);
  // At 44100 Hz the rate gives 15 bits (32768 points); 40001 taps need 16, so 16 wins. The cap
  // above binds only the rate's share.
  return need > bits ? need : bits;
}

double MinimumPhase::WorkingBytes(int32_t bits) {
  // A point costs 36 bytes in tables and 40 in arrays. Working in double keeps large sizes from
  // overflowing.
  const double points = std::ldexp(1.0, bits);
  // The twiddle tables (complex) and bit_reversal; spectrum (complex),
  // magnitude, log_magnitude and fold_window.
  return points * (2 * 2 * sizeof(double) + sizeof(int32_t)) +
         (points + 2) * (2 + 3) * sizeof(double);
}

bool MinimumPhase::PrepareTables(int32_t rate_hz, int32_t tap_count) {
  tables_ready = false;
  const int32_t bits = TransformBits(rate_hz, tap_count);
  if (bits > kMaxBits) return false;
  transform_bits = bits;
  transform_points = radix2::Pow2(bits);
  if (radix2::MakeInverseTable(transform_bits, inverse_twiddles) != 0 ||
      radix2::MakeForwardTable(transform_bits, forward_twiddles) != 0 ||
      radix2::MakeBitReverseTable(transform_bits, bit_reversal) != 0) {
    // A failed builder leaves its old table in place, so all three are emptied lest tables of
    // different sizes mix.
    inverse_twiddles = {};
    forward_twiddles = {};
    bit_reversal = {};
    return false;
  }
  tables_ready = true;
  return true;
}

bool MinimumPhase::AllocateArrays(int32_t points) {
  array_points = points;
  arrays_ready = false;
  spectrum = {};
  magnitude = {};
  log_magnitude = {};
  fold_window = {};
  try {
    const size_t entries = static_cast<size_t>(points) + 2;
    spectrum.assign(2 * entries, 0.0);
    magnitude.assign(entries, 0.0);
    log_magnitude.assign(entries, 0.0);
    fold_window.assign(entries, 0.0);
  } catch (const std::bad_alloc&) {
    spectrum = {};
    magnitude = {};
    log_magnitude = {};
    fold_window = {};
    return false;
  }
  arrays_ready = true;
  return true;
}

bool MinimumPhase::MakeFoldWindow() {
  if (!arrays_ready) return false;
  const int32_t n = array_points;
  for (int32_t i = 0; i < n; ++i) fold_window[i] = 0;
  // The cepstrum of a real log magnitude is even: i and n - i hold equal values. Doubling the
  // lower half and dropping the upper preserves that even part, hence ln|X|, and adds the phase as
  // imaginary part. Entries 0 and n/2 mirror themselves and keep weight 1. For n = 8: 1 2 2 2 1 0
  // 0 0.
  fold_window[0] = 1;
  if (n % 2 == 0) {
    fold_window[n / 2] = 1;
    for (int32_t i = 1; i < n / 2; ++i) fold_window[i] = 2;
  } else {
    for (int32_t i = 1; i < (n + 1) / 2; ++i) fold_window[i] = 2;
  }
  return true;
}

bool MinimumPhase::LogMagnitude() {
  if (!arrays_ready) return false;
  for (int32_t i = 0; i < array_points; ++i) {
    double& re = spectrum[2 * static_cast<size_t>(i)];
    double& im = spectrum[2 * static_cast<size_t>(i) + 1];
    const double b = re * re + im * im;
    // ln 0 would be minus infinity and spoil every cepstrum value in the next transform. A bin 3 +
    // 4i has b = 25 and becomes ln 5 = 1.609.
    if (b > 0) {
      log_magnitude[i] = std::log(std::sqrt(b));
      re = log_magnitude[i];
      im = 0;
    } else {
      // An exactly zero bin: its log magnitude counts as 0 (spectrum stays 0 + 0i).
      log_magnitude[i] = -1e-200;
    }
  }
  return true;
}

// Needs the tables from PrepareTables. Passing bit_reversal both ways lets the steps between
// transforms index by natural position.
void MinimumPhase::Transform(double* data, bool inverse) {
  std::span<double> values(data, 2 * static_cast<size_t>(transform_points));
  if (inverse)
    radix2::TransformDif(values, transform_bits, inverse_twiddles, 1.0 / transform_points,
                         bit_reversal);
  else
    radix2::TransformDif(values, transform_bits, forward_twiddles, 1.0, bit_reversal);
}

bool MinimumPhase::MakeMinimumPhase(int32_t rate_hz, int32_t tap_count, const double* taps) {
  if (tap_count < 1 || taps == nullptr) return false;
  if (!PrepareTables(rate_hz, tap_count)) return false;
  // Makes array_points equal transform_points, so the loops over the arrays cover exactly what
  // Transform processes.
  if (!AllocateArrays(transform_points)) return false;

  LoadTaps(tap_count, taps);
  Transform(spectrum.data(), false);  // the filter's spectrum X
  KeepMagnitude();
  MakeFoldWindow();
  LogMagnitude();                    // spectrum = ln|X|
  Transform(spectrum.data(), true);  // real cepstrum
  FoldCepstrum();
  Transform(spectrum.data(), false);  // imaginary part: the minimum phase
  CombineMagnitudeAndPhase();
  Transform(spectrum.data(), true);  // the minimum-phase taps
  return true;
}

void MinimumPhase::LoadTaps(int32_t tap_count, const double* taps) {
  // Every point is written, since the tail must be zero padding; TransformBits ensures that the
  // taps fit.
  for (int32_t i = 0; i < array_points; ++i) {
    spectrum[2 * static_cast<size_t>(i)] = i < tap_count ? taps[i] : 0.0;
    spectrum[2 * static_cast<size_t>(i) + 1] = 0.0;
  }
}

void MinimumPhase::KeepMagnitude() {
  for (int32_t i = 0; i < array_points; ++i) {
    const double re = spectrum[2 * static_cast<size_t>(i)];
    const double im = spectrum[2 * static_cast<size_t>(i) + 1];
    magnitude[i] = std::sqrt(re * re + im * im);
  }
}

void MinimumPhase::FoldCepstrum() {
  for (int32_t i = 0; i < array_points; ++i) {
    spectrum[2 * static_cast<size_t>(i)] *= fold_window[i];
    spectrum[2 * static_cast<size_t>(i) + 1] *= fold_window[i];
  }
}

void MinimumPhase::CombineMagnitudeAndPhase() {
  // The transform's real part is ln|X| again and is ignored. Using the kept magnitude avoids an
  // exponential and leaves a zero bin at 0, where exp(0) would give 1.
  for (int32_t i = 0; i < array_points; ++i) {
    const double phi = spectrum[2 * static_cast<size_t>(i) + 1];
    spectrum[2 * static_cast<size_t>(i)] = magnitude[i] * std::cos(phi);
    spectrum[2 * static_cast<size_t>(i) + 1] = magnitude[i] * std::sin(phi);
  }
}

}  // namespace dsp
