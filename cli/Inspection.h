// What --inspect tells about a WAV file: the facts of its header read, as a
// readable block or as JSON. Pure functions of the facts.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace engine {
struct WaveInfo;
}

namespace cli {

// How the samples are stored: G.711's A-law and μ-law are 8-bit codes of
// 13- and 14-bit samples.
enum class SampleFormat { PcmInteger, IeeeFloat, ALaw, MuLaw, Other };

struct ChunkFact {
  std::string id;  // four bytes, as in the file
  int64_t offset_bytes = 0;
  int64_t size_bytes = 0;  // of the body, pad byte not counted
};

// The facts of one file. The format fields are there once its fmt chunk was
// read, frames once its data chunk was found.
struct InspectionFacts {
  std::string path;  // as given
  // "RIFF", "RF64", "BW64", "RIFX", the other format found ("AIFF"), or
  // the first four bytes.
  std::string container;
  std::optional<SampleFormat> format;
  std::string format_name;  // the reader's words: "PCM 24 bit (extensible)", "A-law"
  bool extensible = false;  // WAVE_FORMAT_EXTENSIBLE
  std::optional<int64_t> rate_hz;
  std::optional<int64_t> channels;
  // An extensible fmt chunk's speaker mask, as the file holds it.
  std::optional<int64_t> channel_mask;
  // What each channel feeds ("FL", "LFE"; empty: no named position), by the
  // mask, or by the plain header's convention for 1 (FC) and 2 (FL FR)
  // channels; and the layout's usual name ("5.1") when it has one.
  std::vector<std::string> speaker_positions;
  std::optional<std::string> channel_layout;
  std::optional<int64_t> bits_per_sample;
  std::optional<int64_t> frames;
  std::vector<ChunkFact> chunks;  // in file order
  bool accepted = false;
  std::string reason;  // why it was refused; empty when accepted
};

// The facts of `wave` as the reader left it for the file at `path`.
InspectionFacts FactsOf(const std::string& path, const engine::WaveInfo& wave, bool accepted,
                        const std::string& reason);

// Seconds of `frames` at `rate_hz`, when the rate is positive.
std::optional<double> DurationSeconds(const InspectionFacts& facts);
// "12.500 s" below a minute, "3:12.500" below an hour, "1:02:03.250" above:
// rounded to the millisecond.
std::string DurationText(int64_t frames, int64_t rate_hz);

// One line per fact ("rate  44100 Hz"), one per chunk, the verdict last.
std::string InspectionText(const InspectionFacts& facts);
// A JSON array of one object per file, keys in snake_case with their units.
std::string InspectionJson(const std::vector<InspectionFacts>& files);
// `bytes` as a JSON string, quotes included: control characters, quotes and
// backslashes escaped, each byte that is not part of valid UTF-8 replaced
// by U+FFFD.
std::string JsonString(std::string_view bytes);

}  // namespace cli
