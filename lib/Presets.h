// The program's row of a public quality preset.
#pragma once

#include "app/QualityPresets.h"
#include "pelvane/Formats.h"

namespace pelvane {

// The quality table's row of `quality`: the texts the preset sets.
const app::QualitySettings& PresetRow(Quality quality);

}  // namespace pelvane
