// Files that carry chunks besides fmt and data, as recorders, editors and
// tagging tools write them: with the metadata left out each converts to
// exactly the bytes of the same audio in a plain 44-byte-header file; kept,
// the same header and data come first, only the RIFF size counting the
// chunks behind. The audio comes from sox; the
// chunks from ffmpeg and libsndfile's sndfile-metadata-set where they write
// them, else (cue points, which no tool here writes) built by the test.
#include <gtest/gtest.h>

#include <algorithm>
#include <iostream>
#include <string>
#include <vector>

#include "support/SincHarness.h"

namespace {

using testing_support::HaveProgram;
using testing_support::PutChunk;
using testing_support::Quote;
using testing_support::ReadFile;
using testing_support::RunCommand;

constexpr size_t kHeaderBytes = 44;  // of the plain file sox writes

// Converts `input` at 48000 Hz on a worker; the output file's bytes.
std::vector<uint8_t> Converted(const std::vector<uint8_t>& input, bool keep_metadata = false) {
  sinc_test::Harness h;
  h.request.keep_metadata = keep_metadata;
  h.InputBytes(44100, 16, input);
  h.Target(48000);
  h.request.sum_range_taps = 100;
  EXPECT_TRUE(h.Run());
  EXPECT_TRUE(h.reporter.Logged("close file_handle"));
  return ReadFile(h.out);
}

TEST(ChunkLayout, ConvertsLikeThePlainFile) {
  if (!HaveProgram("sox")) GTEST_SKIP() << "sox missing";
  testing_support::TempDir dir;
  const std::string plain_path = dir.File("plain.wav");
  ASSERT_EQ(RunCommand("sox -n -r 44100 -c 2 -b 16 " + Quote(plain_path) +
                       " synth 1 sine 997 sine 1499 gain -3 2>/dev/null"),
            0);
  const std::vector<uint8_t> plain = ReadFile(plain_path);
  ASSERT_EQ(plain.size(), kHeaderBytes + 44100 * 4);
  ASSERT_EQ(std::string(plain.begin() + 36, plain.begin() + 40), "data");
  const std::vector<uint8_t> expected = Converted(plain);
  ASSERT_GT(expected.size(), 46u + 48000 * 4 - 64);

  struct Case {
    const char* name;
    const char* tool;     // needed to make the file, or nullptr
    std::string command;  // writes $OUT from $IN; empty: `bytes`
    std::vector<uint8_t> bytes;
  };
  std::vector<Case> cases;
  {
    std::vector<uint8_t> cue;
    PutChunk(cue, "cue ", testing_support::CueBody({0, 11025, 22050}));
    cases.push_back(
        {"cue points before data", nullptr, "", testing_support::SplicedWav(plain, cue, {})});
  }
  cases.push_back({"LIST/INFO with the word data, by ffmpeg",
                   "ffmpeg",
                   "ffmpeg -v error -y -i $IN -c copy "
                   "-metadata comment='data from the left mic' $OUT",
                   {}});
  cases.push_back({"bext before data, by sndfile-metadata-set",
                   "sndfile-metadata-set",
                   "sndfile-metadata-set --bext-description 'data of take 1' $IN $OUT",
                   {}});
  cases.push_back({"LIST/INFO after data, by sndfile-metadata-set",
                   "sndfile-metadata-set",
                   "sndfile-metadata-set --str-comment 'data from the left mic' $IN $OUT",
                   {}});
  {
    std::vector<uint8_t> list;
    PutChunk(list, "LIST", std::vector<uint8_t>(9, 0x20));
    cases.push_back({"odd LIST after data, with its pad byte", nullptr, "",
                     testing_support::SplicedWav(plain, {}, list)});
  }
  {
    std::vector<uint8_t> before;
    PutChunk(before, "fact", {0x44, 0xac, 0, 0, 0, 0, 0, 0});
    PutChunk(before, "cue ", testing_support::CueBody({100}));
    PutChunk(before, "LIST", testing_support::InfoListBody("data"));
    cases.push_back({"fact of 8 bytes, cue and LIST before data", nullptr, "",
                     testing_support::SplicedWav(plain, before, {})});
  }

  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.tool && !HaveProgram(c.tool)) {
      std::cout << "[  SKIPPED ] " << c.name << ": " << c.tool << " missing\n";
      continue;
    }
    if (!c.command.empty()) {
      const std::string made = dir.File("made.wav");
      std::string command = c.command;
      command.replace(command.find("$IN"), 3, Quote(plain_path));
      command.replace(command.find("$OUT"), 4, Quote(made));
      ASSERT_EQ(RunCommand(command + " >/dev/null 2>&1"), 0) << command;
      c.bytes = ReadFile(made);
      // The tool kept the samples and added a chunk.
      ASSERT_GT(c.bytes.size(), plain.size());
    }
    const std::vector<uint8_t> output = Converted(c.bytes);
    EXPECT_EQ(output.size(), expected.size());
    EXPECT_TRUE(output == expected);
    std::vector<uint8_t> kept = Converted(c.bytes, true);
    ASSERT_GE(kept.size(), expected.size());
    const uint32_t riff = static_cast<uint32_t>(kept.size() - 8);
    EXPECT_EQ(kept[4] | (kept[5] << 8) | (kept[6] << 16) | (uint32_t{kept[7]} << 24), riff);
    std::copy_n(expected.begin() + 4, 4, kept.begin() + 4);
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), kept.begin()));
  }
}

}  // namespace
