// --explain: each conversion told in plain words from what its workers
// reported while they converted it: the input and output, the low-pass
// with its length and edges in Hz, the path the engine took and why, how
// the file went through it, and the time it took.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace cli {

// The settings as the window held them when the job started.
struct ExplainedSettings {
  double attenuation_db = 0;
  double passband_ratio = 0;  // fraction of the lower fs/2
  int32_t sum_range = 0;      // input samples on each side of the SINC sum
  bool low_pass_off = false;
};

// The engine's Kaiser-windowed low-pass as its design reported it.
struct LowPassFacts {
  int32_t taps = 0;
  double beta = 0;
  double cutoff = 0;  // the -6 dB point, a fraction of the input's fs/2 (FFT: radians)
};

// How the output samples were computed.
enum class ConversionPath { SincSum, ExactTables, Fft, SameRateCopy };

// One conversion, as its worker's log told it.
struct ConversionAccount {
  std::string input_path;
  int32_t input_rate_hz = 0, output_rate_hz = 0;
  int channels = 0, input_bits = 0, output_bits = 0;
  bool output_float = false;
  std::optional<LowPassFacts> low_pass;
  ConversionPath path = ConversionPath::SincSum;
  // How the file went through the SINC engine: output ranges at once on
  // `pool_threads` threads, else block after block.
  bool ranges = false;
  int32_t pool_threads = 0;
  int32_t exact_factor = 0;  // 2 or 4 on the table path
  int32_t fft_block_frames = 0;
  int64_t input_frames = 0, output_frames = 0;
  std::optional<double> seconds;  // wall time from the output's creation to its close
};

// Collects the accounts from the log lines of both workers.
class Explainer {
 public:
  explicit Explainer(ExplainedSettings settings) : settings_(settings) {}
  // A log line of `slot` (1 or 2) while `input_path` is its input.
  void Line(int slot, const std::string& input_path, const std::string& line);
  // The account of the last conversion of `input_path`, if one started.
  const ConversionAccount* AccountOf(const std::string& input_path) const;
  const ExplainedSettings& Settings() const { return settings_; }

 private:
  using Clock = std::chrono::steady_clock;
  struct SlotState {
    ConversionAccount header;         // facts of the header read, before a conversion opens
    std::optional<std::string> open;  // the input whose conversion runs
    Clock::time_point opened;
  };
  ConversionAccount* Open(SlotState& slot);
  void DesignLine(const std::string& line);

  ExplainedSettings settings_;
  SlotState slots_[2];
  std::map<std::string, ConversionAccount> accounts_;
  // The low-pass designs, by input rate: a design made once serves the
  // batch's later files of that rate without being reported again.
  std::map<int32_t, LowPassFacts> designs_;
  LowPassFacts pending_design_;
  std::vector<std::string> awaiting_design_;  // inputs opened without one yet
};

// The account in words: a heading line "IN -> OUT" and indented lines.
std::string ExplainText(const ConversionAccount& account, const ExplainedSettings& settings,
                        const std::string& input_shown, const std::string& output_shown);

}  // namespace cli
