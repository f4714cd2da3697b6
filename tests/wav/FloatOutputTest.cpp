// Float output: its header (format tag 3, a fact chunk, in the plain and the
// RF64 layout) as sox, libsndfile and ffmpeg read it on both conversion paths,
// samples past full scale kept, and its values those of the unrounded sums.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <string>
#include <vector>

#include "support/SincHarness.h"

namespace {

using sinc_test::Harness;
using testing_support::HaveProgram;
using testing_support::ReadFile;
using testing_support::Tone;

using testing_support::U16At;
using testing_support::U32At;
std::string TextAt(const std::vector<uint8_t>& b, size_t at, size_t n) {
  return std::string(b.begin() + static_cast<long>(at), b.begin() + static_cast<long>(at + n));
}

std::string CommandOutput(const std::string& command) {
  std::string text;
  testing_support::RunCommand(command, &text);
  return text;
}

bool RunEitherPath(Harness& h) {
  h.worker->PrepareConversion();
  const bool done = h.worker->FftActive() ? h.worker->ConvertByFft(0) : h.worker->ConvertBySinc(0);
  h.worker->ReleaseConversion();
  return done;
}

// The float samples of a plain float output (58-byte header), in 16-bit
// units.
std::vector<double> FloatSamples(const std::vector<uint8_t>& file) {
  std::vector<double> samples;
  for (size_t at = 58; at + 4 <= file.size(); at += 4)
    samples.push_back(32768.0 * std::bit_cast<float>(U32At(file, at)));
  return samples;
}

// The 24-bit samples of a plain 24-bit output (46-byte header), in 16-bit
// units.
std::vector<double> Pcm24Samples(const std::vector<uint8_t>& file) {
  std::vector<double> samples;
  for (size_t at = 46; at + 3 <= file.size(); at += 3) {
    const auto u = static_cast<uint32_t>(file[at] << 8 | file[at + 1] << 16) |
                   static_cast<uint32_t>(file[at + 2]) << 24;
    samples.push_back(static_cast<int32_t>(u) / 65536.0);
  }
  return samples;
}

struct PathCase {
  const char* name;
  uint32_t target_hz;
  bool fft;
};
const PathCase kPaths[] = {{"sinc", 48000, false}, {"fft4x", 176400, true}};

TEST(FloatOutput, HeaderAndClientsOnBothPaths) {
  for (const PathCase& c : kPaths) {
    SCOPED_TRACE(c.name);
    Harness h;
    h.Input(44100, 2, 16, Tone(44100, 2, 20000, 997.0, 12000));
    h.Target(c.target_hz);
    h.request.fft_at_4x = testing_support::FourTimesFft(c.fft);
    h.request.output_format = engine::OutputFormat::Float32;
    ASSERT_TRUE(RunEitherPath(h));
    EXPECT_TRUE(h.reporter.LoggedPrefix(c.fft ? " +bits are 32 float" : " +outbits are 32 float"));
    const auto b = ReadFile(h.out);
    ASSERT_GT(b.size(), 58u + 8 * 1000);
    const uint32_t data_bytes = static_cast<uint32_t>(b.size() - 58);
    const uint32_t frames = data_bytes / 8;
    EXPECT_EQ(TextAt(b, 0, 4), "RIFF");
    EXPECT_EQ(U32At(b, 4), b.size() - 8);
    EXPECT_EQ(TextAt(b, 8, 8), "WAVEfmt ");
    EXPECT_EQ(U32At(b, 16), 18u);
    EXPECT_EQ(U16At(b, 20), 3);  // IEEE float
    EXPECT_EQ(U16At(b, 22), 2);
    EXPECT_EQ(U32At(b, 24), c.target_hz);
    EXPECT_EQ(U32At(b, 28), c.target_hz * 8);
    EXPECT_EQ(U16At(b, 32), 8);
    EXPECT_EQ(U16At(b, 34), 32);
    EXPECT_EQ(U16At(b, 36), 0);
    EXPECT_EQ(TextAt(b, 38, 4), "fact");
    EXPECT_EQ(U32At(b, 42), 4u);
    EXPECT_EQ(U32At(b, 46), frames);
    EXPECT_EQ(TextAt(b, 50, 4), "data");
    EXPECT_EQ(U32At(b, 54), data_bytes);

    const std::string path = "'" + h.out + "'";
    const std::string rate = std::to_string(c.target_hz);
    if (HaveProgram("soxi")) {
      EXPECT_EQ(CommandOutput("soxi -r " + path), rate + "\n");
      EXPECT_EQ(CommandOutput("soxi -c " + path), "2\n");
      EXPECT_EQ(CommandOutput("soxi -b " + path), "32\n");
      EXPECT_EQ(CommandOutput("soxi -e " + path), "Floating Point PCM\n");
      EXPECT_EQ(CommandOutput("soxi -s " + path), std::to_string(frames) + "\n");
    }
    if (HaveProgram("sndfile-info")) {
      const std::string info = CommandOutput("sndfile-info " + path);
      for (const std::string& line : std::vector<std::string>{
               "Format      : 0x00010006", "Frames      : " + std::to_string(frames),
               "Sample Rate : " + rate, "Channels    : 2", "Bit Width     : 32"})
        EXPECT_NE(info.find(line), std::string::npos) << line << "\n" << info;
    }
    if (HaveProgram("ffprobe")) {
      EXPECT_EQ(CommandOutput("ffprobe -v error -show_entries "
                              "stream=codec_name,sample_rate,channels,bits_per_sample,duration_ts "
                              "-of default=nw=1 " +
                              path),
                "codec_name=pcm_f32le\nsample_rate=" + rate +
                    "\nchannels=2\nbits_per_sample=32\nduration_ts=" + std::to_string(frames) +
                    "\n");
    }
  }
}

// Past the plain limit (lowered for a small file): ds64, the float fmt chunk
// and the fact chunk, then the same data bytes as the plain float output.
TEST(FloatOutput, Rf64HeaderHoldsTheFactChunkAndThePlainBytes) {
  for (const PathCase& c : kPaths) {
    SCOPED_TRACE(c.name);
    Harness plain, rf64;
    for (Harness* h : {&plain, &rf64}) {
      h->Input(44100, 2, 16, Tone(44100, 2, 20000, 997.0, 12000));
      h->Target(c.target_hz);
      h->request.fft_at_4x = testing_support::FourTimesFft(c.fft);
      h->request.output_format = engine::OutputFormat::Float32;
    }
    rf64.worker->Output().File().plain_data_bytes_limit = 1000;
    ASSERT_TRUE(RunEitherPath(plain));
    ASSERT_TRUE(RunEitherPath(rf64));
    const auto p = ReadFile(plain.out), r = ReadFile(rf64.out);
    const size_t data_bytes = p.size() - 58;
    ASSERT_EQ(r.size(), 94 + data_bytes);
    EXPECT_EQ(TextAt(r, 0, 4), "RF64");
    EXPECT_EQ(TextAt(r, 8, 8), "WAVEds64");
    EXPECT_EQ(TextAt(r, 48, 38), TextAt(p, 12, 38));  // fmt and fact
    EXPECT_EQ(TextAt(r, 86, 4), "data");
    EXPECT_EQ(U32At(r, 90), 0xFFFFFFFFu);
    EXPECT_TRUE(std::equal(r.begin() + 94, r.end(), p.begin() + 58)) << "data bytes differ";
    if (HaveProgram("soxi")) {
      EXPECT_EQ(CommandOutput("soxi -s '" + rf64.out + "'"), std::to_string(data_bytes / 8) + "\n");
      EXPECT_EQ(CommandOutput("soxi -e '" + rf64.out + "'"), "Floating Point PCM\n");
    }
  }
}

// A full-scale input at +6 dB: the float output keeps the peaks past 1.0
// that the 24-bit output clips, and elsewhere both hold the same sums, the
// float values within one 24-bit step of the 24-bit ones.
TEST(FloatOutput, KeepsPeaksPastFullScaleAndEqualsThe24BitOutput) {
  for (const PathCase& c : kPaths) {
    for (const double volume_db : {0.0, 6.0}) {
      SCOPED_TRACE(std::string(c.name) + " volume " + std::to_string(volume_db));
      Harness as_float, as_24;
      for (Harness* h : {&as_float, &as_24}) {
        h->Input(44100, 2, 16, Tone(44100, 2, 20000, 997.0, 32767));
        h->Target(c.target_hz);
        h->request.fft_at_4x = testing_support::FourTimesFft(c.fft);
        h->request.volume_db = volume_db;
      }
      as_float.request.output_format = engine::OutputFormat::Float32;
      as_24.request.output_format = engine::OutputFormat::Pcm24;
      ASSERT_TRUE(RunEitherPath(as_float));
      ASSERT_TRUE(RunEitherPath(as_24));
      const std::vector<double> f = FloatSamples(ReadFile(as_float.out));
      const std::vector<double> q = Pcm24Samples(ReadFile(as_24.out));
      ASSERT_EQ(f.size(), q.size());
      double peak = 0;
      size_t compared = 0;
      for (size_t i = 0; i < f.size(); ++i) {
        peak = std::max(peak, std::abs(f[i]));
        // The 24-bit output's largest value, 32767.99998: clipped there.
        if (std::abs(q[i]) >= 32767.99) continue;
        ++compared;
        ASSERT_NEAR(f[i], q[i], 1.0 / 256 + 1e-9) << i;
      }
      EXPECT_GT(compared, f.size() / 4);  // at +6 dB about a third is not clipped
      if (volume_db == 6) {
        EXPECT_GT(peak / 32768, 1.9) << "the peaks past full scale are kept";
      } else {
        EXPECT_GT(peak / 32768, 0.95);
        EXPECT_LT(peak / 32768, 1.1);
      }
    }
  }
}

// The largest data size a plain header describes: its 32-bit RIFF size,
// data + pad byte + the header after the RIFF size field (38 bytes, 50 with
// the fact chunk), stays within 0xFFFFFFFF.
TEST(FloatOutput, PlainLimitLeavesRoomForTheFactChunk) {
  for (const auto encoding : {engine::OutputEncoding::Pcm, engine::OutputEncoding::Float}) {
    engine::OutputFile file;
    file.channels = 1;
    file.encoding = encoding;
    file.sample_bytes = encoding == engine::OutputEncoding::Float ? 4 : 2;
    const int64_t limit = file.PlainDataLimit();
    EXPECT_EQ(limit + 1 + (file.HeaderBytes() - 8), int64_t{0xFFFFFFFF});
    const std::vector<uint8_t> header = file.HeaderFor(limit / file.sample_bytes);
    EXPECT_EQ(U32At(header, 4), limit + (file.HeaderBytes() - 8)) << "no wrap past 32 bits";
    EXPECT_FALSE(file.Holds(limit / file.sample_bytes + 1));
  }
}

}  // namespace
