// pelvane-cli in shell pipelines: a WAV stream read from stdin ("-") and
// written to stdout ("-o -"), against the file-to-file conversion of the
// same input, read back by sox and ffprobe; streams of unknown length as
// sox and ffmpeg write them to pipes; a reader that goes away.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "support/TestSupport.h"

namespace {

using testing_support::BuiltProgram;
using testing_support::HaveProgram;
using testing_support::Quote;
using testing_support::ReadFile;
using testing_support::RunCommand;
using testing_support::TempDir;
using testing_support::WriteFile;

using testing_support::U32At;

void PutU32At(std::vector<uint8_t>& b, size_t at, uint32_t value) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(value >> (8 * i));
}

class StreamsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!HaveProgram("sox")) GTEST_SKIP() << "sox is not installed";
    // sox's two-second stereo sweep at 44100 Hz, 16 bits, 44-byte header.
    ASSERT_EQ(Bash("sox -n -r 44100 -c 2 -b 16 in.wav synth 2 sine 100:15000 gain -3"), 0);
  }

  // Runs `script` with bash (pipefail) in the test's folder, `cli` standing
  // for pelvane-cli; its exit status, stdout into `out`, stderr into `err`.
  int Bash(const std::string& script, std::string* out = nullptr, std::string* err = nullptr) {
    const std::string err_file = dir.File("stderr.txt");
    const std::string full =
        "set -o pipefail; cli() { " + Quote(BuiltProgram("pelvane-cli")) + " \"$@\"; }; " + script;
    const int status = RunCommand(
        "cd " + Quote(dir.Path().string()) + " && bash -c " + Quote(full) + " 2>" + Quote(err_file),
        out);
    if (err) {
      const auto bytes = ReadFile(err_file);
      err->assign(bytes.begin(), bytes.end());
    }
    return status;
  }

  // The data chunk's bytes of a file output.
  std::vector<uint8_t> DataOf(const std::string& name) {
    const std::vector<uint8_t> bytes = ReadFile(dir.File(name));
    const testing_support::ParsedWav wav = testing_support::ParseWav(bytes);
    EXPECT_TRUE(wav.ok) << name;
    if (!wav.ok) return {};
    return {bytes.begin() + wav.data_offset, bytes.begin() + wav.data_offset + wav.data_size};
  }

  TempDir dir;
};

// The number in sox's stat line "Samples read:", or -1.
long SamplesRead(const std::string& stat) {
  const size_t at = stat.find("Samples read:");
  return at == std::string::npos ? -1 : std::stol(stat.substr(at + 13));
}

// sox's stat reads the whole conversion from the pipe; the stream's samples
// are the file conversion's, byte for byte (for PCM also as sox decodes
// them: its float path goes through 32-bit integers); stdout holds the WAV
// bytes only: the 46-byte header with the sizes 0xFFFFFFFF (no fact chunk
// for float), then the data.
TEST_F(StreamsTest, ThreadedPipeToPipeEqualsTheFileConversion) {
  struct Case {
    const char* options;
    uint16_t format_tag, bits;
    const char* codec;  // as ffprobe names it
  };
  const Case cases[] = {
      {"", 1, 16, "pcm_s16le"}, {"--24bit", 1, 24, "pcm_s24le"}, {"--float", 3, 32, "pcm_f32le"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.options);
    const std::string options = std::string("-r 48000 ") + c.options;
    ASSERT_EQ(Bash("cli -q --replace " + options + " in.wav -o file.wav </dev/null"), 0);
    std::string stat, err;
    ASSERT_EQ(Bash("cat in.wav | cli " + options +
                       " - -o - | tee stream.wav | "
                       "sox -t wav - -n stat 2>&1",
                   &stat, &err),
              0)
        << err;
    EXPECT_NE(err.find("stdin -> stdout: converted, WAV stream\n"), std::string::npos) << err;
    const std::vector<uint8_t> file_data = DataOf("file.wav");
    EXPECT_FALSE(file_data.empty());
    EXPECT_EQ(SamplesRead(stat), static_cast<long>(file_data.size() / (c.bits / 8))) << stat;
    if (c.format_tag == 1) {
      ASSERT_EQ(Bash("sox -t wav - -t raw stream.raw <stream.wav 2>/dev/null"), 0);
      EXPECT_EQ(ReadFile(dir.File("stream.raw")), file_data);
    }

    const std::vector<uint8_t> stream = ReadFile(dir.File("stream.wav"));
    ASSERT_EQ(stream.size(), 46 + file_data.size());
    EXPECT_EQ(std::string(stream.begin(), stream.begin() + 4), "RIFF");
    EXPECT_EQ(U32At(stream, 4), 0xFFFFFFFFu);
    EXPECT_EQ(stream[20] | stream[21] << 8, c.format_tag);
    EXPECT_EQ(stream[34] | stream[35] << 8, c.bits);
    EXPECT_EQ(std::string(stream.begin() + 38, stream.begin() + 42), "data");
    EXPECT_EQ(U32At(stream, 42), 0xFFFFFFFFu);
    EXPECT_TRUE(std::equal(file_data.begin(), file_data.end(), stream.begin() + 46));

    if (HaveProgram("ffprobe")) {
      std::string probed;
      Bash(
          "ffprobe -v error -show_entries stream=codec_name,sample_rate,channels,duration "
          "-of default=noprint_wrappers=1 - <stream.wav",
          &probed);
      EXPECT_NE(probed.find(std::string("codec_name=") + c.codec), std::string::npos) << probed;
      EXPECT_NE(probed.find("sample_rate=48000"), std::string::npos) << probed;
      EXPECT_NE(probed.find("channels=2"), std::string::npos) << probed;
    }
  }
}

// Streams whose writers did not know the length: sox from a raw pipe
// (placeholder size), ffmpeg to a pipe (0xFFFFFFFF, an INFO list before the
// data), and headers patched to 0 and 0xFFFFFFFF; each read from stdin to
// its end, as the file conversion of the plain input. A regular file with
// such sizes converts as before: to its end, with the warning of a short
// file. A partial last frame of a stream is dropped with a line.
TEST_F(StreamsTest, ThreadedStreamsOfUnknownLengthRunToTheirEnd) {
  ASSERT_EQ(Bash("cli -q -r 48000 in.wav -o plain.wav </dev/null"), 0);
  std::vector<uint8_t> zero = ReadFile(dir.File("in.wav"));
  PutU32At(zero, 4, 0);
  PutU32At(zero, 40, 0);
  WriteFile(dir.File("zero.wav"), zero);
  std::vector<uint8_t> unknown = ReadFile(dir.File("in.wav"));
  PutU32At(unknown, 4, 0xFFFFFFFF);
  PutU32At(unknown, 40, 0xFFFFFFFF);
  WriteFile(dir.File("unknown.wav"), unknown);
  unknown.push_back(0x55);
  WriteFile(dir.File("partial.wav"), unknown);

  struct Case {
    const char* tool;  // needed by the source, or ""
    const char* source;
  };
  const Case cases[] = {
      {"", "cat zero.wav"},
      {"", "cat unknown.wav"},
      {"", "sox in.wav -t raw - | sox -t raw -r 44100 -c 2 -b 16 -e signed - -t wav - 2>/dev/null"},
      {"ffmpeg", "ffmpeg -v error -i in.wav -f wav -"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source);
    if (*c.tool && !HaveProgram(c.tool)) continue;
    std::string err;
    ASSERT_EQ(Bash(std::string(c.source) + " | cli -r 48000 - -o out.wav", nullptr, &err), 0)
        << err;
    EXPECT_EQ(err.find("warning"), std::string::npos) << err;
    EXPECT_EQ(DataOf("out.wav"), DataOf("plain.wav"));
    std::remove(dir.File("out.wav").c_str());
  }

  std::string out, err;
  ASSERT_EQ(Bash("cli -r 48000 unknown.wav -o file.wav </dev/null", &out, &err), 0) << err;
  EXPECT_NE(err.find("warning: " + dir.File("unknown.wav") + ": the input ended after 88200 of"),
            std::string::npos)
      << err;
  EXPECT_EQ(DataOf("file.wav"), DataOf("plain.wav"));

  ASSERT_EQ(Bash("cli -v -r 48000 - -o out.wav <partial.wav", &out, &err), 0) << err;
  EXPECT_NE(out.find("\nstdin\n"), std::string::npos) << out;
  EXPECT_NE(out.find(" --- warning: the stream ends inside a frame; its last 1 bytes are dropped"),
            std::string::npos)
      << out;
  EXPECT_EQ(out.find("/proc/self/fd"), std::string::npos) << out;
  EXPECT_NE(out.find("stdin -> out.wav: converted"), std::string::npos) << out;
  EXPECT_EQ(DataOf("out.wav"), DataOf("plain.wav"));
}

// A reader that goes away after 100 bytes: the write fails with EPIPE, the
// conversion ends as a failure with a message and exit status 1, no signal.
TEST_F(StreamsTest, ThreadedBrokenPipeFailsWithAMessage) {
  ASSERT_EQ(Bash("sox -n -r 44100 -c 2 -b 16 long.wav synth 20 sine 440"), 0);
  for (const char* options : {"", "--24bit", "--float"}) {
    SCOPED_TRACE(options);
    std::string status, err;
    Bash(std::string("cli -r 48000 ") + options +
             " long.wav -o - | head -c 100 >/dev/null; echo ${PIPESTATUS[0]}",
         &status, &err);
    EXPECT_EQ(status, "1\n") << err;
    EXPECT_NE(err.find("long.wav -> stdout: failed"), std::string::npos) << err;
    EXPECT_NE(err.find("pelvane-cli: " + dir.File("long.wav") +
                       ": write failed: Broken pipe (the reader of the output stream has gone)\n"),
              std::string::npos)
        << err;
  }
}

// stdout redirected to a file (`-o - > s.wav`) is no stream: the output is
// written there as -o FILE writes it, sizes patched, fact chunk and metadata
// kept, byte for byte; a file opened to append keeps the stream's sizes. A
// failed write leaves it valid, holding a prefix of the conversion.
TEST_F(StreamsTest, ThreadedStdoutOntoAFileGetsTheBytesOfTheFileConversion) {
  if (!HaveProgram("ffmpeg")) GTEST_SKIP() << "ffmpeg is not installed";
  ASSERT_EQ(Bash("ffmpeg -v error -i in.wav -metadata comment='take one' meta.wav"), 0);
  const std::pair<const char*, const char*> cases[] = {
      {"", "in.wav"},
      {"--float", "in.wav"},
      {"--24bit --mono", "in.wav"},
      {"--exact-length", "meta.wav"},
  };
  for (const auto& [options, input] : cases) {
    SCOPED_TRACE(std::string(options) + " " + input);
    const std::string convert = std::string("cli -r 48000 ") + options + " " + input;
    ASSERT_EQ(Bash(convert + " -o file.wav --replace -q </dev/null"), 0);
    std::string err;
    ASSERT_EQ(Bash(convert + " -o - >stdout.wav </dev/null", nullptr, &err), 0) << err;
    EXPECT_EQ(ReadFile(dir.File("stdout.wav")), ReadFile(dir.File("file.wav")));
    EXPECT_NE(err.find(std::string(input) + " -> stdout: converted, 48000 Hz, "), std::string::npos)
        << err;
  }
  // sox reads the whole conversion's length from the file, not "to the end".
  std::string seconds;
  ASSERT_EQ(Bash("sox --i -D stdout.wav", &seconds), 0);
  EXPECT_NEAR(std::stod(seconds), 2.0, 0.01);

  ASSERT_EQ(Bash("cli -r 48000 in.wav -o - >>appended.wav </dev/null"), 0);
  const std::vector<uint8_t> appended = ReadFile(dir.File("appended.wav"));
  ASSERT_GT(appended.size(), 46u);
  EXPECT_EQ(U32At(appended, 4), 0xFFFFFFFFu);

  ASSERT_EQ(Bash("cli -q -r 48000 in.wav -o whole.wav </dev/null"), 0);
  std::string err;
  EXPECT_EQ(Bash("ulimit -f 100; cli -r 48000 in.wav -o - >cut.wav </dev/null", nullptr, &err), 1);
  EXPECT_NE(err.find("in.wav -> stdout: failed"), std::string::npos) << err;
  const std::vector<uint8_t> cut = ReadFile(dir.File("cut.wav"));
  const testing_support::ParsedWav wav = testing_support::ParseWav(cut);
  ASSERT_TRUE(wav.ok);
  EXPECT_EQ(cut.size(), wav.data_offset + wav.data_size);
  const std::vector<uint8_t> whole = DataOf("whole.wav");
  ASSERT_LT(wav.data_size, whole.size());
  EXPECT_TRUE(std::equal(cut.begin() + wav.data_offset, cut.end(), whole.begin()));
}

// Binary samples are no text for a screen: -o - onto a terminal is refused
// with a line and exit 1 before anything is written.
TEST_F(StreamsTest, ThreadedStdoutOntoATerminalIsRefused) {
  if (!HaveProgram("python3")) GTEST_SKIP() << "python3 is not installed";
  // The program on a pseudo-terminal of its own: its exit status, then all
  // it wrote there.
  const std::string on_terminal =
      "import os, pty, sys\n"
      "pid, fd = pty.fork()\n"
      "if pid == 0:\n"
      "    os.execv(sys.argv[1], sys.argv[1:])\n"
      "seen = b''\n"
      "while True:\n"
      "    try:\n"
      "        got = os.read(fd, 4096)\n"
      "    except OSError:\n"
      "        break\n"
      "    if not got:\n"
      "        break\n"
      "    seen += got\n"
      "status = os.waitpid(pid, 0)[1]\n"
      "sys.stdout.write(str(os.waitstatus_to_exitcode(status)) + '\\n')\n"
      "sys.stdout.write(seen.decode('latin-1'))\n";
  WriteFile(dir.File("on_terminal.py"),
            std::vector<uint8_t>(on_terminal.begin(), on_terminal.end()));
  std::string seen;
  ASSERT_EQ(
      Bash("python3 on_terminal.py " + Quote(BuiltProgram("pelvane-cli")) + " -r 48000 in.wav -o -",
           &seen),
      0);
  EXPECT_EQ(seen,
            "1\npelvane-cli: stdout is a terminal; -o - writes binary WAV data: redirect it to a "
            "file or a pipe\r\n");
}

// Usage errors of streams exit 2; a spool that can't be made or can't take
// the whole stream, or a closed stdout, exits 1 with the reason; "./-" is a
// file, as input and as output.
TEST_F(StreamsTest, ThreadedStreamUsageAndSpoolErrors) {
  const std::pair<const char*, const char*> cases[] = {
      {"cli -r 48000 - <in.wav", "reading stdin needs -o FILE or -o -"},
      {"cli -r 48000 --output-dir . - <in.wav", "reading stdin needs -o FILE or -o -"},
      {"cli --batch -r 48000 - -o x.wav <in.wav", "--batch converts the directory of a file"},
      {"cli --batch -r 48000 in.wav -o -", "-o - writes one stream; it takes no --batch"},
  };
  for (const auto& [script, reason] : cases) {
    SCOPED_TRACE(script);
    std::string out, err;
    EXPECT_EQ(Bash(script, &out, &err), 2);
    EXPECT_NE(err.find(reason), std::string::npos) << err;
    EXPECT_TRUE(out.empty()) << out;
  }

  std::string err;
  EXPECT_EQ(Bash("ulimit -f 100; cat in.wav in.wav | cli -r 48000 - -o x.wav", nullptr, &err), 1);
  EXPECT_NE(err.find("pelvane-cli: reading stdin: the spool in "), std::string::npos) << err;
  EXPECT_NE(err.find(": File too large"), std::string::npos) << err;
  EXPECT_EQ(Bash("TMPDIR=" + dir.File("none") + " cli -r 48000 - -o x.wav <in.wav", nullptr, &err),
            1);
  EXPECT_NE(
      err.find("no spool file can be made in " + dir.File("none") + ": No such file or directory"),
      std::string::npos)
      << err;

  EXPECT_EQ(Bash("cli -r 48000 in.wav -o - >&-", nullptr, &err), 1);
  EXPECT_NE(err.find("pelvane-cli: stdout is not open for writing"), std::string::npos) << err;

  std::string out;
  EXPECT_EQ(Bash("cli -r 48000 in.wav -o ./- </dev/null", &out, &err), 0) << err;
  EXPECT_EQ(out, "in.wav -> -: converted, 48000 Hz, 2 ch, 16 bit\n");
  EXPECT_EQ(Bash("cli -r 48000 ./- -o dash.wav </dev/null", &out, &err), 0) << err;
  EXPECT_EQ(out, "- -> dash.wav: converted, 48000 Hz, 2 ch, 16 bit\n");
}

}  // namespace
