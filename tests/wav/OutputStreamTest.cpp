// An output streamed to a pipe: the plain header with the sizes "to the
// end" (0xFFFFFFFF) whatever it holds, no fact chunk for float, and the
// steps that would seek on a file (pad byte, size patch) doing nothing.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

#include "support/TestSupport.h"
#include "wav/OutputFile.h"

namespace {

using testing_support::U32At;

TEST(OutputStream, HeaderSaysToTheEndAndNothingSeeks) {
  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  platform::FileHandle read_end = platform::FileHandle::Duplicate(ends[0]);
  ::close(ends[0]);
  for (const auto encoding : {engine::OutputEncoding::Pcm, engine::OutputEncoding::Float}) {
    SCOPED_TRACE(encoding == engine::OutputEncoding::Pcm ? "pcm" : "float");
    engine::OutputFile stream;
    stream.stream_descriptor = ends[1];
    stream.handle = platform::FileHandle::Duplicate(ends[1]);
    stream.channels = 1;  // 24-bit mono: an odd data size
    stream.encoding = encoding;
    stream.sample_bytes = encoding == engine::OutputEncoding::Float ? 4 : 3;
    stream.rate_hz = 48000;
    const int64_t samples = 1001;
    ASSERT_EQ(stream.HeaderBytes(), 46);
    const std::vector<uint8_t> header = stream.HeaderFor(samples);
    ASSERT_EQ(header.size(), 46u);
    EXPECT_EQ(std::string(header.begin(), header.begin() + 4), "RIFF");
    EXPECT_EQ(U32At(header, 4), 0xFFFFFFFFu);
    EXPECT_EQ(std::string(header.begin() + 38, header.begin() + 42), "data");
    EXPECT_EQ(U32At(header, 42), 0xFFFFFFFFu);
    EXPECT_TRUE(stream.Holds(int64_t{1} << 40)) << "no 4 GiB limit on a stream";

    // A pipe can't seek: these succeed only by writing nothing.
    ASSERT_TRUE(stream.WriteHeader(samples));
    EXPECT_TRUE(stream.PatchSizes(samples));
    EXPECT_TRUE(stream.WritePadByte(samples));
    stream.handle.Close();
    std::vector<uint8_t> sent(64);
    ASSERT_EQ(read_end.Read(sent.data(), 46), 46);
    sent.resize(46);
    EXPECT_EQ(sent, header);
  }
  ::close(ends[1]);
  uint8_t more = 0;
  EXPECT_EQ(read_end.Read(&more, 1), 0) << "nothing but the header was sent";
}

}  // namespace
