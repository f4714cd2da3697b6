// Whether the channels a request asks for can be taken from a file: the
// mono mix is of a stereo file's two channels, and a selection names only
// channels the file has.
#pragma once

#include <string>

#include "jobs/ConversionRequest.h"

namespace engine {

// Why `request` can't convert a file of `channels` channels (1 or more):
// its mono mix of more than two channels, or a selected channel the file
// lacks (named 1-based, as the user counts them); empty when it can.
std::string ChannelChoiceRefusal(const ConversionRequest& request, int channels);

}  // namespace engine
