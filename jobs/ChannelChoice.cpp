/*
 * Checks a request's channel settings against a file's channel count and words the refusal,
 * testing the mono mix before the selection.
 */
#include "jobs/ChannelChoice.h"

#include <algorithm>

#include "platform/Convert.h"

namespace engine {

std::string ChannelChoiceRefusal(const ConversionRequest& request, int channels) {
  using platform::IntToStr;
  if (request.to_mono && channels > 2)
    return "--mono mixes stereo only; pick channels with --channels";
  const std::vector<int32_t>& selected = request.selected_channels;
  const auto beyond = std::find_if(selected.begin(), selected.end(), [channels](int32_t index) {
    return index < 0 || index >= channels;
  });
  if (beyond == selected.end()) return "";
  // Widened to 64 bits before the 1 is added, so that even the largest index can't overflow; index
  // 2 is named as channel 3.
  return "--channels names channel " + IntToStr(int64_t{*beyond} + 1) + "; the file has " +
         IntToStr(channels) + (channels == 1 ? " channel" : " channels");
}

}  // namespace engine
