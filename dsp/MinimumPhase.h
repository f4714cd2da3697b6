// Pseudo minimum-phase conversion of a linear-phase FIR by the folded real
// cepstrum, with its own radix-2 transform tables.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace dsp {

class MinimumPhase {
 public:
  MinimumPhase();
  virtual ~MinimumPhase();

  // rate: input sampling frequency in Hz (sets the transform size: the largest
  // power of two not above it, at most 2^24, enlarged to hold `count` taps);
  // count: taps in `coef`. The result stands in the real parts of
  // spec[0 .. count - 1] (Tap(i), i < count). False, with no result, when count < 1, coef is null,
  // the taps need more than 2^24 points or an allocation failed.
  bool MakeMinimumPhase(int32_t rate, int32_t count, const double* coef);
  // log2 of the transform size MakeMinimumPhase chooses for `count` taps at
  // `rate` Hz, before its limit of 24 (above it the taps are refused).
  static int32_t TransformBits(int32_t rate, int64_t count);
  // Bytes of the tables and working arrays of a transform of 2^bits points.
  static double WorkingBytes(int32_t bits);
  double Tap(int32_t i) const { return spec[2 * static_cast<size_t>(i)]; }

  // Chooses len0 (see MakeMinimumPhase) and builds
  // w_fwd, w_inv and bit_rev. False when it cannot: tables_ready stays false.
  bool PrepareTables(int32_t rate, int32_t count);
  // n points for spec (complex), mag, log_mag and fold, zeroed. False, with
  // arrays_ready false and no arrays, when an allocation failed.
  bool AllocateArrays(int32_t n);
  // spec[i] := (ln|spec[i]|, 0); an exactly zero bin stays 0 (log_mag -1e-200).
  bool LogMagnitude();
  // fold: 1 at 0 (and n/2 for even n), 2 on 1 .. ceil(n/2) - 1, else 0.
  bool MakeFoldWindow();
  // In-place transform of len0 complex values (re, im pairs), natural order in
  // and out; the inverse includes the factor 1/len0.
  void Transform(double* data, bool inverse);

  std::vector<double> spec;     // complex, length + 2 values
  std::vector<double> mag;      // length + 2
  std::vector<double> log_mag;  // length + 2
  std::vector<double> fold;     // length + 2
  std::vector<double> w_fwd;    // complex, len0 values
  std::vector<double> w_inv;    // complex, len0 values
  std::vector<int32_t> bit_rev;  // len0 entries
  bool arrays_ready = false;
  bool tables_ready = false;
  int32_t length = 0;  // points of the working arrays (= len0)
  int32_t len0 = 0;    // transform size N, a power of two
  int32_t len0_bits = 0;
};

}  // namespace dsp
