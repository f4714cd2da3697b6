#include "app/Icons.h"

#include <cmath>

namespace app {

std::vector<std::string> PelvaneIcon(char accent) {
  constexpr int kSize = 32;
  constexpr double kPi = 3.14159265358979323846;
  std::vector<std::string> rows(kSize, std::string(kSize, 'f'));  // white ground
  for (int y = 0; y < kSize; ++y) {
    rows[y][0] = rows[y][kSize - 1] = '0';  // black frame
    rows[0][y] = rows[kSize - 1][y] = '0';
  }
  // Sampling instants: grey stems every 4 pixels.
  for (int x = 3; x < kSize - 1; x += 4)
    for (int y = 2; y < kSize - 2; y += 2) rows[y][x] = '7';
  // One and a half periods of a sine wave.
  for (int x = 1; x < kSize - 1; ++x) {
    const double phase = 3.0 * kPi * (x - 1) / (kSize - 3);
    const int y = static_cast<int>(std::lround(15.5 - 11.0 * std::sin(phase)));
    rows[y][x] = accent;
    rows[y + 1][x] = accent;
  }
  return rows;
}

}  // namespace app
