/*
 * Gathers what the WAV reader learned about a file into plain facts, then words them as aligned
 * text lines or as JSON. FactsOf runs first and decides what counts as known; a fact the reader
 * did not reach stays empty, and the two writers treat that differently: the text drops the line,
 * the JSON keeps the key with null. Both writers work from the facts alone and never return to the
 * file. Strings on their way into JSON pass through JsonString, which keeps the result valid even
 * when a path or chunk id is not UTF-8.
 */
#include "cli/Inspection.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstring>

#include "jobs/ConversionWorker.h"
#include "wav/SpeakerPositions.h"

namespace cli {

namespace {

constexpr uint16_t kTagPcm = 1;
constexpr uint16_t kTagFloat = 3;
constexpr uint16_t kTagALaw = 6;
constexpr uint16_t kTagMuLaw = 7;
constexpr uint16_t kTagExtensible = 0xFFFE;
// The fmt chunk body of WAVE_FORMAT_EXTENSIBLE, bytes.
constexpr uint32_t kExtensibleFmtBytes = 40;

std::string ContainerName(const engine::WaveInfo& wave) {
  // A recognised other format wins over the container field; a container with no name of its own
  // is shown by the id the file carries.
  if (wave.other_format) return engine::OtherFormatName(*wave.other_format);
  switch (wave.container) {
    case engine::WaveContainer::Riff: return "RIFF";
    case engine::WaveContainer::Rf64: return "RF64";
    case engine::WaveContainer::Bw64: return "BW64";
    case engine::WaveContainer::Rifx: return "RIFX";
    case engine::WaveContainer::Wave64: return "Wave64";
    case engine::WaveContainer::Other: break;
  }
  return std::string(wave.riff_id);
}

// The speakers a plain fmt chunk's channels feed by convention: one channel
// is mono (front centre), two are stereo; more have no positions.
uint32_t PlainChannelMask(int64_t channels) {
  using engine::SpeakerPosition;
  // The enumerator's value is the number of its bit in the channel mask.
  const auto bit = [](SpeakerPosition p) { return uint32_t{1} << static_cast<int>(p); };
  if (channels == 1) return bit(SpeakerPosition::FrontCenter);
  if (channels == 2) return bit(SpeakerPosition::FrontLeft) | bit(SpeakerPosition::FrontRight);
  return 0;
}

// The mask's positions of the file's channels and its layout's name.
void TakeSpeakers(uint32_t mask, int64_t channels, InspectionFacts& f) {
  // Every channel gets an entry, an empty one when the mask has no position for it, so the list's
  // index is the channel's number.
  for (int64_t channel = 0; channel < channels; ++channel) {
    const auto position = engine::ChannelPosition(mask, static_cast<int>(channel));
    f.speaker_positions.emplace_back(position ? engine::SpeakerPositionName(*position) : "");
  }
  f.channel_layout = engine::LayoutName(mask, static_cast<int>(channels));
}

// The kind of samples a format tag stands for.
SampleFormat FormatOfTag(uint16_t tag) {
  if (tag == kTagPcm) return SampleFormat::PcmInteger;
  if (tag == kTagFloat) return SampleFormat::IeeeFloat;
  if (tag == kTagALaw) return SampleFormat::ALaw;
  if (tag == kTagMuLaw) return SampleFormat::MuLaw;
  // The extensible tag itself ends here too, so a sub-format that names it again is Other and not
  // looked into further.
  return SampleFormat::Other;
}

// An extensible fmt chunk tells the kind by the first two bytes of its
// sub-format GUID (the rest of a standard GUID is fixed).
SampleFormat FormatOf(const engine::WaveInfo& wave) {
  const engine::WaveFormatEx& f = wave.format;
  if (f.wFormatTag != kTagExtensible) return FormatOfTag(f.wFormatTag);
  // A shorter body does not hold the whole sub-format GUID, so its bytes must not be read as a
  // tag.
  if (wave.fmt_size < kExtensibleFmtBytes) return SampleFormat::Other;
  // The GUID's first two bytes are little-endian: 03 00 gives 0x0003, IEEE float.
  return FormatOfTag(static_cast<uint16_t>(f.sub_format[0] | f.sub_format[1] << 8));
}

const char* FormatWords(SampleFormat format) {
  switch (format) {
    case SampleFormat::PcmInteger: return "PCM integer";
    case SampleFormat::IeeeFloat: return "IEEE float";
    case SampleFormat::ALaw: return "A-law";
    case SampleFormat::MuLaw: return "μ-law";
    case SampleFormat::Other: return "other";
  }
  return "other";
}

// These are the JSON's values, kept apart from FormatWords so that the wording for people can
// change without changing what programs compare.
const char* FormatKey(SampleFormat format) {
  switch (format) {
    case SampleFormat::PcmInteger: return "pcm_integer";
    case SampleFormat::IeeeFloat: return "ieee_float";
    case SampleFormat::ALaw: return "alaw";
    case SampleFormat::MuLaw: return "mulaw";
    case SampleFormat::Other: return "other";
  }
  return "other";
}

// Bytes that continue a UTF-8 sequence of `lead` at `text[at]`, when they
// are valid (no overlong form, no surrogate, nothing past U+10FFFF); else 0.
size_t Utf8Continuation(std::string_view text, size_t at) {
  // Plain char may be signed; without the cast, bytes from 0x80 up could turn negative and fail
  // every range test below.
  const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(at);
  size_t count = 0;
  unsigned char low = 0x80, high = 0xBF;  // the range of the second byte
  // 0xC0 and 0xC1 are left out because they could only start overlong forms of ASCII.
  if (lead >= 0xC2 && lead <= 0xDF) {
    count = 1;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    count = 2;
    // E0 needs A0 or more, or the value would fit in two bytes; ED must stay at 9F or below, as ED
    // A0 begins the surrogates at U+D800.
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    count = 3;
    // F0 90 begins U+10000, the first value that needs four bytes; F4 8F ends at U+10FFFF, the
    // last code point.
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  // The lead counts among the bytes left: with two left and two continuations needed, 2 <= 2
  // refuses the cut sequence before anything past the end is read.
  if (text.size() - at <= count) return 0;
  if (byte(at + 1) < low || byte(at + 1) > high) return 0;
  // Only the second byte has a narrowed range; the later ones may be any continuation byte.
  for (size_t i = 2; i <= count; ++i)
    if (byte(at + i) < 0x80 || byte(at + i) > 0xBF) return 0;
  return count;
}

std::string Number(int64_t value) { return std::to_string(value); }

// The shortest text that reads back as `value`.
std::string Number(double value) {
  // The longest shortest form of a double has 24 characters, so to_chars can't run out of room. It
  // ignores the locale, so the decimal sign is the point that JSON requires.
  char text[32];
  const auto end = std::to_chars(text, text + sizeof text, value).ptr;
  return std::string(text, end);
}

template <class T>
std::string JsonOptional(const std::optional<T>& value) {
  return value ? Number(*value) : std::string("null");
}

std::string JsonObject(const InspectionFacts& f) {
  const std::string in = "    ";
  std::string json = "  {\n";
  json += in + "\"path\": " + JsonString(f.path) + ",\n";
  json += in + "\"container\": " + (f.container.empty() ? "null" : JsonString(f.container)) + ",\n";
  json += in + "\"format\": " + (f.format ? JsonString(FormatKey(*f.format)) : "null") + ",\n";
  json += in + "\"format_name\": " + (f.format ? JsonString(f.format_name) : "null") + ",\n";
  json += in + "\"extensible\": " + (f.extensible ? "true" : "false") + ",\n";
  json += in + "\"rate_hz\": " + JsonOptional(f.rate_hz) + ",\n";
  json += in + "\"channels\": " + JsonOptional(f.channels) + ",\n";
  json += in + "\"channel_mask\": " + JsonOptional(f.channel_mask) + ",\n";
  json += in +
          "\"channel_layout\": " + (f.channel_layout ? JsonString(*f.channel_layout) : "null") +
          ",\n";
  json += in + "\"speaker_positions\": ";
  // Without a fmt chunk the list is null, which differs from the empty list of a file that
  // declares 0 channels.
  if (f.channels) {
    json += "[";
    for (size_t i = 0; i < f.speaker_positions.size(); ++i) {
      const std::string& name = f.speaker_positions[i];
      json += (i ? ", " : "") + (name.empty() ? std::string("null") : JsonString(name));
    }
    json += "],\n";
  } else {
    json += "null,\n";
  }
  json += in + "\"bits_per_sample\": " + JsonOptional(f.bits_per_sample) + ",\n";
  json += in + "\"frames\": " + JsonOptional(f.frames) + ",\n";
  json += in + "\"duration_s\": " + JsonOptional(DurationSeconds(f)) + ",\n";
  json += in + "\"chunks\": [";
  for (size_t i = 0; i < f.chunks.size(); ++i) {
    const ChunkFact& c = f.chunks[i];
    // The separator goes before each entry, not after it, so no comma trails the last one.
    json += (i ? ",\n" : "\n") + in + "  {\"id\": " + JsonString(c.id) +
            ", \"offset_bytes\": " + Number(c.offset_bytes) +
            ", \"size_bytes\": " + Number(c.size_bytes) + "}";
  }
  // An empty list closes on the same line as "[]"; otherwise the bracket gets a line of its own.
  json += f.chunks.empty() ? "],\n" : "\n" + in + "],\n";
  json += in + "\"accepted\": " + (f.accepted ? "true" : "false") + ",\n";
  json += in + "\"reason\": " + (f.accepted ? "null" : JsonString(f.reason)) + "\n";
  return json + "  }";
}

// "label            value\n", the values in one column.
std::string Line(const char* label, const std::string& value) {
  std::string line = label;
  // The value starts at column 17, but at least one space always follows the label: "file" gets 13
  // spaces, a label of 17 characters would get one and push its value out.
  line.resize(std::max<size_t>(line.size() + 1, 17), ' ');
  return line + value + '\n';
}

// "0x3f, 5.1: FL FR FC LFE BL BR"; "-" for a channel without a position;
// "0 (no speaker positions)".
std::string MaskText(const InspectionFacts& f) {
  // The mask is dereferenced unchecked; the caller must have found it present.
  if (*f.channel_mask == 0) return "0 (no speaker positions)";
  char hex[16];
  std::snprintf(hex, sizeof hex, "0x%x", static_cast<unsigned>(*f.channel_mask));
  std::string text = hex;
  if (f.channel_layout) text += ", " + *f.channel_layout;
  text += ":";
  for (const std::string& name : f.speaker_positions) text += " " + (name.empty() ? "-" : name);
  return text;
}

}  // namespace

InspectionFacts FactsOf(const std::string& path, const engine::WaveInfo& wave, bool accepted,
                        const std::string& reason) {
  InspectionFacts f;
  f.path = path;
  f.container = ContainerName(wave);
  // The reader names every fmt chunk it has read to its end.
  if (!wave.verdict.name.empty()) {
    f.format = FormatOf(wave);
    f.format_name = wave.verdict.name;
    f.extensible = wave.format.wFormatTag == kTagExtensible;
    // The fields as the file holds them (unsigned; the reader's copies are
    // signed).
    f.rate_hz = wave.format.nSamplesPerSec;
    f.channels = wave.format.nChannels;
    // The mask is set only from a complete extensible body. A mask of 0 is still a known mask,
    // unlike an absent one.
    if (f.extensible && wave.fmt_size >= kExtensibleFmtBytes)
      f.channel_mask = wave.format.channel_mask;
    // The test is for presence, not for a value: an extensible stereo file with mask 0 keeps its
    // channels without positions, while a plain stereo file gets FL and FR by convention.
    TakeSpeakers(f.channel_mask ? wave.format.channel_mask : PlainChannelMask(*f.channels),
                 *f.channels, f);
    f.bits_per_sample = wave.format.wBitsPerSample;
  }
  // Frames and chunks are taken outside the block above, so a file whose fmt chunk was never read
  // still shows what was found.
  f.frames = wave.data_frames;
  for (const engine::ChunkSpan& span : wave.chunks)
    f.chunks.push_back(
        {std::string(span.id, std::strlen(span.id)), span.offset_bytes, span.body_bytes});
  f.accepted = accepted;
  if (!accepted) f.reason = reason;
  return f;
}

std::optional<double> DurationSeconds(const InspectionFacts& facts) {
  // A rate of 0 can stand in a file's header; the duration is then unknown rather than a division
  // by zero.
  if (!facts.frames || !facts.rate_hz || *facts.rate_hz <= 0) return std::nullopt;
  return static_cast<double>(*facts.frames) / static_cast<double>(*facts.rate_hz);
}

std::string DurationText(int64_t frames, int64_t rate_hz) {
  // The rate must be above 0, which InspectionText checks before it calls.
  int64_t seconds = frames / rate_hz;
  // The remainder is below the rate (at most 2^32 Hz): no overflow.
  int64_t ms = (frames % rate_hz * 1000 + rate_hz / 2) / rate_hz;
  // Rounding can reach a full second: 44099 frames at 44100 Hz give 1000 ms, which must carry over
  // to read "1.000 s" and not "0.1000 s".
  if (ms == 1000) {
    ++seconds;
    ms = 0;
  }
  const long long h = seconds / 3600, m = seconds / 60 % 60, s = seconds % 60, milli = ms;
  char text[64];
  // Only the largest unit shown goes without leading zeros: 3725 seconds become "1:02:05.000".
  if (h > 0)
    std::snprintf(text, sizeof text, "%lld:%02lld:%02lld.%03lld", h, m, s, milli);
  else if (m > 0)
    std::snprintf(text, sizeof text, "%lld:%02lld.%03lld", m, s, milli);
  else
    std::snprintf(text, sizeof text, "%lld.%03lld s", s, milli);
  return text;
}

std::string InspectionText(const InspectionFacts& f) {
  std::string text = Line("file", f.path);
  if (!f.container.empty()) text += Line("container", f.container);
  if (f.format) {
    // For a kind outside the four known ones the reader's own name says more than "other" would.
    std::string format = *f.format == SampleFormat::Other ? f.format_name : FormatWords(*f.format);
    if (f.extensible) format += ", WAVE_FORMAT_EXTENSIBLE";
    text += Line("format", format);
  }
  if (f.rate_hz) text += Line("sampling rate", Number(*f.rate_hz) + " Hz");
  if (f.channels) text += Line("channels", Number(*f.channels));
  if (f.channel_mask) text += Line("channel mask", MaskText(f));
  if (f.bits_per_sample) text += Line("bits per sample", Number(*f.bits_per_sample));
  if (f.frames) text += Line("frames", Number(*f.frames));
  if (f.frames && f.rate_hz && *f.rate_hz > 0)
    text += Line("duration", DurationText(*f.frames, *f.rate_hz));
  for (const ChunkFact& c : f.chunks)
    text += Line("chunk", "\"" + c.id + "\" at byte " + Number(c.offset_bytes) + ", " +
                              Number(c.size_bytes) + " bytes");
  text += Line("verdict", f.accepted ? "accepted" : "refused: " + f.reason);
  return text;
}

std::string InspectionJson(const std::vector<InspectionFacts>& files) {
  std::string json = "[";
  // As with the chunks, the separator leads. No files give "[]" and a newline, still a valid
  // document.
  for (size_t i = 0; i < files.size(); ++i) json += (i ? ",\n" : "\n") + JsonObject(files[i]);
  return json + (files.empty() ? "]\n" : "\n]\n");
}

std::string JsonString(std::string_view bytes) {
  std::string json = "\"";
  for (size_t i = 0; i < bytes.size(); ++i) {
    const auto c = static_cast<unsigned char>(bytes[i]);
    switch (c) {
      // `continue` inside the switch goes on with the loop's next byte, so an escaped character
      // never reaches the tests below.
      case '"': json += "\\\""; continue;
      case '\\': json += "\\\\"; continue;
      case '\b': json += "\\b"; continue;
      case '\f': json += "\\f"; continue;
      case '\n': json += "\\n"; continue;
      case '\r': json += "\\r"; continue;
      case '\t': json += "\\t"; continue;
      default: break;
    }
    // JSON demands the escape only below 0x20; DEL is escaped as well, so no ASCII control
    // character comes out raw.
    if (c < 0x20 || c == 0x7F) {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\u%04x", c);
      json += escape;
    } else if (c < 0x80) {
      json += static_cast<char>(c);
    } else if (const size_t more = Utf8Continuation(bytes, i); more > 0) {
      json.append(bytes.substr(i, more + 1));
      // Steps over the continuation bytes; the loop's own increment covers the lead.
      i += more;
    } else {
      // Only this one byte is replaced, and the next is judged afresh: E2 82 followed by a quote
      // gives two replacement characters and then the escaped quote, so a broken sequence can't
      // swallow the character after it.
      json += "\\ufffd";
    }
  }
  return json + "\"";
}

}  // namespace cli
