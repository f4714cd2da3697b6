// The data chunk's size field is unsigned: a size of 2 GiB or more (also the
// 0xFFFFFFFF that streaming recorders leave) must convert what the file holds,
// exactly as the true size would.
#include <gtest/gtest.h>

#include "support/SincHarness.h"

namespace {

using sinc_test::Harness;

std::vector<uint8_t> WithDataSize(std::vector<uint8_t> bytes, uint32_t size) {
  for (int i = 0; i < 4; ++i) bytes[40 + i] = static_cast<uint8_t>((size >> (8 * i)) & 0xff);
  return bytes;
}

TEST(DataSizeField, SizesOfTwoGibAndMoreConvertWhatTheFileHolds) {
  const auto samples = testing_support::Tone(44100, 2, 3000, 1000, 9000);
  const auto canonical = testing_support::PcmWav(44100, 2, 16, samples);

  Harness reference;
  reference.InputBytes(44100, 16, canonical);
  reference.Target(48000);
  ASSERT_TRUE(reference.Run());
  const auto expected = testing_support::ReadFile(reference.out);

  for (uint32_t size : {0x80000000u, 0xFFFFFFF0u, 0xFFFFFFFFu}) {
    Harness h;
    h.InputBytes(44100, 16, WithDataSize(canonical, size));
    h.Target(48000);
    EXPECT_TRUE(h.Run()) << size;
    EXPECT_EQ(testing_support::ReadFile(h.out), expected) << size;
  }
}

}  // namespace
