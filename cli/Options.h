// Command-line options of pelvane-cli and their parser.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace cli {

struct Options {
  std::string input;                      // IN, as given
  std::optional<std::string> output;      // -o, --output FILE
  std::optional<std::string> output_dir;  // --output-dir DIR
  std::optional<std::string> rate;        // -r, --rate HZ (text for the window)
  bool mono = false;
  bool output_24bit = false;
  bool no_metadata = false;           // leave the input's tags, markers and loops out
  bool output_float = false;          // --float: 32-bit float samples; excludes --24bit
  std::optional<std::string> volume;  // dB
  bool lpf_off = false;
  bool min_phase = false;
  std::optional<std::string> attenuation;  // dB
  std::optional<std::string> passband;     // fraction of fs/2
  std::optional<std::string> sum_range;    // taps per side
  bool no_skip_same_rate = false;
  std::optional<std::string> suffix;
  bool replace = false;
  bool ask = false;
  bool verbose = false;
  bool quiet = false;
  bool inspect = false;
  bool help = false;
  bool version = false;
  bool batch = false;
  int threads = 2;  // 1 or 2
  // Advanced: settings the window keeps hidden.
  std::optional<std::string> sin_table;  // entries
  bool fft_4x = false;
  bool zero_fir_4x = false;
  bool zero_fc_4x = false;
  bool fft_same_rate = false;
  std::optional<std::string> fft_cutoff;       // fraction of fs
  std::optional<std::string> fft_attenuation;  // dB
  std::optional<std::string> fft_width;        // fraction of fs
  // Measuring (no input file): the settings on generated signals.
  bool measure = false;                           // --measure
  std::optional<std::string> plot_response;       // --plot-response FILE.svg
  std::optional<std::string> measure_signals;     // --measure-signals DIR
  std::vector<std::string> measure_files;         // --measure-files SWEEP TONE
  std::optional<std::string> measure_input_rate;  // --measure-input-rate HZ
};

// Parses argv[1..]; on a usage error returns nothing and sets `error`.
std::optional<Options> ParseOptions(const std::vector<std::string>& args, std::string& error);

// The --help text.
std::string UsageText();

}  // namespace cli
