#include "app/QualityPresets.h"

#include <array>

namespace app {

namespace {

// Chosen by measurement (bench/quality_sweep.sh; figures in bench/README.md).
// standard: the program's defaults. high and best: the shaped sum
// band-limits by itself (low-pass off); the low-pass's pass band and
// attenuation are those it would have if turned back on by hand.
constexpr std::array<QualitySettings, 3> kPresets = {{
    {QualityPreset::Standard, "標準", "standard", "500", "100", "0.9", false, "0", "1", false,
     false},
    {QualityPreset::High, "高", "high", "90", "120", "0.95", true, "11.5", "0.958", true, true},
    {QualityPreset::Best, "最高", "best", "160", "140", "0.96", true, "14", "0.965", true, true},
}};

}  // namespace

std::span<const QualitySettings> QualityTable() { return kPresets; }

std::optional<QualitySettings> QualityByItem(const std::string& item) {
  for (const QualitySettings& q : kPresets)
    if (item == q.item) return q;
  return std::nullopt;
}

std::optional<QualitySettings> QualityByCliName(const std::string& name) {
  for (const QualitySettings& q : kPresets)
    if (name == q.cli_name) return q;
  return std::nullopt;
}

}  // namespace app
