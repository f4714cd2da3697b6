// pelvane-wavcorpus: writes a corpus of malformed and unusual WAV files into
// a directory, for the reliability tests and as seeds of the fuzzers.
//
//   pelvane-wavcorpus DIR          every case, plus DIR/corpus.tsv
//   pelvane-wavcorpus --seeds DIR  the regular files only (no directory, no
//                                  unreadable file, no links), no manifest
//
// corpus.tsv holds one line per case: name, what inspection must decide
// ("accept", "refuse", or "any" where either is sound), and a description.
// A case is a file of bytes, or one of the special entries: a directory named
// like a WAV file, a file without read permission, a dangling link, and a
// link to a file whose reads fail.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// Appends the low 16 bits of v, low byte first as RIFF stores its numbers, and drops the rest.
// 44100 (0xAC44) becomes 44 AC.
void U16(Bytes& b, uint32_t v) {
  b.push_back(static_cast<uint8_t>(v));
  b.push_back(static_cast<uint8_t>(v >> 8));
}
void U32(Bytes& b, uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
// Copies exactly four characters and no terminator, so a shorter id has to be filled up with a
// space, as in "fmt ".
void Id(Bytes& b, const char* id4) {
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(id4[i]));
}
// `more` must be a different vector from `b`: inserting a vector's own range into itself is
// undefined.
void Append(Bytes& b, const Bytes& more) { b.insert(b.end(), more.begin(), more.end()); }

// A chunk: id, size field `size`, body, and a pad byte after an odd body when
// `pad` is set (the size field may lie: it is written as given).
Bytes Chunk(const char* id4, uint32_t size, const Bytes& body, bool pad = true) {
  Bytes b;
  Id(b, id4);
  U32(b, size);
  Append(b, body);
  // The pad follows the real length of the body, not the size field, and is not counted in that
  // field. Seven bytes of JUNK state size 7 and take 8 + 7 + 1 = 16 bytes.
  if (pad && (body.size() & 1)) b.push_back(0);
  return b;
}
// The truthful form: the size field is the body's length, without the pad byte. Use the other
// overload to write a size that lies.
Bytes Chunk(const char* id4, const Bytes& body, bool pad = true) {
  return Chunk(id4, static_cast<uint32_t>(body.size()), body, pad);
}

// The defaults are 16-bit stereo PCM at 44100 Hz. The cases fill this by position as Format{tag,
// channels, rate, bits}, so the order of the members must stay.
struct Format {
  uint16_t tag = 1;
  uint16_t channels = 2;
  uint32_t rate = 44100;
  uint16_t bits = 16;
};

// The fmt body cut or zero-extended to `size` bytes (cbSize, when present,
// says how many bytes follow it).
Bytes FmtBody(const Format& f, size_t size = 16) {
  // Bits are rounded up to whole bytes: 20 bits take 3 bytes, so a stereo frame takes 6. The cast
  // keeps the low 16 bits, so 65535 channels of 2 bytes (131070) are written as 65534.
  const uint16_t block = static_cast<uint16_t>(f.channels * ((f.bits + 7) / 8));
  Bytes b;
  U16(b, f.tag);
  U16(b, f.channels);
  U32(b, f.rate);
  U32(b, f.rate * block);
  U16(b, block);
  U16(b, f.bits);
  // cbSize counts what follows the first 18 bytes: 0 for a body of 18, 22 for one of 40. At size
  // 17 it is left out and the resize below supplies a single zero byte.
  if (size >= 18) U16(b, static_cast<uint32_t>(size - 18));
  // Cuts as well as extends: a size of 14 drops the bits field, and a size of 20 adds two zero
  // bytes after a cbSize of 2.
  b.resize(size, 0);
  return b;
}

// The extensible fmt body (40 bytes) with the PCM sub-format.
Bytes ExtensibleBody(uint16_t channels, uint32_t rate, uint16_t bits) {
  Format f{0xFFFE, channels, rate, bits};
  Bytes b = FmtBody(f, 18);
  // FmtBody(f, 18) has just written a cbSize of 0. The fields appended below take 2 + 4 + 16 = 22
  // bytes, which brings the body to 40. The high byte at 17 is already 0.
  b[16] = 22;                           // cbSize
  // Valid bits start out equal to the container's bits; a case that wants fewer overwrites byte 18
  // afterwards.
  U16(b, bits);                         // valid bits
  U32(b, channels == 1 ? 0x4u : 0x3u);  // channel mask
  static const uint8_t kPcmGuid[16] = {0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00,
                                       0x80, 0x00, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71};
  b.insert(b.end(), kPcmGuid, kPcmGuid + 16);
  return b;
}

// `bytes` of a quiet deterministic signal (a slow ramp of small values).
Bytes Samples(size_t bytes) {
  Bytes b(bytes);
  uint32_t x = 12345;
  for (size_t i = 0; i < bytes; ++i) {
    // The unsigned product wraps modulo 2^32, which is well defined, and the seed is fixed, so
    // each run writes the same bytes.
    x = x * 1103515245u + 12345u;
    // Even bytes take the generator's top eight bits and odd bytes a value from 0 to 7. A 16-bit
    // little-endian sample that starts on an even byte thus lies between 0 and 0x07FF (2047).
    b[i] = static_cast<uint8_t>((i & 1) ? ((x >> 16) & 0x07) : (x >> 24));
  }
  return b;
}

// RIFF + size + WAVE + the chunks; the RIFF size is the true one unless given.
Bytes Riff(const Bytes& chunks, int64_t riff_size = -1) {
  Bytes b;
  Id(b, "RIFF");
  // The RIFF size leaves out its own id and size field but counts the WAVE id, hence the 4. The
  // parameter is 64 bits wide so that a requested 0xFFFFFFFF stays distinct from the -1 that asks
  // for the true size.
  U32(b,
      riff_size < 0 ? static_cast<uint32_t>(4 + chunks.size()) : static_cast<uint32_t>(riff_size));
  Id(b, "WAVE");
  Append(b, chunks);
  return b;
}

// A plain file of `frames` frames of format `f`.
Bytes Plain(const Format& f, size_t frames) {
  // Uses the same rounding to whole bytes as FmtBody, so the data agrees with the block align in
  // the header. The canonical file has 2205 * 2 * 2 = 8820 bytes.
  const size_t bytes = frames * f.channels * ((f.bits + 7) / 8);
  Bytes chunks = Chunk("fmt ", FmtBody(f));
  Append(chunks, Chunk("data", Samples(bytes)));
  return Riff(chunks);
}

// `bytes` matters for the kinds File and NoPermission; Make ignores it for the others. `expect`
// goes into the manifest word for word, so it must be one of the three words.
struct Case {
  std::string name;
  std::string expect;  // accept, refuse, any
  std::string what;
  Bytes bytes;
  enum Kind { File, Directory, NoPermission, DanglingLink, ReadErrorLink } kind = File;
};

// Builds the whole list in memory and touches no file. Names must be unique, since all cases land
// in one directory and a repeated name would replace the earlier file.
std::vector<Case> MakeCases() {
  std::vector<Case> cases;
  // Adds a regular file and appends ".wav" to its name. The special entries at the end bypass this
  // and spell out the full name and the kind.
  auto add = [&](std::string name, std::string expect, std::string what, Bytes bytes) {
    Case c;
    c.name = std::move(name) + ".wav";
    c.expect = std::move(expect);
    c.what = std::move(what);
    c.bytes = std::move(bytes);
    cases.push_back(std::move(c));
  };
  // Two digits keep the numbered files in order when sorted by name: cut_05 comes before cut_10.
  auto name_n = [](const char* stem, long n) {
    char text[64];
    std::snprintf(text, sizeof text, "%s_%02ld", stem, n);
    return std::string(text);
  };

  const Format stereo16;        // 44100 Hz, 16-bit stereo
  const size_t kFrames = 2205;  // 50 ms
  const Bytes canonical = Plain(stereo16, kFrames);
  add("canonical", "accept", "44-byte header, 16-bit stereo, 44100 Hz, 50 ms", canonical);
  add("mono24", "accept", "24-bit mono, 48000 Hz", Plain(Format{1, 1, 48000, 24}, 2400));
  add("stereo24", "accept", "24-bit stereo, 96000 Hz", Plain(Format{1, 2, 96000, 24}, 2400));
  add("mono16_8k", "accept", "16-bit mono, 8000 Hz", Plain(Format{1, 1, 8000, 16}, 400));

  // Truncated at every offset of the header, and inside the data.
  for (size_t n = 0; n <= 44; ++n)
    add(name_n("cut", static_cast<long>(n)), n < 44 ? "refuse" : "any",
        "the canonical file cut to " + std::to_string(n) + " bytes",
        Bytes(canonical.begin(), canonical.begin() + static_cast<long>(n)));
  // From here on the header is whole: 12 bytes of RIFF, 24 of fmt and 8 of data header make 44.
  // Its data size still says 8820, though 1, 4003 and 4410 bytes follow in these three cases.
  add("cut_45", "accept", "cut one byte into the data",
      Bytes(canonical.begin(), canonical.begin() + 45));
  add("cut_half_frame", "accept", "cut in the middle of a frame",
      Bytes(canonical.begin(), canonical.begin() + 44 + 4 * 1000 + 3));
  // 4410 bytes are 1102 frames and a half, so this cut falls inside a frame too.
  add("cut_half_data", "accept", "cut at half its data size",
      Bytes(canonical.begin(), canonical.begin() + 44 + 2 * kFrames));

  // Sizes of 0 and 0xFFFFFFFF.
  {
    const Bytes fmt = Chunk("fmt ", FmtBody(stereo16));
    const Bytes samples = Samples(4 * kFrames);
    Bytes c = fmt;
    Append(c, Chunk("data", samples));
    add("riff_size_0", "accept", "RIFF size 0", Riff(c, 0));
    add("riff_size_ffffffff", "accept", "RIFF size 0xFFFFFFFF", Riff(c, 0xFFFFFFFFll));
    Bytes d0 = fmt;
    Append(d0, Chunk("data", 0, samples));
    // The size field says 0 while 8820 bytes follow it; in data_empty below, nothing follows. The
    // manifest expects both to be accepted.
    add("data_size_0_with_samples", "accept", "data size 0 before samples", Riff(d0));
    Bytes de = fmt;
    Append(de, Chunk("data", Bytes()));
    add("data_empty", "accept", "data size 0 and no samples", Riff(de));
    Bytes dh = fmt;
    Append(dh, Chunk("data", 0xFFFFFFFFu, samples, false));
    add("data_size_ffffffff", "accept", "data size 0xFFFFFFFF (streamed, size unknown)",
        Riff(dh, 0xFFFFFFFFll));
    Bytes dm = fmt;
    Append(dm, Chunk("data", 0x7FFFFFFFu, samples, false));
    add("data_size_huge", "accept", "data size 0x7FFFFFFF over a short file", Riff(dm));
    Bytes d1 = fmt;
    // Together with the case above this straddles the signed 32-bit limit: 0x7FFFFFFF is the
    // largest positive value, while 0x80000000 turns negative in a signed 32-bit size.
    Append(d1, Chunk("data", 0x80000000u, samples, false));
    add("data_size_2g", "accept", "data size 0x80000000", Riff(d1));
    Bytes fs;
    // The body is a regular one of 16 bytes and a sound data chunk follows. The size field alone
    // is wrong, so skipping by it leads far past the end of the file.
    Append(fs, Chunk("fmt ", 0xFFFFFFFFu, FmtBody(stereo16)));
    Append(fs, Chunk("data", samples));
    add("fmt_size_ffffffff", "refuse", "fmt size 0xFFFFFFFF", Riff(fs));
    Bytes fz;
    Append(fz, Chunk("fmt ", 0u, Bytes()));
    Append(fz, Chunk("data", samples));
    add("fmt_size_0_empty", "refuse", "fmt size 0 and no body", Riff(fz));
  }

  // fmt sizes 0 to 40, each with a body of that many bytes.
  for (size_t n = 0; n <= 40; ++n) {
    // The size field is truthful here; it is the body that changes. At 14 the bits field is
    // missing, and at 40 cbSize is 22 with zeros behind it, while the tag stays 1.
    Bytes c = Chunk("fmt ", FmtBody(stereo16, n));
    Append(c, Chunk("data", Samples(4 * 500)));
    // An odd size is followed by its pad byte, which the fixed field order
    // of the reader takes for the first byte of the next id.
    const char* expect = n < 16 ? "refuse" : (n & 1) ? "any" : "accept";
    add(name_n("fmt_size", static_cast<long>(n)), expect,
        "fmt chunk of " + std::to_string(n) + " bytes", Riff(c));
  }

  // Chunks in odd orders, odd sizes with pad bytes.
  {
    const Bytes fmt = Chunk("fmt ", FmtBody(stereo16));
    const Bytes data = Chunk("data", Samples(4 * 1000));
    // One buffer serves all cases of this block, so each must begin with a clear or an assignment,
    // or it would carry over the chunks of the case before.
    Bytes c;
    Append(c, Chunk("JUNK", Bytes(28, 0)));
    Append(c, fmt);
    Append(c, data);
    add("junk_first", "accept", "JUNK chunk before fmt", Riff(c));
    c.clear();
    Append(c, Chunk("JUNK", Bytes(7, 0x55)));
    Append(c, fmt);
    Append(c, data);
    add("junk_odd_padded", "accept", "JUNK of 7 bytes plus a pad byte before fmt", Riff(c));
    c.clear();
    // Without the pad the chunk takes 15 bytes instead of 16, so a reader that rounds up lands on
    // the second letter of "fmt ". Both layouts are expected to be accepted.
    Append(c, Chunk("JUNK", Bytes(7, 0x55), false));
    Append(c, fmt);
    Append(c, data);
    add("junk_odd_unpadded", "accept", "JUNK of 7 bytes without its pad byte", Riff(c));
    c = fmt;
    {
      Bytes info;
      Id(info, "INFO");
      // The inner body has 5 bytes and gets a pad of its own, which the LIST size does count: 4 +
      // 8 + 5 + 1 = 18.
      Append(info, Chunk("ICMT", Bytes{'o', 'd', 'd', 0, 'x'}));
      Append(c, Chunk("LIST", info));
    }
    Append(c, data);
    add("list_between", "accept", "LIST chunk between fmt and data", Riff(c));
    c = fmt;
    Append(c, Chunk("odd ", Bytes(3, 0x11)));
    Append(c, data);
    add("odd_chunk_padded", "accept", "a 3-byte chunk with its pad byte before data", Riff(c));
    c = fmt;
    Append(c, Chunk("fact", Bytes{0xd0, 0x07, 0, 0}));
    Append(c, data);
    add("fact", "accept", "fact chunk of 4 bytes before data", Riff(c));
    c = fmt;
    Append(c, Chunk("fact", Bytes(8, 0)));
    Append(c, data);
    add("fact_8", "accept", "fact chunk of 8 bytes before data", Riff(c));
    c = data;
    Append(c, fmt);
    add("data_before_fmt", "any", "data chunk before fmt", Riff(c));
    c = fmt;
    add("fmt_only", "refuse", "fmt chunk and no data", Riff(c));
    c = fmt;
    Append(c, fmt);
    Append(c, data);
    add("fmt_twice", "any", "two fmt chunks", Riff(c));
    c = fmt;
    Append(c, data);
    Append(c, Chunk("data", Samples(4 * 100)));
    add("data_twice", "accept", "two data chunks", Riff(c));
    c = fmt;
    // 1000 frames and 3 bytes of another. The size field says 4003, and the pad byte after it is
    // not part of the data.
    Append(c, Chunk("data", Samples(4 * 1000 + 3)));
    add("data_odd_padded", "accept", "data of an odd byte count with its pad byte", Riff(c));
    c = fmt;
    Append(c, data);
    Append(c, Chunk("LIST", Bytes(9, 0x20)));
    add("list_after_data", "accept", "LIST chunk of odd size after data", Riff(c));
    c.clear();
    // Puts the fmt chunk at offset 12 + 8 + 40000 = 40020, and the file is to be refused. In
    // data_after_40000 the fmt chunk stands in its usual place and the data chunk may lie that far
    // off.
    Append(c, Chunk("JUNK", Bytes(40000, 0)));
    Append(c, fmt);
    Append(c, data);
    add("fmt_after_40000", "refuse", "fmt chunk only after 40000 bytes of JUNK", Riff(c));
    c.clear();
    Append(c, Chunk("JUNK", Bytes(300, 0)));
    add("no_fmt", "refuse", "no fmt chunk anywhere", Riff(c));
    c = fmt;
    Append(c, Chunk("LIST", Bytes(40000, 0x20)));
    Append(c, data);
    add("data_after_40000", "accept", "data chunk only after 40000 bytes of LIST", Riff(c));
    c = fmt;
    {
      // Cue points name the data chunk: the word "data" before the chunk.
      Bytes cue;
      U32(cue, 2);
      // Each point takes 24 bytes, so the body has 4 + 2 * 24 = 52. A reader that searches for the
      // word "data" instead of stepping from chunk to chunk would stop inside a point.
      for (uint32_t point = 1; point <= 2; ++point) {
        U32(cue, point);
        U32(cue, point * 100);  // position
        Id(cue, "data");
        U32(cue, 0);            // chunk start
        U32(cue, 0);            // block start
        U32(cue, point * 100);  // sample offset
      }
      Append(c, Chunk("cue ", cue));
    }
    Append(c, data);
    add("cue_before_data", "accept", "cue chunk naming the data chunk before data", Riff(c));
    c = fmt;
    {
      Bytes info;
      Id(info, "INFO");
      const char comment[] = "data from the left mic";
      // sizeof counts the terminating zero, so the comment has 23 bytes and Chunk pads it.
      Append(info, Chunk("ICMT", Bytes(comment, comment + sizeof comment)));
      Append(c, Chunk("LIST", info));
    }
    Append(c, data);
    add("list_word_data", "accept", "LIST comment holding the word data before data", Riff(c));
    c = fmt;
    // The size claims almost 2 GB, but data starts right after the 10 bytes. Stepping by the size
    // alone misses it, and yet the case expects acceptance.
    Append(c, Chunk("JUNK", 0x7FFFFFF0u, Bytes(10, 0)));
    Append(c, data);
    add("chunk_size_past_end", "accept", "a chunk size past the end of the file before data",
        Riff(c));
    c = fmt;
    Append(c, Chunk("odd ", Bytes(3, 0x11), false));
    Append(c, data);
    add("odd_chunk_unpadded", "accept", "a 3-byte chunk without its pad byte before data", Riff(c));
    c = fmt;
    Append(c, Chunk("LIST", Bytes(50, 0x20)));
    add("no_data", "refuse", "a LIST chunk and no data", Riff(c));
  }

  // Channels, bits and format tags: those the program converts and those it
  // does not.
  auto format = [&](const char* name, const char* expect, const char* what, Format f,
                    size_t fmt_size) {
    Bytes c = Chunk("fmt ", FmtBody(f, fmt_size));
    const size_t bytes_per_frame = f.channels * ((f.bits + 7) / 8);
    // A frame of 65535 channels at 16 bits takes 131070 bytes, so 200 frames would make a file of
    // 26 MB; 2 frames make 262140 bytes.
    const size_t frames = f.channels > 8 ? 2 : 200;
    // With 0 channels or 0 bits the frame size is 0. The 400 bytes keep such a file from having an
    // empty data chunk as a second peculiarity.
    Append(c, Chunk("data", Samples(bytes_per_frame ? frames * bytes_per_frame : 400)));
    add(name, expect, what, Riff(c));
  };
  format("channels_0", "refuse", "0 channels", Format{1, 0, 44100, 16}, 16);
  format("channels_3", "accept", "3 channels", Format{1, 3, 44100, 16}, 16);
  format("channels_8", "accept", "8 channels", Format{1, 8, 48000, 24}, 16);
  format("channels_65535", "refuse", "65535 channels", Format{1, 65535, 44100, 16}, 16);
  format("bits_8", "accept", "8 bits", Format{1, 2, 44100, 8}, 16);
  format("bits_20", "accept", "20 bits in 24-bit containers", Format{1, 2, 44100, 20}, 16);
  format("bits_12", "accept", "12 bits in 16-bit containers", Format{1, 2, 44100, 12}, 16);
  format("bits_1", "accept", "1 bit in 8-bit containers", Format{1, 1, 44100, 1}, 16);
  format("bits_33", "refuse", "33 bits", Format{1, 1, 44100, 33}, 16);
  format("bits_32", "accept", "32-bit integer", Format{1, 2, 44100, 32}, 16);
  format("bits_0", "refuse", "0 bits", Format{1, 2, 44100, 0}, 16);
  format("tag_3_float32", "accept", "format tag 3, 32-bit float", Format{3, 2, 44100, 32}, 18);
  format("tag_3_float64", "accept", "format tag 3, 64-bit float", Format{3, 1, 44100, 64}, 18);
  format("tag_6_alaw", "accept", "A-law", Format{6, 1, 8000, 8}, 18);
  format("tag_7_mulaw", "accept", "mu-law, stereo", Format{7, 2, 8000, 8}, 18);
  format("tag_6_alaw_16", "refuse", "A-law claiming 16 bits", Format{6, 1, 8000, 16}, 18);
  format("tag_3_bits16", "refuse", "format tag 3 claiming 16 bits", Format{3, 2, 44100, 16}, 16);
  // An 18-byte body ends with a cbSize of 0, so the sub-format that tag 0xFFFE relies on is
  // absent.
  format("tag_fffe_18", "refuse", "format tag 0xFFFE in an 18-byte fmt",
         Format{0xFFFE, 2, 44100, 16}, 18);
  format("tag_0", "refuse", "format tag 0", Format{0, 2, 44100, 16}, 16);
  {
    Bytes c = Chunk("fmt ", ExtensibleBody(2, 44100, 24));
    Append(c, Chunk("fact", Bytes{0xc8, 0, 0, 0}));
    Append(c, Chunk("data", Samples(6 * 200)));
    add("tag_fffe_40", "accept", "extensible fmt of 40 bytes, 24-bit stereo", Riff(c));
  }
  // Files of other formats under a .wav name: their first bytes, then noise.
  {
    const struct {
      const char* name;
      Bytes head;
    } others[] = {
        {"other_aiff", {'F', 'O', 'R', 'M', 0, 0, 0, 100, 'A', 'I', 'F', 'F'}},
        {"other_aifc", {'F', 'O', 'R', 'M', 0, 0, 0, 100, 'A', 'I', 'F', 'C'}},
        {"other_flac", {'f', 'L', 'a', 'C', 0, 0, 0, 34}},
        {"other_ogg", {'O', 'g', 'g', 'S', 0, 2}},
        {"other_mp3_id3", {'I', 'D', '3', 4, 0, 0, 0, 0, 0, 0}},
        {"other_mp3_frame", {0xFF, 0xFB, 0x90, 0x64}},
        {"other_caf", {'c', 'a', 'f', 'f', 0, 1, 0, 0}},
    };
    // The same 400 bytes follow each head, so these files differ from one another in their first
    // bytes alone.
    for (const auto& other : others) {
      Bytes b = other.head;
      Append(b, Samples(400));
      add(other.name, "refuse", "a file of another format, by its first bytes", b);
    }
  }
  // Wave64: GUID-named chunks with 64-bit sizes (header included), each
  // padded to 8 bytes.
  {
    const Bytes riff = {'r',  'i',  'f',  'f',  0x2E, 0x91, 0xCF, 0x11,
                        0xA5, 0xD6, 0x28, 0xDB, 0x04, 0xC1, 0x00, 0x00};
    const Bytes tail = {0xF3, 0xAC, 0xD3, 0x11, 0x8C, 0xD1, 0x00, 0xC0, 0x4F, 0x8E, 0xDB, 0x8A};
    // `size` is written as given and by the format's rule includes the 24-byte header, but not the
    // padding. The "data" chunk below states 24 + 1202 = 1226 and takes 1232 bytes.
    const auto w64_chunk = [&](const char* id4, const Bytes& body, uint64_t size) {
      Bytes b;
      Id(b, id4);
      Append(b, tail);
      // The 64-bit size goes out as two 32-bit halves, low half first.
      U32(b, static_cast<uint32_t>(size));
      U32(b, static_cast<uint32_t>(size >> 32));
      Append(b, body);
      b.resize((b.size() + 7) / 8 * 8, 0);
      return b;
    };
    const auto w64 = [&](const Bytes& form, const Bytes& chunks) {
      Bytes b = riff;
      // 40 is the 16-byte GUID, the 8-byte size and the 16-byte form, so the field holds the
      // length of the whole file, unlike the RIFF size. The first case has 40 + 40 + 1232 = 1312.
      U32(b, static_cast<uint32_t>(40 + chunks.size()));
      U32(b, 0);
      Append(b, form);
      Append(b, chunks);
      return b;
    };
    Bytes wave_form = {'w', 'a', 'v', 'e'};
    Append(wave_form, tail);
    const Bytes samples = Samples(4 * 300 + 2);  // 300 frames and 2 bytes of a frame
    Bytes chunks = w64_chunk("fmt ", FmtBody(stereo16), 24 + 16);
    Append(chunks, w64_chunk("data", samples, 24 + samples.size()));
    add("wave64", "accept", "Wave64, 16-bit stereo", w64(wave_form, chunks));
    chunks = w64_chunk("fmt ", FmtBody(stereo16), 24 + 16);
    // 2^40 has a low half of 0 and a high half of 256, so a reader that kept just the low 32 bits
    // would see a size of 0.
    Append(chunks, w64_chunk("data", samples, uint64_t{1} << 40));
    add("wave64_data_past_end", "accept", "Wave64 whose data size runs past the end",
        w64(wave_form, chunks));
    add("wave64_no_fmt", "refuse", "Wave64 with data and no fmt",
        w64(wave_form, w64_chunk("data", samples, 24 + samples.size())));
    // Taking the 24-byte header off a size of 10 gives a negative length, or a huge one in
    // unsigned arithmetic.
    add("wave64_chunk_size_10", "refuse", "Wave64 with a chunk size below its header",
        w64(wave_form, w64_chunk("fmt ", FmtBody(stereo16), 10)));
    add("wave64_noise", "refuse", "the Wave64 GUID, then noise", w64(Samples(16), Samples(400)));
  }
  // Rates and sizes the header may claim.
  format("rate_0", "any", "sampling rate 0", Format{1, 2, 0, 16}, 16);
  format("rate_1", "any", "sampling rate 1 Hz", Format{1, 1, 1, 16}, 16);
  // The byte rate in this header wraps: 0xFFFFFFFF * 4 is written as 0xFFFFFFFC.
  format("rate_ffffffff", "any", "sampling rate 0xFFFFFFFF", Format{1, 2, 0xFFFFFFFFu, 16}, 16);
  format("rate_384000", "accept", "sampling rate 384000 Hz", Format{1, 2, 384000, 16}, 16);
  {
    Bytes body = FmtBody(stereo16);
    // In the fmt body the byte rate sits at offsets 8 to 11 and the block align at 12 and 13. A
    // byte rate of 0 is accepted in byte_rate_0 below, so the block align is what this refusal
    // rests on.
    body[12] = 0;  // nBlockAlign 0
    body[13] = 0;
    body[8] = body[9] = body[10] = body[11] = 0;  // nAvgBytesPerSec 0
    Bytes c = Chunk("fmt ", body);
    Append(c, Chunk("data", Samples(4 * 500)));
    add("block_align_0", "refuse", "nBlockAlign and nAvgBytesPerSec 0", Riff(c));
  }
  // Headers whose fields agree or contradict one another: the block align
  // must be channels x container bytes; the byte rate may be anything.
  {
    // FmtBody derives a consistent header from `f`; block_align and byte_rate then replace what it
    // computed. frame_bytes_data is not written to the header and just sets how much data follows.
    struct Fields {
      const char* name;
      const char* expect;
      const char* what;
      Format f;
      uint16_t block_align;
      uint32_t byte_rate;         // as written, right or wrong
      uint16_t frame_bytes_data;  // the data's real frame size
    };
    const Fields fields[] = {
        {"six_channels_as_mono", "refuse", "6-channel 16-bit data with its channel field set to 1",
         Format{1, 1, 48000, 16}, 12, 48000 * 12, 12},
        {"bits24_as_bits16", "refuse", "24-bit stereo data whose bits field says 16",
         Format{1, 2, 48000, 16}, 6, 48000 * 6, 6},
        {"block_align_one_more", "refuse", "16-bit mono with a block align of 3",
         Format{1, 1, 44100, 16}, 3, 44100 * 3, 3},
        {"bits8_stereo_align_1", "refuse", "8-bit stereo with a block align of 1",
         Format{1, 2, 22050, 8}, 1, 22050, 2},
        {"bits24_in_4_bytes", "refuse", "bits 24 in 4-byte containers (block align 8, stereo)",
         Format{1, 2, 44100, 24}, 8, 44100 * 8, 8},
        {"float32_align_4_stereo", "refuse", "32-bit float stereo with a block align of 4",
         Format{3, 2, 44100, 32}, 4, 44100 * 4, 8},
        {"byte_rate_0", "accept", "a byte rate of 0, the other fields in agreement",
         Format{1, 2, 44100, 16}, 4, 0, 4},
        {"byte_rate_wrong", "accept", "a byte rate twice rate x block align",
         Format{1, 2, 44100, 16}, 4, 44100 * 8, 4},
        {"bits8_mono", "accept", "8-bit mono, block align 1", Format{1, 1, 8000, 8}, 1, 8000, 1},
        {"float64_mono", "accept", "64-bit float mono, block align 8", Format{3, 1, 48000, 64}, 8,
         48000 * 8, 8},
    };
    for (const Fields& x : fields) {
      Bytes body = FmtBody(x.f, x.f.tag == 3 ? 18 : 16);
      // Patches the computed fields in place, low byte first. For six_channels_as_mono, 48000 * 12
      // = 576000 (0x0008CA00) goes in as 00 CA 08 00, and the block align changes from 2 to 12.
      body[8] = static_cast<uint8_t>(x.byte_rate);
      body[9] = static_cast<uint8_t>(x.byte_rate >> 8);
      body[10] = static_cast<uint8_t>(x.byte_rate >> 16);
      body[11] = static_cast<uint8_t>(x.byte_rate >> 24);
      body[12] = static_cast<uint8_t>(x.block_align);
      body[13] = static_cast<uint8_t>(x.block_align >> 8);
      Bytes c = Chunk("fmt ", body);
      Append(c, Chunk("data", Samples(size_t{x.frame_bytes_data} * 300)));
      add(x.name, x.expect, x.what, Riff(c));
    }
    // Extensible: valid bits below the container's, the block align by the
    // container.
    for (const uint16_t valid : {uint16_t{20}, uint16_t{24}}) {
      Bytes body = ExtensibleBody(2, 48000, 32);
      // Byte 18 is the low byte of the valid bits, which ExtensibleBody set to 32; the high byte
      // is 0 already. The block align stays at 2 * 4 = 8, as the container requires.
      body[18] = static_cast<uint8_t>(valid);
      Bytes c = Chunk("fmt ", body);
      Append(c, Chunk("data", Samples(8 * 300)));
      add(name_n("extensible_valid", valid), "accept",
          std::to_string(valid) + " valid bits in 32-bit containers, block align 8", Riff(c));
    }
    Bytes body = ExtensibleBody(2, 48000, 24);
    // FmtBody computed 2 * 3 = 6 here. The data below is laid out in frames of 8, so it agrees
    // with the patched field and contradicts the bits.
    body[12] = 8;  // the block align of 4-byte containers
    Bytes c = Chunk("fmt ", body);
    Append(c, Chunk("data", Samples(8 * 300)));
    add("extensible_24_align_8", "refuse", "extensible 24-bit stereo with a block align of 8",
        Riff(c));
  }
  {
    Bytes c = Chunk("fmt ", FmtBody(stereo16));
    Append(c, Chunk("data", Samples(4)));
    add("one_frame", "accept", "a single frame", Riff(c));
    c = Chunk("fmt ", FmtBody(stereo16));
    // Chunk adds a pad byte, so four bytes follow the header, as many as a frame has. The size
    // field of 3 is what tells that the frame is incomplete.
    Append(c, Chunk("data", Samples(3)));
    add("less_than_a_frame", "accept", "3 bytes of data", Riff(c));
  }
  // Wrong ids.
  {
    Bytes b = canonical;
    // Copies the four letters without a terminator. The sizes and fields behind the id stay
    // little-endian.
    std::memcpy(b.data(), "RIFX", 4);
    add("rifx", "any", "big-endian RIFX id", b);
    b = canonical;
    std::memcpy(b.data(), "RF64", 4);
    add("rf64", "any", "RF64 id", b);
    b = canonical;
    std::memcpy(b.data() + 8, "AVI ", 4);
    add("not_wave", "any", "AVI form instead of WAVE", b);
    b = canonical;
    // Offset 12 is the id of the first chunk, right after the RIFF header. Chunk ids are
    // case-sensitive, so no fmt chunk is left.
    std::memcpy(b.data() + 12, "FMT ", 4);
    add("fmt_upper", "refuse", "FMT in capitals", b);
  }
  add("zero_length", "refuse", "an empty file", Bytes());
  add("text", "refuse", "a text file named .wav", Bytes{'h', 'e', 'l', 'l', 'o', '\n'});
  {
    Bytes b(2000);
    uint32_t x = 7;
    // A fixed seed makes the noise the same on each run, so the expected refusal can't change by
    // chance.
    for (auto& v : b) v = static_cast<uint8_t>((x = x * 69069u + 1u) >> 24);
    add("noise", "refuse", "random bytes", b);
  }

  Case dir;
  dir.name = "x.wav";
  dir.expect = "refuse";
  dir.what = "a directory named x.wav";
  dir.kind = Case::Directory;
  cases.push_back(dir);
  Case locked;
  locked.name = "unreadable.wav";
  locked.expect = "any";  // readable all the same for the superuser
  locked.what = "a file without read permission";
  locked.bytes = canonical;
  locked.kind = Case::NoPermission;
  cases.push_back(locked);
  Case dangling;
  dangling.name = "dangling.wav";
  dangling.expect = "refuse";
  dangling.what = "a link to a missing file";
  dangling.kind = Case::DanglingLink;
  cases.push_back(dangling);
  Case eio;
  eio.name = "read_error.wav";
  eio.expect = "refuse";
  eio.what = "a link to a file whose reads fail (/proc/self/mem at offset 0)";
  eio.kind = Case::ReadErrorLink;
  cases.push_back(eio);
  return cases;
}

bool WriteBytes(const std::string& path, const Bytes& bytes) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  // An empty vector's data() may be null, so nothing is passed to fwrite then; opening with "wb"
  // has already made the empty file.
  const bool ok = bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  // fclose stands first so that the file is closed after a short write too. Its result counts
  // because buffered bytes may reach the disk, and fail, only at this point.
  return std::fclose(f) == 0 && ok;
}

// Each kind copes with what an earlier run left at its path, so the tool can run again in the same
// directory. On false, main prints errno.
bool Make(const std::string& dir, const Case& c) {
  const std::string path = dir + "/" + c.name;
  switch (c.kind) {
    case Case::File: return WriteBytes(path, c.bytes);
    case Case::Directory: return ::mkdir(path.c_str(), 0755) == 0 || errno == EEXIST;
    // A file from an earlier run has mode 0 and could not be opened for writing, so it is made
    // writable first. That result is ignored, as the file may not exist yet. The permissions go
    // last, after the bytes are written.
    case Case::NoPermission:
      ::chmod(path.c_str(), 0644);
      return WriteBytes(path, c.bytes) && ::chmod(path.c_str(), 0) == 0;
    // symlink fails when the path exists, so an old link is removed first; on a first run there is
    // nothing to remove, which is no error.
    case Case::DanglingLink:
      ::unlink(path.c_str());
      // A relative target is looked up in the link's own directory, so no case may be named
      // missing-target.wav.
      return ::symlink("missing-target.wav", path.c_str()) == 0;
    case Case::ReadErrorLink:
      ::unlink(path.c_str());
      // /proc/self means the process that opens the link, so the open works on the reader's own
      // memory, and the read at offset 0 fails because nothing is mapped there.
      return ::symlink("/proc/self/mem", path.c_str()) == 0;
  }
  return false;
}

}  // namespace

// Returns 0 when all is written, 1 when the file system refuses something and 2 when DIR is
// missing.
int main(int argc, char** argv) {
  bool seeds_only = false;
  std::string dir;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--seeds")
      seeds_only = true;
    else if (a == "--help" || a == "-h") {
      std::printf("usage: pelvane-wavcorpus [--seeds] DIR\n");
      return 0;
    } else
      dir = a;
  }
  if (dir.empty()) {
    std::fprintf(stderr, "usage: pelvane-wavcorpus [--seeds] DIR\n");
    return 2;
  }
  // Creates just the last component of the path, so the parent must exist. An existing directory
  // is kept, along with any other files in it.
  if (::mkdir(dir.c_str(), 0755) != 0 && errno != EEXIST) {
    std::fprintf(stderr, "pelvane-wavcorpus: can't create %s: %s\n", dir.c_str(),
                 std::strerror(errno));
    return 1;
  }
  const std::vector<Case> cases = MakeCases();
  std::string manifest;
  int made = 0;
  for (const Case& c : cases) {
    if (seeds_only && c.kind != Case::File) continue;
    // The first failure ends the run: the cases made so far stay, and no new manifest is written.
    if (!Make(dir, c)) {
      std::fprintf(stderr, "pelvane-wavcorpus: can't write %s/%s: %s\n", dir.c_str(),
                   c.name.c_str(), std::strerror(errno));
      return 1;
    }
    // Tabs and line ends separate the fields and cases, so names and descriptions must contain
    // neither.
    manifest += c.name + "\t" + c.expect + "\t" + c.what + "\n";
    ++made;
  }
  // Written last, so a new manifest lists cases that have all been made.
  if (!seeds_only && !WriteBytes(dir + "/corpus.tsv", Bytes(manifest.begin(), manifest.end()))) {
    std::fprintf(stderr, "pelvane-wavcorpus: can't write the manifest\n");
    return 1;
  }
  std::printf("pelvane-wavcorpus: %d cases in %s\n", made, dir.c_str());
  return 0;
}
