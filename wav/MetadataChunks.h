// The chunks of a WAV file that describe the recording (tags, markers,
// loops, broadcast facts), as they are carried from an input to its output:
// which ids they are, and their positions in frames moved to the new rate.
#pragma once

#include <cstdint>
#include <string>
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

// An iXML document with the rates and positions it states moved to the
// output: FILE_SAMPLE_RATE and TIMESTAMP_SAMPLE_RATE become `to_rate_hz`;
// TIMESTAMP_SAMPLES_SINCE_MIDNIGHT_HI/LO the same instant counted at it
// (from the document's TIMESTAMP_SAMPLE_RATE, else `from_rate_hz`), and
// BWF_TIME_REFERENCE_HIGH/LOW (bext's time reference, at `from_rate_hz`)
// likewise. Only the text of those elements changes, and only where it is a
// whole decimal number that changes; every other byte stays as it was.
void RewriteIxmlRates(std::vector<uint8_t>& body, int32_t from_rate_hz, int32_t to_rate_hz);

// An EBU R 98 coding history line for an output of `rate_hz`, `bits` a
// sample and `channels` (1: mono, 2: stereo), made by `tool`:
// "A=PCM,F=96000,W=24,M=stereo,T=pelvane-cli 0.1.0; --quality best".
std::string CodingHistoryLine(int32_t rate_hz, int bits, int channels, const std::string& tool);

// A bext body (602 bytes of fields, then the CodingHistory text) with
// `line` added to its history as a line of its own, ended by CR LF. NUL
// bytes at the end of the history (room a writer left) are taken up first;
// the body never shrinks and grows by what the line needs. A body shorter
// than its fields is left as it is.
void AppendCodingHistory(std::vector<uint8_t>& body, const std::string& line);

// The body of chunk `id` from a big-endian RIFX file with its numbers made
// little-endian, as a RIFF file holds them: the sizes of a LIST's INFO or
// adtl entries (and the cue ids, lengths and codes of the adtl ones), the
// cue points' fields, smpl's fields and loops, bext's time reference,
// version and loudness figures. Text and byte strings (iXML, ID3 tags, tag
// texts, four-letter ids) stay as they are. False, the body left in part
// converted, when its numbers can't all be found: an entry or a field past
// the body's end, a list or an entry of a kind not listed, smpl's sampler
// data (of the sampler's own layout), an id not listed.
bool BigEndianBodyToLittle(const char (&id)[5], std::vector<uint8_t>& body);

// What the output's metadata says of the conversion that made it.
struct MetadataRewrite {
  int32_t from_rate_hz = 0;
  int32_t to_rate_hz = 0;
  std::string coding_history_line;  // for bext; empty: none added
};
// RescaleMetadataBody, then for iXML RewriteIxmlRates and for bext
// AppendCodingHistory: the body of chunk `id` as the output holds it.
void RewriteMetadataBody(const char (&id)[5], std::vector<uint8_t>& body,
                         const MetadataRewrite& rewrite);

}  // namespace engine
