/*
 * Adds reproducible dither to blocks of samples and encodes samples to 16 bits, four or eight at a
 * time where AVX2 may be used. The two public kernels at the end choose by isa between a vector
 * form and a plain loop; Avx512 takes the AVX2 form too. A vector form works through whole groups
 * and hands the remainder to the plain form, so both must do the same arithmetic in the same
 * order. Dither depends on the seed and a sample's key alone, with no state kept between calls, so
 * a run may be split anywhere if its keys continue.
 */
#include "wav/EncoderKernels.h"

#include <cstddef>

#include "wav/Avx2Region.h"
#include "wav/SampleCodec.h"

#if defined(PELVANE_HAVE_AVX2_REGION)
#include <immintrin.h>
#endif

// No contraction into fused multiply-adds: each sample's value must be the
// plain loop's.
#if defined(__clang__)
#pragma clang fp contract(off)
#endif

namespace engine {

namespace {

constexpr uint64_t kMix1 = 0xbf58476d1ce4e5b9ULL;
constexpr uint64_t kMix2 = 0x94d049bb133111ebULL;
constexpr double kTwoToMinus24 = 1.0 / 16777216.0;

// splitmix64's finaliser: a bijection of 64 bits whose every output bit
// depends on every input bit.
inline uint64_t Mix64(uint64_t z) {
  z = (z ^ (z >> 30)) * kMix1;
  z = (z ^ (z >> 27)) * kMix2;
  return z ^ (z >> 31);
}

// The two 24-bit fields of h don't overlap, and each scales exactly to [-0.5, 0.5). With both
// fields 0 the sum is -1; with both 0x800000 it is 0.
inline double DitherOfKeyInline(uint64_t seed, uint64_t key) {
  const uint64_t h = Mix64(seed ^ Mix64(key));
  const double u1 = static_cast<double>(h >> 40) * kTwoToMinus24 - 0.5;
  const double u2 = static_cast<double>(h & 0xffffff) * kTwoToMinus24 - 0.5;
  return u1 + u2;
}

void AddDitherGeneric(std::span<const double> in, double gain, uint64_t seed, uint64_t first_key,
                      uint64_t key_step, double offset_lsb, double lsb, double* out) {
  uint64_t key = first_key;
  for (size_t i = 0; i < in.size(); ++i, key += key_step)
    out[i] = in[i] * gain + (DitherOfKeyInline(seed, key) + offset_lsb) * lsb;
}

}  // namespace

#if defined(PELVANE_HAVE_AVX2_REGION)
// Code from here to the region's end may hold AVX2 instructions, so it may be entered only after
// the isa check in the dispatchers below.
PELVANE_AVX2_BEGIN
namespace {

// a * b mod 2^64 in each lane, b given as its low and high 32 bits (each in
// the low half of its lanes): AVX2 multiplies 32 by 32 bits only.
inline __m256i MulLo64(__m256i a, __m256i b_lo, __m256i b_hi) {
  const __m256i low = _mm256_mul_epu32(a, b_lo);
  // With a and b split into 32-bit halves, these are the two middle products. The product of both
  // high halves is a multiple of 2^64 and drops out. _mm256_mul_epu32 reads just the low half of a
  // lane, so a needs no masking.
  const __m256i cross =
      _mm256_add_epi64(_mm256_mul_epu32(_mm256_srli_epi64(a, 32), b_lo), _mm256_mul_epu32(a, b_hi));
  return _mm256_add_epi64(low, _mm256_slli_epi64(cross, 32));
}

// The multipliers split once per call, before the loop: kMix1 becomes 0x1ce4e5b9 (low) and
// 0xbf58476d (high) in each lane.
struct MixConstants {
  __m256i m1_lo, m1_hi, m2_lo, m2_hi;
};

inline MixConstants MakeMixConstants() {
  return {_mm256_set1_epi64x(static_cast<int64_t>(kMix1 & 0xffffffff)),
          _mm256_set1_epi64x(static_cast<int64_t>(kMix1 >> 32)),
          _mm256_set1_epi64x(static_cast<int64_t>(kMix2 & 0xffffffff)),
          _mm256_set1_epi64x(static_cast<int64_t>(kMix2 >> 32))};
}

inline __m256i Mix64x4(__m256i z, const MixConstants& c) {
  z = _mm256_xor_si256(z, _mm256_srli_epi64(z, 30));
  z = MulLo64(z, c.m1_lo, c.m1_hi);
  z = _mm256_xor_si256(z, _mm256_srli_epi64(z, 27));
  z = MulLo64(z, c.m2_lo, c.m2_hi);
  return _mm256_xor_si256(z, _mm256_srli_epi64(z, 31));
}

// Lanes holding integers below 2^52 as doubles, exactly: 2^52 + x has x as
// its mantissa.
inline __m256d SmallToDouble(__m256i x) {
  const __m256i two52_bits = _mm256_set1_epi64x(0x4330000000000000LL);
  return _mm256_sub_pd(_mm256_castsi256_pd(_mm256_or_si256(x, two52_bits)),
                       _mm256_set1_pd(4503599627370496.0));
}

void AddDitherAvx2(std::span<const double> in, double gain, uint64_t seed, uint64_t first_key,
                   uint64_t key_step, double offset_lsb, double lsb, double* out) {
  const MixConstants c = MakeMixConstants();
  const __m256i seed4 = _mm256_set1_epi64x(static_cast<int64_t>(seed));
  const __m256i low24 = _mm256_set1_epi64x(0xffffff);
  // Wraps modulo 2^64, as the plain loop's repeated key += key_step does.
  const __m256i step4 = _mm256_set1_epi64x(static_cast<int64_t>(4 * key_step));
  // The arguments run from the highest lane down, so the lowest lane, stored first, gets
  // first_key.
  __m256i keys = _mm256_set_epi64x(static_cast<int64_t>(first_key + 3 * key_step),
                                   static_cast<int64_t>(first_key + 2 * key_step),
                                   static_cast<int64_t>(first_key + key_step),
                                   static_cast<int64_t>(first_key));
  const __m256d scale = _mm256_set1_pd(kTwoToMinus24);
  const __m256d half = _mm256_set1_pd(0.5);
  const __m256d gain4 = _mm256_set1_pd(gain);
  const __m256d offset4 = _mm256_set1_pd(offset_lsb);
  const __m256d lsb4 = _mm256_set1_pd(lsb);
  size_t i = 0;
  for (; i + 4 <= in.size(); i += 4, keys = _mm256_add_epi64(keys, step4)) {
    const __m256i h = Mix64x4(_mm256_xor_si256(seed4, Mix64x4(keys, c)), c);
    const __m256d u1 =
        _mm256_sub_pd(_mm256_mul_pd(SmallToDouble(_mm256_srli_epi64(h, 40)), scale), half);
    const __m256d u2 =
        _mm256_sub_pd(_mm256_mul_pd(SmallToDouble(_mm256_and_si256(h, low24)), scale), half);
    // The sum is grouped as in the plain loop, (u1 + u2) + offset, then times lsb; another
    // grouping could round differently.
    const __m256d d = _mm256_mul_pd(_mm256_add_pd(_mm256_add_pd(u1, u2), offset4), lsb4);
    _mm256_storeu_pd(out + i,
                     _mm256_add_pd(_mm256_mul_pd(_mm256_loadu_pd(in.data() + i), gain4), d));
  }
  // The last zero to three samples. For 10 samples i is 8 here, and the plain loop resumes at
  // first_key + 8 * key_step.
  AddDitherGeneric(in.subspan(i), gain, seed, first_key + i * key_step, key_step, offset_lsb, lsb,
                   out + i);
}

// Eight samples a step: each as EncodeBlock16 makes it (NaN to 0, clamped,
// rounded half away from zero by adding a signed half and truncating).
void EncodeBlock16Avx2(std::span<const double> in, double gain, uint8_t* out) {
  const __m256d gain4 = _mm256_set1_pd(gain);
  const __m256d high = _mm256_set1_pd(32767.0);
  const __m256d low = _mm256_set1_pd(-32768.0);
  const __m256d half = _mm256_set1_pd(0.5);
  const __m256d sign = _mm256_set1_pd(-0.0);
  auto four = [&](const double* p) {
    __m256d x = _mm256_mul_pd(_mm256_loadu_pd(p), gain4);
    // A NaN compares unordered with itself, which gives an all-zero mask and so the value 0.
    x = _mm256_and_pd(x, _mm256_cmp_pd(x, x, _CMP_ORD_Q));
    // min_pd(x, high) is x < high ? x : high, as std::min(x, high) gives.
    x = _mm256_max_pd(_mm256_min_pd(x, high), low);
    // The half takes the sign of x: 2.5 becomes 3.0 and -2.5 becomes -3.0 before truncation. At
    // the limits, 32767.5 and -32768.5 truncate back into range.
    const __m256d rounded = _mm256_add_pd(x, _mm256_or_pd(_mm256_and_pd(x, sign), half));
    return _mm256_cvttpd_epi32(rounded);
  };
  size_t i = 0;
  for (; i + 8 <= in.size(); i += 8) {
    // The values are already clamped, so the pack's saturation changes nothing; it keeps the
    // order, first four samples first.
    const __m128i samples = _mm_packs_epi32(four(in.data() + i), four(in.data() + i + 4));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 2 * i), samples);
  }
  // The last zero to seven samples, two bytes each: for 11 samples, 3 go to out + 16.
  EncodeBlock16(in.subspan(i), gain, std::span<uint8_t>(out + 2 * i, 2 * (in.size() - i)));
}

}  // namespace
// Ends before the dispatchers, so that they stay runnable on a processor without AVX2.
PELVANE_AVX2_END
#endif

double DitherOfKey(uint64_t seed, uint64_t key) { return DitherOfKeyInline(seed, key); }

void AddDither(KernelIsa isa, std::span<const double> in, double gain, uint64_t seed,
               uint64_t first_key, uint64_t key_step, double offset_lsb, double lsb,
               std::span<double> out) {
#if defined(PELVANE_HAVE_AVX2_REGION)
  // This looks at isa alone, not at the processor: the caller must pass a value the host supports,
  // such as BestKernelIsa's. Only out's pointer goes on, so out must have room for in.size()
  // values.
  if (UsesAvx2Kernels(isa)) {
    AddDitherAvx2(in, gain, seed, first_key, key_step, offset_lsb, lsb, out.data());
    return;
  }
#endif
  (void)isa;
  AddDitherGeneric(in, gain, seed, first_key, key_step, offset_lsb, lsb, out.data());
}

void EncodeBlock16(KernelIsa isa, std::span<const double> in, double gain, std::span<uint8_t> out) {
#if defined(PELVANE_HAVE_AVX2_REGION)
  if (UsesAvx2Kernels(isa)) {
    EncodeBlock16Avx2(in, gain, out.data());
    return;
  }
#endif
  (void)isa;
  // The overload without isa, from SampleCodec.h, not a recursive call.
  EncodeBlock16(in, gain, out);
}

}  // namespace engine
