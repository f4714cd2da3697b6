// pelvane-cli as a user runs it: help, usage errors, inspection, validation.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "CliRun.h"
#include "app/FormFields.h"
#include "jobs/ConversionWorker.h"
#include "jobs/QualityPresets.h"
#include "platform/Headless.h"
#include "support/TestSupport.h"

namespace {

using cli_test::CliRun;
using cli_test::Quote;
using testing_support::BuiltProgram;
using testing_support::RunCommand;
using testing_support::TempDir;

// Runs the built pelvane-cli through a shell in a temporary directory and checks exit status,
// stdout, stderr and the files left behind. The fixtures share one path: Wav writes an input into
// dir, Cli runs the program with dir as its working directory, and the test compares the captured
// CliRun. Because of that working directory, arguments and expected lines can use bare file names.
// Runs within a test share the directory, so an output left by an earlier run changes what a later
// one does, and several tests depend on that order. The last fixture also drives the conversion
// worker in-process and compares its file with the program's.
class CliTest : public ::testing::Test {
 protected:
  // `env`: "NAME=value" entries for the program's environment.
  CliRun Cli(const std::string& args, const std::string& env = "") {
    // The text in env lands directly before the program's name in the shell command, so an
    // assignment holds for that one run. As it has no pipe, stdin is /dev/null and the program
    // can't wait for input.
    return cli_test::RunCli(dir, args, env);
  }
  // The header fields are taken as given, including values no real recording has: tests pass 0
  // channels to get a file that is refused by its header.
  void Wav(const std::string& name, uint32_t rate, uint16_t channels, uint16_t bits,
           size_t frames = 1000) {
    // The last argument to Tone grows with the sample width: 1 << 20 (1048576) for 24 bits, 8000
    // otherwise. Both stay below full scale, which is 8388608 and 32768.
    testing_support::WriteFile(
        dir.File(name),
        testing_support::PcmWav(
            rate, channels, bits,
            testing_support::Tone(rate, channels, frames, 1000, bits == 24 ? 1 << 20 : 8000)));
  }
  // GoogleTest constructs a new fixture object for each test, so tests don't see each other's
  // files; runs inside one test do.
  TempDir dir;
};

// The strings are searched for anywhere in the help text, not in order. Those with a line break
// inside also fix where the text wraps, so rewrapping the help means editing them here.
TEST_F(CliTest, HelpListsTheOptionsAndExitsZero) {
  const CliRun run = Cli("--help");
  EXPECT_EQ(run.status, 0);
  for (const char* option : {"-o, --output FILE",
                             "-r, --rate HZ",
                             "--mono",
                             "--24bit",
                             "--float",
                             "--volume DB",
                             "--lpf-off",
                             "--min-phase",
                             "--attenuation DB",
                             "--passband RATIO",
                             "--sum-range N",
                             "--no-skip-same-rate",
                             "--suffix TEXT",
                             "--replace",
                             "--ask",
                             "-v, --verbose",
                             "-q, --quiet",
                             "--inspect",
                             "--version",
                             "--batch",
                             "--threads 1|2",
                             "--output-dir DIR",
                             "Advanced",
                             "--sin-table N",
                             "--fft-4x",
                             "--zero-fir-4x",
                             "--zero-fc-4x",
                             "--fft-same-rate",
                             "--fft-cutoff X",
                             "--fft-attenuation DB",
                             "--fft-width X",
                             "-R, --recursive",
                             "--files-from FILE",
                             "130  stopped by SIGINT",
                             "143  stopped by SIGTERM",
                             "-h, --help",
                             "  -                      a WAV stream read from stdin",
                             "- writes a WAV stream to\n                         stdout",
                             "PCM of 1 to\n32 bits (12 in 16-bit containers, 20 in 24), IEEE "
                             "float of 32 or 64 bits,\nA-law or mu-law",
                             "RF64,\nBW64, big-endian RIFX or Wave64",
                             "man pelvane-cli"})
    EXPECT_NE(run.out.find(option), std::string::npos) << option;
  // The short form must print the same bytes as --help, so the list above needs checking once.
  const CliRun short_help = Cli("-h");
  EXPECT_EQ(short_help.status, 0);
  EXPECT_EQ(short_help.out, run.out);
  EXPECT_EQ(Cli("--version").status, 0);
}

// Status 2 is kept for command lines that can't be understood; a refused file or a setting that
// fails validation gives 1 in the tests below.
TEST_F(CliTest, UsageErrorsExitTwoWithAReason) {
  // The input named in most rows exists, so that the reason reported is the option's fault and not
  // a missing file.
  Wav("a.wav", 44100, 2, 16);
  // Arguments, then a part of the expected message. The rows cover the ways a value can be
  // written: apart (--rate with nothing after it), attached (-r48k) and after an equals sign
  // (--rate=0, and --mono=yes where no value is allowed). The row with "." names the test's own
  // directory, which is sure to exist.
  const std::pair<const char*, const char*> cases[] = {
      {"", "no input file"},
      {"--frobnicate a.wav", "unknown option --frobnicate"},
      {"a.wav --threads 3", "--threads takes 1 or 2"},
      {"a.wav --rate", "needs a value"},
      {"a.wav b.wav -o x.wav", "-o names the output of one input"},
      {"-o x.wav .", "-o names the output of one input file, not of a directory"},
      {"-r48k a.wav", "pelvane-cli: -r: 48k is not a sampling rate in Hz; use e.g. 48000"},
      {"--rate=0 a.wav", "--rate: 0 is not a sampling rate in Hz"},
      {"a.wav --volume loud", "--volume: loud is not a volume change in dB"},
      {"a.wav --json", "--json goes with --inspect"},
      {"a.wav --replace --ask", "exclude each other"},
      {"a.wav -o x.wav --output-dir d", "exclude each other"},
      {"a.wav --24bit --float", "--24bit and --float exclude each other"},
      {"--mono=yes a.wav", "takes no value"},
  };
  for (const auto& [args, reason] : cases) {
    SCOPED_TRACE(args);
    const CliRun run = Cli(args);
    EXPECT_EQ(run.status, 2);
    EXPECT_NE(run.err.find(reason), std::string::npos) << run.err;
    // The reason belongs on stderr alone; stdout stays empty so that a script reading it gets no
    // stray text.
    EXPECT_TRUE(run.out.empty());
  }
}

TEST_F(CliTest, ThreadedInspectAcceptsASupportedFile) {
  Wav("take1.wav", 44100, 2, 16);
  const CliRun run = Cli("--inspect take1.wav");
  EXPECT_EQ(run.status, 0) << run.err;
  // rfind with position 0 can match at the start only, so this checks that the report begins with
  // the file line.
  EXPECT_EQ(run.out.rfind("file             take1.wav\n", 0), 0u) << run.out;
  EXPECT_NE(run.out.find("sampling rate    44100 Hz\nchannels         2\n"), std::string::npos)
      << run.out;
  EXPECT_NE(run.out.find("verdict          accepted\n"), std::string::npos) << run.out;
  // The reader's log only with -v.
  EXPECT_EQ(run.out.find(" freq=44100"), std::string::npos) << run.out;
  EXPECT_TRUE(run.err.empty()) << run.err;
  // Inspection must not convert: take1_b.wav is the name a conversion of take1.wav would write.
  EXPECT_FALSE(std::filesystem::exists(dir.File("take1_b.wav")));
  const CliRun verbose = Cli("--inspect -v take1.wav");
  EXPECT_EQ(verbose.status, 0) << verbose.err;
  // The same text whose absence was checked without -v. The verbose log goes to stdout and the
  // verdict still appears with it.
  EXPECT_NE(verbose.out.find(" freq=44100\n"), std::string::npos) << verbose.out;
  EXPECT_NE(verbose.out.find("verdict          accepted\n"), std::string::npos) << verbose.out;

  // A second format with different rate, channels and width shows that the report follows the
  // header and not fixed values.
  Wav("mono24.wav", 96000, 1, 24);
  const CliRun mono = Cli("--inspect mono24.wav");
  EXPECT_EQ(mono.status, 0) << mono.err;
  EXPECT_NE(mono.out.find("sampling rate    96000 Hz\nchannels         1\nbits per sample  24\n"),
            std::string::npos)
      << mono.out;
}

// A conversion whose input is refused by its header prints the result line
// of the file, as every other outcome, and one error line naming it; no
// output is made.
TEST_F(CliTest, ThreadedARefusedInputHasItsResultLineAndOneLineNamingIt) {
  // sox makes the IMA ADPCM input, which PcmWav can't supply here, so without it the whole test is
  // skipped, including the rows that use six.wav.
  if (!testing_support::HaveProgram("sox")) GTEST_SKIP() << "sox is not installed";
  ASSERT_EQ(RunCommand("cd " + Quote(dir.Path().string()) +
                       " && sox -n -r 44100 -c 1 -e ima-adpcm ima.wav synth 0.1 sine 440"),
            0);
  Wav("six.wav", 44100, 0, 16);  // no channels
  const std::string six = "0 channels (1 to 32767 channels are converted)";
  const std::string ima =
      "IMA ADPCM (format tag 17) (PCM 1 to 32 bit, float 32 and 64 bit, A-law and μ-law are "
      "converted)";
  const std::string missing = "the file can't be opened: No such file or directory";
  // Both streams are compared whole, so an extra line fails a row. The Japanese locale row expects
  // the same English text as the first, and -q drops the result line but keeps the error line. The
  // two --output-dir rows fix the path named: ima_b.wav for one file, out/ima_b.wav under --batch.
  const struct {
    std::string args, env, out, err;
  } cases[] = {
      {"six.wav", "", "six.wav -> six_b.wav: refused (" + six + ")\n",
       "pelvane-cli: six.wav: " + six + "\n"},
      {"six.wav", "LANG=ja_JP.UTF-8", "six.wav -> six_b.wav: refused (" + six + ")\n",
       "pelvane-cli: six.wav: " + six + "\n"},
      {"--output-dir out ima.wav", "", "ima.wav -> ima_b.wav: refused (" + ima + ")\n",
       "pelvane-cli: ima.wav: " + ima + "\n"},
      {"--batch --output-dir out ima.wav", "", "ima.wav -> out/ima_b.wav: refused (" + ima + ")\n",
       "pelvane-cli: ima.wav: " + ima + "\n"},
      {"-o x.wav nothere.wav", "", "nothere.wav -> x.wav: refused (" + missing + ")\n",
       "pelvane-cli: nothere.wav: " + missing + "\n"},
      {"-q six.wav", "", "", "pelvane-cli: six.wav: " + six + "\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args + " " + c.env);
    const CliRun run = Cli("-r 48000 " + c.args, c.env);
    // A refused input gives 1, also with -q and for a batch of one, so a script can tell it from a
    // usage error.
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, c.out);
    EXPECT_EQ(run.err, c.err);
  }
  // Checked once after the loop, for the outputs of the rows together. "out" is in the list
  // because the directory itself must not be created when its one input is refused.
  for (const char* name : {"six_b.wav", "ima_b.wav", "out", "x.wav"})
    EXPECT_FALSE(std::filesystem::exists(dir.File(name))) << name;
}

TEST_F(CliTest, ThreadedInspectRefusesUnsupportedAndMissingFiles) {
  Wav("three.wav", 44100, 0, 16);  // no channels
  // One line, naming the file, under any locale: the window's box is not
  // repeated on the command line.
  for (const char* env : {"", "LANG=ja_JP.UTF-8"}) {
    SCOPED_TRACE(env);
    const CliRun three = Cli("--inspect three.wav", env);
    EXPECT_EQ(three.status, 1);
    // Equality, not a search: a second line, or a translated one under the Japanese locale, would
    // fail here.
    EXPECT_EQ(three.err,
              "pelvane-cli: three.wav: 0 channels (1 to 32767 channels are converted)\n");
  }

  const CliRun missing = Cli("--inspect nothere.wav");
  EXPECT_EQ(missing.status, 1);
  EXPECT_NE(missing.err.find("pelvane-cli: nothere.wav: the file can't be opened: No such file or "
                             "directory"),
            std::string::npos)
      << missing.err;

  // Ten bytes that begin like a WAV file but stop inside the "WAVE" tag, which would end at byte
  // 12. The reader has to refuse a header that is cut short, not only one with a wrong tag.
  testing_support::WriteFile(dir.File("junk.wav"), {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A'});
  const CliRun junk = Cli("--inspect junk.wav");
  EXPECT_EQ(junk.status, 1);
  // The prefix naming the file is what is fixed here; the wording of the reason after it is left
  // open.
  EXPECT_NE(junk.err.find("pelvane-cli: junk.wav: "), std::string::npos) << junk.err;
}

// These values get past the option parser and are refused by the validation of the settings, hence
// status 1 and not 2. Compare -r48k above, which is a usage error, with --rate 44100.0 here.
TEST_F(CliTest, ThreadedValidationFailurePrintsTheBoxAndExitsOne) {
  Wav("take1.wav", 44100, 2, 16);
  struct Case {
    const char* args;
    const char* english;
    const char* japanese;
  };
  // The values sit at or just outside a limit: 49 where 50 is the least, 1 where the range ends
  // before 1, and 0 where a positive integer is needed. The English text names the option and
  // starts with the program's name; the Japanese text has neither.
  const Case cases[] = {
      {"--rate 44100.0", "pelvane-cli: error: the sampling rate (-r) is not an integer\n",
       "エラー: サンプリング周波数fsが整数ではありません。\n"},
      {"--attenuation 49",
       "pelvane-cli: error: the attenuation (--attenuation) is not an integer of 50 or more\n",
       "エラー: 減推量が50以上の正の整数ではありません。\n"},
      {"--passband 1", "pelvane-cli: error: the pass band (--passband) is not between 0 and 1\n",
       "エラー: 通過域が0～1内の範囲ではありません。\n"},
      {"--sum-range 0",
       "pelvane-cli: error: the range of the SINC sum (--sum-range) is not a positive integer\n",
       "エラー: 積和計算する指数の範囲が正の整数ではありません。\n"},
      {"--sin-table 0",
       "pelvane-cli: error: the sin table size (--sin-table) is not a positive integer\n",
       "エラー: sin テーブルの大きさが正の整数ではありません。\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    const CliRun run = Cli(std::string(c.args) + " take1.wav");
    EXPECT_EQ(run.status, 1);
    // The whole of stderr is compared, so the message has to appear once and with nothing around
    // it.
    EXPECT_EQ(run.err, c.english);
    // LC_ALL, when set, decides over LANG, as for the C library.
    for (const char* env : {"LANG=ja_JP.UTF-8", "LC_ALL=ja_JP.UTF-8 LANG=C", "LC_MESSAGES=ja_JP"}) {
      const CliRun japanese = Cli(std::string(c.args) + " take1.wav", env);
      EXPECT_EQ(japanese.status, 1);
      EXPECT_EQ(japanese.err, c.japanese) << env;
    }
    // The reverse of the rows above: LC_ALL=C has to win over a Japanese LANG and give the English
    // text again.
    EXPECT_EQ(Cli(std::string(c.args) + " take1.wav", "LC_ALL=C LANG=ja_JP.UTF-8").err, c.english);
    // Validation has to fail before the output is opened; checked after the runs in both
    // languages.
    EXPECT_FALSE(std::filesystem::exists(dir.File("take1_b.wav")));
  }
}

}  // namespace

namespace {

// Adds nothing to the fixture; the separate suite name lets the conversion tests be selected apart
// with a test filter.
class CliConvertTest : public CliTest {};

// The steps build on each other: the first run makes take1_b.wav, which the second skips and the
// --ask run keeps. Reordering them changes the expected lines.
TEST_F(CliConvertTest, ThreadedOneFileConversionAndItsExitStatus) {
  Wav("take1.wav", 44100, 2, 16, 20000);
  const CliRun run = Cli("-r 48000 take1.wav");
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "take1.wav -> take1_b.wav: converted, 48000 Hz, 2 ch, 16 bit\n");
  EXPECT_TRUE(run.err.empty()) << run.err;
  const auto parsed = testing_support::ParseWav(testing_support::ReadFile(dir.File("take1_b.wav")));
  ASSERT_TRUE(parsed.ok);
  EXPECT_EQ(parsed.rate, 48000u);

  // The output exists now: skipped by default, and done as for a batch: a
  // script run again succeeds. The line names the output that exists.
  const CliRun again = Cli("-r 48000 take1.wav");
  // A skipped file counts as success, so the status is 0 although nothing was converted.
  EXPECT_EQ(again.status, 0);
  EXPECT_EQ(again.out, "take1.wav -> take1_b.wav: skipped (take1_b.wav exists)\n");
  EXPECT_TRUE(again.err.empty()) << again.err;

  // --ask without a terminal keeps the file.
  if (testing_support::HaveProgram("setsid")) {
    // setsid starts the program in a new session without a controlling terminal. Redirecting stdin
    // alone would not do, because a program can still reach its terminal through /dev/tty and the
    // test would then wait for an answer.
    CliRun ask;
    const std::string err_file = dir.File("ask.txt");
    ask.status = RunCommand("cd " + Quote(dir.Path().string()) + " && setsid " +
                                Quote(BuiltProgram("pelvane-cli")) +
                                " --ask -r 48000 take1.wav 2>" + Quote(err_file) + " </dev/null",
                            &ask.out);
    EXPECT_EQ(ask.status, 0);
    EXPECT_NE(ask.out.find("take1_b.wav: kept"), std::string::npos) << ask.out;
    const auto err = testing_support::ReadFile(err_file);
    EXPECT_TRUE(err.empty()) << "no question was asked";
  }

  // --replace, 24 bits, mono, a name of our own.
  const CliRun replaced = Cli("--replace --24bit --mono -r 32000 -o other.wav take1.wav");
  EXPECT_EQ(replaced.status, 0) << replaced.err;
  EXPECT_EQ(replaced.out, "take1.wav -> other.wav: converted, 32000 Hz, 1 ch, 24 bit\n");
  EXPECT_TRUE(replaced.err.empty()) << replaced.err;  // the question --replace answers: unasked
  // other.wav exists by now, left by the run before, so this one really overwrites a file and must
  // do so without a word on either stream.
  const CliRun quiet = Cli("-q --replace -r 32000 -o other.wav take1.wav");
  EXPECT_EQ(quiet.status, 0) << quiet.err;
  EXPECT_TRUE(quiet.out.empty());
  EXPECT_TRUE(quiet.err.empty()) << quiet.err;  // not even the question --replace answered
}

TEST_F(CliConvertTest, ThreadedOptionsReachTheWindowInAUsersOrder) {
  Wav("take1.wav", 44100, 2, 16, 5000);
  // --24bit sets the attenuation to 110, visible in the Kaiser design line;
  // a given --attenuation wins over it.
  const CliRun bits = Cli("-v --24bit -r 48000 --suffix _x take1.wav");
  EXPECT_EQ(bits.status, 0) << bits.err;
  // The given suffix takes the place of the default _b. Different suffixes in the two runs also
  // keep the second from finding its output already there.
  EXPECT_TRUE(std::filesystem::exists(dir.File("take1_x.wav")));
  const CliRun given = Cli("-v --24bit --attenuation 60 -r 48000 --suffix _y take1.wav");
  EXPECT_EQ(given.status, 0) << given.err;
  EXPECT_NE(bits.out, given.out);
  // -v puts the conversion's log on stdout, where this line shows that the wider output reached
  // the engine although the input has 16 bits.
  EXPECT_NE(bits.out.find(" +outbits are 24 inputs are 16"), std::string::npos) << bits.out;
}

// The output width on the result line, and one line before it when the
// output keeps fewer bits than the input has.
TEST_F(CliConvertTest, ThreadedNarrowingNoteAndOutputWidth) {
  Wav("in16.wav", 44100, 2, 16);
  Wav("in24.wav", 44100, 2, 24);
  // Ends with a line break because the rows put it directly in front of the result line.
  const std::string note = "24-bit input written as 16-bit; --24bit or --float keep them\n";
  struct Case {
    const char* args;
    std::string out;
  };
  // The note is expected in one case, 24 bits in and the default 16 out. Equal width, a wider
  // output and --float give the result line alone, and -q drops the note together with that line.
  const Case cases[] = {
      {"in24.wav", note + "in24.wav -> in24_b.wav: converted, 48000 Hz, 2 ch, 16 bit\n"},
      {"--24bit in24.wav", "in24.wav -> in24_b.wav: converted, 48000 Hz, 2 ch, 24 bit\n"},
      {"--float in24.wav", "in24.wav -> in24_b.wav: converted, 48000 Hz, 2 ch, 32 bit float\n"},
      {"in16.wav", "in16.wav -> in16_b.wav: converted, 48000 Hz, 2 ch, 16 bit\n"},
      {"--float in16.wav", "in16.wav -> in16_b.wav: converted, 48000 Hz, 2 ch, 32 bit float\n"},
      {"-q in24.wav", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    // Several rows write the same name, and an existing output would be reported as skipped
    // instead of converted.
    for (const char* out : {"in16_b.wav", "in24_b.wav"}) std::filesystem::remove(dir.File(out));
    const CliRun run = Cli(std::string("-r 48000 ") + c.args);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, c.out);
    EXPECT_TRUE(run.err.empty()) << run.err;
  }
}

// One file is named on the command line and the batch finds the others in its folder: t0.wav leads
// to the five files t0 to t4.
TEST_F(CliConvertTest, ThreadedBatchOnTwoWorkersWithSummary) {
  for (int i = 0; i < 5; ++i) Wav("t" + std::to_string(i) + ".wav", 44100, 1, 16, 3000);
  // Kept apart from the inputs, so that the second and third runs find the same five inputs and no
  // converted files among them.
  std::filesystem::create_directory(dir.Path() / "out");
  const CliRun run = Cli("--batch -r 48000 --output-dir out t0.wav");
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.out.find("batch: 5 files, 5 converted, 0 skipped, 0 refused\n"), std::string::npos)
      << run.out;
  for (int i = 0; i < 5; ++i)
    EXPECT_TRUE(testing_support::ParseWav(
                    testing_support::ReadFile(dir.File("out/t" + std::to_string(i) + "_b.wav")))
                    .ok);
  // Again: everything exists, skipped, which a batch counts as done.
  const CliRun again = Cli("--batch -v -r 48000 --output-dir out t0.wav");
  // Skipped files don't turn a batch into a failure; running it a second time ends with 0.
  EXPECT_EQ(again.status, 0) << again.err;
  EXPECT_NE(again.out.find("[1]  --- skipped "), std::string::npos) << again.out;
  // No --threads is given, yet the log has lines marked both [1] and [2].
  EXPECT_NE(again.out.find("[2] start file="), std::string::npos) << again.out;
  EXPECT_NE(again.out.find("batch: 5 files, 0 converted, 5 skipped, 0 refused\n"),
            std::string::npos);

  // A file that is not a WAV file in the directory is refused: exit 1.
  testing_support::WriteFile(dir.File("t9.wav"), {'n', 'o', 'p', 'e'});
  const CliRun bad = Cli("--batch --threads 1 -r 48000 --output-dir out t0.wav");
  // One refused file makes the status 1 even though the other five count as done. The summary
  // still covers the full folder: 5 skipped and 1 refused.
  EXPECT_EQ(bad.status, 1);
  EXPECT_NE(bad.out.find("5 skipped, 1 refused"), std::string::npos) << bad.out;
  EXPECT_NE(bad.err.find("t9.wav"), std::string::npos) << bad.err;
}

// The output lies beside its input whatever the input's name looks like,
// for one file and for each entry of a batch.
TEST_F(CliConvertTest, ThreadedOutputNamesStayInTheInputsFolder) {
  std::filesystem::create_directories(dir.Path() / "dir" / "sub");
  // Input and expected output: a two-letter name without an extension, a longer one, an extension
  // in capitals, and a name that is nothing but the extension, which leaves an empty stem and so
  // _b.wav.
  const std::pair<const char*, const char*> rows[] = {
      {"dir/sub/ab", "dir/sub/ab_b.wav"},
      {"dir/sub/take1", "dir/sub/take1_b.wav"},
      {"dir/sub/x.WAV", "dir/sub/x_b.wav"},
      {"dir/sub/.wav", "dir/sub/_b.wav"},
  };
  for (const auto& row : rows) Wav(row.first, 44100, 1, 16, 2000);

  // A batch started on "ab" takes the folder's .wav entries after it.
  std::filesystem::create_directories(dir.Path() / "batch");
  // Three files: ab, where the batch starts, then x.WAV and .wav. take1 has no extension and is
  // left out. This runs before the single conversions below, because those leave further .wav
  // files in dir/sub that could change the count.
  const CliRun batch = Cli("--batch --threads 1 -r 48000 --output-dir batch dir/sub/ab");
  EXPECT_EQ(batch.status, 0) << batch.err;
  EXPECT_NE(batch.out.find("batch: 3 files, 3 converted"), std::string::npos) << batch.out;
  for (const char* name : {"ab_b.wav", "x_b.wav", "_b.wav"}) {
    const auto bytes = testing_support::ReadFile(dir.File(std::string("batch/") + name));
    EXPECT_TRUE(testing_support::ParseWav(bytes).ok) << name;
  }

  // The batch wrote into its own folder, so these outputs don't exist yet and each run really
  // converts.
  for (const auto& [name, expected] : rows) {
    const CliRun run = Cli(std::string("-r 48000 ") + name);
    EXPECT_EQ(run.status, 0) << name << ": " << run.err;
    EXPECT_TRUE(testing_support::ParseWav(testing_support::ReadFile(dir.File(expected))).ok)
        << expected;
  }
  // What cutting a fixed four characters for ".wav" would give: "dir/sub/ab" loses "b/ab", leaving
  // "dir/su", and the output would land in the parent folder.
  EXPECT_FALSE(std::filesystem::exists(dir.File("dir/su_b.wav")));
}

// An input that ends before its data size: converted (exit 0), with the
// shortfall on the result line and once on stderr as a warning.
TEST_F(CliConvertTest, ThreadedInputEndingEarlyIsConvertedWithAWarning) {
  Wav("take1.wav", 44100, 2, 16, 20000);
  // Cuts the file to 44 bytes of header and 15000 frames of 4 bytes (2 channels of 16 bits), 60044
  // bytes in total, while the header still declares 20000 frames.
  std::filesystem::resize_file(dir.File("take1.wav"), 44 + 4 * 15000);
  const CliRun run = Cli("-r 48000 take1.wav");
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out,
            "take1.wav -> take1_b.wav: converted, 48000 Hz, 2 ch, 16 bit; "
            "the input ended after 15000 of 20000 frames\n");
  // The warning carries the full path of the input, whereas the result line uses the name as it
  // was typed.
  EXPECT_EQ(run.err, "pelvane-cli: warning: " + dir.File("take1.wav") +
                         ": the input ended after 15000 of 20000 frames\n");
}

// PELVANE_PLAIN_WAV_LIMIT lowers the plain header's limit: the output gets
// the RF64 header, which the result line names, with the same frames.
TEST_F(CliConvertTest, ThreadedOutputPastThePlainLimitIsRf64) {
  Wav("take1.wav", 44100, 2, 16, 20000);
  // The same conversion without the lowered limit serves as the reference for the header type and
  // the samples.
  const CliRun plain = Cli("-r 48000 -o plain.wav take1.wav");
  ASSERT_EQ(plain.status, 0) << plain.err;
  // 20000 frames at 44100 Hz become about 21769 at 48000 Hz, some 87000 bytes of samples, so a
  // limit of 1000 is passed by far with a small input.
  const CliRun run = Cli("-r 48000 -o rf64.wav take1.wav", "PELVANE_PLAIN_WAV_LIMIT=1000");
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "take1.wav -> rf64.wav: converted, 48000 Hz, 2 ch, 16 bit, RF64\n");
  EXPECT_TRUE(run.err.empty()) << run.err;
  const auto p = testing_support::ParseWav(testing_support::ReadFile(dir.File("plain.wav")));
  const auto r = testing_support::ParseWav(testing_support::ReadFile(dir.File("rf64.wav")));
  // Stops the test if either file can't be parsed, since the comparisons below would then say
  // nothing about the header.
  ASSERT_TRUE(p.ok && r.ok);
  EXPECT_FALSE(p.rf64);
  EXPECT_TRUE(r.rf64);
  // The header must be the sole difference: the samples have to be identical to those of the plain
  // file.
  EXPECT_EQ(r.samples, p.samples);
}

// A signal stops the workers: the status is 128 + its number, as a shell
// reports it, and the partial outputs are valid WAV files (for sox too).
TEST_F(CliConvertTest, ThreadedInterruptStopsTheWorkersAndExitsWith128PlusTheSignal) {
  // Two minutes of stereo, 5292000 frames, so that the conversion is still at work when the signal
  // arrives after one second.
  Wav("long.wav", 44100, 2, 16, 44100 * 120);
  std::filesystem::copy_file(dir.File("long.wav"), dir.File("copy.wav"));
  // The status is text with its line break because it is compared with what echo prints: 128 + 2
  // for SIGINT, 128 + 15 for SIGTERM.
  struct Case {
    const char* signal;
    const char* status;
    const char* inputs;
  };
  // One file, and a batch of two on two workers.
  for (const Case& c :
       {Case{"INT", "130\n", "long.wav"}, Case{"TERM", "143\n", "long.wav copy.wav"}}) {
    SCOPED_TRACE(c.signal);
    // long_b.wav is left over from the first round; if it stayed, the second would skip that file
    // and could end before the signal.
    for (const char* out : {"long_b.wav", "copy_b.wav"}) std::filesystem::remove(dir.File(out));
    std::string out;
    // The plain SINC kernels (about real time) keep the conversion running
    // well past the signal; the fast engine could finish first.
    const std::string cmd = "cd " + Quote(dir.Path().string()) + " && (PELVANE_PLAIN=1 " +
                            Quote(BuiltProgram("pelvane-cli")) + " -r 48000 " + c.inputs +
                            " >/dev/null 2>err.txt & pid=$!; sleep 1; kill -" + c.signal +
                            " $pid; wait $pid; echo $?)";
    RunCommand(cmd, &out);
    // The program's status arrives as the text printed by echo; the status of the command itself
    // would be that of echo.
    EXPECT_EQ(out, c.status);
    const auto err = testing_support::ReadFile(dir.File("err.txt"));
    EXPECT_NE(
        std::string(err.begin(), err.end()).find(std::string("interrupted by SIG") + c.signal),
        std::string::npos);
    const auto bytes = testing_support::ReadFile(dir.File("long_b.wav"));
    const auto parsed = testing_support::ParseWav(bytes);
    ASSERT_TRUE(parsed.ok);
    // The data size in the header has to match what was written before the stop, leaving 46 bytes
    // for the rest of the file: 4000 bytes of data would mean a file of 4046.
    EXPECT_EQ(parsed.data_size + 46, bytes.size());
    // A complete output would hold 48000 * 120 frames of 4 bytes, 23040000 bytes. Fewer shows that
    // the signal really cut the conversion short.
    EXPECT_LT(parsed.data_size, 48000u * 120 * 4);
    if (testing_support::HaveProgram("sox")) {
      for (const char* partial : {"long_b.wav", "copy_b.wav"}) {
        // The round with one input makes no copy_b.wav, so a file that isn't there is passed over.
        if (!std::filesystem::exists(dir.File(partial))) continue;
        std::string rate;
        EXPECT_EQ(RunCommand("sox --i -r " + Quote(dir.File(partial)), &rate), 0) << partial;
        EXPECT_EQ(rate, "48000\n") << partial;
      }
    }
  }
}

}  // namespace

namespace {

// The text of a field as the window opens with it (the program's defaults),
// for a 44100 Hz 16-bit inspection and `target_hz`.
std::string DefaultText(app::TextField field, uint32_t target_hz) {
  using app::TextField;
  // The texts come from the program's own default request, so a changed default is followed here
  // without an edit.
  const engine::ConversionRequest d = engine::DefaultRequest();
  switch (field) {
    case TextField::TargetRate: return std::to_string(target_hz);
    // This and the 16 bits below stand in for an inspection of the input, so they have to agree
    // with the take1.wav written by the test that uses them.
    case TextField::InputRate: return "44100";
    case TextField::InputBits: return "16";
    case TextField::VolumeDb: return d.typed.volume_db;
    case TextField::AttenuationDb: return d.typed.attenuation_db;
    case TextField::PassbandRatio: return d.typed.passband;
    case TextField::SumRange: return d.typed.sum_range;
    case TextField::SinTableSize: return d.typed.sin_table_size;
    // Settings held as numbers are turned into text by SettingText, since the form's parse takes
    // text; those under typed are text already.
    case TextField::SincWindowBeta: return engine::SettingText(d.sinc_window_beta);
    case TextField::SincCutoffRatio: return engine::SettingText(d.sinc_cutoff_ratio);
    case TextField::FftCutoff: return engine::SettingText(d.fft_cutoff.Value());
    case TextField::FftAttenuationDb: return d.typed.fft_attenuation_db;
    case TextField::FftTransitionWidth: return d.typed.fft_width;
    case TextField::OutputSuffix: return d.output_suffix;
    default: return "";
  }
}

// A check box as the window opens with it.
bool DefaultCheck(app::CheckField field) {
  using app::CheckField;
  const engine::ConversionRequest d = engine::DefaultRequest();
  switch (field) {
    // The request holds a policy with more than two states in mind, not a flag, so the box counts
    // as checked for SkipComplete and unchecked for another value.
    case CheckField::SkipExisting:
      return d.existing_output == engine::ExistingOutputPolicy::SkipComplete;
    case CheckField::SkipSincSameRate: return d.skip_sinc_same_rate;
    case CheckField::KeepMetadata: return d.keep_metadata;
    case CheckField::TwoThreads: return true;
    // Covers the boxes the combinations below switch on, such as ToMono and LowPassOff: they start
    // unchecked unless the caller's map says otherwise.
    default: return false;
  }
}

// Provides a reference conversion made without the command line, so that a test can compare the
// program's output file with what the same settings should produce.
class CliAdvancedTest : public CliTest {
 protected:
  // The conversion of take1.wav with exactly `checks` set, run by the worker
  // itself on the request the form's own parse makes of the window's fields:
  // no control, and so no click reaction, in between.
  std::vector<uint8_t> WorkerConversion(const std::map<app::CheckField, bool>& checks,
                                        uint32_t target_hz) {
    platform::TApplication app{std::make_unique<platform::HeadlessBackend>()};
    testing_support::RecordingReporter reporter;
    engine::OutputClaims claims;
    const std::string out = dir.File("oracle.wav");
    // Building the request through ParseForm sends the reference through the same parsing as the
    // window's fields instead of filling in a request by hand.
    reporter.request =
        app::ParseForm([&](app::TextField field) { return DefaultText(field, target_hz); },
                       [&](app::CheckField field) {
                         // The map overrides the defaults and leaves the others alone: with ToMono
                         // set in it, a query for ToMono gives true, and one for KeepMetadata
                         // falls back to DefaultCheck.
                         const auto checked = checks.find(field);
                         return checked == checks.end() ? DefaultCheck(field) : checked->second;
                       },
                       engine::JobKind::ConvertOne, dir.File("take1.wav"), out)
            .Take();
    reporter.input_path[1] = dir.File("take1.wav");
    reporter.output_path[1] = out;
    // The name is reused by every call, so the earlier result is removed; the bytes returned at
    // the end can't then be those of another combination.
    std::filesystem::remove(out);
    testing_support::TestWorker job(app, reporter, claims);
    job.kind = engine::JobKind::ConvertOne;
    // PrepareConversion comes before FftActive is asked which of the two engines to run, and
    // ReleaseConversion before the file is read back.
    job.PrepareConversion();
    const bool done = job.FftActive() ? job.ConvertByFft(0) : job.ConvertBySinc(0);
    job.ReleaseConversion();
    // EXPECT and not ASSERT, because GoogleTest's ASSERT macros return without a value and can't
    // be used in a function that returns a vector.
    EXPECT_TRUE(done);
    return testing_support::ReadFile(out);
  }
};

TEST_F(CliAdvancedTest, ThreadedHiddenSettingsHoldAsGiven) {
  using app::CheckField;
  Wav("take1.wav", 44100, 2, 16, 3000);
  struct Option {
    const char* flag;
    CheckField field;
  };
  // Each option pairs the flag given to the program with the check box given to the reference, so
  // both sides are set from one entry.
  const Option mono{"--mono", CheckField::ToMono}, lpf_off{"--lpf-off", CheckField::LowPassOff},
      fft_4x{"--fft-4x", CheckField::FftFourTimes},
      zero_fir{"--zero-fir-4x", CheckField::ZeroInsertFir4x},
      zero_fc{"--zero-fc-4x", CheckField::ZeroInsertFixedFc4x},
      same_rate{"--fft-same-rate", CheckField::FftLowPassSameRate};
  // Each hidden FFT option beside the visible settings it used to switch off
  // and beside each other; at 4x, where they select the FFT path, and at
  // rates where they must change nothing.
  const std::vector<std::vector<Option>> combinations = {
      {zero_fir, mono},  {zero_fir, lpf_off},   {zero_fir, fft_4x},  {zero_fir, zero_fc},
      {zero_fc, mono},   {zero_fc, lpf_off},    {zero_fc, fft_4x},   {same_rate, lpf_off},
      {same_rate, mono}, {same_rate, zero_fir}, {same_rate, fft_4x}, {zero_fir, fft_4x, lpf_off},
  };
  // With an input of 44100 Hz these are four times the rate, a ratio that isn't whole, and the
  // same rate. Twelve combinations at three rates make 36 comparisons.
  for (const uint32_t target_hz : {176400u, 48000u, 44100u}) {
    for (const auto& combination : combinations) {
      // The output has the same name in each round, so without --replace the second run would skip
      // it and an old file would be compared.
      std::string args = "--replace -r " + std::to_string(target_hz);
      std::map<CheckField, bool> checks;
      for (const Option& option : combination) {
        args += std::string(" ") + option.flag;
        checks[option.field] = true;
      }
      SCOPED_TRACE(args);
      const CliRun run = Cli(args + " take1.wav");
      // A failed run may leave the previous round's output in place, so the test stops here rather
      // than compare that file.
      ASSERT_EQ(run.status, 0) << run.err;
      // Whole files are compared, header included, so a setting lost or altered on the way from
      // the command line shows up as a difference in bytes.
      EXPECT_EQ(testing_support::ReadFile(dir.File("take1_b.wav")),
                WorkerConversion(checks, target_hz));
    }
  }
}

// At 4x the FFT conversion of --fft-4x takes precedence over the
// zero-insertion modes, and it follows --lpf-off.
TEST_F(CliAdvancedTest, ThreadedFft4xModeFollowsTheLowPassSetting) {
  Wav("take1.wav", 44100, 2, 16, 3000);
  // The mode number in the log tells which conversion ran. With --fft-4x beside --zero-fir-4x it
  // is 3, and adding --lpf-off turns it into 0. The last row, without --fft-4x, gives 1, which
  // shows that the first two were decided by that option.
  const std::pair<const char*, const char*> rows[] = {
      {"--fft-4x --zero-fir-4x", " (fft_overlap_add:mode 3) len0_half= "},
      {"--fft-4x --zero-fir-4x --lpf-off", " (fft_overlap_add:mode 0) len0_half= "},
      {"--zero-fir-4x --lpf-off", " (fft_overlap_add:mode 1) len0_half= "},
  };
  for (const auto& [args, line] : rows) {
    // 176400 is 4 * 44100, the ratio these modes need. -v is required because the line searched
    // for is part of the log, and --replace because the rows share one output name.
    const CliRun run = Cli(std::string("-v --replace -r 176400 ") + args + " take1.wav");
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find(line), std::string::npos) << args << "\n" << run.out;
  }
}

}  // namespace
