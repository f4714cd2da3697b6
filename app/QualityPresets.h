// The quality presets: named sets of the SINC path's settings that the
// quality combo box (and pelvane-cli's --quality) writes into the window's
// controls. A preset only fills controls; every one of them can be changed
// by hand afterwards, and the conversion reads the controls as always.
#pragma once

#include <optional>
#include <span>
#include <string>

namespace app {

enum class QualityPreset { Standard, High, Best };

struct QualitySettings {
  QualityPreset preset;
  const char* item;      // the combo box's item
  const char* cli_name;  // --quality NAME
  // Texts of the controls, as a user would type them.
  const char* sum_range;       // taps per side
  const char* attenuation_db;  // low-pass stop band, dB (Standard: from the 24-bit check)
  const char* passband;        // low-pass pass band, fraction of fs/2
  bool low_pass_off;           // the windowed sum band-limits by itself
  const char* window_beta;     // Kaiser beta over the SINC taps (0: none)
  const char* sinc_cutoff;     // the sum's cut-off, fraction of the lower fs/2
  // Exact output length, and TPDF dither (set for 16-bit output only).
  bool exact_length;
  bool dither;
};

// Standard (today's defaults, exactly), High, Best, in the combo box's order.
std::span<const QualitySettings> QualityTable();

// The row of a combo box item or a --quality name; nothing for another text.
std::optional<QualitySettings> QualityByItem(const std::string& item);
std::optional<QualitySettings> QualityByCliName(const std::string& name);

}  // namespace app
