// The WAV header reader: RIFF, RF64 and BW64 headers walked chunk by chunk
// (with a byte scan as the fallback), the fmt chunk classified, the data
// chunk's extent and the metadata chunks around it found. Each step logs its
// line; a file it refuses or passes over is reported with a one-line reason.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/FileIO.h"
#include "wav/SampleCodec.h"

namespace engine {

// The fmt chunk's body exactly as read (room for the 40 bytes of an
// extensible one), little-endian fields decoded; zero beyond the body.
struct WaveFormatEx {
  uint16_t wFormatTag = 0;
  uint16_t nChannels = 0;
  uint32_t nSamplesPerSec = 0;
  uint32_t nAvgBytesPerSec = 0;
  uint16_t nBlockAlign = 0;
  uint16_t wBitsPerSample = 0;
  uint16_t cbSize = 0;
  uint8_t extra[2] = {0, 0};  // the two bytes after cbSize
  // WAVE_FORMAT_EXTENSIBLE: the bits that carry the sample (the rest of
  // the container is padding), the speaker mask, the sub-format GUID.
  uint16_t valid_bits = 0;
  uint32_t channel_mask = 0;
  uint8_t sub_format[16] = {0};
};

// A chunk of the input that describes the recording (tags, markers, loops),
// copied behind the output's data: where its body is in the input. A Wave64
// chunk is named by the RIFF id its GUID stands for.
struct MetadataChunk {
  char id[5] = {0};
  int64_t body_at = 0;      // byte offset of the body in the input
  uint32_t body_bytes = 0;  // the chunk's size field (its pad byte not counted)
  // A chunk of a RIFX file: its numbers are big-endian
  // (BigEndianBodyToLittle makes them as a RIFF output holds them).
  bool big_endian = false;
};

// What the fmt chunk describes: the sample encoding when the decoders know
// it, else why not. `name` says what was found ("PCM 24 bit (extensible)").
struct FormatVerdict {
  std::optional<SampleEncoding> encoding;
  // Low bits of each integer container that carry no sample: the container
  // bits less wBitsPerSample (12-bit samples in 16 bits) or less an
  // extensible header's valid bits.
  int padding_bits = 0;
  std::string name;
  std::string refusal;  // what was found and what is accepted
};
// `fmt_bytes`: the size of the fmt chunk body `format` was read from.
FormatVerdict ClassifyFormat(const WaveFormatEx& format, uint32_t fmt_bytes);

// Bytes of one stored sample for a fmt chunk's bits per sample: the whole
// bytes that hold 1 to 32 bits (1 for 1..8, 2 for 9..16, 3 for 17..24, 4
// for 25..32), 8 for 64 bits, else 2.
int SampleBytesForBits(int bits);

// The frame layout of PCM and float samples is channels x container bytes
// (wBitsPerSample; an extensible header's valid bits are fewer or equal),
// and the block align must say the same: it is what a reader steps by, so
// a header whose fields disagree describes no one layout. Empty when they
// agree, else the refusal naming both ("block align 12 does not match 1
// channel x 2 bytes"). The byte rate is left out: it only restates rate x
// block align, no reader needs it, and many writers leave it wrong or 0.
std::string BlockAlignContradiction(const WaveFormatEx& format);
// A verdict with an encoding becomes a refusal when the block align
// contradicts the other fields.
void RefuseContradictingLayout(FormatVerdict& verdict, const WaveFormatEx& format);

// The container the file's first four bytes name; Other for anything else.
// RIFX is RIFF with every number (and sample) big-endian.
// Wave64 holds the same fmt and data in chunks named by GUIDs, with 64-bit
// sizes.
enum class WaveContainer { Riff, Rf64, Bw64, Rifx, Wave64, Other };

// Files of other formats, told apart from WAV by their first bytes.
enum class OtherFormat { Aiff, AiffC, Flac, Ogg, Mp3, Caf };
// The format whose signature begins `head` (the file's first bytes, up to
// 16), if any: FORM with AIFF or AIFC, "fLaC",
// "OggS", an ID3 tag or an MPEG audio frame header, "caff". The reader
// looks behind ID3 tags: what follows them names the file (a FLAC file
// may begin with one), and MP3 when nothing else does.
std::optional<OtherFormat> OtherFormatOf(std::span<const uint8_t> head);
// The bytes of the ID3v2 tag that `head` begins with: its 10-byte header,
// the body of the header's syncsafe size (four bytes of 7 bits) and the
// 10-byte footer its flags announce. None when `head` does not begin with
// an ID3v2 header.
std::optional<int64_t> Id3v2TagBytes(std::span<const uint8_t> head);
// Its name ("AIFF-C") and the refusal of such a file ("an AIFF-C file, not
// WAV").
const char* OtherFormatName(OtherFormat format);
std::string OtherFormatRefusal(OtherFormat format);

// A chunk the reader met in the file (walked over, or found by its scan).
struct ChunkSpan {
  char id[5] = {0};
  int64_t offset_bytes = 0;  // where its id starts in the file
  // Its size field: the bytes of its body, pad byte not counted; for the
  // data chunk of an RF64/BW64 file the ds64 chunk's data size.
  int64_t body_bytes = 0;
};

// Header facts of the current input file.
struct WaveInfo {
  char riff_id[5] = {0};
  int32_t riff_size = 0;
  char wave_id[5] = {0};
  char fmt_id[5] = {0};
  char chunk_id[5] = {0};
  uint32_t fmt_size = 0;  // bytes of the fmt chunk body
  int32_t data_size = 0;  // bytes of sample data
  int32_t rate_hz = 0;
  int16_t frame_bytes = 0;  // the fmt chunk's block align
  int16_t bits_per_sample = 0;
  int16_t channels = 0;
  int32_t bytes_per_second = 0;
  WaveFormatEx format;
  // The recording's metadata chunks before and after the data chunk, in file
  // order, at most kMaxMetadataBytes of bodies in all.
  std::vector<MetadataChunk> metadata;
  FormatVerdict verdict;
  // An RF64/BW64 header's ds64 chunk: the data size its data chunk's
  // 0xFFFFFFFF stands for.
  std::optional<int64_t> ds64_data_bytes;
  // An input spooled from a stream whose data size was unknown when its
  // header was written: the bytes of whole frames from the first sample byte
  // to the end of the spool.
  std::optional<int64_t> stream_data_bytes;
  WaveContainer container = WaveContainer::Other;
  // A file of another format, refused by its first bytes.
  std::optional<OtherFormat> other_format;
  // Every chunk the reader met, in file order: those up to the data chunk
  // and (once the data chunk was found) those behind it. Not read by the
  // conversions: it tells what the file holds.
  std::vector<ChunkSpan> chunks;
  // Whole frames of sample data, once the data chunk was found and the
  // block align is positive: its size, or what the file holds behind the
  // first sample byte when the file ends sooner.
  std::optional<int64_t> data_frames;
  // Bytes of the file from the first sample byte to its end, once the data
  // chunk was found (the data chunk, and any chunks behind it).
  std::optional<int64_t> bytes_from_first_sample;

  // Bytes of sample data the header announces. The size field is unsigned
  // in the file: chunks of 2 GiB to 4 GiB are read as such (the log shows the
  // field as a signed number).
  // An RF64 header's ds64 chunk gives the size where the field is 0xFFFFFFFF.
  // A stream's unknown data size is the rest of its spool.
  int64_t DataBytes() const {
    if (stream_data_bytes) return *stream_data_bytes;
    if (data_size == -1 && ds64_data_bytes) return *ds64_data_bytes;
    return static_cast<uint32_t>(data_size);
  }
};

// The input of a conversion, open from its header read.
struct InputFile {
  platform::FileHandle handle;
  std::string path;      // as the window gave it
  int sample_bytes = 2;  // 1, 2, 3, 4 or 8
  SampleDecoding encoding;
};

// What a header read tells its caller besides the facts in WaveInfo, in
// the order the read meets them.
class HeaderReadReport {
 public:
  virtual ~HeaderReadReport() = default;
  virtual void LogLine(const std::string& line) = 0;
  // A box with OK only: `text` under `caption`.
  virtual void ErrorBox(const std::string& text, const std::string& caption) = 0;
  // The file is refused (unreadable, not a WAV file it can convert) or
  // passed over (another process still writes it): the one-line reason.
  virtual void Refused(const std::string& reason) = 0;
  virtual void PassedOver(const std::string& reason) = 0;
  // The fmt chunk's rate, channels and bits, as soon as they are read.
  virtual void FormatRead(int32_t rate_hz, int channels, int bits_per_sample) = 0;
};

// Reads the header of `path` into `wave` (every fact of an earlier file
// dropped first) and opens `input.handle`. True when a header was read;
// with close_after_read false the input stays open at the first sample byte.
// `spooled_stream`: the file was spooled from a stream, and a data size of 0
// or 0xFFFFFFFF (or a placeholder past its end) means "to the end".
bool ReadWaveHeader(const std::string& path, bool close_after_read, bool spooled_stream,
                    InputFile& input, WaveInfo& wave, HeaderReadReport& report);

}  // namespace engine
