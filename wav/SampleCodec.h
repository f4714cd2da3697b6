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

namespace engine {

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

// How the input's samples are stored. Each decodes onto the 16-bit scale:
// 8-bit unsigned as (value - 128) * 256, 32-bit integer as value / 65536,
// float as value * 32768 (a NaN or an infinity as 0: no later sum could
// give a number from it), A-law and mu-law bytes by the G.711 expansion to
// 16-bit values (full scale 32256 and 32124).
enum class SampleEncoding { Pcm8, Pcm16, Pcm24, Pcm32, Float32, Float64, ALaw, MuLaw };

// Bytes of one stored sample: 1, 2, 3, 4, 4, 8, 1 or 1.
int EncodedBytes(SampleEncoding encoding);

// How a file's samples are decoded: the encoding of each sample, the byte
// order of the file, and the low bits of an integer container that carry
// no sample (12-bit samples in 16-bit containers: 4), which are read as 0
// whatever the file holds there.
struct SampleDecoding {
  SampleEncoding encoding = SampleEncoding::Pcm16;
  bool big_endian = false;
  int padding_bits = 0;  // 0 .. 8 x EncodedBytes - 1; integer PCM only
  SampleDecoding() = default;
  // A little-endian encoding without padding, as most files hold it.
  SampleDecoding(SampleEncoding plain) : encoding(plain) {}  // NOLINT: implicit by design
  SampleDecoding(SampleEncoding e, bool big, int padding)
      : encoding(e), big_endian(big), padding_bits(padding) {}
  // Stored as the encoding's own decoder reads it.
  bool IsPlain() const { return !big_endian && padding_bits == 0; }
};

// b[0]: an 8-bit unsigned sample (128 is silence).
inline double DecodeSample8(const uint8_t* b) { return (static_cast<int>(b[0]) - 128) * 256.0; }
// b[0..3]: a 32-bit little-endian two's complement sample.
double DecodeSample32(const uint8_t* b);
// b[0..3] / b[0..7]: an IEEE 754 little-endian float / double.
double DecodeSampleFloat32(const uint8_t* b);
double DecodeSampleFloat64(const uint8_t* b);
// b[0]: an A-law / a mu-law byte as stored (G.711, A-law's even bits
// inverted, mu-law's all bits inverted); the 16-bit linear value.
double DecodeSampleALaw(const uint8_t* b);
double DecodeSampleMuLaw(const uint8_t* b);
// The decoder of `encoding`, for one sample at b.
double DecodeSample(SampleEncoding encoding, const uint8_t* b);
// The sample at b as `decoding` stores it: its bytes in little-endian
// order and its padding bits cleared, then decoded as its encoding.
double DecodeSample(const SampleDecoding& decoding, const uint8_t* b);

// Block forms over interleaved samples. `in`/`out` sizes: samples, and
// samples x 2, x 3 or x 4 (float) bytes.
void DecodeBlock16(std::span<const uint8_t> in, std::span<double> out);
void DecodeBlock24(std::span<const uint8_t> in, std::span<double> out);
void DecodeBlockFloat32(std::span<const uint8_t> in, std::span<double> out);
// `in` holds out.size() samples of `encoding`.
void DecodeBlock(SampleEncoding encoding, std::span<const uint8_t> in, std::span<double> out);
// The same for samples stored as `decoding` says: DecodeSample(decoding)
// of every sample in order.
void DecodeBlock(const SampleDecoding& decoding, std::span<const uint8_t> in,
                 std::span<double> out);
void EncodeBlock16(std::span<const double> in, double gain, std::span<uint8_t> out);
void EncodeBlock24(std::span<const double> in, double gain, std::span<uint8_t> out);
void EncodeBlockFloat(std::span<const double> in, double gain, std::span<uint8_t> out);

}  // namespace engine
