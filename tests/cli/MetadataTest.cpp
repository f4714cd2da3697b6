// The recording's metadata carried through a conversion by pelvane-cli: tags,
// broadcast facts, cue points with their labels and sampler loops, read back
// by sndfile-info, sndfile-metadata-get and ffprobe, positions in frames at
// the new rate. Tools write the chunks they can (sndfile-metadata-set: bext
// and INFO; ffmpeg: INFO); cue points, adtl labels and smpl loops, which no
// tool here writes, come from a fixture built by the test.
#include <gtest/gtest.h>

#include <algorithm>
#include <iostream>
#include <string>
#include <vector>

#include "support/TestSupport.h"

namespace {

using testing_support::BuiltProgram;
using testing_support::HaveProgram;
using testing_support::PutChunk;
using testing_support::PutId;
using testing_support::PutU32;
using testing_support::Quote;
using testing_support::ReadFile;
using testing_support::RunCommand;
using testing_support::TempDir;
using testing_support::WriteFile;

// pelvane-cli `args` IN -o OUT at 48000 Hz; its exit status.
int Convert(const std::string& in, const std::string& out, const std::string& args = "") {
  return RunCommand(Quote(BuiltProgram("pelvane-cli")) + " -q --replace -r 48000 " + args + " -o " +
                    Quote(out) + " " + Quote(in) + " </dev/null >/dev/null 2>&1");
}

// What `command` prints on stdout.
std::string Output(const std::string& command) {
  std::string out;
  RunCommand(command + " 2>/dev/null", &out);
  return out;
}

std::string FfprobeTags(const std::string& path) {
  return Output("ffprobe -v error -show_entries format_tags -of default " + Quote(path));
}

// `text` (a tool's listing) with `line` and CR LF after the first line of
// the coding history that follows `key`: the line a conversion adds.
std::string WithHistoryLine(std::string text, const std::string& key, const std::string& line) {
  const size_t at = text.find(key);
  if (at == std::string::npos) return text;
  const size_t end = text.find("\r\n", at);
  if (end == std::string::npos) return text;
  return text.insert(end + 2, line + "\r\n");
}

// sox's one-second 997 Hz stereo tone at 44100 Hz, 16 bits, 44-byte header.
std::string MakeTone(const TempDir& dir) {
  const std::string path = dir.File("tone.wav");
  EXPECT_EQ(RunCommand("sox -n -r 44100 -c 2 -b 16 " + Quote(path) +
                       " synth 1 sine 997 gain -3 2>/dev/null"),
            0);
  return path;
}

// Cue points at frames 0 and 22050 before the data; behind it a LIST/adtl
// label "chorus" for the second and a smpl loop over frames 11025..33075.
std::vector<uint8_t> MarkersFixture(const std::vector<uint8_t>& plain) {
  std::vector<uint8_t> before;
  PutChunk(before, "cue ", testing_support::CueBody({0, 22050}));
  std::vector<uint8_t> label;
  PutU32(label, 2);
  for (char c : std::string("chorus")) label.push_back(static_cast<uint8_t>(c));
  label.push_back(0);
  std::vector<uint8_t> adtl;
  PutId(adtl, "adtl");
  PutChunk(adtl, "labl", label);
  std::vector<uint8_t> smpl;
  // Manufacturer, product, period (ns at 44100 Hz), unity note, pitch
  // fraction, SMPTE format and offset, one loop, no sampler data.
  for (uint32_t field : {0u, 0u, 22676u, 60u, 0u, 0u, 0u, 1u, 0u}) PutU32(smpl, field);
  // The loop: cue id, type, start, end, fraction, play count.
  for (uint32_t field : {0u, 0u, 11025u, 33075u, 0u, 0u}) PutU32(smpl, field);
  std::vector<uint8_t> after;
  PutChunk(after, "LIST", adtl);
  PutChunk(after, "smpl", smpl);
  return testing_support::SplicedWav(plain, before, after);
}

TEST(Metadata, ToolTagsReadBackEqualAfterConversion) {
  if (!HaveProgram("sox") || !HaveProgram("ffprobe")) GTEST_SKIP() << "sox or ffprobe missing";
  TempDir dir;
  const std::string tone = MakeTone(dir);
  // The untagged tone's conversion: the rate, channels, bits and length
  // every tagged one must read back with.
  const std::string plain_out = dir.File("plain_out.wav");
  ASSERT_EQ(Convert(tone, plain_out), 0);
  const std::string stream_facts =
      "ffprobe -v error -show_entries stream=sample_rate,channels,bits_per_sample,duration_ts "
      "-of csv=p=0 ";
  const std::string expected_stream = Output(stream_facts + Quote(plain_out));
  ASSERT_NE(expected_stream.find("48000,2,16"), std::string::npos) << expected_stream;
  const std::string expected_frames = Output("soxi -s " + Quote(plain_out));
  struct Case {
    const char* name;
    const char* tool;
    std::string command;  // writes $OUT from $IN
    // ffprobe's time_reference line of the input and of the output, or empty.
    std::string time_reference_in, time_reference_out;
    bool bext = false;  // the output's coding history has the conversion's line
  } cases[] = {
      {"bext and INFO by sndfile-metadata-set", "sndfile-metadata-set",
       "sndfile-metadata-set --bext-description 'take 1' --bext-originator 'field rig' "
       "--bext-time-ref 441000 --str-title Night --str-artist Ensemble $IN $OUT",
       "TAG:time_reference=441000", "TAG:time_reference=480000", true},
      {"INFO by ffmpeg", "ffmpeg",
       "ffmpeg -v error -y -i $IN -c copy -metadata title=Night -metadata artist=Ensemble "
       "-metadata comment='take 1' $OUT",
       "", ""},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (!HaveProgram(c.tool)) {
      std::cout << "[  SKIPPED ] " << c.name << ": " << c.tool << " missing\n";
      continue;
    }
    const std::string in = dir.File("tagged.wav"), out = dir.File("out.wav");
    std::string command = c.command;
    command.replace(command.find("$IN"), 3, Quote(tone));
    command.replace(command.find("$OUT"), 4, Quote(in));
    ASSERT_EQ(RunCommand(command + " >/dev/null 2>&1"), 0) << command;
    ASSERT_EQ(Convert(in, out), 0);

    std::string expected = FfprobeTags(in);
    ASSERT_NE(expected.find("TAG:title=Night"), std::string::npos) << expected;
    if (!c.time_reference_in.empty()) {
      const size_t at = expected.find(c.time_reference_in);
      ASSERT_NE(at, std::string::npos) << expected;
      expected.replace(at, c.time_reference_in.size(), c.time_reference_out);
    }
    const std::string history_line =
        c.bext ? "A=PCM,F=48000,W=16,M=stereo,T=pelvane-cli 0.1.0" : "";
    if (c.bext) expected = WithHistoryLine(expected, "TAG:coding_history=", history_line);
    EXPECT_EQ(FfprobeTags(out), expected);
    if (HaveProgram("sndfile-metadata-get")) {
      std::string listing = Output("sndfile-metadata-get --all " + Quote(in));
      if (c.bext) listing = WithHistoryLine(listing, "Coding history", history_line);
      EXPECT_EQ(Output("sndfile-metadata-get --all " + Quote(out)), listing);
    }
    EXPECT_EQ(Output(stream_facts + Quote(out)), expected_stream);
    EXPECT_EQ(Output("soxi -r " + Quote(out)), "48000\n");
    EXPECT_EQ(Output("soxi -s " + Quote(out)), expected_frames);
  }
}

TEST(Metadata, CuePointsLabelsAndLoopsAreAtTheNewRate) {
  if (!HaveProgram("sox") || !HaveProgram("sndfile-info")) GTEST_SKIP() << "sox or sndfile-info";
  TempDir dir;
  const std::string in = dir.File("markers.wav"), out = dir.File("out.wav");
  WriteFile(in, MarkersFixture(ReadFile(MakeTone(dir))));
  const std::string before = Output("sndfile-info " + Quote(in));
  ASSERT_NE(before.find("Pos : 22050"), std::string::npos) << before;
  ASSERT_EQ(Convert(in, out), 0);

  const std::string info = Output("sndfile-info " + Quote(out));
  for (const char* line : {
           "Sample Rate   : 48000",
           "Count : 2",
           "Cue ID :  1  Pos :     0  Chunk : data  Chk Start : 0  Blk Start : 0  Offset :     0",
           "Cue ID :  2  Pos : 24000  Chunk : data  Chk Start : 0  Blk Start : 0  Offset : 24000",
           "labl : 2 : chorus",
           "Period       : 20833 nsec",
           "Start : 12000  End : 36000",
       })
    EXPECT_NE(info.find(line), std::string::npos) << line << "\n" << info;
  if (HaveProgram("ffprobe")) {
    const std::string chapters = Output("ffprobe -v error -show_chapters " + Quote(out));
    EXPECT_NE(chapters.find("start=24000"), std::string::npos) << chapters;
    EXPECT_NE(chapters.find("TAG:title=chorus"), std::string::npos) << chapters;
  }
}

// Left out, the metadata leaves the bytes of the same audio without it;
// kept, the same header and data come first with only the RIFF size larger.
TEST(Metadata, NoMetadataGivesTheBytesOfThePlainFile) {
  if (!HaveProgram("sox")) GTEST_SKIP() << "sox missing";
  TempDir dir;
  const std::string tone = MakeTone(dir);
  const std::string in = dir.File("markers.wav");
  WriteFile(in, MarkersFixture(ReadFile(tone)));
  const std::string plain_out = dir.File("plain_out.wav"), left_out = dir.File("left_out.wav"),
                    kept_out = dir.File("kept_out.wav");
  ASSERT_EQ(Convert(tone, plain_out), 0);
  ASSERT_EQ(Convert(in, left_out, "--no-metadata"), 0);
  ASSERT_EQ(Convert(in, kept_out), 0);
  const std::vector<uint8_t> plain = ReadFile(plain_out);
  EXPECT_TRUE(ReadFile(left_out) == plain);
  std::vector<uint8_t> kept = ReadFile(kept_out);
  ASSERT_GT(kept.size(), plain.size());
  std::copy_n(plain.begin() + 4, 4, kept.begin() + 4);
  EXPECT_TRUE(std::equal(plain.begin(), plain.end(), kept.begin()));
}

// The chunks of a RIFF file walked by their sizes: id and body. Empty when
// the RIFF size is not the file's or the walk does not end exactly at the
// end of the file (a size or a pad byte wrong).
std::vector<std::pair<std::string, std::string>> WalkChunks(const std::vector<uint8_t>& file) {
  const auto u32 = [&](size_t at) {
    return static_cast<size_t>(file[at] | file[at + 1] << 8 | file[at + 2] << 16 |
                               static_cast<uint32_t>(file[at + 3]) << 24);
  };
  std::vector<std::pair<std::string, std::string>> chunks;
  if (file.size() < 12 || u32(4) != file.size() - 8) return {};
  size_t at = 12;
  while (at + 8 <= file.size()) {
    const size_t size = u32(at + 4);
    if (at + 8 + size > file.size()) return {};
    chunks.emplace_back(std::string(file.begin() + at, file.begin() + at + 4),
                        std::string(file.begin() + at + 8, file.begin() + at + 8 + size));
    at += 8 + size + size % 2;
  }
  if (at != file.size()) return {};
  return chunks;
}

std::string BodyOf(const std::vector<std::pair<std::string, std::string>>& chunks,
                   const std::string& id) {
  for (const auto& [chunk_id, body] : chunks)
    if (chunk_id == id) return body;
  return "";
}

// An iXML document as a field recorder writes it at `rate`: its speed
// section with the file's and the timestamp's rate and a timestamp of 2^32
// + 172800000 samples since midnight (the low half alone would wrap past a
// doubled rate).
std::string IxmlAt(const std::string& rate, const std::string& high, const std::string& low) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<BWFXML><IXML_VERSION>1.61</IXML_VERSION>"
         "<PROJECT>Nights</PROJECT><SCENE>12</SCENE><TAKE>3</TAKE><SPEED><NOTE>-</NOTE>"
         "<MASTER_SPEED>24/1</MASTER_SPEED><TIMECODE_RATE>24/1</TIMECODE_RATE>"
         "<FILE_SAMPLE_RATE>" +
         rate +
         "</FILE_SAMPLE_RATE>"
         "<AUDIO_BIT_DEPTH>24</AUDIO_BIT_DEPTH>"
         "<DIGITIZER_SAMPLE_RATE>48000</DIGITIZER_SAMPLE_RATE>"
         "<TIMESTAMP_SAMPLES_SINCE_MIDNIGHT_HI>" +
         high +
         "</TIMESTAMP_SAMPLES_SINCE_MIDNIGHT_HI>"
         "<TIMESTAMP_SAMPLES_SINCE_MIDNIGHT_LO>" +
         low +
         "</TIMESTAMP_SAMPLES_SINCE_MIDNIGHT_LO>"
         "<TIMESTAMP_SAMPLE_RATE>" +
         rate +
         "</TIMESTAMP_SAMPLE_RATE></SPEED>"
         "<NOTE>48000 Hz on the cart</NOTE></BWFXML>\n";
}

// A BWF of ffmpeg (bext with a time reference and a coding history line
// left without its CR LF)
// with a recorder's iXML, converted 48000 -> 96000 -> 48000 Hz: in each
// output the iXML states the output's rate and the same timestamp counted
// at it, every other byte of the document as it was (back at 48000 the
// whole document is the input's); bext's history gains one line per
// conversion and its time reference follows the rate; every chunk's size
// and pad byte are right. mediainfo reads the new rate in both chunks.
TEST(Metadata, BroadcastWaveRatesAndHistoryFollowTheOutputThereAndBack) {
  if (!HaveProgram("ffmpeg")) GTEST_SKIP() << "ffmpeg missing";
  TempDir dir;
  const std::string made = dir.File("made.wav"), in = dir.File("take.wav");
  ASSERT_EQ(RunCommand("ffmpeg -v error -y -f lavfi -i sine=frequency=997:sample_rate=48000:"
                       "duration=1 -ac 2 -c:a pcm_s24le -rf64 never -write_bext 1 -metadata "
                       "description='scene 12' -metadata originator=Recorder -metadata "
                       "time_reference=172800000 -metadata "
                       "coding_history=A=PCM,F=48000,W=24,M=stereo,T=Recorder " +
                       Quote(made)),
            0);
  // The iXML chunk (odd-sized, so with its pad byte) before the data.
  const std::string ixml_48k = IxmlAt("48000", "1", "172800000");
  ASSERT_EQ(ixml_48k.size() % 2, 1u);
  std::vector<uint8_t> file = ReadFile(made), ixml_chunk;
  PutChunk(ixml_chunk, "iXML", std::vector<uint8_t>(ixml_48k.begin(), ixml_48k.end()));
  const auto data_at =
      std::search(file.begin(), file.end(), std::begin("data"), std::begin("data") + 4);
  ASSERT_NE(data_at, file.end());
  file.insert(data_at, ixml_chunk.begin(), ixml_chunk.end());
  const auto riff_bytes = static_cast<uint32_t>(file.size() - 8);
  for (int i = 0; i < 4; ++i) file[4 + i] = static_cast<uint8_t>(riff_bytes >> (8 * i));
  WriteFile(in, file);
  const auto in_chunks = WalkChunks(file);
  const std::string in_bext = BodyOf(in_chunks, "bext");
  ASSERT_GE(in_bext.size(), 602u);
  ASSERT_EQ(BodyOf(in_chunks, "iXML"), ixml_48k);

  const std::string up = dir.File("up.wav"), back = dir.File("back.wav");
  ASSERT_EQ(RunCommand(Quote(BuiltProgram("pelvane-cli")) +
                       " -q -r 96000 --24bit --quality best -o " + Quote(up) + " " + Quote(in)),
            0);
  ASSERT_EQ(RunCommand(Quote(BuiltProgram("pelvane-cli")) + " -q -r 48000 --24bit -o " +
                       Quote(back) + " " + Quote(up)),
            0);
  const std::string up_line =
      "A=PCM,F=96000,W=24,M=stereo,T=pelvane-cli 0.1.0; --quality best --24bit\r\n";
  const std::string back_line = "A=PCM,F=48000,W=24,M=stereo,T=pelvane-cli 0.1.0; --24bit\r\n";
  const std::string history_in = in_bext.substr(602, in_bext.find_last_not_of('\0') + 1 - 602);
  // ffmpeg writes the line as given, without CR LF: the conversion ends it.
  ASSERT_EQ(history_in, "A=PCM,F=48000,W=24,M=stereo,T=Recorder");
  struct Step {
    std::string path, ixml, history;
    uint64_t time_reference;
  } steps[] = {
      {up, IxmlAt("96000", "2", "345600000"), history_in + "\r\n" + up_line, 345600000},
      {back, ixml_48k, history_in + "\r\n" + up_line + back_line, 172800000},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.path);
    const auto chunks = WalkChunks(ReadFile(step.path));
    ASSERT_FALSE(chunks.empty()) << "sizes or pad bytes wrong";
    EXPECT_EQ(BodyOf(chunks, "iXML"), step.ixml);
    const std::string bext = BodyOf(chunks, "bext");
    ASSERT_GE(bext.size(), 602u);
    EXPECT_EQ(bext.substr(0, 338), in_bext.substr(0, 338));  // description .. time
    uint64_t time_reference = 0;
    for (int i = 7; i >= 0; --i)
      time_reference =
          time_reference << 8 | static_cast<uint8_t>(bext[338 + static_cast<size_t>(i)]);
    EXPECT_EQ(time_reference, step.time_reference);
    EXPECT_EQ(bext.substr(346, 602 - 346), in_bext.substr(346, 602 - 346));
    EXPECT_EQ(bext.substr(602), step.history);
  }
  if (!HaveProgram("mediainfo")) GTEST_SKIP() << "mediainfo missing";
  const std::string details = Output("mediainfo --Details=1 " + Quote(up));
  for (const std::string fact :
       {"<FILE_SAMPLE_RATE>96000</FILE_SAMPLE_RATE>", "<TIMESTAMP_SAMPLE_RATE>96000<",
        "<TIMESTAMP_SAMPLES_SINCE_MIDNIGHT_LO>345600000<", "TimeReference:", "345600000",
        "A=PCM,F=96000,W=24,M=stereo,T=pelvane-cli 0.1.0; --quality best --24bit"})
    EXPECT_NE(details.find(fact), std::string::npos) << fact;
  EXPECT_NE(
      Output("mediainfo " + Quote(up)).find("Sampling rate                            : 96.0 kHz"),
      std::string::npos);
  const std::string settings =
      Output("mediainfo --Inform='General;%Encoded_Library_Settings%' " + Quote(back));
  EXPECT_EQ(settings,
            "A=PCM,F=48000,W=24,M=stereo,T=Recorder / A=PCM,F=96000,W=24,M=stereo,"
            "T=pelvane-cli 0.1.0; --quality best --24bit / A=PCM,F=48000,W=24,"
            "M=stereo,T=pelvane-cli 0.1.0; --24bit\n");
  EXPECT_NE(Output("mediainfo --Details=1 " + Quote(back)).find(ixml_48k.substr(40, 200)),
            std::string::npos);
}

// Numbers of chunk bodies in a file's byte order: RIFF's little-endian or
// RIFX's big-endian.
struct ByteOrder {
  bool big = false;
  void U16(std::vector<uint8_t>& out, uint16_t v) const {
    for (int i = 0; i < 2; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * (big ? 1 - i : i))));
  }
  void U32(std::vector<uint8_t>& out, uint32_t v) const {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * (big ? 3 - i : i))));
  }
  // `text`, and NUL bytes after it up to `bytes` when that is more.
  void Text(std::vector<uint8_t>& out, const std::string& text, size_t bytes = 0) const {
    out.insert(out.end(), text.begin(), text.end());
    if (bytes > text.size()) out.insert(out.end(), bytes - text.size(), 0);
  }
  // Id, size and body, and the pad byte after an odd body.
  void Chunk(std::vector<uint8_t>& out, const char* id, const std::vector<uint8_t>& body) const {
    Text(out, std::string(id, 4));
    U32(out, static_cast<uint32_t>(body.size()));
    out.insert(out.end(), body.begin(), body.end());
    if (body.size() % 2) out.push_back(0);
  }
};

// Markers of every kind whose fields hold numbers, in `order`: before the
// data, cue points at frames 0 and 22050 and an iXML document; behind it a
// LIST/adtl with a label and a text of 11025 frames for the second point, a
// smpl loop over frames 11025..33075, and a bext whose time reference and
// loudness figures are set. `sampler_data`: the smpl chunk ends with 4
// bytes of its sampler's own data.
std::pair<std::vector<uint8_t>, std::vector<uint8_t>> NumberedMarkers(ByteOrder order,
                                                                      bool sampler_data) {
  std::vector<uint8_t> before, after, cue, ixml, adtl, label, text, smpl, bext;
  order.U32(cue, 2);
  for (uint32_t point : {0u, 1u}) {
    order.U32(cue, point + 1);
    order.U32(cue, point * 22050);
    order.Text(cue, "data");
    for (uint32_t field : {0u, 0u, point * 22050}) order.U32(cue, field);
  }
  order.Chunk(before, "cue ", cue);
  order.Text(ixml, IxmlAt("44100", "0", "172800"));
  order.Chunk(before, "iXML", ixml);
  order.U32(label, 2);
  order.Text(label, "chorus", 7);
  // Cue id, sample length, purpose, country, language, dialect, code page.
  order.U32(text, 2);
  order.U32(text, 11025);
  order.Text(text, "rgn ");
  for (uint16_t code : {1, 9, 1, 437}) order.U16(text, code);
  order.Text(text, "verse two", 10);
  order.Text(adtl, "adtl");
  order.Chunk(adtl, "labl", label);
  order.Chunk(adtl, "ltxt", text);
  order.Chunk(after, "LIST", adtl);
  for (uint32_t field : {7u, 9u, 22676u, 60u, 0u, 0u, 0u, 1u, sampler_data ? 4u : 0u})
    order.U32(smpl, field);
  for (uint32_t field : {5u, 0u, 11025u, 33075u, 0u, 2u}) order.U32(smpl, field);
  if (sampler_data) order.Text(smpl, "\x01\x02\x03\x04");
  order.Chunk(after, "smpl", smpl);
  order.Text(bext, "night take", 256);
  order.Text(bext, "field rig", 32 + 32 + 10 + 8);  // originator .. time
  order.U32(bext, 172800);  // the time reference's low half, then its high half
  order.U32(bext, 1);
  order.U16(bext, 2);  // version
  bext.resize(412, 0);
  for (uint16_t figure : {0xFF38, 120, 0xFFF6, 0xFF9C, 0xFFA6}) order.U16(bext, figure);
  bext.resize(602, 0);
  order.Text(bext, "A=PCM,F=44100,W=16,M=stereo,T=field rig\r\n");
  order.Chunk(after, "bext", bext);
  return {before, after};
}

// sox's file of 44 header bytes with `before` between its fmt and data
// chunks and `after` behind the data, its RIFF or RIFX size kept true.
std::vector<uint8_t> WithChunks(std::vector<uint8_t> plain, ByteOrder order,
                                const std::vector<uint8_t>& before,
                                const std::vector<uint8_t>& after) {
  plain.insert(plain.begin() + 36, before.begin(), before.end());
  plain.insert(plain.end(), after.begin(), after.end());
  std::vector<uint8_t> size;
  order.U32(size, static_cast<uint32_t>(plain.size() - 8));
  std::copy(size.begin(), size.end(), plain.begin() + 4);
  return plain;
}

// The same chunks in a Wave64 file: each named by its GUID (its four
// letters and the tail of the chunk GUIDs; LIST by the list GUID), its
// 64-bit size counting the 24-byte header, padded to 8 bytes.
std::vector<uint8_t> Wave64Of(const std::vector<uint8_t>& riff) {
  const uint8_t riff_guid[16] = {'r',  'i',  'f',  'f',  0x2E, 0x91, 0xCF, 0x11,
                                 0xA5, 0xD6, 0x28, 0xDB, 0x04, 0xC1, 0x00, 0x00};
  const uint8_t chunk_tail[12] = {0xF3, 0xAC, 0xD3, 0x11, 0x8C, 0xD1,
                                  0x00, 0xC0, 0x4F, 0x8E, 0xDB, 0x8A};
  const uint8_t list_guid[16] = {'l',  'i',  's',  't',  0x2F, 0x91, 0xCF, 0x11,
                                 0xA5, 0xD6, 0x28, 0xDB, 0x04, 0xC1, 0x00, 0x00};
  auto put_u64 = [](std::vector<uint8_t>& out, uint64_t v) {
    for (int i = 0; i < 8; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
  };
  auto put_chunk = [&](std::vector<uint8_t>& out, const std::string& id, const std::string& body) {
    if (id == "LIST") {
      out.insert(out.end(), std::begin(list_guid), std::end(list_guid));
    } else {
      out.insert(out.end(), id.begin(), id.end());
      out.insert(out.end(), std::begin(chunk_tail), std::end(chunk_tail));
    }
    put_u64(out, 24 + body.size());
    out.insert(out.end(), body.begin(), body.end());
    while (out.size() % 8) out.push_back(0);
  };
  std::vector<uint8_t> chunks = {'w', 'a', 'v', 'e'};  // the form's GUID
  chunks.insert(chunks.end(), std::begin(chunk_tail), std::end(chunk_tail));
  for (const auto& [id, body] : WalkChunks(riff)) put_chunk(chunks, id, body);
  std::vector<uint8_t> file(std::begin(riff_guid), std::end(riff_guid));
  put_u64(file, 24 + chunks.size());
  file.insert(file.end(), chunks.begin(), chunks.end());
  return file;
}

// The metadata of a RIFX file (big-endian numbers) or a Wave64 file (chunks
// named by GUIDs) is carried to the output as that of the same chunks in a
// RIFF file: the outputs are the same bytes. The RIFX files come from
// sndfile-convert (its INFO and bext) and from the test (the chunks no tool
// writes in RIFX: libsndfile writes a cue chunk with a little-endian size);
// no tool here writes metadata into Wave64, so the test wraps the RIFF
// file's chunks. A smpl chunk with sampler data of its sampler's own layout
// can't be turned: the output leaves it out, with a log line.
TEST(Metadata, RifxAndWave64ChunksAreCarriedAsThoseOfRiff) {
  if (!HaveProgram("sox") || !HaveProgram("sndfile-convert") ||
      !HaveProgram("sndfile-metadata-set"))
    GTEST_SKIP() << "sox or libsndfile's tools missing";
  TempDir dir;
  const std::string tone = MakeTone(dir), tone_rifx = dir.File("tone_rifx.wav");
  ASSERT_EQ(RunCommand("sox " + Quote(tone) + " -B " + Quote(tone_rifx)), 0);
  const std::string tagged = dir.File("tagged.wav");
  ASSERT_EQ(RunCommand("sndfile-metadata-set --bext-description 'take 1' --bext-originator "
                       "'field rig' --bext-time-ref 172800 --str-comment 'night take' "
                       "--str-title Night " +
                       Quote(tone) + " " + Quote(tagged) + " >/dev/null"),
            0);
  const std::string tool_riff = dir.File("tool_riff.wav"), tool_rifx = dir.File("tool_rifx.wav");
  for (const auto& [endian, out] : {std::pair{"little", tool_riff}, {"big", tool_rifx}})
    ASSERT_EQ(RunCommand("sndfile-convert -endian=" + std::string(endian) + " " + Quote(tagged) +
                         " " + Quote(out) + " >/dev/null"),
              0);
  const ByteOrder little{false}, big{true};
  const auto marked = [&](ByteOrder order, bool sampler_data) {
    const auto [before, after] = NumberedMarkers(order, sampler_data);
    return WithChunks(ReadFile(order.big ? tone_rifx : tone), order, before, after);
  };
  // The RIFF file whose output the case's input must give, less the chunks
  // named in `left_out`.
  struct Case {
    std::string name;
    std::vector<uint8_t> input, riff;
    std::string left_out;
  };
  auto without = [&](const std::vector<uint8_t>& riff, const std::string& id) {
    std::vector<uint8_t> body;
    little.Text(body, "WAVE");
    for (const auto& [chunk_id, chunk_body] : WalkChunks(riff))
      if (chunk_id != id)
        little.Chunk(body, chunk_id.c_str(), {chunk_body.begin(), chunk_body.end()});
    std::vector<uint8_t> file;
    little.Chunk(file, "RIFF", body);
    return file;
  };
  const std::vector<Case> cases = {
      {"RIFX of sndfile-convert", ReadFile(tool_rifx), ReadFile(tool_riff), ""},
      {"RIFX with markers", marked(big, false), marked(little, false), ""},
      {"RIFX with sampler data", marked(big, true), without(marked(little, true), "smpl"), "smpl"},
      {"Wave64 of sndfile-metadata-set's chunks", Wave64Of(ReadFile(tagged)), ReadFile(tagged), ""},
      {"Wave64 with markers", Wave64Of(marked(little, true)), marked(little, true), ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string in = dir.File("in.wav"), riff = dir.File("riff.wav");
    const std::string out = dir.File("out.wav"), expected = dir.File("expected.wav");
    WriteFile(in, c.input);
    WriteFile(riff, c.riff);
    std::string log;
    ASSERT_EQ(RunCommand(Quote(BuiltProgram("pelvane-cli")) + " -v --replace -r 48000 -o " +
                             Quote(out) + " " + Quote(in) + " 2>&1",
                         &log),
              0);
    ASSERT_EQ(Convert(riff, expected), 0);
    const std::vector<uint8_t> output = ReadFile(out);
    EXPECT_TRUE(output == ReadFile(expected));
    const auto chunks = WalkChunks(output);
    EXPECT_GE(chunks.size(), 4u) << "fmt, data and the metadata";
    if (!c.left_out.empty()) {
      EXPECT_NE(log.find("the numbers of the big-endian " + c.left_out +
                         " chunk can't all be found; not kept"),
                std::string::npos)
          << log;
    }
  }
}

}  // namespace
