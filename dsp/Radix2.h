// Power-of-two radix-2 transforms and their tables, shared by the FFT filter
// engine (FftOverlapAdd) and the minimum-phase conversion (MinimumPhase).
//
// Complex arrays are interleaved doubles, real part first: n complex values
// occupy 2n doubles. Transform sizes are N = 2^bits points, bits 1 .. 30.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace dsp::radix2 {

// 2^n for n = 0 .. 30; 1 for any negative n; 0 above 30.
int32_t Pow2(int32_t n);

// Smallest b >= 0 with 2^b >= count (count >= 1); 0 for count <= 1; 63 for
// counts above 2^62.
int32_t CeilLog2(int64_t count);

// Twiddles for N = 2^bits points, k = 0 .. N-1, theta_k = (k * 2pi) / N:
// forward e^(-i theta_k), inverse e^(+i theta_k); N complex values.
// bit_rev[k] is the bits-bit reversal of k. Each returns 0, or -1 when the
// table cannot be allocated; the target vector is then left unchanged.
int32_t MakeForwardTable(int32_t bits, std::vector<double>& w_fwd);
int32_t MakeInverseTable(int32_t bits, std::vector<double>& w_inv);
int32_t MakeBitReverseTable(int32_t bits, std::vector<int32_t>& bit_rev);

// In-place decimation-in-frequency transform of the first N complex values
// of `data` (natural order in), with the twiddle table `w` (w_fwd for the
// forward, w_inv for the inverse direction; N complex values). When `scale`
// is not 1 every value is multiplied by it afterwards (1/N for the inverse).
// When `bit_rev` is not empty the result is reordered into natural order,
// else it stays in bit-reversed order: the value of index k at bit_rev[k].
void TransformDif(std::span<double> data, int32_t stage_count, std::span<const double> w,
                  double scale, std::span<const int32_t> bit_rev);

// In-place decimation-in-time inverse of the first N complex values of
// `data`, bit-reversed order in, natural order out, with the conjugates of
// the forward twiddles `w_fwd` and no 1/N factor: the exact inverse of
// TransformDif(forward, no reordering) up to the factor N.
void InverseDit(std::span<double> data, int32_t stage_count, std::span<const double> w_fwd);

// a[k] := a[k] * b[k] for the first n complex values (the spectra of the
// block step, both in the same order).
void MultiplySpectra(std::span<double> a, std::span<const double> b, size_t n);

// Reference: the plain O(N^2) DFT of n complex values, out = sum_t in[t] *
// e^(sign * 2 pi i k t / n), sign = -1 forward, +1 inverse (no scaling).
void ReferenceDft(std::span<const double> in, std::span<double> out, int32_t n, int sign);

}  // namespace dsp::radix2
