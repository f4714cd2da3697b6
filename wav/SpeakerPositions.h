// The speaker positions of a WAVE_FORMAT_EXTENSIBLE channel mask: which
// loudspeaker each channel of a file feeds, and the name people give the
// usual sets of them ("5.1", "quad").
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace engine {

// The positions in the order of their bits in the mask (bit 0 first): the
// file's channels feed the positions whose bits are set, lowest bit first.
enum class SpeakerPosition {
  FrontLeft,           // FL, bit 0
  FrontRight,          // FR
  FrontCenter,         // FC
  LowFrequency,        // LFE
  BackLeft,            // BL
  BackRight,           // BR
  FrontLeftOfCenter,   // FLC
  FrontRightOfCenter,  // FRC
  BackCenter,          // BC
  SideLeft,            // SL
  SideRight,           // SR
  TopCenter,           // TC
  TopFrontLeft,        // TFL
  TopFrontCenter,      // TFC
  TopFrontRight,       // TFR
  TopBackLeft,         // TBL
  TopBackCenter,       // TBC
  TopBackRight,        // TBR, bit 17
};

// The positions the mask names.
constexpr int kSpeakerPositionCount = 18;

// The position's short name: "FL", "LFE", "TBR".
const char* SpeakerPositionName(SpeakerPosition position);

// What channel `index` (0-based) of a file with `mask` feeds: the position
// of the mask's (index+1)-th set bit. Nothing when the mask has fewer bits
// set than that (the channel has no position) or the bit is none of the
// named ones (bits 18 to 31 are reserved).
std::optional<SpeakerPosition> ChannelPosition(uint32_t mask, int index);

// The name of the layout of `channels` channels with `mask` when it is one
// people name ("mono", "stereo", "2.1", "quad", "5.0", "5.1", "7.1",
// "7.1.4", ...): the mask has exactly `channels` bits set and they form
// that layout. Nothing otherwise (a mask of 0, a set without a usual name).
std::optional<std::string> LayoutName(uint32_t mask, int channels);

}  // namespace engine
