// The windows' icons: 32x32 pixels, one palette index ('0'-'9', 'a'-'f') per
// pixel, in the 16-colour palette of the platform layer.
#pragma once

#include <string>
#include <vector>

namespace app {

// A waveform passing through a sampling grid; `accent` is the palette index
// of the wave (the log windows use their own colour).
std::vector<std::string> PelvaneIcon(char accent);

}  // namespace app
