// The engine's quality preset of a public one.
#pragma once

#include "jobs/QualityPresets.h"
#include "pelvane/Formats.h"

namespace pelvane {

engine::QualityPreset EnginePreset(Quality quality);

// The engine's settings of `quality`.
const engine::QualityPresetSettings& PresetSettings(Quality quality);

}  // namespace pelvane
