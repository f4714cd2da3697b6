// What a front end asks of a conversion job, as typed values: the form's
// validation builds one per file (a batch asks for a fresh one for each of
// its files, so a setting changed while it runs counts from the next file).
//
// Units: rates in Hz, levels in dB, ratios as fractions (of fs/2 or fs as
// each says), the sum's range in taps on each side of an output instant.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "dsp/FftOverlapAdd.h"
#include "jobs/QualityPresets.h"
#include "resampling/ConversionBudget.h"
#include "resampling/ConversionJob.h"

namespace engine {

// The output's samples: 16- or 24-bit integers, or 32-bit floats.
enum class OutputFormat { Pcm16, Pcm24, Float32 };

// What a conversion does with an output that exists already.
enum class ExistingOutputPolicy {
  AskToReplace,  // the replace question decides
  // Passed over when it holds this whole conversion or another process
  // writes it, refused when it is not an output of these settings, replaced
  // without a question when it is shorter.
  SkipComplete,
};

// A preset of the quality table asked for by name, with what the asker
// sets itself over it.
struct QualityChoice {
  QualityPreset preset = QualityPreset::Standard;
  std::optional<bool> exact_length;  // unset: the preset's
  std::optional<bool> dither;        // unset: the preset's for the output's format
};

struct ConversionRequest {
  int32_t target_rate_hz = 0;
  // A single-file job's input rate and bits as the window's last inspection
  // read them (the set-up's sizes come before the file is read again);
  // unset in a batch, whose files' own headers give them.
  std::optional<int32_t> inspected_rate_hz;
  std::optional<int32_t> inspected_bits;

  double volume_db = 0;
  double attenuation_db = 0;  // the low-pass's stop band
  double passband_ratio = 0;  // the low-pass's pass band, fraction of fs/2
  int32_t sum_range_taps = 0;
  bool use_sin_table = false;
  int32_t sin_table_entries = 0;
  double sinc_window_beta = 0;   // Kaiser beta over the SINC taps, 0: none
  double sinc_cutoff_ratio = 1;  // the SINC sum's cut-off, fraction of the lower fs/2

  bool to_mono = false;
  // The input channels the output carries, in the output's order, each a
  // zero-based index below the input's channel count and each converted as
  // that channel alone would be; empty: every channel in the input's order.
  std::vector<int32_t> selected_channels;
  bool skip_sinc_same_rate = false;
  bool low_pass_off = false;
  bool min_phase = false;
  bool keep_metadata = true;
  bool exact_length = false;
  bool dither = false;

  // The FFT path asked for at exactly 4x the input rate (unset: the SINC
  // path's 4x tables), and the FFT low-pass alone at equal rates.
  std::optional<dsp::FftMode> fft_at_4x;
  bool fft_low_pass_same_rate = false;
  // The filter of the zero-insertion rows: cut-off (fraction of fs),
  // attenuation (dB), transition width (fraction of fs).
  OptionalNumber fft_cutoff;
  OptionalNumber fft_attenuation_db;
  OptionalNumber fft_width;

  OutputFormat output_format = OutputFormat::Pcm16;
  ExistingOutputPolicy existing_output = ExistingOutputPolicy::AskToReplace;
  // Of a single-file job; a batch's files get theirs from its plan.
  std::string input_path;
  std::string output_path;
  // What a batch's output names add to their inputs' names.
  std::string output_suffix;

  // The settings as typed, for the lines that quote them.
  TypedSettings typed;

  // A preset whose SINC settings the engine takes from the quality table
  // (ResolvedRequest) over the fields above: the sum range, the attenuation
  // of the output's bits, the pass band, the low-pass switch, the window
  // beta, the cut-off, exact length and dither, with their typed texts.
  // Unset: the fields as they stand (the window's, which a user may edit
  // after choosing a preset).
  std::optional<QualityChoice> quality;
};

// The program's own settings, as the window opens with them and the
// standard quality preset sets them: 44100 Hz out, 16-bit output, the
// existing output passed over when complete, metadata kept, the FFT rows
// off with their filter's values, the output suffix "_b"; the typed texts
// those of the numbers. No paths, no inspection.
ConversionRequest DefaultRequest();

// `request` with its quality preset's values from the table in place of
// the fields it sets, and no preset left to resolve; as it is without one.
ConversionRequest ResolvedRequest(ConversionRequest request);

// The settings record of a resolved request (no preset left), the one
// place its values are copied into the record the converters read, and the
// choices besides them that decide the path.
ConversionSettings SettingsOf(const ConversionRequest& request);
PathChoice PathChoiceOf(const ConversionRequest& request);

// The texts a user types for the request's numbers (SettingText of each).
TypedSettings TypedTextsOf(const ConversionRequest& request);

}  // namespace engine
