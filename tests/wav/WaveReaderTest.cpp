// ReadWaveHeader on hand-built headers: the log sequence, the format reported,
// the fmt-size rules, the scans for "fmt " and "data", the position left
// for the resamplers, and the refusals of broken input.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "jobs/ConversionWorker.h"
#include "platform/Headless.h"
#include "support/TestSupport.h"

namespace {

using engine::FileResult;
using testing_support::FmtBody;
using testing_support::PcmWav;
using testing_support::PutChunk;
using testing_support::PutId;
using testing_support::PutU16;
using testing_support::PutU32;
using testing_support::RiffOf;

// Feeds ReadWaveHeader with headers put together byte by byte and checks the results that a caller
// can see: the return value, the log lines, the wave record, the boxes and reports, and the
// position of the input handle. The second argument decides the handle's fate after a success:
// true closes it, false leaves it open at the first sample byte. One reader serves all the cases
// of a test, as each call starts from a blank record and closes what the call before left open.
// The reporter only collects, so the tests clear the parts they check between cases. The table of
// format verdicts needs no file and calls ClassifyFormat directly.
std::vector<uint8_t> Bytes(size_t n, uint8_t first) {
  std::vector<uint8_t> b(n);
  // A rising sequence, wrapping after 255, so that a read from the wrong offset gives a different
  // value: Bytes(8, 1) is 1 to 8.
  for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(first + i);
  return b;
}

// The fmt body padded with a cbSize of 0 (18 bytes) or cbSize and two
// further bytes (20 bytes).
std::vector<uint8_t> FmtBodyOfSize(size_t size, uint16_t tag, uint16_t ch, uint32_t rate,
                                   uint16_t bits) {
  std::vector<uint8_t> b = FmtBody(tag, ch, rate, bits);
  while (b.size() < size) b.push_back(0);
  // Cuts the body when `size` is below what FmtBody gives, such as 14, which loses the bits per
  // sample; after the loop above it changes nothing for larger sizes.
  b.resize(size);
  return b;
}

class WaveReader : public ::testing::Test {
 protected:
  platform::TApplication app{std::make_unique<platform::HeadlessBackend>()};
  testing_support::RecordingReporter reporter;
  engine::OutputClaims claims;
  // Declared after app, reporter and claims, because its initializer uses them and members are
  // initialized in the order of declaration.
  std::unique_ptr<testing_support::TestWorker> reader =
      std::make_unique<testing_support::TestWorker>(app, reporter, claims);
  testing_support::TempDir dir;

  std::string Put(const std::string& name, const std::vector<uint8_t>& bytes) {
    const std::string path = dir.File(name);
    testing_support::WriteFile(path, bytes);
    return path;
  }
  const std::vector<std::string>& Log() const { return reporter.log[1]; }
  // True when `lines` occur in the log in this order, each right after the
  // one before.
  bool LogHasRun(const std::vector<std::string>& lines) const {
    // An empty `lines` matches as soon as the log has any entry, so a run needs at least one line
    // to prove something.
    return std::search(Log().begin(), Log().end(), lines.begin(), lines.end()) != Log().end();
  }
  // What every refusal has in common: the handle closed even if the caller asked to keep it open,
  // and exactly one report, naming the file and a reason of one line. Callers in a loop must clear
  // the reports before each case. The ASSERT ends only this helper, not the test that calls it.
  void ExpectRefused(const std::string& path) {
    EXPECT_FALSE(reader->input.handle.IsOpen());
    ASSERT_EQ(reporter.reports.size(), 1u);
    EXPECT_EQ(reporter.reports[0].result, FileResult::Refused);
    EXPECT_EQ(reporter.reports[0].path, path);
    EXPECT_FALSE(reporter.reports[0].reason.empty());
    EXPECT_EQ(reporter.reports[0].reason.find('\n'), std::string::npos);
  }
};

TEST_F(WaveReader, CanonicalHeaderLogsEveryFieldInOrderAndSetsTheWindow) {
  const auto samples = testing_support::Tone(44100, 2, 10, 1000, 8000);
  const std::string path = Put("take1.wav", PcmWav(44100, 2, 16, samples));
  ASSERT_TRUE(reader->ReadWaveHeader(path, true));

  // The sizes follow from the file: 10 frames of 4 bytes are 40 data bytes, and the RIFF size
  // counts "WAVE", the fmt chunk and the data chunk: 4 + 24 + 8 + 40 = 76. The bytes per second
  // are 44100 * 4 = 176400.
  const std::vector<std::string> expected = {
      "RIFF",        "76",          "WAVE",         "+sub chanck 1", "fmt ",     "16",
      " freq=44100", " nchannel=2", " navg=176400", " nblock=4",     " nbit=16", "+sub chanck 2",
      "data",        "40"};
  // Compares the whole log, so an added, missing or reordered line fails here; the other tests
  // mostly look for runs of lines.
  EXPECT_EQ(Log(), expected);
  ASSERT_TRUE(reporter.format_read);
  EXPECT_EQ(reporter.format_read->rate_hz, 44100);
  EXPECT_EQ(reporter.format_read->channels, 2);
  EXPECT_EQ(reporter.request.inspected_rate_hz, 44100);
  EXPECT_EQ(reporter.format_read->bits_per_sample, 16);
  EXPECT_TRUE(reporter.boxes.empty());
  // A header read with success files no report; a report at this stage stands for a refusal.
  EXPECT_TRUE(reporter.reports.empty());
  EXPECT_FALSE(reader->input.handle.IsOpen());

  const engine::WaveInfo& w = reader->wave;
  EXPECT_STREQ(w.riff_id, "RIFF");
  EXPECT_STREQ(w.wave_id, "WAVE");
  EXPECT_STREQ(w.fmt_id, "fmt ");
  EXPECT_STREQ(w.chunk_id, "data");
  EXPECT_EQ(w.riff_size, 76);
  EXPECT_EQ(w.fmt_size, 16u);
  EXPECT_EQ(w.data_size, 40);
  EXPECT_EQ(w.rate_hz, 44100);
  EXPECT_EQ(w.channels, 2);
  EXPECT_EQ(w.bits_per_sample, 16);
  EXPECT_EQ(w.frame_bytes, 4);
  EXPECT_EQ(w.bytes_per_second, 176400);
  EXPECT_EQ(w.format.wFormatTag, 1);
}

// ReadWaveHeader records and logs what the fields hold and doesn't judge them: even -1 channels at
// a negative rate return true. Refusing such a format is left to the acceptance test.
TEST_F(WaveReader, ChannelLabelAndSignedFields) {
  struct Case {
    uint16_t channels;
    uint32_t rate;
    int reported_channels;
    const char* rate_line;
  } cases[] = {
      {1, 48000, 1, " freq=48000"},
      {2, 96000, 2, " freq=96000"},
      {6, 44100, 6, " freq=44100"},
      // 32-bit fields are shown signed, 16-bit fields as signed 16-bit.
      {0xFFFF, 0x80000000u, -1, " freq=-2147483648"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rate_line);
    reporter.log[1].clear();
    std::vector<uint8_t> chunks;
    PutChunk(chunks, "fmt ", FmtBody(1, c.channels, c.rate, 16));
    // An empty data chunk still makes a complete header.
    PutChunk(chunks, "data", {});
    ASSERT_TRUE(reader->ReadWaveHeader(Put("c.wav", RiffOf(chunks)), true));
    ASSERT_TRUE(reporter.format_read);
    EXPECT_EQ(reporter.format_read->channels, c.reported_channels);
    EXPECT_TRUE(LogHasRun({c.rate_line}));
    // The record holds the same 16 bits read as signed: 0xFFFF becomes -1.
    EXPECT_EQ(reader->wave.channels, static_cast<int16_t>(c.channels));
    if (c.channels == 0xFFFF) {
      EXPECT_TRUE(LogHasRun({" nchannel=-1"}));
    }
  }
}

// The size field alone decides: 16 to 40 is accepted, more gets the box, less gets a log line
// without a box. 18 is accepted with a warning.
TEST_F(WaveReader, FmtChunkSizes) {
  struct Case {
    uint32_t size;
    bool accepted;
    const char* extra_line;  // right after the size line, or nullptr
    bool box;
  } cases[] = {
      {16, true, nullptr, false},
      {17, true, nullptr, false},
      {18, true, "Warning: sub chank size is 18 ", false},
      {20, true, nullptr, false},
      {21, true, nullptr, false},
      {40, true, nullptr, false},
      {41, false, nullptr, true},
      {0xFFFFFFF0u, false, nullptr, true},  // shown signed: -16, refused unsigned
      {14, false, "-error:fmt chunk is shorter than 16 bytes", false},
      {0, false, "-error:fmt chunk is shorter than 16 bytes", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    reporter.log[1].clear();
    reporter.boxes.clear();
    reporter.reports.clear();
    reporter.format_read.reset();
    std::vector<uint8_t> chunks;
    // Sizes over 40 are only claimed: the body stays at 40 bytes, and the reader must refuse by
    // the size field before it tries to read that much.
    const size_t body_size = std::min<uint32_t>(c.size, 40);
    std::vector<uint8_t> body = FmtBodyOfSize(body_size, 1, 2, 44100, 16);
    // Written by hand, as PutChunk would state the real body size. No pad byte is added, so for 17
    // and 21 "data" follows the body at once and is expected there.
    PutId(chunks, "fmt ");
    PutU32(chunks, c.size);
    chunks.insert(chunks.end(), body.begin(), body.end());
    PutChunk(chunks, "data", Bytes(8, 1));
    const std::string path = Put("f.wav", RiffOf(chunks));

    EXPECT_EQ(reader->ReadWaveHeader(path, false), c.accepted);
    // The log shows the field as signed 32-bit, so 0xFFFFFFF0 is expected as -16. The range test
    // must still use the unsigned value, or -16 would count as too short and give the other
    // message.
    const std::string size_line = std::to_string(static_cast<int32_t>(c.size));
    if (c.extra_line)
      EXPECT_TRUE(LogHasRun({size_line, c.extra_line}));
    else
      EXPECT_TRUE(LogHasRun({"fmt ", size_line}));
    if (c.box) {
      ASSERT_EQ(reporter.boxes.size(), 1u);
      EXPECT_EQ(reporter.boxes[0].text, "WaveFormAtex is bad");
      EXPECT_EQ(reporter.boxes[0].notice, engine::NoticeKind::FormatChunkBad);
      EXPECT_TRUE(reporter.boxes[0].notice.has_value());
    } else {
      EXPECT_TRUE(reporter.boxes.empty());
    }
    if (c.accepted) {
      EXPECT_EQ(reader->wave.rate_hz, 44100);
      EXPECT_EQ(reader->wave.data_size, 8);
      // The data size is the last line of a successful read.
      EXPECT_EQ(Log().back(), "8");
      // Still open at the first sample byte.
      uint8_t first = 0;
      ASSERT_TRUE(reader->input.handle.IsOpen());
      EXPECT_EQ(reader->input.handle.Read(&first, 1), 1);
      // Bytes(8, 1) begins with 1; a handle one byte further on would give 2.
      EXPECT_EQ(first, 1);
    } else {
      // Nothing of the fmt body reached the record or the reporter.
      EXPECT_EQ(reader->wave.rate_hz, 0);
      EXPECT_EQ(reader->wave.channels, 0);
      EXPECT_FALSE(reporter.format_read);
      ExpectRefused(path);
    }
  }
}

// Layouts between the fmt chunk and the samples; with CloseAfterRead false
// the handle sits exactly at the first sample byte.
TEST_F(WaveReader, LayoutsLeaveTheHandleAtTheFirstSampleByte) {
  // 0x40 to 0x7F, each value once, so the comparison at the end of the loop catches a handle that
  // is off by any number of bytes.
  const std::vector<uint8_t> samples = Bytes(64, 0x40);
  std::vector<uint8_t> info;
  PutId(info, "INFO");
  PutChunk(info, "ICMT", {'t', 'a', 'k', 'e', ' ', '1', 0});
  std::vector<uint8_t> junk(300, 0x11);

  struct Case {
    const char* name;
    std::vector<uint8_t> chunks;
    std::vector<std::string> run;  // lines that must appear together
  };
  std::vector<Case> cases;
  {
    Case c{"canonical", {}, {"+sub chanck 2", "data", "64"}};
    PutChunk(c.chunks, "fmt ", FmtBody(1, 2, 44100, 16));
    PutChunk(c.chunks, "data", samples);
    cases.push_back(c);
  }
  {
    Case c{"fmt 18", {}, {"18", "Warning: sub chank size is 18 "}};
    PutChunk(c.chunks, "fmt ", FmtBodyOfSize(18, 1, 2, 44100, 16));
    PutChunk(c.chunks, "data", samples);
    cases.push_back(c);
  }
  {
    // After the scan the log goes straight from the line about the find to the size; the id isn't
    // logged a second time.
    Case c{"JUNK first",
           {},
           {"+sub chanck 1", "JUNK", "-error:head is not fmt", " find <fmt >", "16"}};
    PutChunk(c.chunks, "JUNK", junk);
    PutChunk(c.chunks, "fmt ", FmtBody(1, 2, 44100, 16));
    PutChunk(c.chunks, "data", samples);
    cases.push_back(c);
  }
  {
    // A fact chunk has its own warning and no error line, and the id after it is logged as "data".
    // After other chunks the error line comes first and the data chunk is logged as "atad".
    Case c{"fact", {}, {"fact", "4", "warning: fact chanck has", "data", "64"}};
    PutChunk(c.chunks, "fmt ", FmtBody(1, 2, 44100, 16));
    // 16 in little-endian order, the true frame count: 64 bytes at 4 a frame.
    PutChunk(c.chunks, "fact", {16, 0, 0, 0});
    PutChunk(c.chunks, "data", samples);
    cases.push_back(c);
  }
  {
    Case c{"LIST",
           {},
           {"LIST", std::to_string(info.size()), "error:head is not 'data' ", "atad", "64"}};
    PutChunk(c.chunks, "fmt ", FmtBody(1, 2, 44100, 16));
    PutChunk(c.chunks, "LIST", info);
    PutChunk(c.chunks, "data", samples);
    cases.push_back(c);
  }
  // Chunks before data that hold the word "data" in their bodies, walked
  // over by their sizes.
  const std::vector<uint8_t> cue = testing_support::CueBody({0, 22050});
  // A plain byte search would stop at the first word here and take the four characters after it, "
  // fro", for the data size.
  const std::vector<uint8_t> comment = testing_support::InfoListBody("data from the left mic");
  const std::string cue_size = std::to_string(cue.size());
  const std::string comment_size = std::to_string(comment.size());
  {
    Case c{"cue", {}, {"cue ", cue_size, "error:head is not 'data' ", "atad", "64"}};
    PutChunk(c.chunks, "fmt ", FmtBody(1, 2, 44100, 16));
    PutChunk(c.chunks, "cue ", cue);
    PutChunk(c.chunks, "data", samples);
    cases.push_back(c);
  }
  {
    Case c{"LIST with the word",
           {},
           {"LIST", comment_size, "error:head is not 'data' ", "atad", "64"}};
    PutChunk(c.chunks, "fmt ", FmtBody(1, 2, 44100, 16));
    PutChunk(c.chunks, "LIST", comment);
    PutChunk(c.chunks, "data", samples);
    cases.push_back(c);
  }
  {
    Case c{"bext", {}, {"bext", "602", "error:head is not 'data' ", "atad", "64"}};
    PutChunk(c.chunks, "fmt ", FmtBody(1, 2, 44100, 16));
    PutChunk(c.chunks, "bext", testing_support::BextBody("data of take 1"));
    PutChunk(c.chunks, "data", samples);
    cases.push_back(c);
  }
  {
    // The error line comes once, after the first chunk that isn't data; the next chunk adds just
    // its id and size.
    Case c{"cue then LIST",
           {},
           {"cue ", cue_size, "error:head is not 'data' ", "LIST", comment_size, "atad", "64"}};
    PutChunk(c.chunks, "fmt ", FmtBody(1, 2, 44100, 16));
    PutChunk(c.chunks, "cue ", cue);
    PutChunk(c.chunks, "LIST", comment);
    PutChunk(c.chunks, "data", samples);
    cases.push_back(c);
  }
  {
    // The stated size must be skipped, not a fixed 4: otherwise the last 4 bytes of the body would
    // be read as the next id.
    Case c{"fact of 8 bytes", {}, {"fact", "8", "warning: fact chanck has", "data", "64"}};
    PutChunk(c.chunks, "fmt ", FmtBody(1, 2, 44100, 16));
    PutChunk(c.chunks, "fact", Bytes(8, 0));
    PutChunk(c.chunks, "data", samples);
    cases.push_back(c);
  }
  {
    Case c{"fact then cue",
           {},
           {"fact", "4", "warning: fact chanck has", "cue ", cue_size, "error:head is not 'data' ",
            "atad", "64"}};
    PutChunk(c.chunks, "fmt ", FmtBody(1, 2, 44100, 16));
    PutChunk(c.chunks, "fact", {16, 0, 0, 0});
    PutChunk(c.chunks, "cue ", cue);
    PutChunk(c.chunks, "data", samples);
    cases.push_back(c);
  }
  {
    // What follows the samples leaves no trace: the data size stays 64 and the log run ends with
    // it.
    Case c{"odd LIST after data", {}, {"+sub chanck 2", "data", "64"}};
    PutChunk(c.chunks, "fmt ", FmtBody(1, 2, 44100, 16));
    PutChunk(c.chunks, "data", samples);
    PutChunk(c.chunks, "LIST", Bytes(9, 0x20));
    cases.push_back(c);
  }
  // Where the chunks can't be walked, the byte scan finds data.
  {
    Case c{"size past the end",
           {},
           {"JUNK", "2147483632", "error:head is not 'data' ",
            "warning: chunk size runs past the end of the file", "atad", "64"}};
    PutChunk(c.chunks, "fmt ", FmtBody(1, 2, 44100, 16));
    PutId(c.chunks, "JUNK");
    // The largest kind of size that still reads as positive when signed, 2147483632, so it can't
    // be caught by a sign test; only a comparison with the end of the file shows that it is wrong.
    PutU32(c.chunks, 0x7FFFFFF0u);
    c.chunks.resize(c.chunks.size() + 10, 0);
    PutChunk(c.chunks, "data", samples);
    cases.push_back(c);
  }
  {
    // The pad byte after the fmt body is read as the first byte of an id.
    Case c{"fmt 17 and its pad byte",
           {},
           {"error:head is not 'data' ", "warning: chunk id is not text", "atad", "64"}};
    // PutChunk adds the pad byte here, unlike the hand-written chunks of FmtChunkSizes. The reader
    // doesn't skip it, so the next id reads as 0, 'd', 'a', 't'. The scan has to look at those
    // bytes again, or it would miss the "data" that starts inside them.
    PutChunk(c.chunks, "fmt ", FmtBodyOfSize(17, 1, 2, 44100, 16));
    PutChunk(c.chunks, "data", samples);
    cases.push_back(c);
  }
  {
    Case c{"odd chunk without its pad byte", {}, {"odd ", "3", "error:head is not 'data' "}};
    PutChunk(c.chunks, "fmt ", FmtBody(1, 2, 44100, 16));
    // With 3 body bytes and no pad byte, "data" starts at an odd offset, where skipping a pad byte
    // would lose its 'd'. The expected run stops at the error line, so the log of the recovery is
    // left open; the data size and the samples are still checked below.
    PutChunk(c.chunks, "odd ", Bytes(3, 0x11), false);
    PutChunk(c.chunks, "data", samples);
    cases.push_back(c);
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Boxes and reports are not cleared, as no case may produce any.
    reporter.log[1].clear();
    const std::string path = Put("l.wav", RiffOf(c.chunks));
    ASSERT_TRUE(reader->ReadWaveHeader(path, false));
    EXPECT_TRUE(LogHasRun(c.run));
    EXPECT_EQ(reader->wave.rate_hz, 44100);
    EXPECT_EQ(reader->wave.bits_per_sample, 16);
    ASSERT_EQ(reader->wave.data_size, 64);
    ASSERT_TRUE(reader->input.handle.IsOpen());
    std::vector<uint8_t> read(samples.size());
    // Together with the size checked above this fixes both ends: the handle is at the first sample
    // byte and all 64 bytes can be read from there.
    EXPECT_EQ(reader->input.handle.Read(read.data(), read.size()), 64);
    EXPECT_EQ(read, samples);
    EXPECT_TRUE(reporter.boxes.empty());
    EXPECT_TRUE(reporter.reports.empty());
  }
  // The next call closes what the last one left open.
  ASSERT_TRUE(reader->ReadWaveHeader(Put("l.wav", RiffOf(cases[0].chunks)), true));
  EXPECT_FALSE(reader->input.handle.IsOpen());
}

// The scan for "fmt " examines at most 32768 bytes after the first id.
TEST_F(WaveReader, FmtScanLimit) {
  // 16 header bytes, then 32768 bytes without "fmt ": false, no box.
  {
    // RiffOf sees no chunks, so the RIFF size doesn't count what is appended below. The scan must
    // go by the bytes of the file, not by that field.
    std::vector<uint8_t> file = RiffOf({});
    PutId(file, "JUNK");
    // 16 + 32768 = 32784: the file ends exactly where the scan gives up.
    file.resize(32784, 'x');
    const std::string path = Put("nofmt.wav", file);
    EXPECT_FALSE(reader->ReadWaveHeader(path, true));
    // The line for a scan that used up its limit; a file that ends earlier gets "file ends before
    // a fmt chunk" instead.
    EXPECT_EQ(Log().back(), "-error:head is not fmt");
    EXPECT_TRUE(reporter.boxes.empty());
    ExpectRefused(path);
  }
  // "fmt " completed by the 32768th scanned byte is found; by the 32769th not.
  for (int end : {32768, 32769}) {
    SCOPED_TRACE(end);
    reporter.log[1].clear();
    reporter.reports.clear();
    std::vector<uint8_t> file = RiffOf({});
    PutId(file, "JUNK");
    // Leaves room for the 4 bytes of the id to end on the scanned byte number `end`. For 32768 the
    // id takes offsets 32780 to 32783, the last four in reach; for 32769 its final space lies one
    // byte too far.
    file.resize(16 + end - 4, 'x');
    PutChunk(file, "fmt ", FmtBody(1, 1, 22050, 16));
    PutChunk(file, "data", Bytes(2, 0));
    const bool found = end == 32768;
    EXPECT_EQ(reader->ReadWaveHeader(Put("edge.wav", file), true), found);
    // The run proves more than the return value: the size and the rate were read from the right
    // place after the find.
    EXPECT_EQ(LogHasRun({" find <fmt >", "16", " freq=22050"}), found);
    EXPECT_TRUE(reporter.boxes.empty());
  }
}

TEST_F(WaveReader, OpenFailureShowsTheBoxAndLogsThePath) {
  struct Case {
    std::string path;
    std::vector<std::string> log;
    // The missing file's reason carries the system's error text. The directory's is the reader's
    // own, since it is turned down for its type.
    const char* reason;
  } cases[] = {
      {dir.File("missing.wav"),
       {dir.File("missing.wav")},
       "the file can't be opened: No such file or directory"},
      {dir.Path().string(),
       {dir.Path().string(), "-error:not a regular file"},
       "not a regular file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    reporter.log[1].clear();
    reporter.boxes.clear();
    reporter.reports.clear();
    EXPECT_FALSE(reader->ReadWaveHeader(c.path, true));
    ASSERT_EQ(reporter.boxes.size(), 1u);
    EXPECT_EQ(reporter.boxes[0].text, "ファイルが開けません。");
    EXPECT_EQ(reporter.boxes[0].notice, engine::NoticeKind::FileUnopenable);
    EXPECT_TRUE(reporter.boxes[0].notice.has_value());
    // The whole log: the path comes first in both cases, and only the directory adds an error
    // line.
    EXPECT_EQ(Log(), c.log);
    ExpectRefused(c.path);
    EXPECT_EQ(reporter.reports[0].reason, c.reason);
  }
}

// A file whose reads fail (an I/O error) is refused as unreadable, not as a
// file that ends early. Reading /proc/self/mem at offset 0 fails with EIO.
TEST_F(WaveReader, ReadErrorIsToldApartFromTheEndOfTheFile) {
  const std::string path = dir.File("eio.wav");
  // The link can be opened, so the failure comes only with the first read: nothing is mapped at
  // address 0 of the process. A missing file would fail earlier and show the box, which must not
  // appear here.
  ASSERT_EQ(::symlink("/proc/self/mem", path.c_str()), 0);
  EXPECT_FALSE(reader->ReadWaveHeader(path, true));
  ASSERT_FALSE(Log().empty());
  EXPECT_EQ(Log().back(), "-error:the file can't be read");
  EXPECT_TRUE(reporter.boxes.empty());
  ExpectRefused(path);
  EXPECT_EQ(reporter.reports[0].reason, "the file can't be read");
}

// Every cut of a canonical file inside its header is refused with our own
// line, leaves no partial field behind and never shows a box. A cut at the
// first sample byte is a complete header: the data that runs past the end
// is left to the resamplers, which stop at the end of the file.
TEST_F(WaveReader, TruncatedHeadersAreRefused) {
  // 20 samples of 2 bytes give the 40 data bytes expected at the full cut, after a header of 44
  // bytes.
  const std::vector<uint8_t> full = PcmWav(44100, 2, 16, std::vector<int32_t>(20, 7));
  for (size_t cut = 0; cut <= 44; ++cut) {
    SCOPED_TRACE(cut);
    reporter.log[1].clear();
    reporter.reports.clear();
    const std::string path =
        Put("cut.wav", std::vector<uint8_t>(full.begin(), full.begin() + static_cast<long>(cut)));
    const bool ok = reader->ReadWaveHeader(path, false);
    EXPECT_TRUE(reporter.boxes.empty());
    if (cut == 44) {
      EXPECT_TRUE(ok);
      // The size is taken from the header as stated, although not one data byte is in the file.
      EXPECT_EQ(reader->wave.data_size, 40);
      EXPECT_TRUE(reader->input.handle.IsOpen());
      continue;
    }
    EXPECT_FALSE(ok);
    EXPECT_EQ(Log().back(),
              cut == 0 ? "-error:file is empty" : "-error:file ends inside the header");
    ExpectRefused(path);
    const engine::WaveInfo& w = reader->wave;
    // Each threshold is the offset where the item ends: the RIFF id at 4, the fmt id at 16, the
    // fmt body at 36 and the data id at 40. A cut at 39 keeps the rate but leaves chunk_id empty,
    // with no "dat" in it.
    EXPECT_STREQ(w.riff_id, cut >= 4 ? "RIFF" : "");
    EXPECT_STREQ(w.fmt_id, cut >= 16 ? "fmt " : "");
    EXPECT_STREQ(w.chunk_id, cut >= 40 ? "data" : "");
    // The rate's own bytes end at 28, yet it stays 0 until the whole 16-byte body is there: the
    // body is taken complete or not at all.
    EXPECT_EQ(w.rate_hz, cut >= 36 ? 44100 : 0);
    EXPECT_EQ(w.data_size, 0);
  }
}

TEST_F(WaveReader, BrokenLayoutsAreRefused) {
  struct Case {
    const char* name;
    std::vector<uint8_t> file;
    const char* last_line;
  };
  std::vector<Case> cases;
  {
    std::vector<uint8_t> chunks;
    // Ends well before the scan limit, so the message is the one for the end of the file, not the
    // one for a used-up scan.
    PutChunk(chunks, "JUNK", Bytes(100, 0));
    cases.push_back(
        {"no fmt before the end", RiffOf(chunks), "-error:file ends before a fmt chunk"});
  }
  {
    std::vector<uint8_t> chunks;
    PutChunk(chunks, "fmt ", FmtBody(1, 2, 44100, 16));
    PutChunk(chunks, "LIST", Bytes(100, 0));
    cases.push_back({"no data chunk", RiffOf(chunks), "-error:no data chunk"});
  }
  {
    // The LIST size runs past the end: the scan from the LIST chunk on
    // gives up before the data chunk.
    std::vector<uint8_t> chunks;
    PutChunk(chunks, "fmt ", FmtBody(1, 2, 44100, 16));
    PutId(chunks, "LIST");
    PutU32(chunks, 0x7FFFFFF0u);
    // 40000 bytes are more than the 32768 that a scan examines, so the data chunk is there but out
    // of reach. Fewer filler bytes than the limit would turn this case into a success.
    chunks.resize(chunks.size() + 40000, 'x');
    PutChunk(chunks, "data", Bytes(4, 0));
    cases.push_back({"data beyond the scan limit", RiffOf(chunks), "-error:no data chunk"});
  }
  {
    std::vector<uint8_t> chunks;
    PutChunk(chunks, "fmt ", FmtBody(1, 2, 44100, 16));
    PutChunk(chunks, "LIST", Bytes(10, 0));
    PutId(chunks, "data");
    // Only 2 of the 4 bytes of the size field: the walk finds the id, then the size can't be read.
    PutU16(chunks, 4);
    cases.push_back(
        {"data size cut after the scan", RiffOf(chunks), "-error:file ends inside the header"});
  }
  {
    std::vector<uint8_t> chunks;
    PutChunk(chunks, "fmt ", FmtBody(1, 2, 44100, 16));
    PutId(chunks, "fact");
    PutU32(chunks, 4);
    PutU32(chunks, 10);
    // Half an id after a complete fact chunk. The end inside an id is reported as a cut header,
    // not as a missing data chunk.
    chunks.push_back('d');
    chunks.push_back('a');
    cases.push_back({"fact then a cut", RiffOf(chunks), "-error:file ends inside the header"});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    reporter.log[1].clear();
    reporter.reports.clear();
    const std::string path = Put("b.wav", c.file);
    EXPECT_FALSE(reader->ReadWaveHeader(path, false));
    EXPECT_EQ(Log().back(), c.last_line);
    EXPECT_TRUE(reporter.boxes.empty());
    // A data size left by an earlier success would send the resamplers to samples that don't
    // belong to this file.
    EXPECT_EQ(reader->wave.data_size, 0);
    ExpectRefused(path);
  }
}

// A batch reads one file after another: a refused file never shows the
// facts of the file before it.
TEST_F(WaveReader, NoFactsSurviveFromTheFileBefore) {
  // Fills every field checked below with a value other than zero, so that the zeros can come only
  // from the second call.
  ASSERT_TRUE(reader->ReadWaveHeader(Put("good.wav", PcmWav(48000, 1, 24, {1, 2, 3})), true));
  ASSERT_EQ(reader->wave.rate_hz, 48000);
  std::vector<uint8_t> chunks;
  PutChunk(chunks, "fmt ", Bytes(12, 0));  // too short for the rate and bits
  PutChunk(chunks, "data", Bytes(4, 0));
  EXPECT_FALSE(reader->ReadWaveHeader(Put("short.wav", RiffOf(chunks)), true));
  EXPECT_EQ(reader->wave.rate_hz, 0);
  EXPECT_EQ(reader->wave.bits_per_sample, 0);
  EXPECT_EQ(reader->wave.channels, 0);
  EXPECT_EQ(reader->wave.format.wFormatTag, 0);
  EXPECT_EQ(reader->wave.data_size, 0);
  // A blank record must not pass as a format, so a caller that asks after a refusal is told no.
  EXPECT_FALSE(reader->IsAcceptedFormat());
}

// What each fmt chunk is taken for: the encoding the decoders use and the
// padding bits below the sample in each container, or what the refusal says
// was found.
TEST(FormatVerdict, ExtensibleFloatAndPcmWidthsOrWhatWasFound) {
  // Goes into sub_format behind the two bytes of the tag. A row with standard_guid false leaves
  // these bytes out and must be refused although its tag is 1.
  const uint8_t tail[14] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                            0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
  struct Case {
    // For plain PCM `bits` is the sample width and the container is the next whole byte: 20 bits
    // sit in 24. For the extensible tag `bits` is the container and valid_bits the sample width,
    // with 0 meaning that the whole container is used; more valid bits than the container holds
    // are refused.
    uint16_t tag, bits, valid_bits, sub_tag;
    bool standard_guid;
    // The stated length of the fmt chunk. An extensible one of 22 bytes is refused even though the
    // struct is filled in, because the sub-format lies beyond that length.
    uint32_t fmt_bytes;
    std::optional<engine::SampleEncoding> encoding;
    const char* found;  // the name, or the refusal's start
    // Container width less sample width: 24 - 20 = 4, 8 - 1 = 7, 32 - 24 = 8. Refused rows keep
    // the 0, and it is checked for them too.
    int padding_bits = 0;
  } cases[] = {
      {1, 8, 0, 0, true, 16, engine::SampleEncoding::Pcm8, "PCM 8 bit"},
      {1, 32, 0, 0, true, 16, engine::SampleEncoding::Pcm32, "PCM 32 bit"},
      {1, 12, 0, 0, true, 16, engine::SampleEncoding::Pcm16, "PCM 12 bit in 16-bit containers", 4},
      {1, 20, 0, 0, true, 16, engine::SampleEncoding::Pcm24, "PCM 20 bit in 24-bit containers", 4},
      {1, 1, 0, 0, true, 16, engine::SampleEncoding::Pcm8, "PCM 1 bit in 8-bit containers", 7},
      {1, 31, 0, 0, true, 16, engine::SampleEncoding::Pcm32, "PCM 31 bit in 32-bit containers", 1},
      {1, 33, 0, 0, true, 16, std::nullopt, "33-bit PCM ("},
      {1, 0, 0, 0, true, 16, std::nullopt, "0-bit PCM ("},
      {3, 32, 0, 0, true, 18, engine::SampleEncoding::Float32, "float 32 bit"},
      {3, 64, 0, 0, true, 18, engine::SampleEncoding::Float64, "float 64 bit"},
      {3, 16, 0, 0, true, 16, std::nullopt, "16-bit float ("},
      {6, 8, 0, 0, true, 18, engine::SampleEncoding::ALaw, "A-law"},
      {7, 8, 0, 0, true, 18, engine::SampleEncoding::MuLaw, "\u03bc-law"},
      {6, 16, 0, 0, true, 18, std::nullopt, "A-law of 16 bits (its samples are 8 bits)"},
      {2, 4, 0, 0, true, 20, std::nullopt, "ADPCM (format tag 2) ("},
      {0xFFFE, 24, 24, 1, true, 40, engine::SampleEncoding::Pcm24, "PCM 24 bit (extensible)"},
      {0xFFFE, 16, 16, 1, true, 40, engine::SampleEncoding::Pcm16, "PCM 16 bit (extensible)"},
      // 24 valid bits in 32-bit containers: the padding decodes as zeros.
      {0xFFFE, 32, 24, 1, true, 40, engine::SampleEncoding::Pcm32,
       "PCM 24 bit in 32-bit containers (extensible)", 8},
      {0xFFFE, 24, 20, 1, true, 40, engine::SampleEncoding::Pcm24,
       "PCM 20 bit in 24-bit containers (extensible)", 4},
      {0xFFFE, 32, 0, 1, true, 40, engine::SampleEncoding::Pcm32, "PCM 32 bit (extensible)"},
      {0xFFFE, 32, 32, 3, true, 40, engine::SampleEncoding::Float32, "float 32 bit (extensible)"},
      {0xFFFE, 16, 20, 1, true, 40, std::nullopt, "extensible with 20 valid bits"},
      {0xFFFE, 8, 8, 6, true, 40, engine::SampleEncoding::ALaw, "A-law (extensible)"},
      {0xFFFE, 8, 8, 7, true, 40, engine::SampleEncoding::MuLaw, "\u03bc-law (extensible)"},
      {0xFFFE, 16, 16, 1, false, 40, std::nullopt, "extensible with an unknown sub-format"},
      {0xFFFE, 16, 16, 1, true, 22, std::nullopt, "extensible fmt chunk of 22 bytes"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.found);
    engine::WaveFormatEx f;
    f.wFormatTag = c.tag;
    f.nChannels = 2;
    f.wBitsPerSample = c.bits;
    f.valid_bits = c.valid_bits;
    f.sub_format[0] = static_cast<uint8_t>(c.sub_tag);
    if (c.standard_guid) std::memcpy(f.sub_format + 2, tail, sizeof tail);
    const engine::FormatVerdict v = engine::ClassifyFormat(f, c.fmt_bytes);
    EXPECT_EQ(v.encoding, c.encoding);
    EXPECT_EQ(v.padding_bits, c.padding_bits);
    if (c.encoding) {
      // An accepted name must match in full; a refusal only has to begin with `found`, so its
      // closing words may change without touching this table.
      EXPECT_EQ(v.name, c.found);
      EXPECT_TRUE(v.refusal.empty());
    } else {
      EXPECT_EQ(v.refusal.rfind(c.found, 0), 0u) << v.refusal;
    }
  }
}

// An RF64 header: the ds64 chunk before fmt gives the data size that the
// data chunk's 0xFFFFFFFF stands for; the new format is named in the log.
TEST_F(WaveReader, Rf64HeaderIsReadByItsDs64Sizes) {
  std::vector<uint8_t> ds64;
  // The RIFF size, the data size and the sample count, each 64 bits with the low half first. 4000
  // bytes are 1000 mono float samples of 4 bytes. The RIFF size is left at 0, and the header must
  // be accepted all the same.
  for (const uint64_t v : {uint64_t{0}, uint64_t{4000}, uint64_t{1000}}) {
    PutU32(ds64, static_cast<uint32_t>(v));
    PutU32(ds64, static_cast<uint32_t>(v >> 32));
  }
  // With this last field the body has 3 * 8 + 4 = 28 bytes, the size expected in the log.
  PutU32(ds64, 0);  // no table
  std::vector<uint8_t> chunks;
  PutChunk(chunks, "ds64", ds64);
  PutChunk(chunks, "fmt ", FmtBodyOfSize(16, 3, 1, 48000, 32));
  PutId(chunks, "data");
  PutU32(chunks, 0xFFFFFFFFu);
  chunks.resize(chunks.size() + 4000, 0);
  std::vector<uint8_t> bytes = RiffOf(chunks);
  // Only the first id differs from a plain file, so the rest can be built with the usual helpers.
  std::memcpy(bytes.data(), "RF64", 4);
  const std::string path = Put("rf64.wav", bytes);
  ASSERT_TRUE(reader->ReadWaveHeader(path, false));
  // The size from ds64, not the 4294967295 that the data chunk's own field would give.
  EXPECT_EQ(reader->DataBytes(), 4000);
  EXPECT_TRUE(reader->IsAcceptedFormat());
  EXPECT_TRUE(LogHasRun({"ds64", "28", " ds64 data=4000", "fmt "}));
  const auto& log = reporter.log[1];
  EXPECT_NE(std::find(log.begin(), log.end(), " format=float 32 bit"), log.end());
  // The read was asked to leave the file open, so the test closes it.
  reader->input.handle.Close();
}

}  // namespace
