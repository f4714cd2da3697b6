/*
 * Searches one constant table that pairs each preset with its combo box text. The three lookups
 * differ only in their key; the texts compared come from the row's own accessors.
 */
#include "app/QualityPresets.h"

#include <array>

namespace app {

namespace {

constexpr std::array<QualitySettings, 3> kPresets = {{
    {QualityPreset::Standard, WindowText::kQualityStandardItem},
    {QualityPreset::High, WindowText::kQualityHighItem},
    {QualityPreset::Best, WindowText::kQualityBestItem},
}};

}  // namespace

std::span<const QualitySettings> QualityTable() { return kPresets; }

std::optional<QualitySettings> QualityByItem(const std::string& item, WindowLanguage language) {
  for (const QualitySettings& q : kPresets)
    if (item == q.Item(language)) return q;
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
  // A preset without a row gets the first one, Standard, so the returned reference always refers
  // to a table row.
  return kPresets.front();
}

}  // namespace app
