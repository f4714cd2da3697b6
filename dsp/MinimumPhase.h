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

  // rate_hz: input sampling frequency in Hz (sets the transform size: the
  // largest power of two not above it, at most 2^24, enlarged to hold
  // `tap_count` taps); tap_count: taps in `taps`. The result stands in the
  // real parts of spectrum[0 .. tap_count - 1] (Tap(i), i < tap_count).
  // False, with no result, when tap_count < 1, taps is null, the taps need
  // more than 2^24 points or an allocation failed.
  bool MakeMinimumPhase(int32_t rate_hz, int32_t tap_count, const double* taps);
  // log2 of the transform size MakeMinimumPhase chooses for `tap_count` taps
  // at `rate_hz`, before its limit of 24 (above it the taps are refused).
  static int32_t TransformBits(int32_t rate_hz, int64_t tap_count);
  // Bytes of the tables and working arrays of a transform of 2^bits points.
  static double WorkingBytes(int32_t bits);
  // Tap i of the result, 0 <= i < transform_points.
  double Tap(int32_t i) const { return spectrum[2 * static_cast<size_t>(i)]; }

  // Chooses transform_points (see MakeMinimumPhase) and builds the twiddle
  // and bit-reversal tables. False when it cannot: tables_ready stays false.
  bool PrepareTables(int32_t rate_hz, int32_t tap_count);
  // `points` points for spectrum (complex), magnitude, log_magnitude and
  // fold_window, zeroed. False, with arrays_ready false and no arrays, when
  // an allocation failed.
  bool AllocateArrays(int32_t points);
  // spectrum[i] := (ln|spectrum[i]|, 0); an exactly zero bin stays 0
  // (log_magnitude -1e-200).
  bool LogMagnitude();
  // fold_window: 1 at 0 (and n/2 for even n), 2 on 1 .. ceil(n/2) - 1, else 0.
  bool MakeFoldWindow();
  // In-place transform of transform_points complex values (re, im pairs),
  // natural order in and out; the inverse includes the factor 1/N.
  void Transform(double* data, bool inverse);

  std::vector<double> spectrum;          // complex, array_points + 2 values
  std::vector<double> magnitude;         // |X| of the linear-phase filter, array_points + 2
  std::vector<double> log_magnitude;     // ln |X|, array_points + 2
  std::vector<double> fold_window;       // cepstrum weights, array_points + 2
  std::vector<double> forward_twiddles;  // complex, transform_points values
  std::vector<double> inverse_twiddles;  // complex, transform_points values
  std::vector<int32_t> bit_reversal;     // transform_points entries
  bool arrays_ready = false;
  bool tables_ready = false;
  int32_t array_points = 0;      // points of the working arrays (= transform_points)
  int32_t transform_points = 0;  // transform size N, a power of two
  int32_t transform_bits = 0;    // log2 N

 private:
  // The steps of MakeMinimumPhase on the working arrays: the taps zero-padded
  // to N points; |X| kept from the spectrum; the real cepstrum weighted by
  // fold_window (its causal part doubled); |X| e^(i phase) from that phase.
  void LoadTaps(int32_t tap_count, const double* taps);
  void KeepMagnitude();
  void FoldCepstrum();
  void CombineMagnitudeAndPhase();
};

}  // namespace dsp
