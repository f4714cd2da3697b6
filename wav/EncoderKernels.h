// The output encoder's kernels with a vector form: the dithered values of a
// run of samples, and the 16-bit encoder. Pure functions over spans; the
// Generic forms are the plain loops, and the Avx2 forms give the same bytes
// (the same operations in the same order on each sample, none fused).
#pragma once

#include <cstdint>
#include <span>

#include "wav/KernelIsa.h"

namespace engine {

// The TPDF dither of the sample whose key is `key`, in LSB: in [-1, 1), a
// pure function of (seed, key). Two rounds of splitmix64's mixer over the
// key; the two uniform values in [-0.5, 0.5) are the key's top 24 bits and
// its low 24 bits.
double DitherOfKey(uint64_t seed, uint64_t key);

// out[i] = in[i] * gain + (DitherOfKey(seed, first_key + i * key_step) +
// offset_lsb) * lsb for each i; in and out of the same size (samples, in
// 16-bit units).
void AddDither(KernelIsa isa, std::span<const double> in, double gain, uint64_t seed,
               uint64_t first_key, uint64_t key_step, double offset_lsb, double lsb,
               std::span<double> out);

// The bytes of EncodeBlock16 (SampleCodec.h): in.size() 16-bit samples.
void EncodeBlock16(KernelIsa isa, std::span<const double> in, double gain, std::span<uint8_t> out);

}  // namespace engine
