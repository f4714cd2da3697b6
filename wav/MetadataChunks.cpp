#include "wav/MetadataChunks.h"

#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <limits>
#include <optional>
#include <string_view>

#include "wav/LittleEndian.h"

namespace engine {

namespace {

// "cue ": a 32-bit count, then 24-byte points: name, position, chunk id,
// chunk start, block start, sample offset.
constexpr size_t kCueCountBytes = 4;
constexpr size_t kCuePointBytes = 24;
constexpr size_t kCuePositionAt = 4;
constexpr size_t kCueSampleOffsetAt = 20;
// "smpl": 36 bytes of fields (the sample period in ns at 8, the loop count
// at 28), then 24-byte loops: id, type, start, end, fraction, play count.
constexpr size_t kSmplPeriodAt = 8;
constexpr size_t kSmplLoopCountAt = 28;
constexpr size_t kSmplLoopsAt = 36;
constexpr size_t kSmplLoopBytes = 24;
constexpr size_t kSmplLoopStartAt = 8;
constexpr size_t kSmplLoopEndAt = 12;
// "bext": description 256, originator 32, reference 32, date 10, time 8,
// then the time reference (frames since midnight) as two 32-bit halves.
constexpr size_t kBextTimeReferenceAt = 338;
// ... version, UMID, loudness and reserved bytes: the CodingHistory text
// starts here.
constexpr size_t kBextCodingHistoryAt = 602;
// ... the 16-bit version after the time reference, and from 412 five 16-bit
// loudness figures (value, range, true peak, momentary, short-term).
constexpr size_t kBextVersionAt = 346;
constexpr size_t kBextLoudnessAt = 412;
constexpr size_t kBextLoudnessFields = 5;
// smpl's field after the loops' count: the bytes of sampler data behind
// the loops.
constexpr size_t kSmplSamplerDataAt = 32;
// A cue point's third field is the id of the chunk it points into.
constexpr size_t kCueChunkIdAt = 8;

constexpr uint64_t kMaxU32 = std::numeric_limits<uint32_t>::max();
constexpr uint64_t kMaxU64 = std::numeric_limits<uint64_t>::max();

bool IdIs(const char (&id)[5], const char* expected) { return std::memcmp(id, expected, 4) == 0; }

// The 32-bit frame field at `p`, rescaled.
void Rescale32(uint8_t* p, int32_t from_rate_hz, int32_t to_rate_hz) {
  StoreU32(p, static_cast<uint32_t>(RescaleFrame(LoadU32(p), from_rate_hz, to_rate_hz, kMaxU32)));
}

void RescaleCue(std::vector<uint8_t>& body, int32_t from_rate_hz, int32_t to_rate_hz) {
  if (body.size() < kCueCountBytes) return;
  const size_t points = LoadU32(body.data());
  const size_t room = (body.size() - kCueCountBytes) / kCuePointBytes;
  for (size_t i = 0; i < points && i < room; ++i) {
    uint8_t* point = body.data() + kCueCountBytes + i * kCuePointBytes;
    Rescale32(point + kCuePositionAt, from_rate_hz, to_rate_hz);
    Rescale32(point + kCueSampleOffsetAt, from_rate_hz, to_rate_hz);
  }
}

void RescaleSmpl(std::vector<uint8_t>& body, int32_t from_rate_hz, int32_t to_rate_hz) {
  if (body.size() < kSmplLoopsAt) return;
  // Nanoseconds per frame at the new rate, rounded.
  const auto to_rate = static_cast<uint64_t>(to_rate_hz);
  StoreU32(body.data() + kSmplPeriodAt,
           static_cast<uint32_t>((1000000000 + to_rate / 2) / to_rate));
  const size_t loops = LoadU32(body.data() + kSmplLoopCountAt);
  const size_t room = (body.size() - kSmplLoopsAt) / kSmplLoopBytes;
  for (size_t i = 0; i < loops && i < room; ++i) {
    uint8_t* loop = body.data() + kSmplLoopsAt + i * kSmplLoopBytes;
    Rescale32(loop + kSmplLoopStartAt, from_rate_hz, to_rate_hz);
    Rescale32(loop + kSmplLoopEndAt, from_rate_hz, to_rate_hz);
  }
}

void RescaleBext(std::vector<uint8_t>& body, int32_t from_rate_hz, int32_t to_rate_hz) {
  if (body.size() < kBextTimeReferenceAt + 8) return;
  uint8_t* reference = body.data() + kBextTimeReferenceAt;
  StoreU64(reference, RescaleFrame(LoadU64(reference), from_rate_hz, to_rate_hz, kMaxU64));
}

// The big-endian 16- or 32-bit number at `p` rewritten little-endian.
void Swap16(uint8_t* p) { std::swap(p[0], p[1]); }
void Swap32(uint8_t* p) {
  std::swap(p[0], p[3]);
  std::swap(p[1], p[2]);
}

// The 32-bit numbers of `count` fields from `at`, those at the byte
// offsets in `skip` (relative to `at`) left as they are.
void Swap32Fields(uint8_t* at, size_t count, std::initializer_list<size_t> skip = {}) {
  for (size_t i = 0; i < count; ++i)
    if (std::find(skip.begin(), skip.end(), 4 * i) == skip.end()) Swap32(at + 4 * i);
}

bool CueToLittle(std::vector<uint8_t>& body) {
  if (body.size() < kCueCountBytes) return false;
  Swap32(body.data());
  const size_t points = LoadU32(body.data());
  if (points > (body.size() - kCueCountBytes) / kCuePointBytes) return false;
  for (size_t i = 0; i < points; ++i)
    Swap32Fields(body.data() + kCueCountBytes + i * kCuePointBytes, kCuePointBytes / 4,
                 {kCueChunkIdAt});
  return true;
}

bool SmplToLittle(std::vector<uint8_t>& body) {
  if (body.size() < kSmplLoopsAt) return false;
  Swap32Fields(body.data(), kSmplLoopsAt / 4);
  const size_t loops = LoadU32(body.data() + kSmplLoopCountAt);
  if (LoadU32(body.data() + kSmplSamplerDataAt) != 0) return false;
  if (loops > (body.size() - kSmplLoopsAt) / kSmplLoopBytes) return false;
  Swap32Fields(body.data() + kSmplLoopsAt, loops * kSmplLoopBytes / 4);
  return true;
}

bool BextToLittle(std::vector<uint8_t>& body) {
  if (body.size() < kBextCodingHistoryAt) return false;
  // The time reference is two 32-bit halves, low first, each big-endian.
  Swap32Fields(body.data() + kBextTimeReferenceAt, 2);
  Swap16(body.data() + kBextVersionAt);
  for (size_t i = 0; i < kBextLoudnessFields; ++i) Swap16(body.data() + kBextLoudnessAt + 2 * i);
  return true;
}

// One entry of an INFO or adtl list: its size made little-endian, and the
// numbers at the start of an adtl entry's body (labl and note: the cue id;
// ltxt: cue id, sample length, purpose id, then four 16-bit codes). False
// for an adtl entry of another kind or one too short for its fields.
bool ListEntryToLittle(bool adtl, uint8_t* entry, size_t body_bytes) {
  if (!adtl) return true;
  uint8_t* fields = entry + 8;
  if (std::memcmp(entry, "labl", 4) == 0 || std::memcmp(entry, "note", 4) == 0) {
    if (body_bytes < 4) return false;
    Swap32(fields);
    return true;
  }
  if (std::memcmp(entry, "ltxt", 4) != 0 || body_bytes < 20) return false;
  Swap32Fields(fields, 2);
  for (size_t at = 12; at < 20; at += 2) Swap16(fields + at);
  return true;
}

// The entries of an INFO or adtl list, walked by their sizes (a pad byte
// after an odd one) to the exact end of the body.
bool ListToLittle(std::vector<uint8_t>& body) {
  if (body.size() < 4 || !IsMetadataList(body.data())) return false;
  const bool adtl = std::memcmp(body.data(), "adtl", 4) == 0;
  size_t at = 4;
  while (at < body.size()) {
    if (body.size() - at < 8) return false;
    uint8_t* entry = body.data() + at;
    Swap32(entry + 4);
    const size_t entry_bytes = LoadU32(entry + 4);
    if (entry_bytes > body.size() - at - 8) return false;
    if (!ListEntryToLittle(adtl, entry, entry_bytes)) return false;
    at += 8 + entry_bytes;
    // The last entry's pad byte may be missing, as some writers leave it.
    if (entry_bytes % 2 && at < body.size()) ++at;
  }
  return true;
}

// An iXML element's text: where it starts and ends in the document.
struct ElementText {
  size_t begin = 0, end = 0;
};

// The text of each <name>...</name> in `doc`, in order.
std::vector<ElementText> FindElements(std::string_view doc, std::string_view name) {
  std::vector<ElementText> found;
  const std::string open = "<" + std::string(name) + ">";
  const std::string close = "</" + std::string(name) + ">";
  for (size_t at = doc.find(open); at != std::string_view::npos; at = doc.find(open, at)) {
    const size_t begin = at + open.size();
    const size_t end = doc.find(close, begin);
    if (end == std::string_view::npos) break;
    found.push_back({begin, end});
    at = end + close.size();
  }
  return found;
}

// The whole decimal number `text` holds (spaces around it allowed).
std::optional<uint64_t> DecimalOf(std::string_view text) {
  const size_t first = text.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos) return std::nullopt;
  const size_t last = text.find_last_not_of(" \t\r\n");
  uint64_t value = 0;
  for (size_t i = first; i <= last; ++i) {
    if (text[i] < '0' || text[i] > '9') return std::nullopt;
    const auto digit = static_cast<uint64_t>(text[i] - '0');
    if (value > (kMaxU64 - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

// The first element `name` of `doc` as a number, if it is one.
std::optional<uint64_t> FirstNumber(std::string_view doc, std::string_view name) {
  const std::vector<ElementText> found = FindElements(doc, name);
  if (found.empty()) return std::nullopt;
  return DecimalOf(doc.substr(found[0].begin, found[0].end - found[0].begin));
}

// Each numeric element `name` of `doc` set to `value`, unless it already
// says so; its spaces kept around the new digits.
void SetNumber(std::string& doc, std::string_view name, uint64_t value) {
  const std::vector<ElementText> found = FindElements(doc, name);
  // From the last, so that the earlier positions stay valid.
  for (auto it = found.rbegin(); it != found.rend(); ++it) {
    const std::string_view text(doc.data() + it->begin, it->end - it->begin);
    const std::optional<uint64_t> old = DecimalOf(text);
    if (!old || *old == value) continue;
    const size_t first = it->begin + text.find_first_not_of(" \t\r\n");
    const size_t last = it->begin + text.find_last_not_of(" \t\r\n");
    doc.replace(first, last + 1 - first, std::to_string(value));
  }
}

// The 64-bit frame count split into the elements `high` and `low` (each a
// 32-bit half), moved from `from_rate_hz` to `to_rate_hz` when both halves
// are numbers.
void RescaleSplitFrame(std::string& doc, std::string_view high, std::string_view low,
                       uint64_t from_rate_hz, int32_t to_rate_hz) {
  const std::optional<uint64_t> hi = FirstNumber(doc, high);
  const std::optional<uint64_t> lo = FirstNumber(doc, low);
  if (!hi || !lo || *hi > kMaxU32 || *lo > kMaxU32 || from_rate_hz < 1 ||
      from_rate_hz > static_cast<uint64_t>(std::numeric_limits<int32_t>::max()))
    return;
  const uint64_t frame =
      RescaleFrame(*hi << 32 | *lo, static_cast<int32_t>(from_rate_hz), to_rate_hz, kMaxU64);
  SetNumber(doc, high, frame >> 32);
  SetNumber(doc, low, frame & kMaxU32);
}

}  // namespace

bool IsMetadataId(const char (&id)[5]) {
  for (const char* known : {"LIST", "bext", "iXML", "id3 ", "ID3 ", "cue ", "smpl"})
    if (IdIs(id, known)) return true;
  return false;
}

bool IsMetadataList(const uint8_t* list_type) {
  return std::memcmp(list_type, "INFO", 4) == 0 || std::memcmp(list_type, "adtl", 4) == 0;
}

uint64_t RescaleFrame(uint64_t frame, int32_t from_rate_hz, int32_t to_rate_hz,
                      uint64_t max_frame) {
  if (from_rate_hz < 1 || to_rate_hz < 1) return frame;
  const auto from = static_cast<uint64_t>(from_rate_hz);
  const auto to = static_cast<uint64_t>(to_rate_hz);
  // frame * to / from as whole multiples of `from` and the rest: the rest
  // times `to` stays below 2^62.
  const uint64_t whole = frame / from;
  const uint64_t rest = frame % from;
  const uint64_t rest_frames = (rest * to + from / 2) / from;
  if (whole > (max_frame - rest_frames) / to) return max_frame;
  return whole * to + rest_frames;
}

void RescaleMetadataBody(const char (&id)[5], std::vector<uint8_t>& body, int32_t from_rate_hz,
                         int32_t to_rate_hz) {
  if (from_rate_hz < 1 || to_rate_hz < 1) return;
  if (IdIs(id, "cue ")) RescaleCue(body, from_rate_hz, to_rate_hz);
  if (IdIs(id, "smpl")) RescaleSmpl(body, from_rate_hz, to_rate_hz);
  if (IdIs(id, "bext")) RescaleBext(body, from_rate_hz, to_rate_hz);
}

void RewriteIxmlRates(std::vector<uint8_t>& body, int32_t from_rate_hz, int32_t to_rate_hz) {
  if (from_rate_hz < 1 || to_rate_hz < 1) return;
  std::string doc(body.begin(), body.end());
  const auto to = static_cast<uint64_t>(to_rate_hz);
  const uint64_t timestamp_rate_hz =
      FirstNumber(doc, "TIMESTAMP_SAMPLE_RATE").value_or(static_cast<uint64_t>(from_rate_hz));
  RescaleSplitFrame(doc, "TIMESTAMP_SAMPLES_SINCE_MIDNIGHT_HI",
                    "TIMESTAMP_SAMPLES_SINCE_MIDNIGHT_LO", timestamp_rate_hz, to_rate_hz);
  RescaleSplitFrame(doc, "BWF_TIME_REFERENCE_HIGH", "BWF_TIME_REFERENCE_LOW",
                    static_cast<uint64_t>(from_rate_hz), to_rate_hz);
  SetNumber(doc, "TIMESTAMP_SAMPLE_RATE", to);
  SetNumber(doc, "FILE_SAMPLE_RATE", to);
  body.assign(doc.begin(), doc.end());
}

std::string CodingHistoryLine(int32_t rate_hz, int bits, int channels, const std::string& tool) {
  return "A=PCM,F=" + std::to_string(rate_hz) + ",W=" + std::to_string(bits) +
         ",M=" + (channels == 1 ? "mono" : "stereo") + ",T=" + tool;
}

void AppendCodingHistory(std::vector<uint8_t>& body, const std::string& line) {
  if (body.size() < kBextCodingHistoryAt || line.empty()) return;
  const size_t old_bytes = body.size();
  while (body.size() > kBextCodingHistoryAt && body.back() == 0) body.pop_back();
  // A last line of the history that its writer left without CR LF gets it.
  if (body.size() > kBextCodingHistoryAt && body.back() != '\n') {
    if (body.back() != '\r') body.push_back('\r');
    body.push_back('\n');
  }
  body.insert(body.end(), line.begin(), line.end());
  body.push_back('\r');
  body.push_back('\n');
  if (body.size() < old_bytes) body.resize(old_bytes, 0);
}

bool BigEndianBodyToLittle(const char (&id)[5], std::vector<uint8_t>& body) {
  if (IdIs(id, "LIST")) return ListToLittle(body);
  if (IdIs(id, "cue ")) return CueToLittle(body);
  if (IdIs(id, "smpl")) return SmplToLittle(body);
  if (IdIs(id, "bext")) return BextToLittle(body);
  // Text, and ID3 tags, whose numbers are big-endian in every file.
  return IdIs(id, "iXML") || IdIs(id, "id3 ") || IdIs(id, "ID3 ");
}

void RewriteMetadataBody(const char (&id)[5], std::vector<uint8_t>& body,
                         const MetadataRewrite& rewrite) {
  RescaleMetadataBody(id, body, rewrite.from_rate_hz, rewrite.to_rate_hz);
  if (IdIs(id, "iXML")) RewriteIxmlRates(body, rewrite.from_rate_hz, rewrite.to_rate_hz);
  if (IdIs(id, "bext")) AppendCodingHistory(body, rewrite.coding_history_line);
}

}  // namespace engine
