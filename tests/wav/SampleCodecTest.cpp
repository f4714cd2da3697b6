// The sample codecs: the examples of their rounding and clipping rules, and
// the block forms equal to the scalar forms sample by sample.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "wav/SampleCodec.h"

namespace {

using engine::DecodeSample24;
using engine::EncodeSample16;
using engine::EncodeSample24;

TEST(SampleCodec, Encode16RoundsHalfAwayFromZeroAfterClipping) {
  struct Row {
    double x, gain;
    int16_t expected;
  };
  const Row rows[] = {
      {32766.5, 1, 32767}, {-0.5, 1, -1},       {0.49, 1, 0},        {40000, 1, 32767},
      {-40000, 1, -32768}, {32767.4, 1, 32767}, {32767.6, 1, 32767}, {-32768.4, 1, -32768},
      {-1.5, 1, -2},       {1.5, 1, 2},         {0.0, 1, 0},         {1000, 0.1, 100},
      {-0.49, 1, 0},       {2.5, 1, 3},         {32768.0, 1, 32767}, {-32768.0, 1, -32768},
  };
  for (const Row& r : rows) EXPECT_EQ(EncodeSample16(r.x, r.gain), r.expected) << r.x;
}

TEST(SampleCodec, Encode24KeepsTheUpperThreeBytes) {
  struct Row {
    double x;
    int32_t r;
    uint8_t b0, b1, b2;
  };
  const Row rows[] = {
      {1.0, 65536, 0x00, 0x01, 0x00},
      {-1.0, -65536, 0x00, 0xFF, 0xFF},
      {32768.0, 2147483647, 0xFF, 0xFF, 0x7F},
      {-32768.0, -2147483647 - 1, 0x00, 0x00, 0x80},
      {-40000.0, -2147483647 - 1, 0x00, 0x00, 0x80},
      // r = -1 (rounded away from zero from -0.5/65536 * 65536): the 24-bit
      // sample is -1 after the arithmetic shift.
      {-0.5 / 65536, -1, 0xFF, 0xFF, 0xFF},
      {0.00390625, 256, 0x01, 0x00, 0x00},
  };
  for (const Row& row : rows) {
    uint8_t b[3] = {0xAA, 0xAA, 0xAA};
    EXPECT_EQ(EncodeSample24(row.x, 1.0, b), row.r) << row.x;
    EXPECT_EQ(b[0], row.b0) << row.x;
    EXPECT_EQ(b[1], row.b1) << row.x;
    EXPECT_EQ(b[2], row.b2) << row.x;
  }
}

TEST(SampleCodec, Decode24GivesSixteenBitUnits) {
  const uint8_t min[] = {0x00, 0x00, 0x80}, max[] = {0xFF, 0xFF, 0x7F}, one[] = {0x01, 0x00, 0x00},
                neg[] = {0xFF, 0xFF, 0xFF};
  EXPECT_EQ(DecodeSample24(min), -32768.0);
  EXPECT_EQ(DecodeSample24(max), 32767.99609375);
  EXPECT_EQ(DecodeSample24(one), 0.00390625);
  EXPECT_EQ(DecodeSample24(neg), -0.00390625);
  const uint8_t s16[] = {0x00, 0x80};
  EXPECT_EQ(engine::DecodeSample16(s16), -32768.0);
}

TEST(SampleCodec, RoundTripsEveryTwentyFourBitCodeOfASweep) {
  // Decoding then encoding with gain 1 gives the same 24-bit code back.
  for (int32_t v = -(1 << 23); v < (1 << 23); v += 4099) {
    const uint8_t in[3] = {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8),
                           static_cast<uint8_t>(v >> 16)};
    uint8_t out[3];
    EncodeSample24(DecodeSample24(in), 1.0, out);
    ASSERT_EQ(out[0], in[0]) << v;
    ASSERT_EQ(out[1], in[1]) << v;
    ASSERT_EQ(out[2], in[2]) << v;
  }
}

TEST(SampleCodec, BlockFormsEqualTheScalarForms) {
  std::vector<double> values;
  for (int i = 0; i < 4001; ++i) values.push_back(std::sin(i * 0.37) * 47000.0 + (i % 7) * 0.5);
  // Halves, zeros of both signs, the bounds and past them, for a gain of 1.
  for (const double v :
       {0.0,      -0.0,     0.5,     -0.5,    1.5,      -1.5,     2.4999999999999996, -2.5,
        32766.5,  32767.0,  32767.4, 32767.5, 32768.0,  -32767.5, -32768.0,           -32768.4,
        -32768.5, -32769.0, 1e9,     -1e9,    4.9e-324, -4.9e-324})
    values.push_back(v / 0.7079457843841379);
  // The 24-bit bounds: 32767.99998 and -32768 in 16-bit units, and past them.
  for (const double v : {32767.9999847412109375, 32767.99999237060546875, 32768.0, -32768.0,
                         -32768.00000762939453125, -32768.5})
    values.push_back(v / 0.7079457843841379);
  const double gain = 0.7079457843841379;  // -3 dB
  std::vector<uint8_t> b16(values.size() * 2), b24(values.size() * 3);
  engine::EncodeBlock16(values, gain, b16);
  engine::EncodeBlock24(values, gain, b24);
  for (size_t i = 0; i < values.size(); ++i) {
    const int16_t s = EncodeSample16(values[i], gain);
    ASSERT_EQ(b16[2 * i], static_cast<uint8_t>(s & 0xff));
    ASSERT_EQ(b16[2 * i + 1], static_cast<uint8_t>(static_cast<uint16_t>(s) >> 8));
    uint8_t t[3];
    EncodeSample24(values[i], gain, t);
    ASSERT_EQ(b24[3 * i], t[0]);
    ASSERT_EQ(b24[3 * i + 1], t[1]);
    ASSERT_EQ(b24[3 * i + 2], t[2]);
  }
  std::vector<double> d16(values.size()), d24(values.size());
  engine::DecodeBlock16(b16, d16);
  engine::DecodeBlock24(b24, d24);
  for (size_t i = 0; i < values.size(); ++i) {
    ASSERT_EQ(d16[i], engine::DecodeSample16(&b16[2 * i]));
    ASSERT_EQ(d24[i], DecodeSample24(&b24[3 * i]));
  }
}

// Each stored encoding at its extremes and midpoints, onto the 16-bit scale;
// the block decoder gives the scalar decoder's doubles.
TEST(SampleCodec, NewInputEncodingsDecodeOntoTheSixteenBitScale) {
  using engine::SampleEncoding;
  struct Case {
    SampleEncoding encoding;
    std::vector<uint8_t> bytes;
    double expected;
  } cases[] = {
      {SampleEncoding::Pcm8, {0x80}, 0.0},
      {SampleEncoding::Pcm8, {0x00}, -32768.0},
      {SampleEncoding::Pcm8, {0xff}, 32512.0},
      {SampleEncoding::Pcm8, {0x81}, 256.0},
      {SampleEncoding::Pcm32, {0x00, 0x00, 0x00, 0x80}, -32768.0},
      {SampleEncoding::Pcm32, {0xff, 0xff, 0xff, 0x7f}, 2147483647.0 / 65536},
      {SampleEncoding::Pcm32, {0x01, 0x00, 0x00, 0x00}, 1.0 / 65536},
      {SampleEncoding::Pcm32, {0x00, 0x01, 0x00, 0x00}, 1.0 / 256},        // a 24-bit 1 padded
      {SampleEncoding::Float32, {0x00, 0x00, 0x80, 0x3f}, 32768.0},        // 1.0f
      {SampleEncoding::Float32, {0x00, 0x00, 0x00, 0xbf}, -16384.0},       // -0.5f
      {SampleEncoding::Float32, {0x00, 0x00, 0x00, 0x40}, 65536.0},        // 2.0f: not clipped here
      {SampleEncoding::Float32, {0x00, 0x00, 0xc0, 0x7f}, 0.0},            // NaN
      {SampleEncoding::Float32, {0x00, 0x00, 0x80, 0xff}, 0.0},            // -infinity
      {SampleEncoding::Float64, {0, 0, 0, 0, 0, 0, 0xf0, 0x3f}, 32768.0},  // the double 1.0
      {SampleEncoding::Float64, {0, 0, 0, 0, 0, 0, 0xd0, 0xbf}, -8192.0},  // -0.25
      {SampleEncoding::Float64, {0, 0, 0, 0, 0, 0, 0xf0, 0x7f}, 0.0},      // infinity
      {SampleEncoding::Pcm16, {0x00, 0x80}, -32768.0},
      {SampleEncoding::Pcm24, {0x00, 0x00, 0x80}, -32768.0},
      // G.711: the codes next to zero, the extremes, one of each middle segment.
      {SampleEncoding::ALaw, {0xD5}, 8.0},
      {SampleEncoding::ALaw, {0x55}, -8.0},
      {SampleEncoding::ALaw, {0xAA}, 32256.0},
      {SampleEncoding::ALaw, {0x2A}, -32256.0},
      {SampleEncoding::ALaw, {0xC5}, 264.0},   // segment 1, step 0
      {SampleEncoding::ALaw, {0xE5}, 1056.0},  // segment 3, step 0
      {SampleEncoding::MuLaw, {0xFF}, 0.0},
      {SampleEncoding::MuLaw, {0x7F}, 0.0},
      {SampleEncoding::MuLaw, {0x80}, 32124.0},
      {SampleEncoding::MuLaw, {0x00}, -32124.0},
      {SampleEncoding::MuLaw, {0xEF}, 132.0},  // exponent 1, mantissa 0
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.encoding));
    ASSERT_EQ(c.bytes.size(), static_cast<size_t>(engine::EncodedBytes(c.encoding)));
    EXPECT_EQ(engine::DecodeSample(c.encoding, c.bytes.data()), c.expected);
    // Three samples in a row: the block form decodes each at its place.
    std::vector<uint8_t> row;
    for (int i = 0; i < 3; ++i) row.insert(row.end(), c.bytes.begin(), c.bytes.end());
    std::vector<double> decoded(3, -1.0);
    engine::DecodeBlock(c.encoding, row, decoded);
    for (const double d : decoded) EXPECT_EQ(d, c.expected);
  }
}

// The block decoder of float samples gives the scalar decoder's doubles for
// every kind of float: zeros, subnormals, full scale, values past the
// largest a conversion carries, infinities, NaNs, and random bit patterns.
TEST(SampleCodec, FloatBlocksDecodeAsEachSampleAlone) {
  std::vector<uint32_t> bits = {0x00000000, 0x80000000, 0x00000001, 0x807fffff, 0x3f800000,
                                0xbf800000, 0x4b800000, 0x4b800001, 0xcb800001, 0x7f7fffff,
                                0xff7fffff, 0x7f800000, 0xff800000, 0x7fc00000, 0xffc00001};
  uint32_t state = 0x12345678u;
  for (int i = 0; i < 4000; ++i) {
    state = state * 1664525u + 1013904223u;  // a fixed linear congruential sequence
    bits.push_back(state);
  }
  std::vector<uint8_t> bytes;
  for (const uint32_t b : bits)
    for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<uint8_t>(b >> (8 * i)));
  std::vector<double> decoded(bits.size(), -1.0);
  engine::DecodeBlock(engine::SampleEncoding::Float32, bytes, decoded);
  for (size_t i = 0; i < bits.size(); ++i) {
    const double alone = engine::DecodeSampleFloat32(&bytes[4 * i]);
    ASSERT_EQ(std::bit_cast<uint64_t>(decoded[i]), std::bit_cast<uint64_t>(alone))
        << "bits 0x" << std::hex << bits[i];
  }
}

// Samples stored big-endian or with padding bits decode as the same value
// stored little-endian with the padding cleared, one by one and in blocks.
TEST(SampleCodec, BigEndianAndPaddedSamplesDecodeAsTheirPlainForm) {
  using engine::SampleEncoding;
  struct Case {
    engine::SampleDecoding decoding;
    std::vector<uint8_t> stored, plain;
  } cases[] = {
      {{SampleEncoding::Pcm16, true, 0}, {0x80, 0x01}, {0x01, 0x80}},
      {{SampleEncoding::Pcm24, true, 0}, {0x12, 0x34, 0x56}, {0x56, 0x34, 0x12}},
      {{SampleEncoding::Pcm32, true, 0}, {0x80, 0, 0, 0x01}, {0x01, 0, 0, 0x80}},
      {{SampleEncoding::Float32, true, 0}, {0x3f, 0x80, 0, 0}, {0, 0, 0x80, 0x3f}},
      {{SampleEncoding::Float64, true, 0},
       {0xbf, 0xd0, 0, 0, 0, 0, 0, 0},
       {0, 0, 0, 0, 0, 0, 0xd0, 0xbf}},
      // 12 bits in 16, 20 in 24, 1 in 8, 24 in 32: the low bits cleared.
      {{SampleEncoding::Pcm16, false, 4}, {0xFF, 0x7F}, {0xF0, 0x7F}},
      {{SampleEncoding::Pcm24, false, 4}, {0x0F, 0x00, 0x80}, {0x00, 0x00, 0x80}},
      {{SampleEncoding::Pcm8, false, 7}, {0x7F}, {0x00}},
      {{SampleEncoding::Pcm32, false, 8}, {0xAB, 0x01, 0x00, 0x00}, {0x00, 0x01, 0x00, 0x00}},
      {{SampleEncoding::Pcm24, true, 4}, {0x80, 0x00, 0x0F}, {0x00, 0x00, 0x80}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.decoding.encoding));
    const double expected = engine::DecodeSample(c.decoding.encoding, c.plain.data());
    EXPECT_EQ(engine::DecodeSample(c.decoding, c.stored.data()), expected);
    std::vector<uint8_t> row;
    for (int i = 0; i < 3; ++i) row.insert(row.end(), c.stored.begin(), c.stored.end());
    std::vector<double> decoded(3, -1.0);
    engine::DecodeBlock(c.decoding, row, decoded);
    for (const double d : decoded) EXPECT_EQ(d, expected);
  }
}

// Float samples: x * gain / 32768 as a float, little-endian, nothing clipped:
// full scale is exactly +-1.0, 16- and 24-bit steps are exact, and values past
// full scale (a gain over 1) stay as they are.
TEST(SampleCodec, EncodeFloatScalesToFullScaleOneAndNeverClips) {
  struct Row {
    double x, gain;
    float expected;
  };
  const Row rows[] = {
      {0.0, 1.0, 0.0f},
      {32768.0, 1.0, 1.0f},
      {-32768.0, 1.0, -1.0f},
      {1.0, 1.0, 1.0f / 32768},                              // one 16-bit step
      {1.0 / 256, 1.0, 1.0f / 8388608},                      // one 24-bit step
      {-32768.0, 1.9952623149688795, -1.9952623149688795f},  // +6 dB
      {32767.0 * 4, 1.0, 3.9998779296875f},
      {1e9, 1.0, static_cast<float>(1e9 / 32768)},
  };
  for (const Row& r : rows) {
    uint8_t b[4];
    engine::EncodeSampleFloat(r.x, r.gain, b);
    const uint32_t bits = b[0] | (b[1] << 8) | (b[2] << 16) | (static_cast<uint32_t>(b[3]) << 24);
    EXPECT_EQ(std::bit_cast<float>(bits), r.expected) << r.x << " x " << r.gain;
  }
}

TEST(SampleCodec, FloatBlockFormEqualsTheScalarForm) {
  const std::vector<double> values = {0.0,     -0.0,        0.5,     -1.5,  32767.0,  -32768.0,
                                      32768.5, -40000.25,   1e9,     -1e9,  4.9e-324, 12345.678,
                                      1.0 / 3, -98765.4321, 65535.0, 2.5e-3};
  const double gain = 1.4125375446227544;  // +3 dB
  std::vector<uint8_t> block(values.size() * 4);
  engine::EncodeBlockFloat(values, gain, block);
  for (size_t i = 0; i < values.size(); ++i) {
    uint8_t t[4];
    engine::EncodeSampleFloat(values[i], gain, t);
    for (int k = 0; k < 4; ++k) ASSERT_EQ(block[4 * i + k], t[k]) << values[i];
  }
}

// What no encoder can round (a NaN, from an infinite gain times a zero
// sample) encodes as 0; float input past 2^24 times full scale is held there,
// so that no filter sum of it overflows.
TEST(SampleCodec, NanEncodesAsZeroAndHugeFloatInputIsHeld) {
  const double nan = std::nan("");
  EXPECT_EQ(engine::EncodeSample16(nan, 1.0), 0);
  uint8_t b24[3] = {1, 1, 1};
  EXPECT_EQ(engine::EncodeSample24(nan, 1.0, b24), 0);
  EXPECT_EQ(b24[0] | b24[1] | b24[2], 0);
  const std::vector<double> in = {nan, 0.0, nan};
  std::vector<uint8_t> out16(6, 0xff), out24(9, 0xff);
  engine::EncodeBlock16(in, 1.0, out16);
  engine::EncodeBlock24(in, 1.0, out24);
  for (const uint8_t b : out16) EXPECT_EQ(b, 0);
  for (const uint8_t b : out24) EXPECT_EQ(b, 0);

  const double largest = std::numeric_limits<double>::max();
  uint8_t f64[8];
  const uint64_t bits = std::bit_cast<uint64_t>(-largest);
  for (int i = 0; i < 8; ++i) f64[i] = static_cast<uint8_t>(bits >> (8 * i));
  EXPECT_EQ(engine::DecodeSampleFloat64(f64), -16777216.0 * 32768.0);
}

}  // namespace
