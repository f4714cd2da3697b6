/*
 * Translates a public quality into the engine's preset and fetches that preset's settings.
 */
#include "lib/Presets.h"

namespace pelvane {

engine::QualityPreset EnginePreset(Quality quality) {
  switch (quality) {
    case Quality::Standard: return engine::QualityPreset::Standard;
    case Quality::High: return engine::QualityPreset::High;
    case Quality::Best: return engine::QualityPreset::Best;
  }
  // A value that matches no case, say from a cast, gets Standard.
  return engine::QualityPreset::Standard;
}

const engine::QualityPresetSettings& PresetSettings(Quality quality) {
  return engine::PresetSettings(EnginePreset(quality));
}

}  // namespace pelvane
