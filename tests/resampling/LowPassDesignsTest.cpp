// The store of low-pass designs: one design per key, kept once made, and
// nothing kept when the design fails.
#include "resampling/LowPassDesigns.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

using engine::LowPassDesign;
using engine::LowPassDesigns;
using engine::LowPassKey;

std::shared_ptr<const LowPassDesign> Design(int32_t taps) {
  auto d = std::make_shared<LowPassDesign>();
  d->taps = taps;
  d->coefficients.assign(static_cast<size_t>(taps) + 2, 0.5);
  return d;
}

TEST(LowPassDesignsTest, MakesEachKeyOnceAndKeepsNothingOfAFailure) {
  LowPassDesigns designs;
  int made = 0;
  const LowPassKey a{44100, 48000, 90, 0.1f, false};
  LowPassKey b = a;
  b.minimum_phase = true;
  const auto first = designs.Get(a, [&] { return ++made, Design(11); });
  EXPECT_EQ(designs.Get(a, [&] { return ++made, Design(13); }), first);
  EXPECT_EQ(made, 1);
  const auto other = designs.Get(b, [&] { return ++made, Design(13); });
  EXPECT_NE(other, first);
  EXPECT_EQ(other->taps, 13);

  LowPassKey c = a;
  c.target_rate_hz = 32000;
  EXPECT_THROW(
      designs.Get(
          c, []() -> std::shared_ptr<const LowPassDesign> { throw std::length_error("too long"); }),
      std::length_error);
  EXPECT_EQ(designs.Get(c, [&] { return ++made, Design(7); })->taps, 7);

  // The oldest go once the store is full; a design still held stays valid.
  for (int32_t rate = 1; rate <= static_cast<int32_t>(LowPassDesigns::kMostHeld); ++rate) {
    LowPassKey k = a;
    k.input_rate_hz = rate;
    designs.Get(k, [&] { return Design(3); });
  }
  EXPECT_EQ(first->taps, 11);
  EXPECT_EQ(designs.Get(a, [&] { return ++made, Design(15); })->taps, 15);
}

}  // namespace
