#include "app/QualityPresets.h"

#include <array>

namespace app {

namespace {

constexpr std::array<QualitySettings, 3> kPresets = {{
    {QualityPreset::Standard, "標準"},
    {QualityPreset::High, "高"},
    {QualityPreset::Best, "最高"},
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
    if (name == q.CliName()) return q;
  return std::nullopt;
}

const QualitySettings& QualityOf(QualityPreset preset) {
  for (const QualitySettings& q : kPresets)
    if (q.preset == preset) return q;
  return kPresets.front();
}

}  // namespace app
