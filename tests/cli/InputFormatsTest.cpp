// pelvane-cli over the WAV formats other programs write: files made at test
// time by sox, ffmpeg and sndfile-convert, converted, read back by soxi,
// sndfile-info and ffprobe, and measured against sox's own conversion of the same file.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "support/TestSupport.h"

namespace {

using testing_support::BuiltProgram;
using testing_support::HaveProgram;
using testing_support::Quote;
using testing_support::RunCommand;
using testing_support::TempDir;

// Trailing newlines and spaces are cut, so the result compares directly with a plain string such
// as "48000". The check on the exit status is an EXPECT because gtest's fatal ASSERT needs a
// function returning void. A failed command therefore marks the test failed, and what it printed
// is still returned.
std::string Output(const std::string& command) {
  std::string out;
  EXPECT_EQ(RunCommand(command + " 2>/dev/null", &out), 0) << command;
  while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
  return out;
}

// The RMS of the whole file in dB of full scale, as sox's "stat" reports it.
double RmsDb(const std::string& path) {
  std::string out;
  // sox writes the "stat" report to stderr, hence the 2>&1; -n as the output means no audio file
  // is written.
  RunCommand("sox " + Quote(path) + " -n stat 2>&1", &out);
  // The run of spaces is part of sox's label and has to match exactly.
  const std::string key = "RMS     amplitude:";
  const size_t at = out.find(key);
  if (at == std::string::npos) return -999;
  // stod skips the padding before the number and stops at the line's end. A sine of peak 0.5 has
  // an RMS of 0.3536, which gives about -9.03 dB.
  return 20 * std::log10(std::stod(out.substr(at + key.size())));
}

struct Made {
  const char* name;
  const char* tool;     // the program that must be installed
  // $OUT may occur several times. It is replaced by a quoted path, and the shell joins the quoted
  // part and a suffix such as .src.wav into one word.
  const char* command;  // $RATE, $CH and $OUT replaced; a 1 s 997 Hz tone
  // What soxi -b must print for the made file, compared as text before the conversion starts.
  const char* soxi_bits;
};

// The first row also makes the reference tone for the length check, so it has to stay first and
// need no tool but sox. "-t wavpcm" makes sox write the plain PCM header where it would otherwise
// choose the extensible one for 24 bits. sndfile-convert picks the extensible header from the
// name's ending .wavex, so that row renames its file afterwards.
const Made kMade[] = {
    {"sox 16-bit plain", "sox",
     "sox -n -r $RATE -c $CH -b 16 -t wavpcm $OUT synth 1 sine 997 vol 0.5", "16"},
    {"sox 24-bit plain", "sox",
     "sox -n -r $RATE -c $CH -b 24 -t wavpcm $OUT synth 1 sine 997 vol 0.5", "24"},
    {"sox 24-bit extensible", "sox", "sox -n -r $RATE -c $CH -b 24 $OUT synth 1 sine 997 vol 0.5",
     "24"},
    {"sox 32-bit integer", "sox",
     "sox -n -r $RATE -c $CH -b 32 -e signed $OUT synth 1 sine 997 vol 0.5", "32"},
    {"sox 8-bit", "sox", "sox -n -r $RATE -c $CH -b 8 $OUT synth 1 sine 997 vol 0.5", "8"},
    {"sox float 32", "sox",
     "sox -n -r $RATE -c $CH -e floating-point -b 32 $OUT synth 1 sine 997 vol 0.5", "32"},
    {"sox float 64", "sox",
     "sox -n -r $RATE -c $CH -e floating-point -b 64 $OUT synth 1 sine 997 vol 0.5", "64"},
    {"ffmpeg 24-bit extensible", "ffmpeg",
     "ffmpeg -v error -y -f lavfi -i sine=frequency=997:sample_rate=$RATE:duration=1 -ac $CH "
     "-c:a pcm_s24le $OUT",
     "24"},
    {"ffmpeg 32-bit integer", "ffmpeg",
     "ffmpeg -v error -y -f lavfi -i sine=frequency=997:sample_rate=$RATE:duration=1 -ac $CH "
     "-c:a pcm_s32le $OUT",
     "32"},
    {"ffmpeg float 32", "ffmpeg",
     "ffmpeg -v error -y -f lavfi -i sine=frequency=997:sample_rate=$RATE:duration=1 -ac $CH "
     "-c:a pcm_f32le $OUT",
     "32"},
    {"ffmpeg float 64", "ffmpeg",
     "ffmpeg -v error -y -f lavfi -i sine=frequency=997:sample_rate=$RATE:duration=1 -ac $CH "
     "-c:a pcm_f64le $OUT",
     "64"},
    {"ffmpeg RF64", "ffmpeg",
     "ffmpeg -v error -y -f lavfi -i sine=frequency=997:sample_rate=$RATE:duration=1 -ac $CH "
     "-c:a pcm_s16le -rf64 always $OUT",
     "16"},
    {"sndfile-convert float 32", "sndfile-convert",
     "sox -n -r $RATE -c $CH -b 16 -t wavpcm $OUT.src.wav synth 1 sine 997 vol 0.5 && "
     "sndfile-convert -float32 $OUT.src.wav $OUT",
     "32"},
    {"sndfile-convert 16-bit extensible", "sndfile-convert",
     "sox -n -r $RATE -c $CH -b 16 -t wavpcm $OUT.src.wav synth 1 sine 997 vol 0.5 && "
     "sndfile-convert -pcm16 $OUT.src.wav $OUT.wavex && mv $OUT.wavex $OUT",
     "16"},
    {"sndfile-convert float 64", "sndfile-convert",
     "sox -n -r $RATE -c $CH -b 16 -t wavpcm $OUT.src.wav synth 1 sine 997 vol 0.5 && "
     "sndfile-convert -float64 $OUT.src.wav $OUT",
     "64"},
    {"sndfile-convert 24-bit", "sndfile-convert",
     "sox -n -r $RATE -c $CH -b 16 -t wavpcm $OUT.src.wav synth 1 sine 997 vol 0.5 && "
     "sndfile-convert -pcm24 $OUT.src.wav $OUT",
     "24"},
};

// The search goes on behind the inserted text, so a replacement that contains `from` is not
// expanded again.
void Replace(std::string& text, const std::string& from, const std::string& to) {
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
}

class InputFormats : public ::testing::Test {
 protected:
  // The shell reads `args` as they stand, so callers quote their paths. stderr is merged into the
  // returned text, which is how the refusal messages can be searched there.
  std::string Cli(const std::string& args, int* status) {
    std::string out;
    *status = RunCommand(Quote(BuiltProgram("pelvane-cli")) + " " + args + " 2>&1", &out);
    return out;
  }
  // gtest builds a new fixture for each test, so files are shared between the rounds of one test
  // but not between tests.
  TempDir dir;
};

// Each file at 44100 -> 48000 and 96000 -> 44100 Hz, mono and stereo: the
// rate, channels, 16 bits and the length of the same tone made as 16-bit
// PCM, and the level of sox's conversion within 0.05 dB.
TEST_F(InputFormats, FilesOtherProgramsWriteConvertAsSoxConvertsThem) {
  // These three are needed in every round, so the whole test is skipped without them; ffmpeg and
  // the sndfile tools only cost their own rows or checks.
  for (const char* tool : {"sox", "soxi", "ffprobe"})
    if (!HaveProgram(tool)) GTEST_SKIP() << tool << " is not installed";
  // One ratio up, 160/147, and one down, 147/320.
  struct Rates {
    int in_hz, out_hz;
  } rates[] = {{44100, 48000}, {96000, 44100}};
  for (const Rates r : rates) {
    for (const int channels : {1, 2}) {
      // The length every format must have: the 16-bit PCM tone's.
      const std::string plain = dir.File("plain.wav");
      const std::string plain_out = dir.File("plain_out.wav");
      std::string make = kMade[0].command;
      Replace(make, "$RATE", std::to_string(r.in_hz));
      Replace(make, "$CH", std::to_string(channels));
      Replace(make, "$OUT", Quote(plain));
      ASSERT_EQ(RunCommand(make + " 2>/dev/null"), 0) << make;
      int status = -1;
      // The loops use the same file names in each round, so --replace is needed from the second
      // one on.
      Cli("-r " + std::to_string(r.out_hz) + " --replace -o " + Quote(plain_out) + " " +
              Quote(plain),
          &status);
      ASSERT_EQ(status, 0);
      // Taken again for each pair of rates and channel count, as the number of output frames
      // depends on the rates. The formats below must match it exactly.
      const std::string frames = Output("soxi -s " + Quote(plain_out));

      for (const Made& m : kMade) {
        if (!HaveProgram(m.tool)) continue;
        SCOPED_TRACE(std::string(m.name) + ", " + std::to_string(channels) + " ch, " +
                     std::to_string(r.in_hz) + " -> " + std::to_string(r.out_hz));
        const std::string in = dir.File("in.wav");
        const std::string out = dir.File("out.wav");
        const std::string by_sox = dir.File("sox.wav");
        std::string command = m.command;
        Replace(command, "$RATE", std::to_string(r.in_hz));
        Replace(command, "$CH", std::to_string(channels));
        Replace(command, "$OUT", Quote(in));
        // Fatal, because after a failed command in.wav could still be the file of the row before.
        ASSERT_EQ(RunCommand(command + " >/dev/null 2>&1"), 0) << command;
        ASSERT_EQ(Output("soxi -b " + Quote(in)), m.soxi_bits);

        const std::string line =
            Cli("-r " + std::to_string(r.out_hz) + " --replace -o " + Quote(out) + " " + Quote(in),
                &status);
        // Fatal for the same reason: the checks below would otherwise read an earlier row's
        // out.wav.
        ASSERT_EQ(status, 0) << line;
        EXPECT_EQ(Output("soxi -r " + Quote(out)), std::to_string(r.out_hz));
        EXPECT_EQ(Output("soxi -c " + Quote(out)), std::to_string(channels));
        EXPECT_EQ(Output("soxi -b " + Quote(out)), "16");
        EXPECT_EQ(Output("soxi -s " + Quote(out)), frames);
        // csv=p=0 leaves out the section name, so the line is just "48000,2".
        EXPECT_EQ(Output("ffprobe -v error -show_entries stream=sample_rate,channels "
                         "-of csv=p=0 " +
                         Quote(out)),
                  std::to_string(r.out_hz) + "," + std::to_string(channels));
        if (HaveProgram("sndfile-info")) {
          const std::string info = Output("sndfile-info " + Quote(out));
          for (const std::string& fact :
               {"Sample Rate : " + std::to_string(r.out_hz),
                "Channels    : " + std::to_string(channels), "Frames      : " + frames,
                std::string("Bit Width     : 16")})
            EXPECT_NE(info.find(fact), std::string::npos) << fact << "\n" << info;
        }

        // sox starts from the same input, so the tone's own level, which differs between the
        // tools, need not be known.
        ASSERT_EQ(RunCommand("sox " + Quote(in) + " -b 16 " + Quote(by_sox) + " rate " +
                             std::to_string(r.out_hz) + " 2>/dev/null"),
                  0);
        // 0.05 dB is about 0.6 % in amplitude, or 0.002 at an RMS of 0.3536.
        EXPECT_NEAR(RmsDb(out), RmsDb(by_sox), 0.05);
      }
    }
  }
}

// Refusals name what was found, on the command line and in --inspect's text
// and JSON: a channel count, files of other formats under a .wav name (made
// by sox and ffmpeg), and headers whose samples no decoder reads.
TEST_F(InputFormats, RefusalsSayWhatWasFound) {
  for (const char* tool : {"sox", "ffmpeg"})
    if (!HaveProgram(tool)) GTEST_SKIP() << tool << " is not installed";
  const std::string tone = " synth 0.1 sine 997";
  const std::string lavfi = "ffmpeg -v error -y -f lavfi -i sine=frequency=997:duration=0.1 ";
  // Bits no container of whole bytes holds, and A-law of 16 bits: the bits
  // field of 16-bit files made so.
  const auto patched = [&](const std::string& name, uint16_t tag, uint16_t bits) {
    std::vector<uint8_t> bytes =
        testing_support::PcmWav(8000, 1, 16, std::vector<int32_t>(1000, 16));
    bytes[20] = static_cast<uint8_t>(tag);
    bytes[34] = static_cast<uint8_t>(bits);
    testing_support::WriteFile(dir.File(name), bytes);
    return std::string("true");
  };
  // sox's FLAC file behind an ID3v2 tag: ffmpeg's (the front of its MP3
  // file, up to its syncsafe size), or a hand-made one with the footer
  // ID3v2.4 allows.
  const auto flac_behind_tag = [&](const std::string& name, bool footer) {
    const std::string flac = dir.File(name + ".flac"), mp3 = dir.File(name + ".mp3");
    EXPECT_EQ(RunCommand("sox -n -r 44100 -c 2 -b 16 " + Quote(flac) + tone), 0);
    std::vector<uint8_t> tag;
    if (footer) {
      // A title frame: id, syncsafe size, flags, UTF-8 text.
      const std::vector<uint8_t> frame = {'T', 'I', 'T', '2', 0,   0,   0,   6,
                                          0,   0,   3,   'N', 'i', 'g', 'h', 't'};
      tag = {'I', 'D', '3', 4, 0, 0x10, 0, 0, 0, static_cast<uint8_t>(frame.size())};
      tag.insert(tag.end(), frame.begin(), frame.end());
      const std::vector<uint8_t> footer_bytes = {'3', 'D', 'I', 4, 0, 0x10, 0, 0, 0, tag[9]};
      tag.insert(tag.end(), footer_bytes.begin(), footer_bytes.end());
    } else {
      EXPECT_EQ(RunCommand(lavfi + "-metadata title=Night -f mp3 " + Quote(mp3)), 0);
      tag = testing_support::ReadFile(mp3);
      size_t body_bytes = 0;
      for (size_t i = 6; i < 10; ++i) body_bytes = body_bytes << 7 | tag.at(i);
      tag.resize(10 + body_bytes);
    }
    const std::vector<uint8_t> audio = testing_support::ReadFile(flac);
    tag.insert(tag.end(), audio.begin(), audio.end());
    testing_support::WriteFile(dir.File(name), tag);
    return std::string("true");
  };
  // A header of no channels.
  const auto none = [&] {
    testing_support::WriteFile(dir.File("none.wav"), testing_support::PcmWav(8000, 0, 16, {0}));
    return std::string("true");
  };
  struct Case {
    std::string name, command, container, reason;
  } cases[] = {
      {"none.wav", none(), "RIFF", "0 channels (1 to 32767 channels are converted)"},
      {"aiff.wav", "sox -n -r 44100 -c 2 -b 16 -t aiff $OUT" + tone, "AIFF",
       "an AIFF file, not WAV"},
      {"aifc.wav", "sox -n -r 44100 -c 2 -b 16 -t aifc $OUT" + tone, "AIFF-C",
       "an AIFF-C file, not WAV"},
      {"flac.wav", "sox -n -r 44100 -c 2 -b 16 -t flac $OUT" + tone, "FLAC",
       "a FLAC file, not WAV"},
      {"id3-flac.wav", flac_behind_tag("id3-flac.wav", false), "FLAC", "a FLAC file, not WAV"},
      {"id3-footer-flac.wav", flac_behind_tag("id3-footer-flac.wav", true), "FLAC",
       "a FLAC file, not WAV"},
      {"ogg.wav", lavfi + "-c:a flac -f ogg $OUT", "Ogg", "an Ogg file, not WAV"},
      {"mp3.wav", lavfi + "-f mp3 $OUT", "MP3", "an MP3 file, not WAV"},
      {"mp3-frames.wav", lavfi + "-id3v2_version 0 -write_xing 0 -f mp3 $OUT", "MP3",
       "an MP3 file, not WAV"},
      {"caf.wav", lavfi + "-f caf $OUT", "CAF", "a CAF file, not WAV"},
      {"bits33.wav", patched("bits33.wav", 1, 33), "RIFF",
       "33-bit PCM (PCM 1 to 32 bit, float 32 and 64 bit, A-law and μ-law are converted)"},
      {"alaw16.wav", patched("alaw16.wav", 6, 16), "RIFF",
       "A-law of 16 bits (its samples are 8 bits)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reason);
    const std::string path = dir.File(c.name);
    std::string command = c.command;
    Replace(command, "$OUT", Quote(path));
    ASSERT_EQ(RunCommand(command + " 2>/dev/null"), 0) << command;
    int status = 0;
    const std::string out =
        Cli("-r 48000 -o " + Quote(dir.File("out.wav")) + " " + Quote(path), &status);
    EXPECT_EQ(status, 1);
    EXPECT_NE(out.find("pelvane-cli: " + path + ": " + c.reason + "\n"), std::string::npos) << out;
    EXPECT_FALSE(std::filesystem::exists(dir.File("out.wav")));
    const std::string text = Cli("--inspect " + Quote(path), &status);
    EXPECT_NE(text.find("container        " + c.container + "\n"), std::string::npos) << text;
    EXPECT_NE(text.find("verdict          refused: " + c.reason + "\n"), std::string::npos) << text;
    const std::string json = Cli("--inspect --json " + Quote(path), &status);
    EXPECT_NE(json.find("\"container\": \"" + c.container + "\""), std::string::npos) << json;
    EXPECT_NE(json.find("\"reason\": \"" + c.reason + "\""), std::string::npos) << json;
  }
}

// Samples stored other ways than plain little-endian PCM convert to the very
// bytes of the same samples stored plainly: big-endian RIFX files of sox
// against sox's little-endian copies; A-law and μ-law files of sox against
// their 16-bit decoding by ffmpeg (which sox's decoding equals); 12-bit
// samples in 16-bit containers, 20 bits in 24 (plain and extensible) with
// noise in their padding bits against the same containers with the padding
// cleared. Each at 44100 or 8000 Hz to 48000 and 16000 Hz, 16 and 24 bits.
TEST_F(InputFormats, OtherStoragesConvertAsTheSameSamplesInPlainPcm) {
  for (const char* tool : {"sox", "ffmpeg"})
    if (!HaveProgram(tool)) GTEST_SKIP() << tool << " is not installed";
  const std::string tone = " synth 0.5 sine 997 vol 0.8";
  const std::string plain_of = " && sox $IN -L -t wavpcm $PLAIN";
  const std::string wav_of = " && ffmpeg -v error -y -i $IN -c copy -bitexact -f wav $PLAIN";
  const std::string g711_of =
      " && ffmpeg -v error -y -i $IN -bitexact -c:a pcm_s16le $PLAIN"
      " && sox $IN -t wavpcm -b 16 -e signed $IN.sox.wav"
      " && cmp $PLAIN $IN.sox.wav";
  // A file of `bits` bits in the containers of `container_bits` (16 or
  // 24), with noise in the padding (`extensible`: the valid bits field says
  // it), and its plain twin without the noise.
  const auto padded = [&](int container_bits, int bits, bool extensible) -> void {
    const std::vector<int32_t> tone_samples =
        testing_support::Tone(44100, 2, 22050, 997, container_bits == 16 ? 26000.0 : 26000.0 * 256);
    std::vector<int32_t> clean, noisy;
    uint32_t x = 1;
    for (const int32_t v : tone_samples) {
      const int32_t padding = (1 << (container_bits - bits)) - 1;
      x = x * 1103515245u + 12345u;
      clean.push_back(v & ~padding);
      noisy.push_back((v & ~padding) | static_cast<int32_t>((x >> 16) & padding));
    }
    testing_support::WriteFile(dir.File("plain.wav"),
                               testing_support::PcmWav(44100, 2, container_bits, clean));
    std::vector<uint8_t> bytes = testing_support::PcmWav(44100, 2, container_bits, noisy);
    if (!extensible) {
      bytes[34] = static_cast<uint8_t>(bits);
    } else {
      // The 16-byte fmt body grown to the 40 of WAVE_FORMAT_EXTENSIBLE.
      std::vector<uint8_t> ext(bytes.begin() + 20, bytes.begin() + 36);
      ext[0] = 0xFE;
      ext[1] = 0xFF;
      testing_support::PutU16(ext, 22);
      testing_support::PutU16(ext, static_cast<uint16_t>(bits));
      testing_support::PutU32(ext, 3);
      for (const uint8_t g : {0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00,
                              0xAA, 0x00, 0x38, 0x9B, 0x71})
        ext.push_back(g);
      std::vector<uint8_t> chunks;
      testing_support::PutChunk(chunks, "fmt ", ext);
      chunks.insert(chunks.end(), bytes.begin() + 36, bytes.end());
      bytes = testing_support::RiffOf(chunks);
    }
    testing_support::WriteFile(dir.File("in.wav"), bytes);
  };
  struct Case {
    std::string what;
    std::string make;  // writes $IN and its plain twin $PLAIN; empty: `padded`
    int out_hz;
    int container_bits = 0, bits = 0;  // for `padded`
    bool extensible = false;
  } cases[] = {
      {"RIFX 16-bit stereo", "sox -n -r 44100 -c 2 -b 16 -B $IN" + tone + plain_of, 48000},
      {"RIFX 24-bit extensible", "sox -n -r 44100 -c 2 -b 24 -B $IN" + tone + plain_of, 48000},
      {"RIFX 32-bit integer mono", "sox -n -r 44100 -c 1 -b 32 -B $IN" + tone + plain_of, 48000},
      {"RIFX float 32", "sox -n -r 44100 -c 2 -e floating-point -b 32 -B $IN" + tone + plain_of,
       48000},
      {"Wave64 24-bit stereo of sox", "sox -n -r 44100 -c 2 -b 24 -t w64 $IN" + tone + wav_of,
       48000},
      {"Wave64 float 32 of sox",
       "sox -n -r 44100 -c 1 -e floating-point -b 32 -t w64 $IN" + tone + wav_of, 48000},
      {"Wave64 16-bit of ffmpeg",
       "ffmpeg -v error -y -f lavfi -i sine=frequency=997:sample_rate=44100:duration=0.5 -ac 2 "
       "-f w64 $IN" +
           wav_of,
       48000},
      {"A-law stereo", "sox -n -r 8000 -c 2 -e a-law $IN" + tone + g711_of, 16000},
      {"μ-law mono", "sox -n -r 8000 -c 1 -e u-law $IN" + tone + g711_of, 16000},
      {"12 bits in 16", "", 48000, 16, 12},
      {"20 bits in 24", "", 48000, 24, 20},
      {"20 valid bits in 24, extensible", "", 48000, 24, 20, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string in = dir.File("in.wav"), plain = dir.File("plain.wav");
    if (c.make.empty()) {
      padded(c.container_bits, c.bits, c.extensible);
    } else {
      std::string make = c.make;
      Replace(make, "$IN", Quote(in));
      Replace(make, "$PLAIN", Quote(plain));
      ASSERT_EQ(RunCommand(make + " 2>/dev/null"), 0) << make;
    }
    for (const std::string width : {"", "--24bit "}) {
      int status = -1;
      const std::string from_in = dir.File("from_in.wav"), from_plain = dir.File("from_plain.wav");
      const std::string rate = "-r " + std::to_string(c.out_hz) + " --replace " + width;
      const std::string line = Cli(rate + "-o " + Quote(from_in) + " " + Quote(in), &status);
      ASSERT_EQ(status, 0) << line;
      ASSERT_EQ((Cli(rate + "-o " + Quote(from_plain) + " " + Quote(plain), &status), status), 0);
      EXPECT_EQ(testing_support::ReadFile(from_in), testing_support::ReadFile(from_plain)) << width;
    }
  }
}

// Files of sox with one field of their 44-byte header changed. A block
// align that contradicts the channels and bits is refused by the conversion
// and by --inspect with the same words, and the inspection counts the
// frames by the block align, as the data holds them; a wrong byte rate
// alone changes nothing: the bytes are those of the untouched file's
// conversion.
TEST_F(InputFormats, HeaderFieldsThatContradictAreRefusedNamingThem) {
  if (!HaveProgram("sox")) GTEST_SKIP() << "sox is not installed";
  struct Case {
    const char* what;
    int channels, bits;
    size_t field_at;  // the byte of the little-endian field changed
    uint32_t value;
    int field_bytes;
    const char* reason;  // empty: converted
  } cases[] = {
      {"6 channels with the channel field set to 1", 6, 16, 22, 1, 2,
       "block align 12 does not match 1 channel x 2 bytes"},
      {"24-bit stereo with the bits field set to 16", 2, 24, 34, 16, 2,
       "block align 6 does not match 2 channels x 2 bytes"},
      {"24-bit mono with the bits field set to 32", 1, 24, 34, 32, 2,
       "block align 3 does not match 1 channel x 4 bytes"},
      {"16-bit stereo with a byte rate of 0", 2, 16, 28, 0, 4, ""},
      {"8-bit stereo with a byte rate of 1", 2, 8, 28, 1, 4, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string made = dir.File("made.wav");
    const std::string damaged = dir.File("damaged.wav");
    ASSERT_EQ(RunCommand("sox -n -r 44100 -c " + std::to_string(c.channels) + " -b " +
                         std::to_string(c.bits) + " -t wavpcm " + Quote(made) +
                         " synth 0.1 sine 997 vol 0.5"),
              0);
    std::vector<uint8_t> bytes = testing_support::ReadFile(made);
    for (int i = 0; i < c.field_bytes; ++i)
      bytes[c.field_at + static_cast<size_t>(i)] = static_cast<uint8_t>(c.value >> (8 * i));
    testing_support::WriteFile(damaged, bytes);

    int status = -1;
    const std::string inspected = Cli("--inspect " + Quote(damaged), &status);
    EXPECT_NE(inspected.find("frames           4410\n"), std::string::npos) << inspected;
    const std::string out = dir.File("out.wav");
    std::filesystem::remove(out);
    const std::string line = Cli("-r 48000 -o " + Quote(out) + " " + Quote(damaged), &status);
    if (*c.reason) {
      EXPECT_EQ(status, 1) << line;
      EXPECT_NE(line.find("pelvane-cli: " + damaged + ": " + c.reason), std::string::npos) << line;
      EXPECT_NE(inspected.find(std::string("verdict          refused: ") + c.reason),
                std::string::npos)
          << inspected;
      EXPECT_FALSE(std::filesystem::exists(out));
    } else {
      ASSERT_EQ(status, 0) << line;
      const std::string untouched_out = dir.File("untouched_out.wav");
      std::filesystem::remove(untouched_out);
      ASSERT_EQ((Cli("-r 48000 -o " + Quote(untouched_out) + " " + Quote(made), &status), status),
                0);
      EXPECT_EQ(testing_support::ReadFile(out), testing_support::ReadFile(untouched_out));
    }
  }
}

}  // namespace
