// Frame positions of metadata moved to a new rate, and a conversion stopped
// between blocks, which ends without the metadata.
#include "wav/MetadataChunks.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "support/SincHarness.h"

namespace {

using engine::FileResult;
using testing_support::ParseWav;
using testing_support::PutChunk;
using testing_support::ReadFile;

// Each case checks frame * to_hz / from_hz, rounded to nearest. The table covers rounding down,
// rounding up, an exact half and products too large for 64 bits. With 2^40 frames from 48000 to
// 44100 Hz the exact result is 1010176308019.2, so the last digit also shows that no precision was
// lost on the way.
TEST(MetadataChunks, RescaleFrameRoundsToTheNearestFrameWithoutOverflow) {
  constexpr uint64_t kMax32 = std::numeric_limits<uint32_t>::max();
  constexpr uint64_t kMax64 = std::numeric_limits<uint64_t>::max();
  struct Case {
    uint64_t frame;
    int32_t from_hz, to_hz;
    // The result is capped at max_frame, the largest value the target field can hold, and doesn't
    // wrap. Frame 4294967295 from 44100 to 48000 Hz would be about 4.67e9, so a 32-bit field gets
    // 4294967295.
    uint64_t max_frame, expected;
  } cases[] = {
      {22050, 44100, 48000, kMax32, 24000},
      {1, 44100, 48000, kMax32, 1},            // 1.088 -> 1
      {11, 44100, 48000, kMax32, 12},          // rounds 11.97 up to 12
      {1, 96000, 44100, kMax32, 0},            // 0.459 -> 0
      {3, 96000, 32000, kMax32, 1},            // exactly 1.0
      {3, 2, 1, kMax32, 2},                    // 1.5: halves go up
      {kMax32, 44100, 48000, kMax32, kMax32},  // past a 32-bit field: its largest
      {kMax64, 48000, 48000, kMax64, kMax64},
      {kMax64, 44100, 96000, kMax64, kMax64},
      {uint64_t{1} << 40, 48000, 44100, kMax64, 1010176308019},
  };
  for (const Case& c : cases)
    EXPECT_EQ(engine::RescaleFrame(c.frame, c.from_hz, c.to_hz, c.max_frame), c.expected)
        << c.frame << " " << c.from_hz << " -> " << c.to_hz;
}

// A chunk whose size runs past the end of the file is left out; the whole
// chunks before it are kept, the RIFF size counting them.
// iXML's rates and sample counts follow the output; only the text of those
// elements changes, and only where it is a number that changes.
TEST(MetadataChunks, IxmlRatesAndTimestampFollowTheOutputRate) {
  // In the first case 4000000000 samples double to 8000000000, which is 1 * 2^32 + 3705032704, so
  // the high half becomes 1. In the second, 48000 samples at the timestamp's own 48000 Hz are one
  // second and become 88200; scaling by the file's ratio of 2 would wrongly give 96000.
  struct Case {
    const char* what;
    std::string doc;
    int32_t from_hz, to_hz;
    std::string expected;
  } cases[] = {
      {"rates and a timestamp whose low half carries into the high one",
       "<SPEED><FILE_SAMPLE_RATE>48000</FILE_SAMPLE_RATE><TIMESTAMP_SAMPLES_SINCE_MIDNIGHT_HI>0"
       "</TIMESTAMP_SAMPLES_SINCE_MIDNIGHT_HI><TIMESTAMP_SAMPLES_SINCE_MIDNIGHT_LO>4000000000"
       "</TIMESTAMP_SAMPLES_SINCE_MIDNIGHT_LO><TIMESTAMP_SAMPLE_RATE>48000"
       "</TIMESTAMP_SAMPLE_RATE></SPEED>",
       48000, 96000,
       "<SPEED><FILE_SAMPLE_RATE>96000</FILE_SAMPLE_RATE><TIMESTAMP_SAMPLES_SINCE_MIDNIGHT_HI>1"
       "</TIMESTAMP_SAMPLES_SINCE_MIDNIGHT_HI><TIMESTAMP_SAMPLES_SINCE_MIDNIGHT_LO>3705032704"
       "</TIMESTAMP_SAMPLES_SINCE_MIDNIGHT_LO><TIMESTAMP_SAMPLE_RATE>96000"
       "</TIMESTAMP_SAMPLE_RATE></SPEED>"},
      {"a timestamp counted at its own rate, spaces kept, other rates untouched",
       "<FILE_SAMPLE_RATE> 44100 </FILE_SAMPLE_RATE><DIGITIZER_SAMPLE_RATE>44100"
       "</DIGITIZER_SAMPLE_RATE><TIMESTAMP_SAMPLES_SINCE_MIDNIGHT_HI>0"
       "</TIMESTAMP_SAMPLES_SINCE_MIDNIGHT_HI><TIMESTAMP_SAMPLES_SINCE_MIDNIGHT_LO>48000"
       "</TIMESTAMP_SAMPLES_SINCE_MIDNIGHT_LO><TIMESTAMP_SAMPLE_RATE>48000"
       "</TIMESTAMP_SAMPLE_RATE>",
       44100, 88200,
       "<FILE_SAMPLE_RATE> 88200 </FILE_SAMPLE_RATE><DIGITIZER_SAMPLE_RATE>44100"
       "</DIGITIZER_SAMPLE_RATE><TIMESTAMP_SAMPLES_SINCE_MIDNIGHT_HI>0"
       "</TIMESTAMP_SAMPLES_SINCE_MIDNIGHT_HI><TIMESTAMP_SAMPLES_SINCE_MIDNIGHT_LO>88200"
       "</TIMESTAMP_SAMPLES_SINCE_MIDNIGHT_LO><TIMESTAMP_SAMPLE_RATE>88200"
       "</TIMESTAMP_SAMPLE_RATE>"},
      {"bext's time reference inside iXML, at the file's rate",
       "<BEXT><BWF_TIME_REFERENCE_LOW>441000</BWF_TIME_REFERENCE_LOW><BWF_TIME_REFERENCE_HIGH>0"
       "</BWF_TIME_REFERENCE_HIGH></BEXT>",
       44100, 48000,
       "<BEXT><BWF_TIME_REFERENCE_LOW>480000</BWF_TIME_REFERENCE_LOW><BWF_TIME_REFERENCE_HIGH>0"
       "</BWF_TIME_REFERENCE_HIGH></BEXT>"},
      {"text that is not a number, and an element left open",
       "<FILE_SAMPLE_RATE>48k</FILE_SAMPLE_RATE><TIMESTAMP_SAMPLE_RATE>48000", 48000, 96000,
       "<FILE_SAMPLE_RATE>48k</FILE_SAMPLE_RATE><TIMESTAMP_SAMPLE_RATE>48000"},
      {"no rates at all", "<BWFXML><NOTE>48000</NOTE></BWFXML>\n", 48000, 96000,
       "<BWFXML><NOTE>48000</NOTE></BWFXML>\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<uint8_t> body(c.doc.begin(), c.doc.end());
    const char id[5] = "iXML";
    // The body is rewritten in place and may change length, as when 48000 becomes 96000 or 441000
    // moves between rates. The history line passed here must not turn up in an iXML body.
    engine::RewriteMetadataBody(id, body, {c.from_hz, c.to_hz, "A=PCM"});
    // Comparing the whole text also catches changes to spaces, a trailing newline or elements that
    // should be left alone.
    EXPECT_EQ(std::string(body.begin(), body.end()), c.expected);
  }
}

// The coding history gets the conversion's line after its last one, in the
// room of NULs a writer left when there is room; the fields stay as they are.
TEST(MetadataChunks, BextCodingHistoryGetsOneLineForTheConversion) {
  const std::string line =
      engine::CodingHistoryLine(96000, 24, 2, "pelvane-cli 0.1.0; --quality best");
  EXPECT_EQ(line, "A=PCM,F=96000,W=24,M=stereo,T=pelvane-cli 0.1.0; --quality best");
  EXPECT_EQ(engine::CodingHistoryLine(8000, 16, 1, "pelvane"),
            "A=PCM,F=8000,W=16,M=mono,T=pelvane");
  // The history starts after 602 bytes of fixed fields. Filling them with one letter makes any
  // stray write into them show up in the comparison below.
  const std::string fields(602, 'f');
  // The line is 63 characters, 65 with its CR LF. Room of 200 NULs therefore keeps 135 and the
  // body keeps its length, while room of 10 is used up and the body grows. A line break is added
  // before the new line only if the history doesn't already end in one.
  struct Case {
    const char* what;
    std::string history, expected;
  } cases[] = {
      {"none", "", line + "\r\n"},
      {"a line with its CR LF", "A=ANALOGUE\r\n", "A=ANALOGUE\r\n" + line + "\r\n"},
      {"a line without it", "A=ANALOGUE", "A=ANALOGUE\r\n" + line + "\r\n"},
      {"a line ended by LF alone", "A=ANALOGUE\n", "A=ANALOGUE\n" + line + "\r\n"},
      {"room left by its writer", "A=ANALOGUE\r\n" + std::string(200, '\0'),
       "A=ANALOGUE\r\n" + line + "\r\n" + std::string(200 - line.size() - 2, '\0')},
      {"less room than the line", "A=ANALOGUE\r\n" + std::string(10, '\0'),
       "A=ANALOGUE\r\n" + line + "\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string doc = fields + c.history;
    std::vector<uint8_t> body(doc.begin(), doc.end());
    engine::AppendCodingHistory(body, line);
    EXPECT_EQ(std::string(body.begin(), body.end()), fields + c.expected);
  }
  // A body without all its fields is left as it was.
  std::vector<uint8_t> short_body(400, 'x');
  // 400 bytes is less than the 602 of the fixed fields, so there is no place where a history could
  // begin.
  engine::AppendCodingHistory(short_body, line);
  EXPECT_EQ(short_body, std::vector<uint8_t>(400, 'x'));
}

TEST(MetadataChunks, ChunkRunningPastTheEndIsNotCopied) {
  const auto samples = testing_support::Tone(44100, 1, 4410, 997, 8000);
  std::vector<uint8_t> input = testing_support::PcmWav(44100, 1, 16, samples);
  // The cue chunk is built apart from the input so that its full length can be compared with what
  // follows the output's data.
  std::vector<uint8_t> cue;
  PutChunk(cue, "cue ", testing_support::CueBody({22050}));
  input.insert(input.end(), cue.begin(), cue.end());
  std::vector<uint8_t> cut;
  PutChunk(cut, "LIST", testing_support::InfoListBody("take 1"));
  // The LIST chunk's size field was written before the cut, so it still counts bytes that the file
  // no longer has.
  cut.resize(cut.size() - 4);
  input.insert(input.end(), cut.begin(), cut.end());
  sinc_test::Harness h;
  h.InputBytes(44100, 16, input);
  h.Target(48000);
  h.request.sum_range_taps = 50;
  ASSERT_TRUE(h.Run());
  EXPECT_TRUE(h.reporter.Logged(" +metadata kept: cue  28 bytes"));
  EXPECT_FALSE(h.reporter.LoggedPrefix(" +metadata kept: LIST"));
  const auto bytes = ReadFile(h.out);
  const auto out = ParseWav(bytes);
  ASSERT_TRUE(out.ok);
  // A chunk with an odd size is followed by one pad byte that its size field leaves out: 5 data
  // bytes take up 6. The 46 bytes before the data are the output's header.
  const size_t data_end = 46 + out.data_size + out.data_size % 2;
  // Moving a cue point to the new rate changes its value but not the chunk's length, so the output
  // must be longer by exactly the input's cue chunk, with nothing left of LIST.
  ASSERT_EQ(bytes.size(), data_end + cue.size());
  EXPECT_EQ(out.riff_size, bytes.size() - 8);
  EXPECT_EQ(std::string(bytes.begin() + data_end, bytes.begin() + data_end + 4), "cue ");
}

TEST(MetadataChunks, StoppedConversionEndsAtItsDataWithoutTheMetadata) {
  const auto samples = testing_support::Tone(44100, 1, 100000, 997, 8000);
  std::vector<uint8_t> input = testing_support::PcmWav(44100, 1, 16, samples);
  PutChunk(input, "cue ", testing_support::CueBody({22050}));
  PutChunk(input, "LIST", testing_support::InfoListBody("take 1"));
  const auto riff = static_cast<uint32_t>(input.size() - 8);
  // The RIFF size at byte 4 is little-endian and must count the two chunks appended above.
  for (int i = 0; i < 4; ++i) input[4 + i] = static_cast<uint8_t>(riff >> (8 * i));

  platform::TApplication app{std::make_unique<platform::HeadlessBackend>()};
  sinc_test::StopReporter reporter;
  engine::OutputClaims claims;
  testing_support::TempDir dir;
  // The worker is built from app, reporter and claims, so they are declared first and destroyed
  // after it.
  testing_support::TestWorker w(app, reporter, claims);
  testing_support::UseEngineSwitches(w);
  // The reporter needs the worker before the conversion starts, since the stop has to come while
  // it runs.
  reporter.worker = &w;
  reporter.input_path[1] = dir.File("in.wav");
  reporter.output_path[1] = dir.File("out.wav");
  testing_support::WriteFile(reporter.input_path[1], input);
  reporter.request.inspected_rate_hz = 44100;
  reporter.request.inspected_bits = 16;
  reporter.request.target_rate_hz = 48000;
  reporter.request.sum_range_taps = 50;
  // If metadata were off by default, its absence from the output would prove nothing about
  // stopping.
  ASSERT_TRUE(reporter.request.keep_metadata);
  w.PrepareConversion();
  EXPECT_FALSE(w.ConvertBySinc(0));
  EXPECT_EQ(reporter.reports.back().result, FileResult::Stopped);
  EXPECT_FALSE(reporter.LoggedPrefix(" +metadata kept"));

  const auto bytes = ReadFile(reporter.output_path[1]);
  const auto part = ParseWav(bytes);
  ASSERT_TRUE(part.ok);
  ASSERT_GT(part.samples.size(), 0u);
  // A full conversion would give about 108844 samples (100000 * 48000 / 44100), so fewer than
  // 100000 shows that it ended early, and more than none that some audio was written first.
  ASSERT_LT(part.samples.size(), 100000u);
  EXPECT_EQ(bytes.size(), 46 + part.data_size + part.data_size % 2);
  // Even a stopped conversion leaves a header whose sizes match the shortened file, so the part
  // that was written can still be read.
  EXPECT_EQ(part.riff_size, bytes.size() - 8);
}

}  // namespace
