#include "wav/MetadataChunks.h"

#include <cstring>
#include <limits>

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

}  // namespace engine
