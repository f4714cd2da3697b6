// The quality presets as typed settings: named sets of the SINC path's
// settings that hold for every pair of rates. The window's quality combo box,
// pelvane-cli's --quality and the library all read this one table; the texts
// a preset puts into the window's fields (and that the log lines quote) are
// made from its numbers by SettingText.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace engine {

enum class QualityPreset { Standard, High, Best };

struct QualityPresetSettings {
  QualityPreset preset = QualityPreset::Standard;
  // The preset's name as pelvane-cli's --quality and the bext history line
  // spell it.
  const char* name = "";
  int32_t sum_range_taps = 0;  // taps on each side of an output instant, > 0
  // The low-pass's stop band, dB, for 16-bit or float output and for 24-bit
  // output (Standard follows the output's bits; the others keep theirs).
  double attenuation_db = 0;
  double attenuation_db_24bit = 0;
  double passband_ratio = 0;     // the low-pass's pass band, fraction of fs/2, 0 .. 1
  bool low_pass_off = false;     // the shaped sum band-limits by itself
  double window_beta = 0;        // Kaiser beta over the SINC taps, 0: none
  double sinc_cutoff_ratio = 1;  // the sum's cut-off, fraction of the lower fs/2, 0 .. 1
  bool exact_length = false;     // round(frames x output rate / input rate) frames
  bool dither = false;           // TPDF dither, for 16-bit output only
};

// Standard (the program's defaults, exactly), High, Best, in this order.
std::span<const QualityPresetSettings> QualityPresetTable();
const QualityPresetSettings& PresetSettings(QualityPreset preset);

// The stop band of `settings` for an output of 24 bits or not.
double PresetAttenuationDb(const QualityPresetSettings& settings, bool output_24bit);
// Dither as the preset sets it: for 16-bit output only (24 bits keep their
// floor below hearing, float output is never rounded).
bool PresetDither(const QualityPresetSettings& settings, bool output_24bit, bool output_float);

// A setting's number as a user would type it into its field: the shortest
// text that reads back as the same double ("500", "0.958", "11.5").
std::string SettingText(double value);

}  // namespace engine
