// pelvane-cli as a user runs it: help, usage errors, inspection, validation.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/TestSupport.h"

namespace {

using testing_support::BuiltProgram;
using testing_support::RunCommand;
using testing_support::TempDir;

struct CliRun {
  int status = -1;
  std::string out, err;
};

std::string Quote(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

class CliTest : public ::testing::Test {
 protected:
  CliRun Cli(const std::string& args) {
    CliRun run;
    const std::string err_file = dir.File("stderr.txt");
    run.status = RunCommand("cd " + Quote(dir.Path().string()) + " && " +
                                Quote(BuiltProgram("pelvane-cli")) + " " + args + " 2>" +
                                Quote(err_file) + " </dev/null",
                            &run.out);
    const auto bytes = testing_support::ReadFile(err_file);
    run.err.assign(bytes.begin(), bytes.end());
    return run;
  }
  void Wav(const std::string& name, uint32_t rate, uint16_t channels, uint16_t bits,
           size_t frames = 1000) {
    testing_support::WriteFile(
        dir.File(name),
        testing_support::PcmWav(rate, channels, bits,
                                testing_support::Tone(rate, channels, frames, 1000,
                                                      bits == 24 ? 1 << 20 : 8000)));
  }
  TempDir dir;
};

TEST_F(CliTest, HelpListsTheOptionsAndExitsZero) {
  const CliRun run = Cli("--help");
  EXPECT_EQ(run.status, 0);
  for (const char* option :
       {"-o, --output FILE", "-r, --rate HZ", "--mono", "--24bit", "--volume DB", "--lpf-off",
        "--min-phase", "--attenuation DB", "--passband RATIO", "--sum-range N",
        "--no-skip-same-rate", "--suffix TEXT", "--replace", "--ask", "-v, --verbose",
        "-q, --quiet", "--inspect", "--version", "--batch", "--threads 1|2", "--output-dir DIR",
        "Advanced", "--sin-table N", "--fft-4x", "--zero-fir-4x", "--zero-fc-4x",
        "--fft-same-rate", "--fft-cutoff X", "--fft-attenuation DB", "--fft-width X"})
    EXPECT_NE(run.out.find(option), std::string::npos) << option;
  EXPECT_EQ(Cli("--version").status, 0);
}

TEST_F(CliTest, UsageErrorsExitTwoWithAReason) {
  Wav("a.wav", 44100, 2, 16);
  const std::pair<const char*, const char*> cases[] = {
      {"", "no input file"},
      {"--frobnicate a.wav", "unknown option --frobnicate"},
      {"a.wav --threads 3", "--threads takes 1 or 2"},
      {"a.wav --rate", "needs a value"},
      {"a.wav b.wav", "one input file only"},
      {"a.wav --replace --ask", "exclude each other"},
      {"a.wav -o x.wav --output-dir d", "exclude each other"},
      {"--mono=yes a.wav", "takes no value"},
  };
  for (const auto& [args, reason] : cases) {
    SCOPED_TRACE(args);
    const CliRun run = Cli(args);
    EXPECT_EQ(run.status, 2);
    EXPECT_NE(run.err.find(reason), std::string::npos) << run.err;
    EXPECT_TRUE(run.out.empty());
  }
}

TEST_F(CliTest, ThreadedInspectAcceptsASupportedFile) {
  Wav("take1.wav", 44100, 2, 16);
  const CliRun run = Cli("--inspect take1.wav");
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.out.find(dir.File("take1.wav") + "\n"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find(" freq=44100"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("サンプリング周波数 44100 Hz\nステレオ\n"), std::string::npos) << run.out;
  EXPECT_TRUE(run.err.empty()) << run.err;
  EXPECT_FALSE(std::filesystem::exists(dir.File("take1_b.wav")));

  Wav("mono24.wav", 96000, 1, 24);
  const CliRun mono = Cli("--inspect mono24.wav");
  EXPECT_EQ(mono.status, 0) << mono.err;
  EXPECT_NE(mono.out.find("サンプリング周波数 96000 Hz\nモノ\n"), std::string::npos) << mono.out;
}

TEST_F(CliTest, ThreadedInspectRefusesUnsupportedAndMissingFiles) {
  Wav("three.wav", 44100, 3, 16);
  const CliRun three = Cli("--inspect three.wav");
  EXPECT_EQ(three.status, 1);
  EXPECT_NE(three.err.find("エラー: 対応していません。"), std::string::npos) << three.err;
  EXPECT_NE(three.err.find("pelvane-cli: three.wav: "), std::string::npos) << three.err;

  const CliRun missing = Cli("--inspect nothere.wav");
  EXPECT_EQ(missing.status, 1);
  EXPECT_NE(missing.err.find("pelvane-cli: nothere.wav: "), std::string::npos) << missing.err;

  testing_support::WriteFile(dir.File("junk.wav"), {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A'});
  const CliRun junk = Cli("--inspect junk.wav");
  EXPECT_EQ(junk.status, 1);
  EXPECT_NE(junk.err.find("pelvane-cli: junk.wav: "), std::string::npos) << junk.err;
}

TEST_F(CliTest, ThreadedValidationFailurePrintsTheBoxAndExitsOne) {
  Wav("take1.wav", 44100, 2, 16);
  const std::pair<const char*, const char*> cases[] = {
      {"-r 0", "エラー: サンプリング周波数fsが正の整数ではありません。"},
      {"--rate 44100.0", "エラー: サンプリング周波数fsが整数ではありません。"},
      {"--attenuation 49", "エラー: 減推量が50以上の正の整数ではありません。"},
      {"--passband 1", "エラー: 通過域が0～1内の範囲ではありません。"},
      {"--sum-range x", "エラー: 積和計算する指数の範囲が整数ではありません。"},
      {"--sin-table 0", "エラー: sin テーブルの大きさが正の整数ではありません。"},
  };
  for (const auto& [args, box] : cases) {
    SCOPED_TRACE(args);
    const CliRun run = Cli(std::string(args) + " take1.wav");
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find(box), std::string::npos) << run.err;
    EXPECT_FALSE(std::filesystem::exists(dir.File("take1_b.wav")));
  }
}

}  // namespace
