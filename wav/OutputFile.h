// The output file of a conversion: its handle, its claim between workers and
// its header, 46-byte RIFF or 82-byte RF64 for PCM samples, 12 bytes more
// (a fact chunk) for float samples (OutputFile.cpp).
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/FileIO.h"

namespace engine {

// The header form of an output file. Plain: the 46-byte RIFF header, whose
// 32-bit sizes hold less than 4 GiB. Rf64: an 82-byte RF64 header whose sizes
// are in a ds64 chunk (64-bit), for outputs expected to pass that.
enum class WaveLayout { Plain, Rf64 };

// How the output's samples are stored. Pcm: 16- or 24-bit integers (format
// tag 1). Float: 32-bit IEEE floats, full scale +-1.0 (format tag 3), whose
// header has a fact chunk with the frame count after the fmt chunk.
enum class OutputEncoding { Pcm, Float };

// The output file with its claim and the form of its header.
struct OutputFile {
  platform::FileHandle handle;
  std::string path;       // as given
  std::string claim_key;  // the output this worker holds open, if any (its key
                          // in the claims: the canonical path)
  // Held from the claim's existence test until the output is made
  // output (or the conversion gave it up): the claim between workers.
  std::unique_lock<std::mutex> claim_lock;
  WaveLayout layout = WaveLayout::Plain;
  int16_t channels = 0;
  int sample_bytes = 2;  // 2 or 3 (Pcm), 4 (Float)
  OutputEncoding encoding = OutputEncoding::Pcm;
  // A WAVE_FORMAT_EXTENSIBLE fmt chunk (40 bytes in place of 18: valid bits
  // = the container's, `channel_mask`, the PCM or float sub-format), as
  // outputs of more than two channels or of an input with a speaker mask
  // have; 22 bytes more header.
  bool extensible = false;
  uint32_t channel_mask = 0;  // the speakers of the channels, in the mask's bit order; 0: none
  // Bytes of sample data a plain header may describe, for tests, when above
  // 0 and below what its 32-bit sizes hold: an output expected past it gets
  // the RF64 header, a plain one that passes it fails. 0: the 32-bit limit.
  int64_t plain_data_bytes_limit = 0;
  int32_t rate_hz = 0;  // of the header, set when the output is created
  // A stream to this descriptor of the front end's (stdout), instead of a
  // file at `path`: the header's RIFF and data sizes are 0xFFFFFFFF, "to the
  // end of the stream" (float samples get no fact chunk), and the output is
  // written in order, never seeked, patched, padded or followed by chunks;
  // its layout is always Plain. The descriptor stays the front end's;
  // `handle` is a duplicate.
  std::optional<int> stream_descriptor;
  // A regular file the front end holds open, empty and at its start (stdout
  // redirected to a file), instead of a file at `path`: written as a file
  // of its own is (sizes patched after every block, RF64, fact chunk,
  // metadata), through a duplicate `handle`. Nothing is claimed, created,
  // replaced or deleted; a failure cuts it to its whole blocks.
  std::optional<int> file_descriptor;
  // Bytes of the chunks behind the data chunk's pad byte (kept metadata),
  // counted in the RIFF size; 0 until the finish of a completed conversion
  // has written them.
  int64_t trailing_bytes = 0;

  bool IsStream() const { return stream_descriptor.has_value(); }
  bool IsGivenFile() const { return file_descriptor.has_value() && !IsStream(); }
  // Bytes of the header in the chosen layout and encoding (46 or 82 for Pcm,
  // 58 or 94 for Float; 46 for a stream), 22 more when extensible.
  int64_t HeaderBytes() const {
    return (layout == WaveLayout::Rf64 ? 82 : 46) + (HasFactChunk() ? 12 : 0) +
           (extensible ? 22 : 0);
  }
  // Float samples get a fact chunk with the frame count, but not in a
  // stream: its count would be unknown, and readers take a fact chunk's
  // count for the length (0xFFFFFFFF frames: a day at 48 kHz).
  bool HasFactChunk() const { return encoding == OutputEncoding::Float && !IsStream(); }
  // Bytes of sample data a plain header may describe.
  int64_t PlainDataLimit() const;
  // The whole header for `sample_count` samples in the chosen layout; needs
  // no open file. Its RIFF size counts the pad byte of an odd data size.
  std::vector<uint8_t> HeaderFor(int64_t sample_count) const;
  // Whether the header's sizes can describe `sample_count` samples (and the
  // trailing chunks); a stream's sizes say "to the end", whatever it holds.
  bool Holds(int64_t sample_count) const;
  // The header at the current position, for `sample_count` samples.
  bool WriteHeader(int64_t sample_count);
  // The pad byte (0) behind an odd data size of `sample_count` samples; the
  // file position is left behind it. A stream gets none: its reader takes
  // every byte to the end for samples.
  bool WritePadByte(int64_t sample_count);
  // After a block: the pad byte behind an odd data size, the header sizes,
  // then back to the position it found. Nothing for a stream.
  bool PatchSizes(int64_t sample_count);
};

// The speaker mask of output channels picked from an input whose mask is
// `input_mask` (its k-th set bit the speaker of channel k, zero-based;
// channels past its bits have none): the picked channels' bits where they
// keep the input's order (each after the one before), else 0, as no mask
// can say speakers out of its bit order. Empty `channels`: every one.
uint32_t PickedChannelMask(uint32_t input_mask, const std::vector<int32_t>& channels);

// Whether an output of `channels` channels with speakers `channel_mask`
// needs the extensible fmt chunk: more than two channels, or speakers other
// than a plain header's own (mono's front centre, stereo's front left and
// right), which it could not say.
bool NeedsExtensibleFormat(int channels, uint32_t channel_mask);

}  // namespace engine
