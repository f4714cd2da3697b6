// The WAV header reader: RIFF/WAVE read in a fixed order of fields up to the
// chunk after fmt, then the chunks walked over to "data"; a byte scan is the
// fallback where "fmt " is not first or the chunks can't be walked.
//
// Every field read is logged through the caller's HeaderReadReport. A header
// that can't be read to its end is refused: false, the input closed, a log
// line (or a box) saying why, and the refusal reported with its reason.
#include "wav/WaveReader.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <optional>

#include "platform/Convert.h"
#include "wav/LittleEndian.h"
#include "wav/MetadataChunks.h"

namespace engine {

namespace {

// Bytes examined by a scan for a four-letter id before it gives up.
constexpr int kScanLimitBytes = 32768;
// The largest fmt chunk body accepted, bytes (an extensible one).
constexpr uint32_t kMaxFmtBytes = 40;
// The fmt chunk body of WAVE_FORMAT_EXTENSIBLE, bytes.
constexpr uint32_t kExtensibleFmtBytes = 40;
constexpr uint16_t kTagPcm = 1;
constexpr uint16_t kTagFloat = 3;
constexpr uint16_t kTagALaw = 6;
constexpr uint16_t kTagMuLaw = 7;
constexpr uint16_t kTagExtensible = 0xFFFE;
// The sub-format GUID's bytes after its first two (the format tag), as
// every standard sub-format has them.
constexpr uint8_t kSubFormatTail[14] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                                        0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
// The smallest ds64 chunk body: RIFF size, data size, sample count.
constexpr uint32_t kMinDs64Bytes = 24;
constexpr const char* kAcceptedFormats =
    "(PCM 1 to 32 bit, float 32 and 64 bit, A-law and μ-law are converted)";
// Data sizes of a stream's header written before its length was known: the
// usual "unknown", and the placeholder of a writer that could not seek back.
constexpr int64_t kUnknownSize = 0xFFFFFFFF;
constexpr int64_t kPlaceholderSize = 0x7FFFF000;
// The smallest fmt chunk body that holds every field up to wBitsPerSample.
constexpr uint32_t kMinFmtBytes = 16;

// Numbers of the file's byte order: RIFX files hold them big-endian.
uint16_t Load16(const uint8_t* b, bool big_endian) {
  return big_endian ? static_cast<uint16_t>(b[0] << 8 | b[1]) : LoadU16(b);
}
uint32_t Load32(const uint8_t* b, bool big_endian) {
  if (!big_endian) return LoadU32(b);
  return static_cast<uint32_t>(b[0]) << 24 | static_cast<uint32_t>(b[1]) << 16 |
         static_cast<uint32_t>(b[2]) << 8 | b[3];
}

// A big-endian file's sub-format GUID in the usual order. Writers of RIFX
// differ: its first three fields (4, 2 and 2 bytes) big-endian, or only its
// leading format tag as a big-endian 16-bit number. A GUID that is standard
// in neither order is left as it is.
void NormalizeBigEndianGuid(uint8_t (&guid)[16]) {
  uint8_t fields[16];
  std::memcpy(fields, guid, sizeof fields);
  std::reverse(fields, fields + 4);
  std::reverse(fields + 4, fields + 6);
  std::reverse(fields + 6, fields + 8);
  uint8_t tag_only[16];
  std::memcpy(tag_only, guid, sizeof tag_only);
  std::swap(tag_only[0], tag_only[1]);
  for (const uint8_t* candidate : {fields, tag_only}) {
    if (std::memcmp(candidate + 2, kSubFormatTail, sizeof kSubFormatTail) == 0) {
      std::memcpy(guid, candidate, sizeof guid);
      return;
    }
  }
}

// The fmt body (up to 40 bytes, zero-filled beyond what the file held).
WaveFormatEx DecodeFormat(const uint8_t (&b)[kMaxFmtBytes], bool big_endian) {
  WaveFormatEx f;
  f.wFormatTag = Load16(b + 0, big_endian);
  f.nChannels = Load16(b + 2, big_endian);
  f.nSamplesPerSec = Load32(b + 4, big_endian);
  f.nAvgBytesPerSec = Load32(b + 8, big_endian);
  f.nBlockAlign = Load16(b + 12, big_endian);
  f.wBitsPerSample = Load16(b + 14, big_endian);
  f.cbSize = Load16(b + 16, big_endian);
  f.extra[0] = b[18];
  f.extra[1] = b[19];
  f.valid_bits = Load16(b + 18, big_endian);
  f.channel_mask = Load32(b + 20, big_endian);
  std::memcpy(f.sub_format, b + 24, sizeof f.sub_format);
  if (big_endian) NormalizeBigEndianGuid(f.sub_format);
  return f;
}

std::string Dec(int64_t value) { return platform::IntToStr(value); }

// What a format tag other than PCM and float stands for.
std::string TagName(uint16_t tag) {
  switch (tag) {
    case 2: return "ADPCM (format tag 2)";
    case kTagALaw: return "A-law";
    case kTagMuLaw: return "μ-law";
    case 0x11: return "IMA ADPCM (format tag 17)";
    case 0x55: return "MP3 (format tag 85)";
    default: return "format tag " + Dec(tag);
  }
}

SampleEncoding IntegerEncoding(int container_bytes) {
  switch (container_bytes) {
    case 1: return SampleEncoding::Pcm8;
    case 2: return SampleEncoding::Pcm16;
    case 3: return SampleEncoding::Pcm24;
    default: return SampleEncoding::Pcm32;
  }
}

// PCM, float or G.711 samples of `bits` (wBitsPerSample) of which
// `valid_bits` carry the sample (0: all of them); `suffix` after the name.
// Integer samples of 1 to 32 bits are read by their container of whole
// bytes, the bits below the sample's being padding.
FormatVerdict ClassifySamples(uint16_t tag, int bits, int valid_bits, const std::string& suffix) {
  FormatVerdict v;
  if (tag == kTagALaw || tag == kTagMuLaw) {
    v.name = TagName(tag) + suffix;
    if (bits == 8)
      v.encoding = tag == kTagALaw ? SampleEncoding::ALaw : SampleEncoding::MuLaw;
    else
      v.refusal = v.name + " of " + Dec(bits) + " bits (its samples are 8 bits)";
    return v;
  }
  if (tag == kTagPcm) {
    if (bits < 1 || bits > 32) {
      v.name = "PCM " + Dec(bits) + " bit" + suffix;
      v.refusal = Dec(bits) + "-bit PCM " + kAcceptedFormats;
      return v;
    }
    const int container_bytes = SampleBytesForBits(bits);
    const int sample_bits = valid_bits > 0 ? valid_bits : bits;
    v.padding_bits = 8 * container_bytes - sample_bits;
    v.name = "PCM " + Dec(sample_bits) + " bit" +
             (v.padding_bits > 0 ? " in " + Dec(8 * container_bytes) + "-bit containers" : "") +
             suffix;
    v.encoding = IntegerEncoding(container_bytes);
    return v;
  }
  v.name = "float " + Dec(bits) + " bit" + suffix;
  switch (bits) {
    case 32: v.encoding = SampleEncoding::Float32; break;
    case 64: v.encoding = SampleEncoding::Float64; break;
    default: v.refusal = Dec(bits) + "-bit float " + kAcceptedFormats; break;
  }
  return v;
}

bool IsDecodedTag(uint16_t tag) {
  return tag == kTagPcm || tag == kTagFloat || tag == kTagALaw || tag == kTagMuLaw;
}

}  // namespace

int SampleBytesForBits(int bits) {
  if (bits >= 1 && bits <= 32) return (bits + 7) / 8;
  if (bits == 64) return 8;
  return 2;
}

FormatVerdict ClassifyFormat(const WaveFormatEx& format, uint32_t fmt_bytes) {
  const int bits = format.wBitsPerSample;
  if (IsDecodedTag(format.wFormatTag)) return ClassifySamples(format.wFormatTag, bits, 0, "");
  if (format.wFormatTag != kTagExtensible) {
    FormatVerdict v;
    v.name = TagName(format.wFormatTag);
    v.refusal = v.name + " " + kAcceptedFormats;
    return v;
  }
  FormatVerdict v;
  v.name = "extensible";
  if (fmt_bytes < kExtensibleFmtBytes) {
    v.refusal = "extensible fmt chunk of " + Dec(fmt_bytes) + " bytes (40 are needed)";
    return v;
  }
  const uint16_t sub_tag = LoadU16(format.sub_format);
  const bool standard_guid =
      std::memcmp(format.sub_format + 2, kSubFormatTail, sizeof kSubFormatTail) == 0;
  if (!standard_guid) {
    v.refusal = "extensible with an unknown sub-format " + std::string(kAcceptedFormats);
    return v;
  }
  if (!IsDecodedTag(sub_tag)) {
    v.name = TagName(sub_tag) + " (extensible)";
    v.refusal = v.name + " " + kAcceptedFormats;
    return v;
  }
  // Zero valid bits: the writer left the field unset; the container counts.
  if (format.valid_bits > bits) {
    v.refusal = "extensible with " + Dec(format.valid_bits) + " valid bits in " + Dec(bits) +
                "-bit samples";
    return v;
  }
  return ClassifySamples(sub_tag, bits, format.valid_bits, " (extensible)");
}

std::string BlockAlignContradiction(const WaveFormatEx& format) {
  const int channels = format.nChannels;
  const int sample_bytes = SampleBytesForBits(format.wBitsPerSample);
  if (int64_t{format.nBlockAlign} == int64_t{channels} * sample_bytes) return "";
  return "block align " + Dec(format.nBlockAlign) + " does not match " + Dec(channels) +
         (channels == 1 ? " channel" : " channels") + " x " + Dec(sample_bytes) +
         (sample_bytes == 1 ? " byte" : " bytes");
}

void RefuseContradictingLayout(FormatVerdict& verdict, const WaveFormatEx& format) {
  if (!verdict.encoding) return;
  std::string contradiction = BlockAlignContradiction(format);
  if (contradiction.empty()) return;
  verdict.encoding.reset();
  verdict.refusal = std::move(contradiction);
}

namespace {

// Wave64's GUIDs: of its "riff" chunk, of the "wave" form, and the tail
// every other chunk's GUID has after its four-letter id.
constexpr uint8_t kWave64Riff[16] = {0x72, 0x69, 0x66, 0x66, 0x2E, 0x91, 0xCF, 0x11,
                                     0xA5, 0xD6, 0x28, 0xDB, 0x04, 0xC1, 0x00, 0x00};
constexpr uint8_t kWave64IdTail[12] = {0xF3, 0xAC, 0xD3, 0x11, 0x8C, 0xD1,
                                       0x00, 0xC0, 0x4F, 0x8E, 0xDB, 0x8A};
// A Wave64 chunk header: GUID, then the chunk's size with this header.
constexpr int64_t kWave64HeadBytes = 24;
// The GUID of Wave64's list chunk, which holds what a RIFF LIST chunk does:
// its four letters, then the tail of the riff GUID.
constexpr uint8_t kWave64List[16] = {0x6C, 0x69, 0x73, 0x74, 0x2F, 0x91, 0xCF, 0x11,
                                     0xA5, 0xD6, 0x28, 0xDB, 0x04, 0xC1, 0x00, 0x00};

// The RIFF id a Wave64 chunk's GUID stands for: its first four bytes when
// the rest is the tail of the chunk GUIDs ("fmt ", "data", "bext", ...),
// "LIST" for the list GUID; of any other GUID "?" and its second to fourth
// byte.
void Wave64ChunkId(const uint8_t (&guid)[16], char (&id)[5]) {
  std::memcpy(id, guid, 4);
  id[4] = 0;
  if (std::memcmp(guid, kWave64List, sizeof kWave64List) == 0)
    std::memcpy(id, "LIST", 4);
  else if (std::memcmp(guid + 4, kWave64IdTail, sizeof kWave64IdTail) != 0)
    id[0] = '?';
}

bool IsWave64(std::span<const uint8_t> head) {
  return head.size() >= sizeof kWave64Riff &&
         std::memcmp(head.data(), kWave64Riff, sizeof kWave64Riff) == 0;
}

}  // namespace

std::optional<int64_t> Id3v2TagBytes(std::span<const uint8_t> head) {
  constexpr int64_t kHeaderBytes = 10;
  constexpr int64_t kFooterBytes = 10;
  constexpr uint8_t kFooterFlag = 0x10;
  if (head.size() < kHeaderBytes || std::memcmp(head.data(), "ID3", 3) != 0 || head[3] == 0xFF ||
      head[4] == 0xFF)
    return std::nullopt;
  // The body's size in four bytes of 7 bits each, most significant first.
  int64_t body_bytes = 0;
  for (size_t i = 6; i < 10; ++i) {
    if (head[i] & 0x80) return std::nullopt;
    body_bytes = body_bytes << 7 | head[i];
  }
  return kHeaderBytes + body_bytes + ((head[5] & kFooterFlag) ? kFooterBytes : 0);
}

std::optional<OtherFormat> OtherFormatOf(std::span<const uint8_t> head) {
  const auto text_at = [&](const char* text, size_t at = 0) {
    const size_t n = std::strlen(text);
    return head.size() >= at + n && std::memcmp(&head[at], text, n) == 0;
  };
  if (text_at("FORM") && text_at("AIFF", 8)) return OtherFormat::Aiff;
  if (text_at("FORM") && text_at("AIFC", 8)) return OtherFormat::AiffC;
  if (text_at("fLaC")) return OtherFormat::Flac;
  if (text_at("OggS")) return OtherFormat::Ogg;
  if (text_at("caff")) return OtherFormat::Caf;
  // An ID3v2 tag (a version byte below 0xFF follows), or the header of an
  // MPEG audio frame: 11 sync bits, a version other than the reserved one,
  // a layer, a bit rate index other than the invalid 15, a sample rate index
  // other than the reserved 3.
  if (text_at("ID3") && head.size() >= 4 && head[3] != 0xFF) return OtherFormat::Mp3;
  if (head.size() >= 3 && head[0] == 0xFF && (head[1] & 0xE0) == 0xE0 &&
      ((head[1] >> 3) & 3) != 1 && ((head[1] >> 1) & 3) != 0 && (head[2] >> 4) != 15 &&
      ((head[2] >> 2) & 3) != 3)
    return OtherFormat::Mp3;
  return std::nullopt;
}

const char* OtherFormatName(OtherFormat format) {
  switch (format) {
    case OtherFormat::Aiff: return "AIFF";
    case OtherFormat::AiffC: return "AIFF-C";
    case OtherFormat::Flac: return "FLAC";
    case OtherFormat::Ogg: return "Ogg";
    case OtherFormat::Mp3: return "MP3";
    case OtherFormat::Caf: return "CAF";
  }
  return "";
}

std::string OtherFormatRefusal(OtherFormat format) {
  const std::string name = OtherFormatName(format);
  // "an" before the names said with a vowel sound.
  const bool an = format == OtherFormat::Aiff || format == OtherFormat::AiffC ||
                  format == OtherFormat::Ogg || format == OtherFormat::Mp3;
  return std::string(an ? "an " : "a ") + name + " file, not WAV";
}

namespace {

// Four printing ASCII characters (space included), as chunk ids are.
bool IsChunkId(const char (&id)[5]) {
  for (int i = 0; i < 4; ++i)
    if (id[i] < 0x20 || id[i] > 0x7e) return false;
  return true;
}

WaveContainer ContainerOf(const char (&riff_id)[5]) {
  if (std::strcmp(riff_id, "RIFF") == 0) return WaveContainer::Riff;
  if (std::strcmp(riff_id, "RF64") == 0) return WaveContainer::Rf64;
  if (std::strcmp(riff_id, "BW64") == 0) return WaveContainer::Bw64;
  if (std::strcmp(riff_id, "RIFX") == 0) return WaveContainer::Rifx;
  if (std::strcmp(riff_id, "riff") == 0) return WaveContainer::Wave64;
  return WaveContainer::Other;
}

// "data" -> "atad".
std::string Backwards(const char (&id)[5]) { return std::string{id[3], id[2], id[1], id[0]}; }

// Why a read of the header stopped short.
enum class ReadOutcome { Done, EndOfFile };

// Why a scan for an id stopped.
enum class ScanResult { Found, Limit, EndOfFile };
// How a step over a chunk's body went.
enum class Step { Done, PastTheEnd, Failed };
// How the read of a chunk's id and size went; AtEnd: the file ends right
// before it.
enum class ChunkHead { Done, AtEnd, Cut };

// One read of a header, step by step, into `wave` and input.handle. A step that returns false has
// refused the file (and closed the input).
class WaveHeaderReader {
 public:
  WaveHeaderReader(InputFile& input, WaveInfo& wave, HeaderReadReport& report,
                   const std::string& path)
      : input_(input), wave_(wave), report_(report), path_(path) {}

  // A FIFO, a device or a directory is refused unopened, with the box of a
  // file that can't be opened and a line saying why. A file another process
  // is still making is passed over, not refused.
  bool OpenInput() {
    platform::OpenFailure open_failure = platform::OpenFailure::CannotOpen;
    input_.handle = platform::FileHandle::OpenRead(path_, &open_failure);
    if (!input_.handle) {
      const int open_errno = errno;  // the system's cause, before any other call
      report_.ErrorBox("ファイルが開けません。", "エラー");
      report_.LogLine(path_);
      if (open_failure == platform::OpenFailure::NotRegularFile) {
        report_.LogLine("-error:not a regular file");
        return Refuse("not a regular file");
      }
      return Refuse(std::string("the file can't be opened: ") + std::strerror(open_errno));
    }
    if (input_.handle.HeldByWriter()) {
      input_.handle.Close();
      report_.LogLine(path_ + " is being written by another process; passed over");
      const std::string reason =
          platform::ExtractFileName(path_) + " is being written by another process; passed over";
      report_.PassedOver(reason);
      return false;
    }
    return true;
  }

  // A file of another format, told by its first bytes, is refused naming
  // what it is; the handle is left at the start of the file.
  bool RefuseOtherFormat() {
    uint8_t head[16] = {0};
    const long got = input_.handle.Read(head, sizeof head);
    if (got < 0) read_failed_ = true;
    if (input_.handle.SeekSet(0) != 0) return CannotBeRead();
    if (got <= 0) return true;
    wave64_ = IsWave64(std::span<const uint8_t>(head, static_cast<size_t>(got)));
    std::optional<OtherFormat> other =
        OtherFormatOf(std::span<const uint8_t>(head, static_cast<size_t>(got)));
    if (other == OtherFormat::Mp3) {
      const std::optional<OtherFormat> behind = FormatBehindId3Tags(head, got);
      if (read_failed_) return CannotBeRead();
      if (behind) other = behind;
    }
    if (!other) return true;
    wave().other_format = other;
    return RefuseWithLine(OtherFormatRefusal(*other));
  }

  bool IsWave64File() const { return wave64_; }

  // The format of what follows the ID3v2 tags a file begins with (`head`,
  // `got` bytes of it read), when it is one OtherFormatOf names: a tag
  // stands before the audio of other formats too (FLAC). None when no tag
  // begins the file or nothing known follows; the handle is left at the
  // start of the file.
  std::optional<OtherFormat> FormatBehindId3Tags(uint8_t (&head)[16], long got) {
    // A few tags in a row at most: a writer adds one, an editor another.
    constexpr int kMostTags = 8;
    int64_t at = 0;
    std::optional<OtherFormat> behind;
    for (int tag = 0; tag < kMostTags; ++tag) {
      const std::optional<int64_t> tag_bytes =
          Id3v2TagBytes(std::span<const uint8_t>(head, static_cast<size_t>(got)));
      if (!tag_bytes) break;
      at += *tag_bytes;
      if (input_.handle.SeekSet(at) != at) break;
      got = input_.handle.Read(head, sizeof head);
      if (got < 0) read_failed_ = true;
      if (got <= 0) break;
      behind = OtherFormatOf(std::span<const uint8_t>(head, static_cast<size_t>(got)));
    }
    if (input_.handle.SeekSet(0) != 0) read_failed_ = true;
    return behind;
  }

  // A Wave64 file: its "riff" and "wave" GUIDs, then its chunks walked by
  // their 64-bit sizes (each padded to 8 bytes) through fmt to data; the
  // handle at the first sample byte. The data size is kept as an RF64
  // file's is: 0xFFFFFFFF in data_size, the size in ds64_data_bytes.
  bool ReadWave64Header() {
    uint8_t head[40];
    if (ReadExact(head, sizeof head) != ReadOutcome::Done) return EndsInHeader();
    std::memcpy(wave().riff_id, "riff", 5);
    std::memcpy(wave().wave_id, head + 24, 4);
    wave().container = WaveContainer::Wave64;
    report_.LogLine("Wave64");
    if (std::memcmp(head + 24, "wave", 4) != 0 ||
        std::memcmp(head + 28, kWave64IdTail, sizeof kWave64IdTail) != 0)
      return RefuseWithLine("a Wave64 file whose form is not wave");
    const std::optional<int64_t> file_bytes = input_.handle.SizeBytes();
    if (!file_bytes) return CannotBeRead();
    file_bytes_ = *file_bytes;
    bool have_fmt = false;
    for (int64_t chunk_at = sizeof head; chunk_at + kWave64HeadBytes <= file_bytes_;) {
      char id[5] = {0};
      uint64_t chunk_bytes = 0;
      if (ReadWave64ChunkHead(chunk_at, id, chunk_bytes) != Wave64Head::Done)
        return read_failed_ ? CannotBeRead() : EndsInHeader();
      // Sizes up to 2^62 keep every sum below within range; a data size
      // past the end of the file is cut to what it holds, as in RIFF.
      if (!IsWave64ChunkSize(chunk_bytes))
        return RefuseWithLine("a Wave64 chunk of " + std::to_string(chunk_bytes) + " bytes");
      const auto body_bytes = static_cast<int64_t>(chunk_bytes) - kWave64HeadBytes;
      report_.LogLine(std::string(id) + " " + Dec(body_bytes));
      if (std::strcmp(id, "data") == 0) {
        if (!have_fmt) return RefuseWithLine("no fmt chunk before the data of a Wave64 file");
        std::memcpy(wave().chunk_id, "data", 5);
        wave().data_size = -1;
        wave().ds64_data_bytes = body_bytes;
        NoteDataChunk(chunk_at);
        return true;
      }
      NoteChunk(id, chunk_at, body_bytes);
      if (std::strcmp(id, "fmt ") == 0) {
        std::memcpy(wave().fmt_id, "fmt ", 5);
        if (!ReadFmtBody(static_cast<uint32_t>(std::min<int64_t>(body_bytes, UINT32_MAX))))
          return false;
        have_fmt = true;
      } else if (!NoteWave64Metadata(id, chunk_at, body_bytes)) {
        return CannotBeRead();
      }
      chunk_at += Wave64Padded(static_cast<int64_t>(chunk_bytes));
    }
    return StoppedShort("-error:no data chunk", "no data chunk");
  }

  // "RIFF", its size and "WAVE", each logged.
  bool ReadRiffHead() {
    char text[5] = {0};
    const long got = input_.handle.Read(text, 4);
    if (got < 0) read_failed_ = true;
    if (got == 0) {
      report_.LogLine("-error:file is empty");
      return Refuse("the file is empty");
    }
    if (got != 4) return EndsInHeader();
    std::memcpy(wave().riff_id, text, sizeof text);
    wave().container = ContainerOf(wave().riff_id);
    big_endian_ = wave().container == WaveContainer::Rifx;
    report_.LogLine(wave().riff_id);
    if (ReadI32(wave().riff_size) != ReadOutcome::Done) return EndsInHeader();
    report_.LogLine(Dec(wave().riff_size));
    if (ReadId(wave().wave_id) != ReadOutcome::Done) return EndsInHeader();
    report_.LogLine(wave().wave_id);
    return true;
  }

  // The id after "WAVE", and when it is not "fmt " the byte scan for it.
  bool FindFmtChunk() {
    report_.LogLine("+sub chanck 1");
    if (ReadId(wave().fmt_id) != ReadOutcome::Done) return EndsInHeader();
    report_.LogLine(wave().fmt_id);
    if (IsRf64() && std::strcmp(wave().fmt_id, "ds64") == 0) {
      if (!ReadDs64Chunk()) return false;
      if (ReadId(wave().fmt_id) != ReadOutcome::Done) return EndsInHeader();
      report_.LogLine(wave().fmt_id);
    }
    if (std::strcmp(wave().fmt_id, "fmt ") == 0) {
      fmt_at_ = input_.handle.Position() - 4;
      return true;
    }
    report_.LogLine("-error:head is not fmt");
    uint8_t window[4];
    switch (ScanFor("fmt ", window)) {
      case ScanResult::Found:
        report_.LogLine(" find <fmt >");
        fmt_at_ = input_.handle.Position() - 4;
        return true;
      case ScanResult::Limit: return Refuse("no fmt chunk within 32768 bytes");
      case ScanResult::EndOfFile: break;
    }
    return StoppedShort("-error:file ends before a fmt chunk", "no fmt chunk");
  }

  // An RF64/BW64 header: the ds64 chunk's 64-bit sizes (the RIFF and data
  // size fields hold 0xFFFFFFFF), the handle after its body.
  bool ReadDs64Chunk() {
    int32_t size = 0;
    if (ReadI32(size) != ReadOutcome::Done) return EndsInHeader();
    const auto body_bytes = static_cast<uint32_t>(size);
    report_.LogLine(Dec(body_bytes));
    NoteChunk("ds64", input_.handle.Position() - 8, body_bytes);
    if (body_bytes < kMinDs64Bytes) {
      report_.LogLine("-error:ds64 chunk is shorter than 24 bytes");
      return Refuse("ds64 chunk of " + Dec(body_bytes) + " bytes (at least 24 are needed)");
    }
    uint8_t sizes[kMinDs64Bytes];
    if (ReadExact(sizes, sizeof sizes) != ReadOutcome::Done) return EndsInHeader();
    // The sample count and the table of other chunks' sizes are not needed.
    const int64_t rest = int64_t{body_bytes} - kMinDs64Bytes + (body_bytes & 1);
    const int64_t here = input_.handle.Position();
    if (here < 0 || input_.handle.SeekSet(here + rest) < 0) return CannotBeRead();
    const uint64_t data_bytes = LoadU64(sizes + 8);
    constexpr auto kMaxBytes = static_cast<uint64_t>(INT64_MAX);
    wave().ds64_data_bytes = static_cast<int64_t>(std::min(data_bytes, kMaxBytes));
    report_.LogLine(" ds64 data=" + Dec(*wave().ds64_data_bytes));
    return true;
  }

  // The fmt chunk's size (16 to 40 bytes) and body; then what it describes.
  bool ReadFmtChunk() {
    int32_t size = 0;
    if (ReadI32(size) != ReadOutcome::Done) return EndsInHeader();
    report_.LogLine(Dec(size));
    NoteChunk("fmt ", fmt_at_, static_cast<uint32_t>(size));
    return ReadFmtBody(static_cast<uint32_t>(size));
  }

  // The fmt chunk's body of `size` bytes (16 to 40) at the handle, and what
  // it describes.
  bool ReadFmtBody(uint32_t size) {
    wave().fmt_size = size;
    if (wave().fmt_size > kMaxFmtBytes) {
      report_.ErrorBox("WaveFormAtex is bad", "ErrorMessage");
      return Refuse("fmt chunk of " + Dec(wave().fmt_size) + " bytes (at most 40 are read)");
    }
    if (wave().fmt_size < kMinFmtBytes) {
      report_.LogLine("-error:fmt chunk is shorter than 16 bytes");
      return Refuse("fmt chunk of " + Dec(wave().fmt_size) + " bytes (at least 16 are needed)");
    }
    if (wave().fmt_size == 18) report_.LogLine("Warning: sub chank size is 18 ");
    uint8_t body[kMaxFmtBytes] = {0};
    if (ReadExact(body, wave().fmt_size) != ReadOutcome::Done) return EndsInHeader();
    wave().format = DecodeFormat(body, big_endian_);
    wave().verdict = ClassifyFormat(wave().format, wave().fmt_size);
    RefuseContradictingLayout(wave().verdict, wave().format);
    return true;
  }

  // The format's facts into `wave` and the log, and reported as read.
  void ShowFormat() {
    WaveInfo& w = wave();
    w.rate_hz = static_cast<int32_t>(w.format.nSamplesPerSec);
    report_.FormatRead(w.rate_hz, static_cast<int16_t>(w.format.nChannels),
                       static_cast<int16_t>(w.format.wBitsPerSample));
    report_.LogLine(" freq=" + Dec(w.rate_hz));
    w.channels = static_cast<int16_t>(w.format.nChannels);
    report_.LogLine(" nchannel=" + Dec(w.channels));
    w.bytes_per_second = static_cast<int32_t>(w.format.nAvgBytesPerSec);
    report_.LogLine(" navg=" + Dec(w.bytes_per_second));
    w.frame_bytes = static_cast<int16_t>(w.format.nBlockAlign);
    report_.LogLine(" nblock=" + Dec(w.frame_bytes));
    w.bits_per_sample = static_cast<int16_t>(w.format.wBitsPerSample);
    report_.LogLine(" nbit=" + Dec(w.bits_per_sample));
    // Plain 16/24-bit PCM, the formats read from the start, log no more.
    const bool plain_pcm =
        w.format.wFormatTag == kTagPcm && (w.bits_per_sample == 16 || w.bits_per_sample == 24);
    if (!plain_pcm) report_.LogLine(" format=" + w.verdict.name);
  }

  // The chunk after fmt: data, or fact then data, or the chunks walked over
  // to data. The walk goes by each chunk's size field (a pad byte follows an
  // odd size); the byte scan for "data" is only its fallback, where the
  // chunks can't be walked: it would also find the word inside the body of a
  // chunk (a cue point names the "data" chunk, a comment may hold the word).
  // True with the handle at the first sample byte.
  bool FindDataChunk() {
    report_.LogLine("+sub chanck 2");
    const int64_t chunk_at = input_.handle.Position();
    if (ReadId(wave().chunk_id) != ReadOutcome::Done) return EndsInHeader();
    report_.LogLine(wave().chunk_id);
    if (ReadI32(wave().data_size) != ReadOutcome::Done) return EndsInHeader();
    report_.LogLine(Dec(wave().data_size));
    if (std::strcmp(wave().chunk_id, "data") == 0) {
      NoteDataChunk(chunk_at);
      return true;
    }
    // That was another chunk's size.
    const auto chunk_bytes = static_cast<uint32_t>(wave().data_size);
    wave().data_size = 0;
    return WalkToData(chunk_bytes);
  }

  // With the handle at the first sample byte of a spooled stream: a data
  // size its writer could not know (0 or 0xFFFFFFFF, or a placeholder past
  // the end) becomes the whole frames up to the end of the spool; the bytes
  // of a partial last frame are dropped with a line.
  bool SizeStreamData() {
    const int64_t first_sample_at = input_.handle.Position();
    const std::optional<int64_t> file_bytes = input_.handle.SizeBytes();
    if (first_sample_at < 0 || !file_bytes) return CannotBeRead();
    const int64_t rest_bytes = std::max<int64_t>(*file_bytes - first_sample_at, 0);
    const int64_t declared_bytes = wave_.DataBytes();
    const bool unknown = declared_bytes == 0 || declared_bytes == kUnknownSize ||
                         (declared_bytes == kPlaceholderSize && declared_bytes > rest_bytes);
    if (!unknown) return true;
    const int64_t frame_bytes =
        int64_t{wave().channels} * SampleBytesForBits(wave().bits_per_sample);
    const int64_t partial_bytes = frame_bytes > 0 ? rest_bytes % frame_bytes : 0;
    wave().stream_data_bytes = rest_bytes - partial_bytes;
    report_.LogLine(" stream: data to the end, " + Dec(*wave().stream_data_bytes) + " bytes");
    if (partial_bytes > 0)
      report_.LogLine(" --- warning: the stream ends inside a frame; its last " +
                      Dec(partial_bytes) + " bytes are dropped");
    return true;
  }

  // With the handle at the first sample byte: the metadata chunks behind
  // the data chunk (and its pad byte), walked by their sizes to the end of
  // the file or to the first that is not a whole chunk; the handle is left
  // where it was.
  bool FindMetadataAfterData() { return WalkAfterData(AfterData::KeepMetadata); }
  // The same walk, only listing the chunks; it refuses nothing.
  void ListChunksAfterData() { WalkAfterData(AfterData::ListOnly); }

  // With the handle at the first sample byte: data_frames from the data
  // size and the bytes the file holds from there.
  void CountDataFrames() {
    WaveInfo& w = wave();
    const int64_t first_sample_at = input_.handle.Position();
    const std::optional<int64_t> file_bytes = input_.handle.SizeBytes();
    if (first_sample_at >= 0 && file_bytes)
      w.bytes_from_first_sample = std::max<int64_t>(*file_bytes - first_sample_at, 0);
    if (w.frame_bytes <= 0) return;
    int64_t data_bytes = wave_.DataBytes();
    if (first_sample_at >= 0 && file_bytes && *file_bytes >= first_sample_at)
      data_bytes = std::min(data_bytes, *file_bytes - first_sample_at);
    w.data_frames = data_bytes / w.frame_bytes;
  }

 private:
  // What the walk behind the data chunk is for.
  enum class AfterData { KeepMetadata, ListOnly };

  // The walk behind the data chunk: each whole chunk listed, and with
  // KeepMetadata its metadata recorded. False (the file refused) only with
  // KeepMetadata, when the file can't be read.
  bool WalkAfterData(AfterData use) {
    const bool keep = use == AfterData::KeepMetadata;
    const int64_t first_sample_at = input_.handle.Position();
    const std::optional<int64_t> file_bytes = input_.handle.SizeBytes();
    if (first_sample_at < 0 || !file_bytes) return !keep || CannotBeRead();
    file_bytes_ = *file_bytes;
    const int64_t data_bytes = wave_.DataBytes();
    // A data size past the end of the file leaves nothing behind it (and
    // keeps the sums below within range).
    if (data_bytes > file_bytes_ - first_sample_at) return true;
    const bool walked = wave64_ ? WalkWave64ChunksAfterData(first_sample_at, data_bytes, keep)
                                : WalkChunksAfterData(first_sample_at, data_bytes, keep);
    if (!walked) return CannotBeRead();
    if (input_.handle.SeekSet(first_sample_at) != first_sample_at) return !keep || CannotBeRead();
    return true;
  }

  // RIFF's chunks behind `data_bytes` of samples from `first_sample_at` (and
  // the pad byte), to the end of the file or the first that is not a whole
  // chunk. False when a kept chunk can't be read.
  bool WalkChunksAfterData(int64_t first_sample_at, int64_t data_bytes, bool keep) {
    int64_t chunk_at = first_sample_at + data_bytes + data_bytes % 2;
    while (chunk_at + 8 <= file_bytes_) {
      char id[5] = {0};
      uint32_t body_bytes = 0;
      if (input_.handle.SeekSet(chunk_at) != chunk_at ||
          ReadChunkHead(id, body_bytes) != ChunkHead::Done)
        break;
      const int64_t body_at = chunk_at + 8;
      if (!IsChunkId(id) || body_at + body_bytes > file_bytes_) break;
      NoteChunk(id, chunk_at, body_bytes);
      if (keep && !NoteMetadata(id, body_at, body_bytes)) return false;
      chunk_at = body_at + body_bytes + (body_bytes & 1);
    }
    return true;
  }

  // Wave64's chunks behind the data chunk, as WalkChunksAfterData's: named
  // by GUIDs, each padded to 8 bytes from its start.
  bool WalkWave64ChunksAfterData(int64_t first_sample_at, int64_t data_bytes, bool keep) {
    int64_t chunk_at =
        first_sample_at - kWave64HeadBytes + Wave64Padded(kWave64HeadBytes + data_bytes);
    while (chunk_at + kWave64HeadBytes <= file_bytes_) {
      char id[5] = {0};
      uint64_t chunk_bytes = 0;
      if (ReadWave64ChunkHead(chunk_at, id, chunk_bytes) != Wave64Head::Done ||
          !IsWave64ChunkSize(chunk_bytes) ||
          static_cast<int64_t>(chunk_bytes) > file_bytes_ - chunk_at)
        break;
      const auto body_bytes = static_cast<int64_t>(chunk_bytes) - kWave64HeadBytes;
      NoteChunk(id, chunk_at, body_bytes);
      if (keep && !NoteWave64Metadata(id, chunk_at, body_bytes)) return false;
      chunk_at += Wave64Padded(static_cast<int64_t>(chunk_bytes));
    }
    return true;
  }

  // How the read of a Wave64 chunk's GUID and size went.
  enum class Wave64Head { Done, Cut };
  // The GUID and size of the Wave64 chunk at `chunk_at`: its RIFF id into
  // `id`, its size (header included) into `chunk_bytes`.
  Wave64Head ReadWave64ChunkHead(int64_t chunk_at, char (&id)[5], uint64_t& chunk_bytes) {
    uint8_t chunk_head[kWave64HeadBytes];
    if (input_.handle.SeekSet(chunk_at) != chunk_at ||
        ReadExact(chunk_head, sizeof chunk_head) != ReadOutcome::Done)
      return Wave64Head::Cut;
    uint8_t guid[16];
    std::memcpy(guid, chunk_head, sizeof guid);
    Wave64ChunkId(guid, id);
    chunk_bytes = LoadU64(chunk_head + 16);
    return Wave64Head::Done;
  }
  static bool IsWave64ChunkSize(uint64_t chunk_bytes) {
    return chunk_bytes >= kWave64HeadBytes && chunk_bytes <= (uint64_t{1} << 62);
  }
  // Bytes from a Wave64 chunk's start to the next one's: its size rounded
  // up to 8.
  static int64_t Wave64Padded(int64_t chunk_bytes) { return (chunk_bytes + 7) / 8 * 8; }

  // A Wave64 chunk at `chunk_at` of `body_bytes` noted as NoteMetadata does
  // (its body behind the 24-byte header); one past 4 GiB is no metadata
  // any output could hold, one past the end of the file no whole chunk.
  bool NoteWave64Metadata(const char (&id)[5], int64_t chunk_at, int64_t body_bytes) {
    if (body_bytes > int64_t{UINT32_MAX} || body_bytes > file_bytes_ - chunk_at - kWave64HeadBytes)
      return true;
    return NoteMetadata(id, chunk_at + kWave64HeadBytes, static_cast<uint32_t>(body_bytes));
  }

  WaveInfo& wave() { return wave_; }
  bool IsRf64() {
    return std::strcmp(wave().riff_id, "RF64") == 0 || std::strcmp(wave().riff_id, "BW64") == 0;
  }

  // Lists the chunk `id` whose header starts at `chunk_at` (nothing when
  // that position could not be had).
  void NoteChunk(const char* id, int64_t chunk_at, int64_t body_bytes) {
    if (chunk_at < 0) return;
    ChunkSpan span;
    std::memcpy(span.id, id, 4);
    span.offset_bytes = chunk_at;
    span.body_bytes = body_bytes;
    wave().chunks.push_back(span);
  }
  // The data chunk, its size field just read into data_size.
  void NoteDataChunk(int64_t chunk_at) { NoteChunk("data", chunk_at, wave_.DataBytes()); }

  // Records the chunk `id` whose body of `body_bytes` starts at `body_at`
  // when it is metadata and the kept ones stay within kMaxMetadataBytes;
  // a LIST chunk's type is read from its body. The handle is left where it
  // was. False when the file can't be read.
  bool NoteMetadata(const char (&id)[5], int64_t body_at, uint32_t body_bytes) {
    if (!IsMetadataId(id)) return true;
    if (std::memcmp(id, "LIST", 4) == 0) {
      if (body_bytes < 4) return true;
      const int64_t position = input_.handle.Position();
      uint8_t list_type[4];
      if (position < 0 || input_.handle.SeekSet(body_at) != body_at ||
          ReadExact(list_type, 4) != ReadOutcome::Done ||
          input_.handle.SeekSet(position) != position)
        return false;
      if (!IsMetadataList(list_type)) return true;
    }
    if (metadata_bytes_ + body_bytes > kMaxMetadataBytes) {
      report_.LogLine(" --- warning: metadata past " + Dec(kMaxMetadataBytes >> 20) + " MiB: " +
                      std::string(id) + " chunk of " + Dec(body_bytes) + " bytes not kept");
      return true;
    }
    metadata_bytes_ += body_bytes;
    MetadataChunk chunk;
    std::memcpy(chunk.id, id, sizeof chunk.id);
    chunk.body_at = body_at;
    chunk.body_bytes = body_bytes;
    chunk.big_endian = big_endian_;
    wave().metadata.push_back(chunk);
    return true;
  }

  // Refusal: closes the input and reports why, in one line.
  bool Refuse(const std::string& reason) {
    input_.handle.Close();
    report_.Refused(reason);
    return false;
  }
  // Refuse, after the log line "-error:" + `reason`.
  bool RefuseWithLine(const std::string& reason) {
    report_.LogLine("-error:" + reason);
    return Refuse(reason);
  }
  bool CannotBeRead() {
    report_.LogLine("-error:the file can't be read");
    return Refuse("the file can't be read");
  }
  // Refuses a header the file stops short of: `line` and `reason` for the
  // end of the file, or the read error's own.
  bool StoppedShort(const char* line, const char* reason) {
    if (read_failed_) return CannotBeRead();
    report_.LogLine(line);
    return Refuse(reason);
  }
  bool EndsInHeader() {
    return StoppedShort("-error:file ends inside the header", "the file ends inside the header");
  }

  // Exactly `bytes` bytes, or the end of the file (a read error counts as
  // the end: nothing more can be read). A read that failed (an I/O error,
  // not the end of the file) is told apart in the refusal's line.
  ReadOutcome ReadExact(void* buffer, size_t bytes) {
    const long got = input_.handle.Read(buffer, bytes);
    if (got < 0) read_failed_ = true;
    return got == static_cast<long>(bytes) ? ReadOutcome::Done : ReadOutcome::EndOfFile;
  }
  // A four-byte id into `id` (zero-terminated; a zero byte ends the text).
  // `id` is left untouched when the file ends inside it.
  ReadOutcome ReadId(char (&id)[5]) {
    char text[5] = {0};
    if (ReadExact(text, 4) != ReadOutcome::Done) return ReadOutcome::EndOfFile;
    std::memcpy(id, text, sizeof text);
    return ReadOutcome::Done;
  }
  ReadOutcome ReadI32(int32_t& value) {
    uint8_t b[4];
    if (ReadExact(b, 4) != ReadOutcome::Done) return ReadOutcome::EndOfFile;
    value = static_cast<int32_t>(Load32(b, big_endian_));
    return ReadOutcome::Done;
  }

  // Byte-wise scan for `id`: a window of the last four bytes read (zero at
  // the start) is compared, oldest to newest, after each byte. Found leaves
  // the handle right after the id, with `window` holding its four bytes;
  // every byte that doesn't complete a match counts toward the limit.
  ScanResult ScanFor(const char* id, uint8_t (&window)[4]) {
    std::memset(window, 0, sizeof window);
    for (int counted = 0; counted < kScanLimitBytes;) {
      uint8_t byte = 0;
      const long got = input_.handle.Read(&byte, 1);
      if (got < 0) read_failed_ = true;
      if (got != 1) return ScanResult::EndOfFile;
      window[0] = window[1];
      window[1] = window[2];
      window[2] = window[3];
      window[3] = byte;
      if (std::memcmp(window, id, 4) == 0) return ScanResult::Found;
      ++counted;
    }
    return ScanResult::Limit;
  }

  // From the chunk after fmt (`chunk_bytes` its size) over each chunk to
  // "data". After fact, the next chunk is logged as the one after fmt is;
  // past any other chunk, the walk logs each chunk it steps over and then
  // the data id backwards, newest byte first, as the scan's window shows it.
  // Each step moves on by a chunk header at least and never past the end of
  // the file, so the walk ends.
  bool WalkToData(uint32_t chunk_bytes) {
    const std::optional<int64_t> file_bytes = input_.handle.SizeBytes();
    if (!file_bytes) return CannotBeRead();
    file_bytes_ = *file_bytes;
    // Where the last chunk stepped over ends (before its pad byte): the
    // fallback scan starts there. At first, the end of the fmt chunk.
    walked_end_ = input_.handle.Position() - 8;
    if (walked_end_ < 0) return CannotBeRead();

    bool after_fact = std::strcmp(wave().chunk_id, "fact") == 0;
    report_.LogLine(after_fact ? "warning: fact chanck has" : "error:head is not 'data' ");
    char id[5];
    std::memcpy(id, wave().chunk_id, sizeof id);
    for (;;) {
      // Not a chunk header: a writer left out a pad byte, or a size lied.
      if (!IsChunkId(id)) return ScanForData("warning: chunk id is not text");
      switch (StepOverBody(chunk_bytes)) {
        case Step::Failed: return CannotBeRead();
        case Step::PastTheEnd:
          return ScanForData("warning: chunk size runs past the end of the file");
        case Step::Done: break;
      }
      NoteChunk(id, walked_end_ - chunk_bytes - 8, chunk_bytes);
      if (!NoteMetadata(id, walked_end_ - chunk_bytes, chunk_bytes)) return CannotBeRead();
      switch (ReadChunkHead(id, chunk_bytes)) {
        case ChunkHead::AtEnd: return StoppedShort("-error:no data chunk", "no data chunk");
        case ChunkHead::Cut: return EndsInHeader();
        case ChunkHead::Done: break;
      }
      const bool is_data = std::strcmp(id, "data") == 0;
      if (after_fact) {
        std::memcpy(wave().chunk_id, id, sizeof id);
        report_.LogLine(id);
        report_.LogLine(Dec(static_cast<int32_t>(chunk_bytes)));
        if (!is_data) report_.LogLine("error:head is not 'data' ");
        after_fact = false;
      } else {
        report_.LogLine(is_data ? Backwards(id) : std::string(id));
        report_.LogLine(Dec(static_cast<int32_t>(chunk_bytes)));
      }
      if (is_data) {
        wave().data_size = static_cast<int32_t>(chunk_bytes);
        NoteDataChunk(input_.handle.Position() - 8);
        return true;
      }
    }
  }

  // Steps over the body of the chunk whose size field was just read, when
  // the body ends inside the file.
  Step StepOverBody(uint32_t body_bytes) {
    const int64_t body_start = input_.handle.Position();
    if (body_start < 0) return Step::Failed;
    const int64_t body_end = body_start + body_bytes;
    if (body_end > file_bytes_) return Step::PastTheEnd;
    if (input_.handle.SeekSet(body_end + (body_bytes & 1)) < 0) return Step::Failed;
    walked_end_ = body_end;
    return Step::Done;
  }

  // The next chunk's id and size field.
  ChunkHead ReadChunkHead(char (&id)[5], uint32_t& size) {
    uint8_t b[8];
    const long got = input_.handle.Read(b, sizeof b);
    if (got < 0) read_failed_ = true;
    if (got == 0) return ChunkHead::AtEnd;
    if (got != static_cast<long>(sizeof b)) return ChunkHead::Cut;
    std::memcpy(id, b, 4);
    id[4] = 0;
    size = Load32(b + 4, big_endian_);
    return ChunkHead::Done;
  }

  // The fallback: the byte scan for "data" from where the walk got to, to
  // the end of the header; `why` is logged first.
  bool ScanForData(const char* why) {
    report_.LogLine(why);
    if (input_.handle.SeekSet(walked_end_) < 0) return CannotBeRead();
    uint8_t window[4];
    if (ScanFor("data", window) != ScanResult::Found)
      return StoppedShort("-error:no data chunk", "no data chunk");
    // The scan window, newest byte first.
    const char backwards[5] = {static_cast<char>(window[3]), static_cast<char>(window[2]),
                               static_cast<char>(window[1]), static_cast<char>(window[0]), 0};
    report_.LogLine(backwards);
    const int64_t chunk_at = input_.handle.Position() - 4;
    if (ReadI32(wave().data_size) != ReadOutcome::Done) return EndsInHeader();
    report_.LogLine(Dec(wave().data_size));
    NoteDataChunk(chunk_at);
    return true;
  }

  InputFile& input_;
  WaveInfo& wave_;
  HeaderReadReport& report_;
  const std::string& path_;
  bool read_failed_ = false;  // a read failed, as opposed to meeting the end
  bool big_endian_ = false;   // RIFX: every number of the file is big-endian
  bool wave64_ = false;       // the file begins with Wave64's riff GUID
  int64_t file_bytes_ = 0;    // size of the input, for the chunk walk
  int64_t walked_end_ = 0;
  int64_t fmt_at_ = -1;         // where the "fmt " id was found
  int64_t metadata_bytes_ = 0;  // bodies of the metadata chunks recorded
};

}  // namespace

bool ReadWaveHeader(const std::string& path, bool close_after_read, bool spooled_stream,
                    InputFile& input, WaveInfo& wave, HeaderReadReport& report) {
  if (input.handle) input.handle.Close();
  // Facts of an earlier file must never survive into this one.
  wave = WaveInfo{};
  WaveHeaderReader reader(input, wave, report, path);
  if (!reader.OpenInput() || !reader.RefuseOtherFormat()) return false;
  if (reader.IsWave64File()) {
    if (!reader.ReadWave64Header()) return false;
    reader.ShowFormat();
  } else {
    if (!reader.ReadRiffHead() || !reader.FindFmtChunk() || !reader.ReadFmtChunk()) return false;
    reader.ShowFormat();
    if (!reader.FindDataChunk()) return false;
  }
  if (spooled_stream && !reader.SizeStreamData()) return false;
  reader.CountDataFrames();
  if (close_after_read)
    reader.ListChunksAfterData();
  else if (!reader.FindMetadataAfterData())
    return false;
  // The header is read to its end: the handle is at the first sample byte.
  if (close_after_read) input.handle.Close();
  return true;
}

}  // namespace engine
