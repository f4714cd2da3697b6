/*
 * Turns a channel mask into speaker positions and layout names by way of two constant tables. The
 * enumerators' values tie it together: each is both a bit number in the mask and an index into the
 * short names, so the enum and that table must keep the same order. The functions hold no state
 * and can be called in any order.
 */
#include "wav/SpeakerPositions.h"

#include <bit>

namespace engine {

namespace {

// Short names by bit: index i is the position of bit i.
constexpr const char* kPositionNames[kSpeakerPositionCount] = {
    "FL", "FR", "FC", "LFE", "BL",  "BR",  "FLC", "FRC", "BC",
    "SL", "SR", "TC", "TFL", "TFC", "TFR", "TBL", "TBC", "TBR",
};

// The shifted 1 is unsigned and 32 bits wide, like the masks it is combined with: SideLeft, value
// 9, gives 0x200.
constexpr uint32_t Bit(SpeakerPosition position) {
  return uint32_t{1} << static_cast<int>(position);
}

using enum SpeakerPosition;

constexpr uint32_t kFront = Bit(FrontLeft) | Bit(FrontRight);
constexpr uint32_t kSurround = kFront | Bit(FrontCenter);  // the layout named 3.0
constexpr uint32_t kBack = Bit(BackLeft) | Bit(BackRight);
constexpr uint32_t kSide = Bit(SideLeft) | Bit(SideRight);
constexpr uint32_t kTopFront = Bit(TopFrontLeft) | Bit(TopFrontRight);
constexpr uint32_t kTopBack = Bit(TopBackLeft) | Bit(TopBackRight);
constexpr uint32_t kLfe = Bit(LowFrequency);

// A layout matches by its whole mask, so 5.1 on back speakers (0x3F) and on side speakers (0x60F)
// need separate entries.
struct NamedLayout {
  uint32_t mask;
  const char* name;
};

// The layouts with a usual name, by their masks; the names are those that
// players and converters print for the same masks.
constexpr NamedLayout kLayouts[] = {
    {Bit(FrontCenter), "mono"},
    {kFront, "stereo"},
    {kFront | kLfe, "2.1"},
    {kSurround, "3.0"},
    {kFront | Bit(BackCenter), "3.0(back)"},
    {kSurround | kLfe, "3.1"},
    {kSurround | Bit(BackCenter), "4.0"},
    {kFront | kBack, "quad"},
    {kFront | kSide, "quad(side)"},
    {kSurround | kBack, "5.0"},
    {kSurround | kSide, "5.0(side)"},
    {kSurround | kLfe | kBack, "5.1"},
    {kSurround | kLfe | kSide, "5.1(side)"},
    {kSurround | Bit(BackCenter) | kSide, "6.0"},
    {kSurround | kBack | Bit(BackCenter), "hexagonal"},
    {kSurround | kLfe | kBack | Bit(BackCenter), "6.1(back)"},
    {kSurround | kLfe | Bit(BackCenter) | kSide, "6.1"},
    {kSurround | kBack | kSide, "7.0"},
    {kSurround | kLfe | kBack | kSide, "7.1"},
    {kSurround | kLfe | kBack | Bit(FrontLeftOfCenter) | Bit(FrontRightOfCenter), "7.1(wide)"},
    {kSurround | kLfe | kSide | Bit(FrontLeftOfCenter) | Bit(FrontRightOfCenter), "7.1(wide-side)"},
    {kSurround | kLfe | kBack | kTopFront, "5.1.2"},
    {kSurround | kLfe | kBack | kTopFront | kTopBack, "5.1.4"},
    {kSurround | kLfe | kBack | kSide | kTopFront, "7.1.2"},
    {kSurround | kLfe | kBack | kSide | kTopFront | kTopBack, "7.1.4"},
};

}  // namespace

const char* SpeakerPositionName(SpeakerPosition position) {
  return kPositionNames[static_cast<int>(position)];
}

// Counts `index` down over the set bits, lowest first, and stops at the one that finds it at 0.
// With mask 0x60F, index 4 passes bits 0 to 3 and lands on bit 9, SideLeft.
std::optional<SpeakerPosition> ChannelPosition(uint32_t mask, int index) {
  if (index < 0) return std::nullopt;
  for (int bit = 0; bit < 32; ++bit) {
    if (!(mask & uint32_t{1} << bit)) continue;
    if (index-- > 0) continue;
    // A reserved bit still uses up its channel, so later channels don't shift down onto it.
    if (bit >= kSpeakerPositionCount) return std::nullopt;
    return static_cast<SpeakerPosition>(bit);
  }
  return std::nullopt;
}

std::optional<std::string> LayoutName(uint32_t mask, int channels) {
  // A mask of 0 with 0 channels passes this test, but no table entry has that mask.
  if (std::popcount(mask) != channels) return std::nullopt;
  for (const NamedLayout& layout : kLayouts)
    if (layout.mask == mask) return layout.name;
  return std::nullopt;
}

}  // namespace engine
