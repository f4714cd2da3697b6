// pelvane-cli --inspect: the readable block and the JSON of each file, over
// files that sox, ffmpeg and sndfile-convert write at test time, checked
// against ffprobe and a walk of their chunks (inspect_facts.py); and the
// formatting of durations and JSON strings.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "CliRun.h"
#include "cli/Inspection.h"
#include "support/TestSupport.h"

namespace {

using testing_support::HaveProgram;
using testing_support::Quote;
using testing_support::RunCommand;
using testing_support::TempDir;

using cli_test::CliRun;

// pelvane-cli with `args` in `dir`.
CliRun Cli(const TempDir& dir, const std::string& args) { return cli_test::RunCli(dir, args); }

std::string Script(const char* name) {
  return std::string(PELVANE_SOURCE_DIR) + "/tests/cli/" + name;
}

TEST(InspectionText, DurationsRoundToTheMillisecond) {
  const struct {
    int64_t frames, rate_hz;
    const char* text;
  } cases[] = {
      {0, 44100, "0.000 s"},
      {4410, 44100, "0.100 s"},
      {44099, 44100, "1.000 s"},  // 0.99998 s
      {551250, 44100, "12.500 s"},
      {2646000, 44100, "1:00.000"},
      {9240000, 48000, "3:12.500"},
      {178716000, 48000, "1:02:03.250"},
      {int64_t{1} << 62, 8000, "160127986750:57:03.488"},  // no overflow
      {4294967294, 4294967295, "1.000 s"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.frames);
    EXPECT_EQ(cli::DurationText(c.frames, c.rate_hz), c.text);
  }
}

TEST(InspectionJson, StringsEscapeControlsAndReplaceInvalidUtf8) {
  const std::pair<std::string, std::string> cases[] = {
      {"take 1.wav", "\"take 1.wav\""},
      {"a\"b\\c", "\"a\\\"b\\\\c\""},
      {"\n\r\t\b\f", "\"\\n\\r\\t\\b\\f\""},
      {std::string("\x01\x1f\x7f", 3), "\"\\u0001\\u001f\\u007f\""},
      {std::string("\0x", 2), "\"\\u0000x\""},
      {"caf\xc3\xa9 \xe3\x81\x82 \xf0\x9f\x8e\xb5",
       "\"caf\xc3\xa9 \xe3\x81\x82 \xf0\x9f\x8e\xb5\""},
      {"\xff", "\"\\ufffd\""},
      {"\xc3", "\"\\ufffd\""},                                   // cut short
      {"\xc3x", "\"\\ufffdx\""},                                 // not continued
      {"\xc0\xaf", "\"\\ufffd\\ufffd\""},                        // overlong '/'
      {"\xe0\x80\xaf", "\"\\ufffd\\ufffd\\ufffd\""},             // overlong
      {"\xed\xa0\x80", "\"\\ufffd\\ufffd\\ufffd\""},             // a surrogate
      {"\xf4\x90\x80\x80", "\"\\ufffd\\ufffd\\ufffd\\ufffd\""},  // past U+10FFFF
      {"\x80z", "\"\\ufffdz\""},
  };
  for (const auto& [bytes, json] : cases) {
    SCOPED_TRACE(json);
    EXPECT_EQ(cli::JsonString(bytes), json);
  }
}

// A file with a LIST chunk before its data and a cue chunk after it: the
// whole block, and the reader's log only with -v. Two files: a block each,
// an empty line between, exit 1 when one is refused.
TEST(Inspect, ThreadedBlockTellsTheFactsAndChunksOfEachFile) {
  TempDir dir;
  std::vector<uint8_t> before, after;
  testing_support::PutChunk(before, "LIST", testing_support::InfoListBody("take one"));
  testing_support::PutChunk(after, "cue ", testing_support::CueBody({10, 500}));
  const auto plain =
      testing_support::PcmWav(44100, 2, 16, testing_support::Tone(44100, 2, 1000, 1000, 8000));
  testing_support::WriteFile(dir.File("take.wav"),
                             testing_support::SplicedWav(plain, before, after));
  testing_support::WriteFile(
      dir.File("three.wav"),
      testing_support::PcmWav(48000, 0, 16, testing_support::Tone(48000, 0, 10, 1000, 8000)));

  const size_t data_at = 36 + before.size();
  const std::string take_block =
      "file             take.wav\n"
      "container        RIFF\n"
      "format           PCM integer\n"
      "sampling rate    44100 Hz\n"
      "channels         2\n"
      "bits per sample  16\n"
      "frames           1000\n"
      "duration         0.023 s\n"
      "chunk            \"fmt \" at byte 12, 16 bytes\n"
      "chunk            \"LIST\" at byte 36, " +
      std::to_string(before.size() - 8) + " bytes\n" + "chunk            \"data\" at byte " +
      std::to_string(data_at) + ", 4000 bytes\n" + "chunk            \"cue \" at byte " +
      std::to_string(data_at + 8 + 4000) + ", " + std::to_string(after.size() - 8) + " bytes\n" +
      "verdict          accepted\n";
  const CliRun one = Cli(dir, "--inspect take.wav");
  EXPECT_EQ(one.status, 0) << one.err;
  EXPECT_EQ(one.out, take_block);
  EXPECT_EQ(one.err, "");

  const CliRun two = Cli(dir, "--inspect take.wav three.wav");
  EXPECT_EQ(two.status, 1);
  EXPECT_EQ(two.out.rfind(take_block + "\nfile             three.wav\n", 0), 0u) << two.out;
  EXPECT_NE(two.out.find("channels         0\n"), std::string::npos) << two.out;
  const std::string refusal = "0 channels (1 to 32767 channels are converted)";
  EXPECT_NE(two.out.find("verdict          refused: " + refusal + "\n"), std::string::npos)
      << two.out;
  EXPECT_NE(two.err.find("pelvane-cli: three.wav: " + refusal), std::string::npos) << two.err;

  // -v: the reader's lines come first; with --json they go to stderr.
  const CliRun verbose = Cli(dir, "--inspect -v take.wav");
  EXPECT_EQ(verbose.status, 0);
  EXPECT_NE(verbose.out.find(" nchannel=2\n"), std::string::npos) << verbose.out;
  EXPECT_NE(verbose.out.find(take_block), std::string::npos) << verbose.out;
  const CliRun json = Cli(dir, "--inspect --json -v take.wav > out.json");
  EXPECT_EQ(json.status, 0);
  EXPECT_NE(json.err.find(" nchannel=2\n"), std::string::npos) << json.err;
  EXPECT_EQ(RunCommand("python3 -m json.tool " + Quote(dir.File("out.json")) + " >/dev/null"), 0);
  EXPECT_NE(Cli(dir, "--help").out.find("--json"), std::string::npos);
}

// Inspection shows every file named, also one that is another named
// file's output (take_b.wav beside take.wav), however the files are named:
// as operands, as a folder, in a list.
TEST(Inspect, ThreadedAnOutputBesideItsInputIsInspectedToo) {
  if (!HaveProgram("sox")) GTEST_SKIP() << "sox missing";
  TempDir dir;
  ASSERT_EQ(RunCommand("mkdir " + Quote(dir.File("s")) + " && sox -n -r 44100 -c 2 -b 16 " +
                       Quote(dir.File("s/take.wav")) + " synth 0.1 sine 440"),
            0);
  ASSERT_EQ(Cli(dir, "-r 48000 s/take.wav").status, 0);
  testing_support::WriteFile(dir.File("list.txt"),
                             {'s',  '/', 't', 'a', 'k', 'e', '_', 'b', '.', 'w', 'a', 'v',
                              '\n', 's', '/', 't', 'a', 'k', 'e', '.', 'w', 'a', 'v', '\n'});
  const struct {
    const char* args;
    const char* first;
    const char* second;
  } cases[] = {
      {"s/take.wav s/take_b.wav", "s/take.wav", "s/take_b.wav"},
      {"s", "s/take.wav", "s/take_b.wav"},
      {"--files-from list.txt", "s/take_b.wav", "s/take.wav"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    const CliRun run = Cli(dir, std::string("--inspect ") + c.args);
    EXPECT_EQ(run.status, 0) << run.err;
    const size_t first = run.out.find(std::string("file             ") + c.first + "\n");
    const size_t second = run.out.find(std::string("\n\nfile             ") + c.second + "\n");
    EXPECT_EQ(first, 0u) << run.out;
    EXPECT_NE(second, std::string::npos) << run.out;
    EXPECT_NE(run.out.find("file             s/take_b.wav\ncontainer        RIFF\n"
                           "format           PCM integer\nsampling rate    48000 Hz\n"),
              std::string::npos)
        << run.out;
    EXPECT_EQ(run.out.find("passed over"), std::string::npos) << run.out;
    EXPECT_EQ(run.err, "");
  }
}

// Names with control characters and bytes that are not UTF-8 still give
// JSON that parses, with those bytes escaped or replaced.
TEST(Inspect, ThreadedJsonOfAnyFileNameParses) {
  if (!HaveProgram("python3")) GTEST_SKIP() << "python3 missing";
  TempDir dir;
  const std::string name = std::string("odd\"\\\x01\t\xff\xc3\xa9.wav");
  testing_support::WriteFile(dir.File(name), testing_support::PcmWav(8000, 1, 16, {0, 1, 2}));
  const CliRun run = Cli(dir, "--inspect --json " + Quote(name) + " > out.json");
  EXPECT_EQ(run.status, 0) << run.err;
  std::string path;
  EXPECT_EQ(RunCommand(
                "python3 -c 'import json,sys; print(ascii(json.load(sys.stdin)[0][\"path\"]))' < " +
                    Quote(dir.File("out.json")),
                &path),
            0);
  EXPECT_EQ(path, "'odd\"\\\\\\x01\\t\\ufffd\\xe9.wav'\n");
}

// Files other programs write: the JSON parses, and each fact matches what
// ffprobe and a walk of the file's chunks find.
TEST(Inspect, ThreadedJsonMatchesFfprobeOnFilesOfOtherPrograms) {
  for (const char* tool : {"sox", "ffmpeg", "ffprobe", "sndfile-convert", "python3"})
    if (!HaveProgram(tool)) GTEST_SKIP() << tool << " missing";
  TempDir dir;
  const struct {
    const char* name;
    const char* command;  // writes $OUT; $DIR: the folder of the files made before
    const char* verdict;  // the helper's line after the name
  } cases[] = {
      {"s16.wav", "sox -n -r 44100 -c 2 -b 16 -t wavpcm $OUT synth 0.1 sine 1000", "accepted"},
      {"s24x.wav", "sox -n -r 96000 -c 2 -b 24 $OUT synth 0.1 sine 1000", "accepted"},
      {"s32.wav", "sox -n -r 48000 -c 1 -b 32 -e signed $OUT synth 0.1 sine 1000", "accepted"},
      {"u8.wav", "sox -n -r 8000 -c 1 -b 8 $OUT synth 0.1 sine 1000", "accepted"},
      {"f32.wav", "sox -n -r 44100 -c 1 -e floating-point -b 32 $OUT synth 0.1 sine 1000",
       "accepted"},
      {"f64.wav", "sndfile-convert -float64 $DIR/s16.wav $OUT", "accepted"},
      {"p24.wav", "sndfile-convert -pcm24 $DIR/s16.wav $OUT", "accepted"},
      {"rf64.wav",
       "ffmpeg -v error -f lavfi -i sine=frequency=1000:sample_rate=48000:duration=0.1 -ac 2 "
       "-rf64 always $OUT",
       "accepted"},
      {"bext.wav",
       "ffmpeg -v error -f lavfi -i sine=frequency=1000:sample_rate=32000:duration=0.1 -ac 2 "
       "-write_bext 1 -metadata description='session A' -metadata comment='take three' $OUT",
       "accepted"},
      {"three.wav", "sox -n -r 44100 -c 3 -b 16 $OUT synth 0.1 sine 1000", "accepted"},
      {"alaw.wav", "sox -n -r 8000 -c 1 -e a-law $OUT synth 0.1 sine 1000", "accepted"},
      {"ulaw.wav", "sox -n -r 8000 -c 2 -e u-law $OUT synth 0.1 sine 1000", "accepted"},
      {"rifx.wav", "sox -n -r 44100 -c 2 -b 16 -B $OUT synth 0.1 sine 1000", "accepted"},
  };
  std::string paths, expected;
  for (const auto& c : cases) {
    std::string command = c.command;
    command.replace(command.find("$OUT"), 4, Quote(dir.File(c.name)));
    if (const size_t at = command.find("$DIR"); at != std::string::npos)
      command.replace(at, 4, dir.Path().string());
    ASSERT_EQ(RunCommand(command + " 2>/dev/null"), 0) << command;
    paths += " " + Quote(dir.File(c.name));
    expected += std::string(c.name) + " " + c.verdict + "\n";
  }
  const std::string json = dir.File("facts.json");
  const CliRun run = Cli(dir, "--inspect --json" + paths + " > " + Quote(json));
  EXPECT_EQ(run.status, 0) << run.err;  // every one accepted
  ASSERT_EQ(RunCommand("python3 -m json.tool " + Quote(json) + " >/dev/null"), 0);
  std::string checked;
  EXPECT_EQ(
      RunCommand("python3 " + Quote(Script("inspect_facts.py")) + " " + Quote(json), &checked), 0)
      << checked;
  EXPECT_EQ(checked, expected);
}

// Files of more than two channels with the channel masks sox and ffmpeg
// write (and one whose mask names fewer speakers than it has channels): the
// block's mask line, and the JSON's mask, layout and positions, which the
// helper holds against ffprobe's reading of the same file.
TEST(Inspect, ThreadedChannelMaskNamesTheSpeakersOfEachChannel) {
  for (const char* tool : {"sox", "ffmpeg", "ffprobe", "python3"})
    if (!HaveProgram(tool)) GTEST_SKIP() << tool << " missing";
  TempDir dir;
  const std::string tone = "-f lavfi -i sine=frequency=1000:sample_rate=48000:duration=0.1 -af ";
  const struct {
    const char* name;
    std::string command;  // writes $OUT
    const char* mask_line;
  } cases[] = {
      {"quad.wav", "sox -n -r 48000 -c 4 -b 24 $OUT synth 0.1 sine 1000",
       "channel mask     0x33, quad: FL FR BL BR\n"},
      {"five.wav", "sox -n -r 48000 -c 6 -b 16 $OUT synth 0.1 sine 1000",
       "channel mask     0x3f, 5.1: FL FR FC LFE BL BR\n"},
      {"side.wav", "ffmpeg -v error " + tone + "aformat=channel_layouts=5.1\\(side\\) $OUT",
       "channel mask     0x60f, 5.1(side): FL FR FC LFE SL SR\n"},
      {"seven.wav", "sox -n -r 48000 -c 8 -b 32 -e signed $OUT synth 0.1 sine 1000",
       "channel mask     0x63f, 7.1: FL FR FC LFE BL BR SL SR\n"},
      {"atmos.wav",
       "ffmpeg -v error " + tone +
           "aformat=channel_layouts=FL+FR+FC+LFE+BL+BR+SL+SR+TFL+TFR+TBL+TBR $OUT",
       "channel mask     0x2d63f, 7.1.4: FL FR FC LFE BL BR SL SR TFL TFR TBL TBR\n"},
      {"ambi.wav", "sox -n -r 48000 -c 16 -b 16 $OUT synth 0.1 sine 1000",
       "channel mask     0 (no speaker positions)\n"},
      {"lr_c.wav", "sox -n -r 48000 -c 3 -b 16 $OUT synth 0.1 sine 1000",
       "channel mask     0x3: FL FR -\n"},
  };
  std::string paths;
  for (const auto& c : cases) {
    std::string command = c.command;
    command.replace(command.find("$OUT"), 4, Quote(dir.File(c.name)));
    ASSERT_EQ(RunCommand(command + " 2>/dev/null"), 0) << command;
    paths += " " + Quote(dir.File(c.name));
  }
  // sox writes no mask for 3 channels: this one names the first two.
  std::vector<uint8_t> lr_c = testing_support::ReadFile(dir.File("lr_c.wav"));
  ASSERT_EQ(testing_support::U16At(lr_c, 20), 0xFFFE);
  lr_c[40] = 0x03;
  testing_support::WriteFile(dir.File("lr_c.wav"), lr_c);

  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const CliRun run = Cli(dir, std::string("--inspect ") + c.name);
    EXPECT_NE(run.out.find("\nchannel mask "), std::string::npos) << run.out;
    const size_t channels = run.out.find("\nchannels ");
    ASSERT_NE(channels, std::string::npos) << run.out;
    const size_t mask = run.out.find('\n', channels + 1) + 1;
    EXPECT_EQ(run.out.substr(mask, run.out.find('\n', mask) + 1 - mask), c.mask_line) << run.out;
  }
  // A plain stereo header has no mask line; its JSON says stereo.
  testing_support::WriteFile(dir.File("plain.wav"),
                             testing_support::PcmWav(44100, 2, 16, {0, 0, 1, 1}));
  EXPECT_EQ(Cli(dir, "--inspect plain.wav").out.find("channel mask"), std::string::npos);

  const std::string json = dir.File("facts.json");
  Cli(dir, "--inspect --json" + paths + " " + Quote(dir.File("plain.wav")) + " > " + Quote(json));
  std::string checked;
  EXPECT_EQ(RunCommand("python3 " + Quote(Script("inspect_facts.py")) + " " + Quote(json) + " 2>&1",
                       &checked),
            0)
      << checked;
  EXPECT_EQ(checked.find("MISMATCH"), std::string::npos) << checked;
  std::string masks;
  EXPECT_EQ(RunCommand("python3 -c 'import json,sys; print([(f[\"channel_mask\"], "
                       "f[\"channel_layout\"], f[\"speaker_positions\"][-1]) "
                       "for f in json.load(sys.stdin)])' < " +
                           Quote(json),
                       &masks),
            0);
  EXPECT_EQ(masks,
            "[(51, 'quad', 'BR'), (63, '5.1', 'BR'), (1551, '5.1(side)', 'SR'), "
            "(1599, '7.1', 'SR'), (185919, '7.1.4', 'TBR'), (0, None, None), (3, None, None), "
            "(None, 'stereo', 'FR')]\n");
}

}  // namespace
