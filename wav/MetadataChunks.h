// The chunks of a WAV file that describe the recording (tags, markers,
// loops, broadcast facts), as they are carried from an input to its output:
// which ids they are, and their positions in frames moved to the new rate.
#pragma once

#include <cstdint>
#include <vector>

namespace engine {

// Bodies of metadata chunks kept from one input, bytes; a chunk that would
// pass it is dropped.
inline constexpr int64_t kMaxMetadataBytes = int64_t{16} << 20;

// Whether a chunk with `id` describes the recording: "LIST" (when its list
// type is INFO or adtl, see IsMetadataList), "bext", "iXML", "id3 "/"ID3 ",
// "cue ", "smpl".
bool IsMetadataId(const char (&id)[5]);
// Whether a LIST chunk whose body begins with `list_type` (4 bytes) is
// metadata: tags (INFO) or the labels of cue points (adtl).
bool IsMetadataList(const uint8_t* list_type);

// `frame` at `from_rate_hz` as the nearest frame at `to_rate_hz` (halves
// rounded up), without overflow; at most `max_frame`.
uint64_t RescaleFrame(uint64_t frame, int32_t from_rate_hz, int32_t to_rate_hz, uint64_t max_frame);

// The body of chunk `id` with its positions in frames moved from
// `from_rate_hz` to `to_rate_hz`: cue points (position and sample offset),
// smpl loop start and end (and its sample period in ns), bext's 64-bit time
// reference. Other chunks, and fields a short body does not hold, are left
// as they are.
void RescaleMetadataBody(const char (&id)[5], std::vector<uint8_t>& body, int32_t from_rate_hz,
                         int32_t to_rate_hz);

}  // namespace engine
