// The quality presets by the names a user picks them with: the quality
// combo box's item and pelvane-cli's --quality name of each row of the
// engine's table. A preset only fills controls; every one of them can be
// changed by hand afterwards, and the conversion reads the controls as always.
#pragma once

#include <optional>
#include <span>
#include <string>

#include "app/WindowTexts.h"
#include "jobs/QualityPresets.h"

namespace app {

using engine::QualityPreset;

struct QualitySettings {
  QualityPreset preset;
  WindowText item;  // the combo box's item
  // The combo box's item in `language`.
  const std::string& Item(WindowLanguage language) const { return Text(item, language); }
  // The preset's settings.
  const engine::QualityPresetSettings& Settings() const { return engine::PresetSettings(preset); }
  // --quality NAME
  const char* CliName() const { return Settings().name; }
};

// Standard (today's defaults, exactly), High, Best, in the combo box's order.
std::span<const QualitySettings> QualityTable();

// The row of a combo box item in `language`, a --quality name or a
// preset; nothing for another text.
std::optional<QualitySettings> QualityByItem(const std::string& item, WindowLanguage language);
std::optional<QualitySettings> QualityByCliName(const std::string& name);
const QualitySettings& QualityOf(QualityPreset preset);

}  // namespace app
