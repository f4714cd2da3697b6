// Sample codecs shared by both resamplers.
//
// Inside a conversion every sample is a double in 16-bit units: full scale is
// -32768 .. +32768. A 24-bit file sample is the 24-bit value / 256. The
// integer encoders apply the linear output gain, clip, then round half away
// from zero; the float encoder applies the gain and scales to +-1.0 only.
//
// The scalar functions are the reference definitions. The span forms work on
// whole blocks of interleaved samples and must give the same results as the
// scalar function applied to every sample in order; a faster form added later
// is to be proven equal to the scalar loop (CodecTest does that for these).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace worker {

// b[0..2]: a 24-bit little-endian two's complement sample in file order.
// Returns it in 16-bit units (value / 256): 00 00 80 -> -32768.0.
double DecodeSample24(const uint8_t* b);

// b[0..1]: a 16-bit little-endian sample; its signed value.
inline double DecodeSample16(const uint8_t* b) {
  return static_cast<double>(static_cast<int16_t>(static_cast<uint16_t>(b[0] | (b[1] << 8))));
}

// x: a sample in 16-bit units; gain: linear. The 16-bit result,
// v = x * gain clipped to [-32768, 32767] and rounded half away from zero.
int16_t EncodeSample16(double x, double gain);

// x: a sample in 16-bit units; gain: linear. Writes x * gain / 32768 as a
// 32-bit IEEE float to out[0..3] (little-endian), neither clipped nor
// rounded beyond the float's own rounding: full scale is -1.0 .. +1.0, and
// values past it are kept.
void EncodeSampleFloat(double x, double gain, uint8_t* out);

// x: a sample in 16-bit units; gain: linear. Writes the 24-bit sample to
// out[0..2] (little-endian) and returns the 32-bit intermediate r, formed
// from v = x * gain * 65536 clipped to the 32-bit range and rounded half away
// from zero; the 24-bit sample is r >> 8.
int32_t EncodeSample24(double x, double gain, uint8_t* out);

// Block forms over interleaved samples. `in`/`out` sizes: samples, and
// samples x 2, x 3 or x 4 (float) bytes.
void DecodeBlock16(std::span<const uint8_t> in, std::span<double> out);
void DecodeBlock24(std::span<const uint8_t> in, std::span<double> out);
void EncodeBlock16(std::span<const double> in, double gain, std::span<uint8_t> out);
void EncodeBlock24(std::span<const double> in, double gain, std::span<uint8_t> out);
void EncodeBlockFloat(std::span<const double> in, double gain, std::span<uint8_t> out);

}  // namespace worker
