// The output file's header: the 46-byte RIFF header, or the 82-byte RF64
// header past 4 GiB (each with a 12-byte fact chunk more for float samples),
// written whole or patched to new sizes.
#include "wav/OutputFile.h"

#include <algorithm>

#include "wav/LittleEndian.h"

namespace engine {

namespace {

// The plain header (46 bytes): RIFF head 8, "WAVE" 4, fmt chunk 8 + 18,
// data head 8. The RF64 header (82 bytes) has a ds64 chunk of 8 + 28 bytes
// after "WAVE"; its 32-bit RIFF and data sizes are 0xFFFFFFFF. Float samples
// put a fact chunk (8 + 4: frames per channel) between fmt and data.
constexpr size_t kPlainRiffSizeAt = 4;
constexpr uint16_t kExtensibleTag = 0xFFFE;
constexpr size_t kFactChunkBytes = 12;
// The ds64 chunk's RIFF size, data size (bytes) and frame count, 64-bit
// each, behind each other.
constexpr size_t kDs64SizesAt = 20;
constexpr size_t kDs64SizesBytes = 24;
constexpr uint32_t kSizeInDs64 = 0xFFFFFFFFu;
// The 32-bit RIFF and data sizes of a stream, whose length is not known when
// its header is written: the data runs to the end of the stream.
constexpr uint32_t kSizeUnknown = 0xFFFFFFFFu;
// The largest data size of a plain header: its RIFF size, data + pad byte +
// 38, is a 32-bit field.
constexpr int64_t kMaxPlainDataBytes = int64_t{0xFFFFFFFF} - 38 - 1;

}  // namespace

int64_t OutputFile::PlainDataLimit() const {
  // The fact chunk of float samples counts in the RIFF size too.
  const int64_t max_bytes =
      kMaxPlainDataBytes -
      (encoding == OutputEncoding::Float ? static_cast<int64_t>(kFactChunkBytes) : 0);
  return plain_data_bytes_limit > 0 && plain_data_bytes_limit < max_bytes ? plain_data_bytes_limit
                                                                          : max_bytes;
}

std::vector<uint8_t> OutputFile::HeaderFor(int64_t sample_count) const {
  const bool rf64 = layout == WaveLayout::Rf64;
  const int64_t data_bytes = sample_count * sample_bytes;
  // Everything after the RIFF size field, the pad byte of an odd data size
  // included.
  const int64_t riff_bytes = HeaderBytes() - 8 + data_bytes + data_bytes % 2 + trailing_bytes;
  const auto channel_count = static_cast<uint32_t>(channels);
  const auto bytes_per_sample = static_cast<uint32_t>(sample_bytes);
  std::vector<uint8_t> header(static_cast<size_t>(HeaderBytes()));
  uint8_t* h = header.data();
  std::copy_n(rf64 ? "RF64" : "RIFF", 4, h);
  StoreU32(h + 4, rf64         ? kSizeInDs64
                  : IsStream() ? kSizeUnknown
                               : static_cast<uint32_t>(riff_bytes));
  std::copy_n("WAVE", 4, h + 8);
  h += 12;
  if (rf64) {
    std::copy_n("ds64", 4, h);
    StoreU32(h + 4, 28);
    StoreU64(h + 8, static_cast<uint64_t>(riff_bytes));
    StoreU64(h + 16, static_cast<uint64_t>(data_bytes));
    StoreU64(h + 24, static_cast<uint64_t>(channel_count > 0 ? sample_count / channel_count : 0));
    StoreU32(h + 32, 0);  // no table of further chunk sizes
    h += 36;
  }
  const bool float_samples = encoding == OutputEncoding::Float;
  const uint16_t format_tag = float_samples ? 3 : 1;
  std::copy_n("fmt ", 4, h);
  StoreU32(h + 4, extensible ? 40 : 18);
  StoreU16(h + 8, extensible ? kExtensibleTag : format_tag);
  StoreU16(h + 10, channel_count);
  StoreU32(h + 12, static_cast<uint32_t>(rate_hz));
  StoreU32(h + 16, static_cast<uint32_t>(rate_hz) * bytes_per_sample * channel_count);
  StoreU16(h + 20, channel_count * bytes_per_sample);
  StoreU16(h + 22, 8 * bytes_per_sample);
  StoreU16(h + 24, extensible ? 22 : 0);
  h += 26;
  if (extensible) {
    StoreU16(h, 8 * bytes_per_sample);  // valid bits: the whole container
    StoreU32(h + 2, channel_mask);
    // The sub-format GUID {0000000X-0000-0010-8000-00AA00389B71}, X the
    // plain format tag.
    static constexpr uint8_t kGuidTail[14] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                                              0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
    StoreU16(h + 6, format_tag);
    std::copy_n(kGuidTail, sizeof kGuidTail, h + 8);
    h += 22;
  }
  if (HasFactChunk()) {
    // A count past 32 bits (RF64 only) is in the ds64 chunk.
    const int64_t frames = channel_count > 0 ? sample_count / channel_count : 0;
    std::copy_n("fact", 4, h);
    StoreU32(h + 4, 4);
    StoreU32(h + 8, static_cast<uint32_t>(std::min<int64_t>(frames, kSizeInDs64)));
    h += kFactChunkBytes;
  }
  std::copy_n("data", 4, h);
  StoreU32(h + 4, rf64         ? kSizeInDs64
                  : IsStream() ? kSizeUnknown
                               : static_cast<uint32_t>(data_bytes));
  return header;
}

bool OutputFile::Holds(int64_t sample_count) const {
  return IsStream() || layout == WaveLayout::Rf64 ||
         sample_count * sample_bytes + trailing_bytes <= PlainDataLimit();
}

bool OutputFile::WriteHeader(int64_t sample_count) {
  const std::vector<uint8_t> header = HeaderFor(sample_count);
  return handle.Write(header.data(), header.size());
}

bool OutputFile::WritePadByte(int64_t sample_count) {
  const int64_t data_bytes = sample_count * sample_bytes;
  if (data_bytes % 2 == 0 || IsStream()) return true;
  const int64_t pad_at = HeaderBytes() + data_bytes;
  const uint8_t pad = 0;
  return handle.SeekSet(pad_at) == pad_at && handle.Write(&pad, 1);
}

bool OutputFile::PatchSizes(int64_t sample_count) {
  if (IsStream()) return true;
  if (!Holds(sample_count)) return false;
  const std::vector<uint8_t> header = HeaderFor(sample_count);
  const int64_t position = handle.Position();
  if (position < 0) return false;
  // The next block's samples overwrite the pad byte.
  if (!WritePadByte(sample_count)) return false;
  if (encoding == OutputEncoding::Float) {
    // The sizes from the RIFF size to the data size, fmt and fact between
    // them rewritten as they are, in one write.
    const auto sizes_at = static_cast<int64_t>(kPlainRiffSizeAt);
    if (handle.SeekSet(sizes_at) != sizes_at ||
        !handle.Write(header.data() + sizes_at, header.size() - kPlainRiffSizeAt))
      return false;
  } else if (layout == WaveLayout::Rf64) {
    if (handle.SeekSet(kDs64SizesAt) != static_cast<int64_t>(kDs64SizesAt) ||
        !handle.Write(header.data() + kDs64SizesAt, kDs64SizesBytes))
      return false;
  } else {
    if (handle.SeekSet(kPlainRiffSizeAt) != static_cast<int64_t>(kPlainRiffSizeAt) ||
        !handle.Write(header.data() + kPlainRiffSizeAt, 4))
      return false;
    // The data size ends the header.
    const int64_t data_size_at = HeaderBytes() - 4;
    if (handle.SeekCur(data_size_at - 8) != data_size_at ||
        !handle.Write(header.data() + data_size_at, 4))
      return false;
  }
  return handle.SeekSet(position) == position;
}

bool NeedsExtensibleFormat(int channels, uint32_t channel_mask) {
  if (channels > 2) return true;
  const uint32_t plain_speakers = channels == 1 ? 0x4u : 0x3u;
  return channel_mask != 0 && channel_mask != plain_speakers;
}

uint32_t PickedChannelMask(uint32_t input_mask, const std::vector<int32_t>& channels) {
  if (channels.empty()) return input_mask;
  // The speaker bit of each input channel, in order (0 past the mask's bits).
  std::vector<uint32_t> speakers;
  for (uint32_t bit = 1; bit != 0; bit <<= 1)
    if (input_mask & bit) speakers.push_back(bit);
  uint32_t mask = 0;
  int32_t before = -1;
  for (const int32_t c : channels) {
    if (c <= before) return 0;
    before = c;
    if (static_cast<size_t>(c) < speakers.size()) mask |= speakers[static_cast<size_t>(c)];
  }
  return mask;
}

}  // namespace engine
