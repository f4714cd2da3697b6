// The inspection job (JobKind::Inspect) on a real worker thread: the header read,
// the acceptance test and the buttons; and files written by other programs
// (sox, ffmpeg), read as their own tools describe them.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "jobs/ConversionWorker.h"
#include "platform/Convert.h"
#include "platform/Headless.h"
#include "support/TestSupport.h"

namespace {

using testing_support::FmtBody;
using testing_support::PutChunk;
using testing_support::PutId;
using testing_support::PutU32;

// Runs the inspection job on real worker threads and compares the outcome with either a table of
// expectations or the word of other programs. A test writes a wave file into the temporary
// directory, Inspect runs one job over it and hands back the ended worker, and the test then reads
// two records: the job kept by the worker, and what the reporter collected in its log, boxes and
// accepted list. The reporter is shared by the cases of a loop, so Reset has to come before each
// case. The last test lets sox or ffmpeg write the files and takes the expected values from soxi
// and sndfile-info.
class Inspection : public ::testing::Test {
 protected:
  platform::TApplication app{std::make_unique<platform::HeadlessBackend>()};
  testing_support::RecordingReporter reporter;
  engine::OutputClaims claims;
  testing_support::TempDir dir;

  // Runs an inspection of `path` on its own thread; returns the ended worker
  // (kept alive for its record).
  std::unique_ptr<testing_support::TestJobThread> Inspect(const std::string& path) {
    return testing_support::InspectOnThread(app, reporter, claims, path);
  }
  // Clears what the checks count or read: they ask for exactly one box or one acceptance and look
  // at the last log line, so leftovers of an earlier case would make them fail or pass wrongly.
  // Only log 1 is cleared, as no test here reads another.
  void Reset() {
    reporter.boxes.clear();
    reporter.log[1].clear();
    reporter.accepted.clear();
    reporter.format_read.reset();
  }
};

std::vector<uint8_t> Wav(uint16_t tag, uint16_t channels, uint32_t rate, uint16_t bits) {
  std::vector<uint8_t> chunks;
  PutChunk(chunks, "fmt ", FmtBody(tag, channels, rate, bits));
  // Four frames of zeros: 2 channels of 12 bits give 24 / 8 * 4 = 12 bytes. The division comes
  // before the last factor, so channels * bits must be a multiple of 8 for the body to match the
  // size expected by the acceptance test.
  PutChunk(chunks, "data", std::vector<uint8_t>(static_cast<size_t>(channels) * bits / 8 * 4, 0));
  return testing_support::RiffOf(chunks);
}

// Each row changes the tag, channel count or width of an otherwise plain file. Tag 1 passes at 8,
// 16, 24 and 32 bits and tag 3 at 32 and 64; zero channels, 12-bit samples, 16-bit float and tag 6
// at 16 bits must end in the box.
TEST_F(Inspection, AcceptanceEnablesTheButtonsOrShowsTheBox) {
  struct Case {
    uint16_t tag, channels, bits;
    bool accepted;
  } cases[] = {
      {1, 2, 16, true}, {1, 1, 24, true},  {1, 1, 16, true},  {1, 2, 24, true},  {1, 3, 16, true},
      {1, 2, 8, true},  {3, 2, 16, false}, {1, 2, 32, true},  {1, 0, 16, false}, {3, 2, 32, true},
      {3, 1, 64, true}, {1, 2, 12, false}, {6, 2, 16, false}, {1, 6, 16, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message()
                 << "tag " << c.tag << " ch " << c.channels << " bits " << c.bits);
    Reset();
    const std::string path = dir.File("in.wav");
    testing_support::WriteFile(path, Wav(c.tag, c.channels, 44100, c.bits));
    auto w = Inspect(path);
    EXPECT_FALSE(w->EndedByException());
    EXPECT_FALSE(w->Job().input.handle.IsOpen());
    // The data size is the last line in refused cases too, so the header is read to its end before
    // the format is judged, and the verdict adds nothing to this log. Stereo 16-bit gives 4 * 2 *
    // 16 / 8 = 16.
    EXPECT_EQ(reporter.log[1].back(), std::to_string(4 * c.channels * c.bits / 8));
    EXPECT_EQ(!reporter.accepted.empty(), c.accepted);
    EXPECT_EQ(reporter.accepted.size() == 1u, c.accepted);
    if (c.accepted) {
      EXPECT_TRUE(reporter.boxes.empty());
    } else {
      ASSERT_EQ(reporter.boxes.size(), 1u);
      // The usual first line, then what was found.
      EXPECT_EQ(reporter.boxes[0].text.rfind("対応していません。\n", 0), 0u)
          << reporter.boxes[0].text;
      // Strictly longer than the fixed first line, so a box that fails to say what was found
      // doesn't pass.
      EXPECT_GT(reporter.boxes[0].text.size(), std::string("対応していません。\n").size());
      EXPECT_EQ(reporter.boxes[0].notice, engine::NoticeKind::NotSupported);
      EXPECT_TRUE(reporter.boxes[0].notice.has_value());
    }
  }
}

// The path is never created, so the job fails at the open. The one box must be the reader's own: a
// second one about an unsupported format would break the count.
TEST_F(Inspection, UnreadableFileShowsOnlyTheReadersBox) {
  reporter.accepted.push_back({});  // an earlier acceptance
  auto w = Inspect(dir.File("gone.wav"));
  ASSERT_EQ(reporter.boxes.size(), 1u);
  EXPECT_EQ(reporter.boxes[0].text, "ファイルが開けません。");
  EXPECT_FALSE(reporter.accepted.empty());
  // Still the one entry put in above: a failed inspection neither withdraws an acceptance nor adds
  // one.
  EXPECT_EQ(reporter.accepted.size(), 1u);
}

// The chunks the reader met, with their offsets and sizes, and the frames
// of data: a chunk before "fmt " (found by the scan), a chunk whose size
// runs past the end (the scan finds "data"), data cut short by the end.
TEST_F(Inspection, ChunkListAndFramesFollowTheFile) {
  const std::vector<uint8_t> fmt = FmtBody(1, 2, 44100, 16);
  const std::vector<uint8_t> frames_16(16, 0);
  struct Case {
    const char* name;
    std::vector<uint8_t> chunks;  // after "WAVE"
    // Id, then the offset of the chunk's id from the start of the file, then the body size as its
    // size field states it.
    std::vector<std::pair<std::string, std::pair<int64_t, int64_t>>> expected;
    int64_t frames;
  };
  std::vector<Case> cases;
  {
    Case c{"junk before fmt", {}, {{"fmt ", {28, 16}}, {"data", {52, 16}}}, 4};
    // JUNK starts at 12 and takes 8 + 8 bytes, so "fmt " starts at 28 and "data" at 28 + 8 + 16 =
    // 52. The skipped JUNK chunk itself isn't listed.
    PutChunk(c.chunks, "JUNK", std::vector<uint8_t>(8, 0));
    PutChunk(c.chunks, "fmt ", fmt);
    PutChunk(c.chunks, "data", frames_16);
    cases.push_back(c);
  }
  {
    Case c{"LIST size past the end", {}, {{"fmt ", {12, 16}}, {"data", {48, 16}}}, 4};
    PutChunk(c.chunks, "fmt ", fmt);
    PutId(c.chunks, "LIST");
    // 65535 bytes in a file of 72. The LIST chunk starts at 36 and really holds 4 bytes after its
    // 8-byte head, which puts "data" at 48; a chunk with such a size stays off the list.
    PutU32(c.chunks, 0xFFFF);
    PutId(c.chunks, "INFO");
    PutChunk(c.chunks, "data", frames_16);
    cases.push_back(c);
  }
  {
    Case c{"data cut short", {}, {{"fmt ", {12, 16}}, {"data", {36, 400}}}, 4};
    PutChunk(c.chunks, "fmt ", fmt);
    PutId(c.chunks, "data");
    // The list keeps the stated 400, while the frames count only what is there: 16 bytes at 4 a
    // frame are 4 frames.
    PutU32(c.chunks, 400);
    c.chunks.insert(c.chunks.end(), frames_16.begin(), frames_16.end());
    cases.push_back(c);
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Reset();
    const std::string path = dir.File("chunks.wav");
    testing_support::WriteFile(path, testing_support::RiffOf(c.chunks));
    auto w = Inspect(path);
    std::vector<std::pair<std::string, std::pair<int64_t, int64_t>>> listed;
    for (const engine::ChunkSpan& span : w->Job().wave.chunks)
      listed.push_back({span.id, {span.offset_bytes, span.body_bytes}});
    EXPECT_EQ(listed, c.expected);
    EXPECT_EQ(w->Job().wave.data_frames, c.frames);
    EXPECT_EQ(w->Job().wave.container, engine::WaveContainer::Riff);
  }
}

// --- files written by other programs -------------------------------------

std::string Run(const std::string& command) {
  std::string out;
  // A failed command gives the same empty string as one that prints nothing. Describe passes the
  // result to std::stoi, which throws on an empty string, so a failing tool ends the test instead
  // of giving a zero.
  if (testing_support::RunCommand(command, &out) != 0) return std::string();
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  return out;
}

// A value from sndfile-info's listing: the text after "<label> :" on the
// first line that starts with `label`, or "" when absent.
std::string InfoField(const std::string& listing, const std::string& label) {
  std::istringstream in(listing);
  std::string line;
  while (std::getline(in, line)) {
    const size_t start = line.find_first_not_of(' ');
    // Matches by prefix after the leading spaces, so the first line that begins with the label
    // wins even if its own label is longer.
    if (start == std::string::npos || line.compare(start, label.size(), label) != 0) continue;
    const size_t colon = line.find(':', start + label.size());
    if (colon == std::string::npos) continue;
    std::string value = line.substr(colon + 1);
    // A value of spaces only finds no other character, and erasing up to npos then leaves it
    // empty.
    value.erase(0, value.find_first_not_of(' '));
    return value;
  }
  return std::string();
}

struct Described {
  int rate = 0, channels = 0, bits = 0;
  long long frames = 0;
  int fmt_size = 0;    // bytes of the fmt chunk
  std::string format;  // "0x1", "0x3", "0xFFFE", ...
};

// What soxi and sndfile-info say about `path`.
Described Describe(const std::string& path) {
  Described d;
  d.rate = std::stoi(Run("soxi -r '" + path + "'"));
  d.channels = std::stoi(Run("soxi -c '" + path + "'"));
  d.bits = std::stoi(Run("soxi -b '" + path + "'"));
  d.frames = std::stoll(Run("soxi -s '" + path + "'"));
  const std::string listing = Run("sndfile-info '" + path + "'");
  d.fmt_size = std::stoi(InfoField(listing, "fmt "));
  const std::string format = InfoField(listing, "Format");
  // Keeps the tag and drops the text after the first space. Without a space, find gives npos and
  // the whole value stays.
  d.format = format.substr(0, format.find(' '));
  return d;
}

TEST_F(Inspection, FilesWrittenByOtherProgramsReadAsTheirToolsDescribeThem) {
  // These three are needed for every case, as they supply the expected values. ffmpeg only adds
  // one more case and may be missing.
  if (!testing_support::HaveProgram("sox") || !testing_support::HaveProgram("soxi") ||
      !testing_support::HaveProgram("sndfile-info"))
    GTEST_SKIP() << "sox, soxi or sndfile-info missing";
  struct Case {
    const char* name;
    std::string command;         // writes $OUT
    const char* line = nullptr;  // a log line the layout must produce
  };
  std::vector<Case> cases = {
      {"sox 16-bit stereo", "sox -n -r 44100 -c 2 -b 16 $OUT synth 0.1 sine 1000"},
      {"sox 16-bit mono comment",
       "sox -n -r 22050 -c 1 -b 16 --comment 'take one' $OUT synth 0.1 sine 1000"},
      {"sox 24-bit stereo", "sox -n -r 44100 -c 2 -b 24 $OUT synth 0.1 sine 1000"},
      {"sox 24-bit mono comment",
       "sox -n -r 48000 -c 1 -b 24 --comment 'take two' $OUT synth 0.1 sine 1000"},
      {"sox 24-bit stereo plain PCM",
       "sox -n -r 96000 -c 2 -b 24 -t wavpcm $OUT synth 0.05 sine 1000"},
      {"sox 8-bit mono", "sox -n -r 8000 -c 1 -b 8 $OUT synth 0.1 sine 1000"},
      {"sox float mono", "sox -n -r 44100 -c 1 -e floating-point -b 32 $OUT synth 0.1 sine 1000",
       "warning: fact chanck has"},
      {"sox 16-bit 3 channels", "sox -n -r 44100 -c 3 -b 16 $OUT synth 0.1 sine 1000"},
  };
  if (testing_support::HaveProgram("ffmpeg"))
    cases.push_back(
        {"ffmpeg stereo with LIST",
         "ffmpeg -v error -y -f lavfi -i sine=frequency=1000:sample_rate=32000:duration=0.1 "
         "-ac 2 -metadata comment='take three' $OUT",
         "atad"});

  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Reset();
    const std::string path = dir.File("real.wav");
    std::string command = c.command;
    // $OUT is a marker replaced here, not a shell variable. Each command must contain it: without
    // it, find gives npos and replace throws.
    command.replace(command.find("$OUT"), 4, "'" + path + "'");
    ASSERT_EQ(testing_support::RunCommand(command + " 2>/dev/null"), 0) << command;
    const Described d = Describe(path);

    auto w = Inspect(path);
    const engine::WaveInfo& wave = w->Job().wave;
    const auto& log = reporter.log[1];
    if (c.line) {
      EXPECT_NE(std::find(log.begin(), log.end(), c.line), log.end()) << c.line;
    }
    EXPECT_FALSE(w->Job().input.handle.IsOpen());
    // The expected outcome follows the size that sndfile-info reports, so the test holds whichever
    // fmt layout the installed sox or ffmpeg writes.
    if (d.fmt_size > 40) {
      // A fmt chunk longer than an extensible one is refused.
      ASSERT_EQ(reporter.boxes.size(), 1u);
      EXPECT_EQ(reporter.boxes[0].text, "WaveFormAtex is bad");
      EXPECT_EQ(reporter.boxes[0].notice, engine::NoticeKind::FormatChunkBad);
      // The size is the last line: reading stops there, with no field of the fmt body logged.
      // There is nothing further to compare, hence the continue below.
      EXPECT_EQ(reporter.log[1].back(), std::to_string(d.fmt_size));
      EXPECT_TRUE(reporter.accepted.empty());
      continue;
    }
    EXPECT_EQ(wave.rate_hz, d.rate);
    EXPECT_EQ(wave.channels, d.channels);
    EXPECT_EQ(wave.bits_per_sample, d.bits);
    // Guards the division below.
    ASSERT_GT(wave.frame_bytes, 0);
    // soxi -s counts samples per channel, which is the number of frames.
    EXPECT_EQ(wave.data_size / wave.frame_bytes, d.frames);
    EXPECT_EQ(static_cast<int>(wave.fmt_size), d.fmt_size);
    ASSERT_TRUE(reporter.format_read);
    EXPECT_EQ(reporter.format_read->rate_hz, d.rate);
    // The acceptance rule worked out again from the tools' answers, apart from the code under
    // test. The extensible tag counts as PCM here with no look at its sub-format.
    const bool pcm = (d.format == "0x1" || d.format == "0xFFFE") &&
                     (d.bits == 8 || d.bits == 16 || d.bits == 24 || d.bits == 32);
    const bool ieee_float = d.format == "0x3" && (d.bits == 32 || d.bits == 64);
    const bool accepted = d.channels >= 1 && (pcm || ieee_float);
    EXPECT_EQ(reporter.accepted.size() == 1u, accepted);
    EXPECT_EQ(!reporter.accepted.empty(), accepted);
    if (accepted) {
      EXPECT_TRUE(reporter.boxes.empty());
    } else {
      ASSERT_EQ(reporter.boxes.size(), 1u);
      EXPECT_EQ(reporter.boxes[0].text.rfind("対応していません。\n", 0), 0u)
          << reporter.boxes[0].text;
    }
  }
}

}  // namespace
