// Command-line options of pelvane-cli and their parser.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace cli {

struct Options {
  // The operands in the order given: files and directories. "-" stays an
  // operand of its own (the standard stream), never an option.
  std::vector<std::string> operands;
  std::string input;                      // the first operand (the one file of a single run)
  std::optional<std::string> files_from;  // --files-from FILE: one input per line, "-": stdin
  bool recursive = false;                 // -R: directories' sub-directories as well
  std::optional<std::string> output;      // -o, --output FILE
  std::optional<std::string> output_dir;  // --output-dir DIR
  std::optional<std::string> rate;        // -r, --rate HZ (text for the window)
  bool mono = false;
  // --channels LIST: the input channels the output holds, in the list's
  // order (repeats allowed), zero-based; empty: all. The text as given too.
  std::optional<std::string> channels;
  std::vector<int32_t> channel_selection;
  bool output_24bit = false;
  bool no_metadata = false;            // leave the input's tags, markers and loops out
  bool output_float = false;           // --float: 32-bit float samples; excludes --24bit
  bool exact_length = false;           // the output as long as the input's duration
  bool no_exact_length = false;        // undoes a preset's exact length
  bool dither = false;                 // TPDF dither before the rounding to 16 or 24 bits
  bool no_dither = false;              // undoes a preset's dither
  std::optional<std::string> volume;   // dB
  std::optional<std::string> quality;  // standard, high or best
  bool lpf_off = false;
  bool lpf_on = false;  // undoes a preset's low-pass off
  bool min_phase = false;
  std::optional<std::string> attenuation;       // dB
  std::optional<std::string> passband;          // fraction of fs/2
  std::optional<std::string> sum_range;         // taps per side
  std::optional<std::string> sinc_window_beta;  // Kaiser beta over the SINC taps
  std::optional<std::string> sinc_cutoff;       // fraction of the lower fs/2
  bool no_skip_same_rate = false;
  std::optional<std::string> suffix;
  bool replace = false;
  bool ask = false;
  bool verbose = false;
  bool explain = false;  // --explain: each conversion told in words on stderr
  bool quiet = false;
  bool inspect = false;
  bool json = false;  // --inspect's facts or --check's verdicts as JSON
  // Convert nothing: say of each input's output whether it is done,
  // incomplete, missing, written with other settings or being written.
  bool check = false;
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
  bool analyse_files = false;                     // --measure-files: the operands are SWEEP TONE
  std::vector<std::string> measure_files;         // --measure-files SWEEP TONE
  std::optional<std::string> measure_input_rate;  // --measure-input-rate HZ
};

// Parses argv[1..] (GNU style: "-r48000", "-r 48000", "--rate=48000",
// "--rate 48000", bundled flags, "--" ending the options, operands anywhere).
// On a usage error returns nothing and sets `error`, which names the option
// and what it accepts. Uses getopt_long, so calls must not overlap.
std::optional<Options> ParseOptions(const std::vector<std::string>& args, std::string& error);

// Every option the parser accepts as it is spelled: "-o", "--output", ...,
// each short form before its long one.
std::vector<std::string> OptionSpellings();

// The --help text.
std::string UsageText();

}  // namespace cli
