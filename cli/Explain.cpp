/*
 * Turns the log lines of two workers into one account per conversion, and an account into indented
 * English text. Facts logged before a conversion opens gather in the slot's header; the opening
 * line copies that header into the map of accounts, and the slot's later lines write to that entry
 * until the closing line. Low-pass designs take another way, through one queue shared by both
 * slots, because a design is paired with the conversion that has waited longest. The text
 * functions read an account and the settings and change neither.
 */
#include "cli/Explain.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace cli {

namespace {

constexpr double kPi = 3.141592653589793;

// With start position 0, rfind can match only at the head of the line, so the rest is not
// searched.
bool StartsWith(const std::string& line, const char* head) { return line.rfind(head, 0) == 0; }

// The number behind `key` in `line` ("norder=259 alfa0=10.06" with key
// "alfa0="), spaces after the key skipped; nothing without the key.
std::optional<double> NumberAfter(const std::string& line, const std::string& key) {
  const size_t at = line.find(key);
  if (at == std::string::npos) return std::nullopt;
  // strtod skips the spaces and stops at the first character that can't belong to the number:
  // "norder=259 alfa0=10.06" gives 259 for "norder=". When it consumes nothing, `end` stays at
  // `start`, which tells a missing number from a real 0.
  const char* start = line.c_str() + at + key.size();
  char* end = nullptr;
  const double value = std::strtod(start, &end);
  if (end == start) return std::nullopt;
  return value;
}

// A fact the line lacks becomes 0; a fraction is cut off towards zero.
int64_t Whole(const std::optional<double>& value) {
  return value ? static_cast<int64_t>(*value) : 0;
}

std::string Format(const char* pattern, double value) {
  char text[64];
  std::snprintf(text, sizeof text, pattern, value);
  return text;
}

std::string Hz(double value) { return Format("%.0f Hz", value); }

std::string SampleFormat(int bits, bool float_samples) {
  return std::to_string(bits) + "-bit" + (float_samples ? " float" : "");
}

std::string LowPassText(const ConversionAccount& a, const ExplainedSettings& s) {
  if (s.low_pass_off) return "no low-pass before the conversion (--lpf-off)";
  // Fewer than two taps must leave here, as the width below divides by taps - 1.
  if (!a.low_pass || a.low_pass->taps <= 1)
    return "a low-pass of the settings (its design was not reported)";
  const LowPassFacts& lp = *a.low_pass;
  // The FFT path's cutoff is in radians, not a fraction of fs/2, so this text leaves before the
  // edges in Hz are worked out.
  if (a.path == ConversionPath::Fft)
    return "an FFT low-pass of " + std::to_string(lp.taps) + " taps, Kaiser window beta " +
           Format("%.2f", lp.beta) + ", attenuation " + Format("%.0f dB", s.attenuation_db);
  // Kaiser's estimate: taps - 1 = (A - 8) / (2.285 * width in rad/sample),
  // the width centred on the -6 dB point.
  const double nyquist_hz = a.input_rate_hz / 2.0;
  // A cutoff of 0.5 with 88200 Hz input is 0.5 * 44100 = 22050 Hz.
  const double half_db6_hz = lp.cutoff * nyquist_hz;
  // The division by 2 pi turns rad/sample into cycles per sample, the rate turns that into Hz.
  // With 98 dB, 1001 taps and 44100 Hz: 90 / 2285 = 0.0394 rad, about 276 Hz, so each edge lies
  // about 138 Hz from the -6 dB point.
  const double width_hz =
      (s.attenuation_db - 8) / (2.285 * (lp.taps - 1)) / (2 * kPi) * a.input_rate_hz;
  const double lower_nyquist_hz = std::min(a.input_rate_hz, a.output_rate_hz) / 2.0;
  return "a low-pass before the conversion: a windowed sinc of " + std::to_string(lp.taps) +
         " taps at " + Hz(a.input_rate_hz) + " (Kaiser window, beta " + Format("%.2f", lp.beta) +
         "), -6 dB at " + Hz(half_db6_hz) + " (" + Format("%.3g", s.passband_ratio) +
         " of the lower Nyquist frequency, " + Hz(lower_nyquist_hz) + "); pass band to about " +
         Hz(half_db6_hz - width_hz / 2) + ", stop band from about " +
         Hz(half_db6_hz + width_hz / 2) + ", attenuated " + Format("%.0f dB", s.attenuation_db) +
         " there";
}

std::string FlightText(const ConversionAccount& a) {
  if (a.ranges)
    return "the file is long enough to be cut into output ranges, converted at once on " +
           std::to_string(a.pool_threads) + " threads";
  return "the input was read and converted block after block, in order (too short to be cut "
         "into ranges for the threads, or PELVANE_SINC_FLIGHT=blocks)";
}

std::string PathText(const ConversionAccount& a, const ExplainedSettings& s) {
  const std::string sum = "each output sample a SINC product sum over " +
                          std::to_string(s.sum_range) + " input samples on each side";
  // The FFT row alone leaves out the text about ranges and blocks, which describes the SINC
  // engine's way through the file.
  switch (a.path) {
    case ConversionPath::SameRateCopy:
      return "the rates are equal: the SINC sum was omitted, as it would give the input back; "
             "only the low-pass, the volume and the output format applied; " +
             FlightText(a);
    case ConversionPath::ExactTables:
      return sum + "; the output rate is exactly " + std::to_string(a.exact_factor) +
             "x the input's, so the SINC weights repeat at " + std::to_string(a.exact_factor) +
             " fixed phases and were taken from tables computed once; " + FlightText(a);
    case ConversionPath::Fft:
      return "an FFT row was chosen: FFT overlap-add filtering in blocks of " +
             std::to_string(a.fft_block_frames) + " frames";
    case ConversionPath::SincSum: return sum + "; " + FlightText(a);
  }
  // Reached only by a value outside the enumerators, as every case above returns.
  return sum;
}

}  // namespace

// An open slot has its entry in accounts_, since the opening line sets both. The pointer stays
// good while other conversions are added, because a std::map does not move its elements.
ConversionAccount* Explainer::Open(SlotState& slot) {
  return slot.open ? &accounts_[*slot.open] : &slot.header;
}

void Explainer::DesignLine(const std::string& line) {
  if (StartsWith(line, "norder=")) {
    // Starting from an empty design keeps the previous one's cutoff from showing up in this one.
    pending_design_ = LowPassFacts{};
    pending_design_.taps = static_cast<int32_t>(Whole(NumberAfter(line, "norder=")));
    pending_design_.beta = NumberAfter(line, "alfa0=").value_or(0);
    return;
  }
  // "wc0=" ends a design: it belongs to the first conversion opened
  // without one.
  pending_design_.cutoff = NumberAfter(line, "wc0=").value_or(0);
  // With no conversion waiting, the design is not filed under a rate either, since the rate comes
  // from the account it is given to.
  if (awaiting_design_.empty()) return;
  ConversionAccount& account = accounts_[awaiting_design_.front()];
  awaiting_design_.erase(awaiting_design_.begin());
  account.low_pass = pending_design_;
  designs_[account.input_rate_hz] = pending_design_;
}

void Explainer::Line(int slot_number, const std::string& input_path, const std::string& line) {
  // Any number but 2 falls to the first slot, so the index stays within the array.
  SlotState& slot = slots_[slot_number == 2 ? 1 : 0];
  // Design lines are taken out before an account is chosen: they go by the queue, not by the slot
  // that logged them.
  if (StartsWith(line, "norder=") || StartsWith(line, "wc0=")) return DesignLine(line);
  ConversionAccount& a = *Open(slot);
  // The leading space is part of the match in many of these heads: " alfa0=" is a line of its own,
  // while the "alfa0=" inside a "norder=" line belongs to a design.
  if (StartsWith(line, " freq=")) {
    a.input_rate_hz = static_cast<int32_t>(Whole(NumberAfter(line, "freq=")));
  } else if (StartsWith(line, " nchannel=")) {
    a.channels = static_cast<int>(Whole(NumberAfter(line, "nchannel=")));
  } else if (StartsWith(line, " nbit=")) {
    a.input_bits = static_cast<int>(Whole(NumberAfter(line, "nbit=")));
  } else if (StartsWith(line, "freq2=")) {
    a.output_rate_hz = static_cast<int32_t>(Whole(NumberAfter(line, "freq2=")));
  } else if (StartsWith(line, " +outbits are ")) {
    a.output_bits = static_cast<int>(Whole(NumberAfter(line, "outbits are ")));
    a.output_float = line.find(" float") != std::string::npos;
  } else if (StartsWith(line, " Speed= ")) {
    a.path = ConversionPath::ExactTables;
    a.exact_factor = static_cast<int32_t>(Whole(NumberAfter(line, "Speed=")));
  } else if (StartsWith(line, "set as sinc calculation omitted")) {
    a.path = ConversionPath::SameRateCopy;
  } else if (StartsWith(line, " (fft_overlap_add:mode")) {
    a.path = ConversionPath::Fft;
    a.fft_block_frames = static_cast<int32_t>(Whole(NumberAfter(line, "len0_half=")));
  } else if (StartsWith(line, " alfa0=")) {  // the FFT path's low-pass
    // The two FFT low-pass lines may come in either order: each creates the facts if they are
    // absent and fills only its own fields.
    a.low_pass = a.low_pass.value_or(LowPassFacts{});
    a.low_pass->beta = NumberAfter(line, "alfa0=").value_or(0);
    a.low_pass->cutoff = NumberAfter(line, "wc0=").value_or(0);
  } else if (StartsWith(line, " com_order=")) {
    a.low_pass = a.low_pass.value_or(LowPassFacts{});
    a.low_pass->taps = static_cast<int32_t>(Whole(NumberAfter(line, "com_order=")));
  } else if (StartsWith(line, " +output ranges in flight on ")) {
    a.ranges = true;
    a.pool_threads = static_cast<int32_t>(Whole(NumberAfter(line, "flight on ")));
  } else if (StartsWith(line, "(last)v1=") || StartsWith(line, "v1=")) {
    // Each such line overwrites the counts, so the last one logged stands. The key is found behind
    // "(last)" as well.
    a.output_frames = Whole(NumberAfter(line, "v1="));
    a.input_frames = Whole(NumberAfter(line, "n_count0="));
  } else if (StartsWith(line, "open hozon file")) {
    // The header is copied before it is cleared below, so the next file read in this slot starts
    // without this one's facts. A second conversion of the same path replaces the earlier account.
    ConversionAccount opened = slot.header;
    opened.input_path = input_path;
    if (line.find("trans2") != std::string::npos) opened.path = ConversionPath::Fft;
    accounts_[input_path] = opened;
    slot.open = input_path;
    slot.opened = Clock::now();
    slot.header = ConversionAccount{};
    // An FFT conversion gets its low-pass from its own lines, and with the low-pass off there is
    // none to wait for; queued, either would take a design meant for another input.
    if (opened.path != ConversionPath::Fft && !settings_.low_pass_off)
      awaiting_design_.push_back(input_path);
  } else if (StartsWith(line, "close file_handle") && slot.open) {
    ConversionAccount& done = accounts_[*slot.open];
    // Both ends are taken when the lines arrive here, on a steady clock that changes of the system
    // time don't disturb.
    done.seconds = std::chrono::duration<double>(Clock::now() - slot.opened).count();
    // A design made before (for an earlier file of this rate) was not
    // reported again.
    if (!done.low_pass)
      if (auto design = designs_.find(done.input_rate_hz); design != designs_.end())
        done.low_pass = design->second;
    // A conversion that closes still waiting must leave the queue, or the next design would go to
    // it instead of to the input it was made for.
    std::erase(awaiting_design_, *slot.open);
    slot.open.reset();
  } else if (StartsWith(line, "start file=")) {
    // Drops what an earlier file left in the header without ever opening a conversion.
    slot.header = ConversionAccount{};
  }
}

const ConversionAccount* Explainer::AccountOf(const std::string& input_path) const {
  const auto it = accounts_.find(input_path);
  // The pointer leads into the map, whose entries are never erased: it lasts as long as the
  // Explainer, but a new conversion of the same path changes what it shows.
  return it == accounts_.end() ? nullptr : &it->second;
}

std::string ExplainText(const ConversionAccount& a, const ExplainedSettings& s,
                        const std::string& input_shown, const std::string& output_shown) {
  std::string text = input_shown + " -> " + output_shown + ":\n";
  // An unknown rate gives 0 seconds instead of a division by zero, and that 0 also suppresses the
  // speed below.
  const double input_seconds =
      a.input_rate_hz > 0 ? static_cast<double>(a.input_frames) / a.input_rate_hz : 0;
  text += "  input: " + Hz(a.input_rate_hz) + ", " + std::to_string(a.channels) + " ch, " +
          SampleFormat(a.input_bits, false) + ", " + std::to_string(a.input_frames) + " frames (" +
          Format("%.3f s", input_seconds) + ")\n";
  text += "  output: " + Hz(a.output_rate_hz) + ", " + SampleFormat(a.output_bits, a.output_float) +
          ", " + std::to_string(a.output_frames) + " frames\n";
  text += "  filter: " + LowPassText(a, s) + "\n";
  text += "  path: " + PathText(a, s) + "\n";
  if (a.seconds) {
    text += "  time: " + Format("%.2f s", *a.seconds);
    // 10 s of input converted in 0.5 s reads "20.0x real time".
    if (*a.seconds > 0 && input_seconds > 0)
      text += Format(", %.1fx real time", input_seconds / *a.seconds);
    text += "\n";
  }
  return text;
}

}  // namespace cli
