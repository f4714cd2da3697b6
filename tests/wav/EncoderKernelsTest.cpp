// The encoder's kernels on both instruction sets against the per-sample
// references: the dithered values bit for bit against TpdfDitherLsb (frames
// and channels, not keys), the 16-bit bytes against EncodeSample16 on the
// values where rounding and clamping change, at every tail length.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

#include "wav/EncoderKernels.h"
#include "wav/OutputQuantizer.h"
#include "wav/SampleCodec.h"

namespace {

using engine::KernelIsa;

std::vector<KernelIsa> Isas() {
  std::vector<KernelIsa> isas = {KernelIsa::Generic};
  if (engine::HaveAvx2()) isas.push_back(KernelIsa::Avx2);
  return isas;
}

// Values around every threshold of the 16-bit encoder, then noise past
// full scale.
std::vector<double> EdgeValues() {
  const double inf = std::numeric_limits<double>::infinity();
  std::vector<double> v = {0.0,      -0.0,     0.5,      -0.5,        0.49999999999999994,
                           1.5,      -1.5,     2.5,      -2.5,        32766.5,
                           32767.0,  32767.4,  32767.5,  32768.0,     -32767.5,
                           -32768.0, -32768.4, -32768.5, -32769.0,    1e300,
                           -1e300,   inf,      -inf,     std::nan("")};
  std::mt19937_64 rng(7);
  std::uniform_real_distribution<double> noise(-40000, 40000);
  while (v.size() < 203) v.push_back(noise(rng));
  return v;
}

TEST(EncoderKernelsTest, Encode16GivesThePerSampleBytes) {
  const std::vector<double> values = EdgeValues();
  for (const double gain : {1.0, 0.5, 3.0})
    for (const KernelIsa isa : Isas())
      // Every length up to 20 puts each value at each place of an 8-sample step.
      for (size_t offset = 0; offset < 20; ++offset) {
        const std::span<const double> in = std::span<const double>(values).subspan(offset);
        std::vector<uint8_t> out(2 * in.size());
        engine::EncodeBlock16(isa, in, gain, out);
        for (size_t i = 0; i < in.size(); ++i) {
          const auto want = static_cast<uint16_t>(engine::EncodeSample16(in[i], gain));
          ASSERT_EQ(out[2 * i] | (out[2 * i + 1] << 8), want)
              << "value " << in[i] << " gain " << gain << " avx2 " << (isa == KernelIsa::Avx2);
        }
      }
}

TEST(EncoderKernelsTest, DitheredValuesAreTheReferenceDither) {
  const std::vector<double> values = EdgeValues();
  struct Case {
    int channels;
    int64_t first_frame;
    double offset_lsb, lsb, gain;
  };
  const Case cases[] = {{2, 0, 0.0, 1.0, 1.0},
                        {2, 123456789, 0.0, 1.0, 0.7},
                        {1, 5, 0.5, 1.0 / 256, 1.0},
                        {1, (int64_t{1} << 40) + 3, 0.5, 1.0 / 256, 2.0}};
  for (const Case& c : cases)
    for (const KernelIsa isa : Isas())
      for (size_t frames = 0; frames < 13; ++frames) {
        const size_t n = frames * static_cast<size_t>(c.channels);
        const std::span<const double> in = std::span<const double>(values).first(n);
        std::vector<double> out(n);
        engine::AddDither(isa, in, c.gain, engine::kDitherSeed,
                          static_cast<uint64_t>(c.first_frame) * 2, c.channels == 2 ? 1 : 2,
                          c.offset_lsb, c.lsb, out);
        for (size_t i = 0; i < n; ++i) {
          const int channel = static_cast<int>(i % static_cast<size_t>(c.channels));
          const int64_t frame = c.first_frame + static_cast<int64_t>(i) / c.channels;
          const double want =
              in[i] * c.gain +
              (engine::TpdfDitherLsb(engine::kDitherSeed, channel, frame) + c.offset_lsb) * c.lsb;
          ASSERT_EQ(std::bit_cast<uint64_t>(out[i]), std::bit_cast<uint64_t>(want))
              << "sample " << i << " of " << n << " avx2 " << (isa == KernelIsa::Avx2);
        }
      }
}

}  // namespace
