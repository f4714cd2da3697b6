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
  } cases[] = {
      {"bext and INFO by sndfile-metadata-set", "sndfile-metadata-set",
       "sndfile-metadata-set --bext-description 'take 1' --bext-originator 'field rig' "
       "--bext-time-ref 441000 --str-title Night --str-artist Ensemble $IN $OUT",
       "TAG:time_reference=441000", "TAG:time_reference=480000"},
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
    EXPECT_EQ(FfprobeTags(out), expected);
    if (HaveProgram("sndfile-metadata-get")) {
      EXPECT_EQ(Output("sndfile-metadata-get --all " + Quote(out)),
                Output("sndfile-metadata-get --all " + Quote(in)));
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

}  // namespace
