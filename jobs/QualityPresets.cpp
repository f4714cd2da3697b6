#include "jobs/QualityPresets.h"

#include <array>
#include <charconv>

namespace engine {

namespace {

// Chosen by measurement (bench/quality_sweep.sh; figures in bench/README.md).
// Standard: the program's defaults. High and Best: the shaped sum
// band-limits by itself (low-pass off); the low-pass's pass band and
// attenuation are those it would have if turned back on by hand.
constexpr std::array<QualityPresetSettings, 3> kPresets = {{
    {QualityPreset::Standard, "standard", 500, 100, 110, 0.9, false, 0, 1, false, false},
    {QualityPreset::High, "high", 110, 120, 120, 0.95, true, 14.5, 0.958, true, true},
    {QualityPreset::Best, "best", 148, 140, 140, 0.96, true, 17, 0.963, true, true},
}};

}  // namespace

std::span<const QualityPresetSettings> QualityPresetTable() { return kPresets; }

const QualityPresetSettings& PresetSettings(QualityPreset preset) {
  for (const QualityPresetSettings& row : kPresets)
    if (row.preset == preset) return row;
  return kPresets.front();
}

double PresetAttenuationDb(const QualityPresetSettings& settings, bool output_24bit) {
  return output_24bit ? settings.attenuation_db_24bit : settings.attenuation_db;
}

bool PresetDither(const QualityPresetSettings& settings, bool output_24bit, bool output_float) {
  return settings.dither && !output_24bit && !output_float;
}

std::string SettingText(double value) {
  char text[400];  // a double's longest fixed-point text fits
  const auto end = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed);
  return std::string(text, end.ptr);
}

}  // namespace engine
