#include "wav/SampleCodec.h"

#include <algorithm>
#include <bit>
#include <cmath>

namespace engine {

double DecodeSample24(const uint8_t* b) {
  // The 24-bit sample shifted left by 8 (sign in b[2]), times 2^-16.
  const uint32_t bits = (static_cast<uint32_t>(b[0]) << 8) | (static_cast<uint32_t>(b[1]) << 16) |
                        (static_cast<uint32_t>(b[2]) << 24);
  return static_cast<double>(static_cast<int32_t>(bits)) * 1.52587890625e-05;
}

int EncodedBytes(SampleEncoding encoding) {
  switch (encoding) {
    case SampleEncoding::Pcm8: return 1;
    case SampleEncoding::Pcm16: return 2;
    case SampleEncoding::Pcm24: return 3;
    case SampleEncoding::Pcm32: return 4;
    case SampleEncoding::Float32: return 4;
    case SampleEncoding::Float64: return 8;
    case SampleEncoding::ALaw: return 1;
    case SampleEncoding::MuLaw: return 1;
  }
  return 2;
}

namespace {

uint32_t LoadLe32(const uint8_t* b) {
  return static_cast<uint32_t>(b[0]) | (static_cast<uint32_t>(b[1]) << 8) |
         (static_cast<uint32_t>(b[2]) << 16) | (static_cast<uint32_t>(b[3]) << 24);
}

// Float samples beyond this many times full scale (about +144 dB) are held
// there: the low-pass and the SINC sums of such values stay finite however
// many taps add up, where a float64 sample near its largest value would
// overflow to infinity and then to NaN.
constexpr double kMaxFloatTimesFullScale = 16777216.0;

// Full scale 1.0 onto 32768; what no filter can sum (NaN, infinity) as 0.
double FromFloatScale(double v) {
  if (!std::isfinite(v)) return 0.0;
  return std::clamp(v, -kMaxFloatTimesFullScale, kMaxFloatTimesFullScale) * 32768.0;
}

}  // namespace

double DecodeSample32(const uint8_t* b) {
  // Exact: a 32-bit integer and its quotient by 2^16 both fit a double.
  return static_cast<double>(static_cast<int32_t>(LoadLe32(b))) * 1.52587890625e-05;
}

double DecodeSampleFloat32(const uint8_t* b) {
  return FromFloatScale(static_cast<double>(std::bit_cast<float>(LoadLe32(b))));
}

double DecodeSampleFloat64(const uint8_t* b) {
  const uint64_t bits =
      static_cast<uint64_t>(LoadLe32(b)) | (static_cast<uint64_t>(LoadLe32(b + 4)) << 32);
  return FromFloatScale(std::bit_cast<double>(bits));
}

double DecodeSampleALaw(const uint8_t* b) {
  // Sign, a 3-bit segment and a 4-bit step; the segments above the first
  // double the step size each, and each value lies in the middle of its step.
  const int code = b[0] ^ 0x55;
  const int segment = (code >> 4) & 0x07;
  int magnitude = (code & 0x0F) << 4;
  if (segment == 0)
    magnitude += 8;
  else
    magnitude = (magnitude + 0x108) << (segment - 1);
  return (code & 0x80) ? magnitude : -magnitude;
}

double DecodeSampleMuLaw(const uint8_t* b) {
  // Sign, a 3-bit exponent and a 4-bit mantissa over a bias of 132 (0x84).
  const int code = ~b[0] & 0xFF;
  const int biased = (((code & 0x0F) << 3) + 0x84) << ((code >> 4) & 0x07);
  return (code & 0x80) ? 0x84 - biased : biased - 0x84;
}

double DecodeSample(SampleEncoding encoding, const uint8_t* b) {
  switch (encoding) {
    case SampleEncoding::Pcm8: return DecodeSample8(b);
    case SampleEncoding::Pcm16: return DecodeSample16(b);
    case SampleEncoding::Pcm24: return DecodeSample24(b);
    case SampleEncoding::Pcm32: return DecodeSample32(b);
    case SampleEncoding::Float32: return DecodeSampleFloat32(b);
    case SampleEncoding::Float64: return DecodeSampleFloat64(b);
    case SampleEncoding::ALaw: return DecodeSampleALaw(b);
    case SampleEncoding::MuLaw: return DecodeSampleMuLaw(b);
  }
  return 0;
}

double DecodeSample(const SampleDecoding& decoding, const uint8_t* b) {
  if (decoding.IsPlain()) return DecodeSample(decoding.encoding, b);
  const int bytes = EncodedBytes(decoding.encoding);
  uint8_t little[8];
  for (int i = 0; i < bytes; ++i) little[i] = decoding.big_endian ? b[bytes - 1 - i] : b[i];
  // The padding is the lowest bits: whole low bytes, then part of the next.
  const int padding = std::clamp(decoding.padding_bits, 0, 8 * bytes - 1);
  for (int i = 0; i < padding / 8; ++i) little[i] = 0;
  little[padding / 8] &= static_cast<uint8_t>(0xFF << (padding % 8));
  return DecodeSample(decoding.encoding, little);
}

int16_t EncodeSample16(double x, double gain) {
  double v = x * gain;
  if (std::isnan(v)) return 0;
  if (v >= 0) {
    if (v > 32767) v = 32767;
    return static_cast<int16_t>(static_cast<int32_t>(v + 0.5));
  }
  if (v < -32768) v = -32768;
  return static_cast<int16_t>(static_cast<int32_t>(v - 0.5));
}

int32_t EncodeSample24(double x, double gain, uint8_t* out) {
  double v = x * gain * 65536;
  if (std::isnan(v)) v = 0;
  int64_t r;
  if (v >= 0) {
    if (v > 2147483647.0) v = 2147483647.0;
    r = static_cast<int64_t>(v + 0.5);
    // 2147483647 + 0.5 truncates to 2147483647: still in range.
  } else {
    if (v < -2147483648.0) v = -2147483648.0;
    r = static_cast<int64_t>(v - 0.5);
    // -2147483648 - 0.5 truncates to -2147483648: still in range.
  }
  const auto u = static_cast<uint32_t>(static_cast<int32_t>(r));
  out[0] = static_cast<uint8_t>(u >> 8);
  out[1] = static_cast<uint8_t>(u >> 16);
  out[2] = static_cast<uint8_t>(u >> 24);
  return static_cast<int32_t>(r);
}

void EncodeSampleFloat(double x, double gain, uint8_t* out) {
  const auto bits = std::bit_cast<uint32_t>(static_cast<float>(x * gain / 32768));
  for (int i = 0; i < 4; ++i) out[i] = static_cast<uint8_t>(bits >> (8 * i));
}

void DecodeBlock16(std::span<const uint8_t> in, std::span<double> out) {
  for (size_t i = 0; i < out.size(); ++i) out[i] = DecodeSample16(&in[2 * i]);
}

void DecodeBlock24(std::span<const uint8_t> in, std::span<double> out) {
  for (size_t i = 0; i < out.size(); ++i) out[i] = DecodeSample24(&in[3 * i]);
}

// The block form of DecodeSampleFloat32 without branches, so that the
// compiler can vectorise it: the clamp passes a NaN through and bounds an
// infinity, and both are then replaced by 0, as the scalar form does first.
void DecodeBlockFloat32(std::span<const uint8_t> in, std::span<double> out) {
  for (size_t i = 0; i < out.size(); ++i) {
    const auto v = static_cast<double>(std::bit_cast<float>(LoadLe32(&in[4 * i])));
    const double scaled =
        std::clamp(v, -kMaxFloatTimesFullScale, kMaxFloatTimesFullScale) * 32768.0;
    out[i] = std::isfinite(v) ? scaled : 0.0;
  }
}

void DecodeBlock(SampleEncoding encoding, std::span<const uint8_t> in, std::span<double> out) {
  switch (encoding) {
    case SampleEncoding::Pcm16: DecodeBlock16(in, out); return;
    case SampleEncoding::Pcm24: DecodeBlock24(in, out); return;
    case SampleEncoding::Float32: DecodeBlockFloat32(in, out); return;
    default: break;
  }
  const size_t step = static_cast<size_t>(EncodedBytes(encoding));
  for (size_t i = 0; i < out.size(); ++i) out[i] = DecodeSample(encoding, &in[step * i]);
}

void DecodeBlock(const SampleDecoding& decoding, std::span<const uint8_t> in,
                 std::span<double> out) {
  if (decoding.IsPlain()) {
    DecodeBlock(decoding.encoding, in, out);
    return;
  }
  const size_t step = static_cast<size_t>(EncodedBytes(decoding.encoding));
  for (size_t i = 0; i < out.size(); ++i) out[i] = DecodeSample(decoding, &in[step * i]);
}

// The block form of EncodeSample16 without branches, so that the compiler
// can vectorise it (audio's signs change too often for a predictor): the
// clip to [-32768, 32767] comes first, which leaves every value the scalar
// form keeps unchanged and gives the same bound where it clips; a negative
// zero takes -0.5 where the scalar form adds +0.5, and both give 0.
void EncodeBlock16(std::span<const double> in, double gain, std::span<uint8_t> out) {
  for (size_t i = 0; i < in.size(); ++i) {
    // A NaN (a gain so large it is infinite, times a zero sample) is 0.
    const double x = in[i] * gain;
    const double v = std::max(std::min(std::isnan(x) ? 0.0 : x, 32767.0), -32768.0);
    const auto r = static_cast<int32_t>(v + std::copysign(0.5, v));
    out[2 * i] = static_cast<uint8_t>(r & 0xff);
    out[2 * i + 1] = static_cast<uint8_t>((r >> 8) & 0xff);
  }
}

// Branch-free like EncodeBlock16, same bytes as EncodeSample24.
void EncodeBlock24(std::span<const double> in, double gain, std::span<uint8_t> out) {
  for (size_t i = 0; i < in.size(); ++i) {
    const double x = in[i] * gain * 65536;
    const double v = std::max(std::min(std::isnan(x) ? 0.0 : x, 2147483647.0), -2147483648.0);
    const auto u = static_cast<uint32_t>(
        static_cast<int32_t>(static_cast<int64_t>(v + std::copysign(0.5, v))));
    out[3 * i] = static_cast<uint8_t>(u >> 8);
    out[3 * i + 1] = static_cast<uint8_t>(u >> 16);
    out[3 * i + 2] = static_cast<uint8_t>(u >> 24);
  }
}

void EncodeBlockFloat(std::span<const double> in, double gain, std::span<uint8_t> out) {
  for (size_t i = 0; i < in.size(); ++i) EncodeSampleFloat(in[i], gain, &out[4 * i]);
}

}  // namespace engine
