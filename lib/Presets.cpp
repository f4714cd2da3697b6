#include "lib/Presets.h"

namespace pelvane {

namespace {

app::QualityPreset PresetOf(Quality quality) {
  switch (quality) {
    case Quality::Standard: return app::QualityPreset::Standard;
    case Quality::High: return app::QualityPreset::High;
    case Quality::Best: return app::QualityPreset::Best;
  }
  return app::QualityPreset::Standard;
}

}  // namespace

const app::QualitySettings& PresetRow(Quality quality) {
  for (const app::QualitySettings& row : app::QualityTable())
    if (row.preset == PresetOf(quality)) return row;
  return app::QualityTable().front();
}

}  // namespace pelvane
