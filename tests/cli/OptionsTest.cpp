// The command line's parser: argument lists against the options they give,
// or the usage error they are.
#include "cli/Options.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

using cli::Options;

// One row of the accepting table. The predicate looks only at the fields its row is about, so a
// row says nothing of the other options.
struct Accepted {
  std::vector<std::string> args;
  std::function<bool(const Options&)> holds;
  // Names the row in the failure trace, since a lambda that returns false prints nothing about
  // what it compared.
  const char* what;
};

TEST(ParseOptions, AcceptsGnuSpellings) {
  const std::vector<Accepted> cases = {
      {{"-r48000", "a.wav"}, [](const Options& o) { return o.rate == "48000"; }, "attached -r"},
      {{"-r", "48000", "a.wav"}, [](const Options& o) { return o.rate == "48000"; }, "-r HZ"},
      {{"--rate=48000", "a.wav"}, [](const Options& o) { return o.rate == "48000"; }, "--rate="},
      {{"--rate", "96000", "a.wav"}, [](const Options& o) { return o.rate == "96000"; }, "--rate"},
      {{"a.wav", "-r", "48000"},
       [](const Options& o) { return o.rate == "48000" && o.input == "a.wav"; },
       "options after the operand"},
      {{"-vR", "a.wav"}, [](const Options& o) { return o.verbose && o.recursive; }, "bundled"},
      {{"-qRr32000", "a.wav"},
       [](const Options& o) { return o.quiet && o.recursive && o.rate == "32000"; },
       "bundled flags ending in a value"},
      {{"-ofoo.wav", "a.wav"}, [](const Options& o) { return o.output == "foo.wav"; }, "-oFILE"},
      {{"--", "-x.wav", "--mono"},
       [](const Options& o) {
         // Comparing the whole vector shows that both words stay operands although each begins
         // with a dash. The check of mono shows that the second one did not set its flag as well.
         return o.operands == std::vector<std::string>{"-x.wav", "--mono"} && !o.mono;
       },
       "-- ends the options"},
      {{"-", "-r", "48000"},
       [](const Options& o) { return o.operands == std::vector<std::string>{"-"}; },
       "- is an operand"},
      {{"b.wav", "dir", "-r", "48000", "c.wav"},
       [](const Options& o) {
         // The option and its value stand between dir and c.wav, so both must be taken out without
         // disturbing the words around them. The input is the first operand, not the last.
         return o.operands == std::vector<std::string>{"b.wav", "dir", "c.wav"} &&
                o.input == "b.wav";
       },
       "operands keep their order"},
      {{"--files-from", "-"},
       [](const Options& o) { return o.files_from == "-" && o.operands.empty(); },
       "a list alone"},
      {{"--suffix=", "a.wav"}, [](const Options& o) { return o.suffix == ""; }, "empty suffix"},
      {{"--suffix", "-x", "a.wav"},
       [](const Options& o) { return o.suffix == "-x"; },
       "a value that looks like an option"},
      {{"--threads", "1", "--batch", "a.wav"},
       [](const Options& o) { return o.threads == 1 && o.batch; },
       "--threads"},
      {{"--volume=-6.5", "--passband", "0.95", "--attenuation", "120", "a.wav"},
       [](const Options& o) {
         // These fields are text, unlike threads in the row above, which is compared as a number.
         // A value that was parsed and printed again could lose its spelling.
         return o.volume == "-6.5" && o.passband == "0.95" && o.attenuation == "120";
       },
       "numbers as typed"},
      {{"--rate", "44100.0", "--sum-range", "0", "--attenuation", "1e8", "a.wav"},
       [](const Options& o) {
         // The text must survive as it was typed: 44100.0 does not become 44100. A sum range of 0
         // passes here, while the refusing test below turns away a rate of 0.
         return o.rate == "44100.0" && o.sum_range == "0" && o.attenuation == "1e8";
       },
       "numbers the window itself refuses reach it"},
      {{"--sin-table", "100", "--fft-4x", "--fft-cutoff", "0.1", "--fft-attenuation", "90",
        "--fft-width", "0.02", "--zero-fir-4x", "--zero-fc-4x", "--fft-same-rate", "a.wav"},
       [](const Options& o) {
         // Flags and options with values alternate in this row, so one that took the wrong number
         // of words would upset what follows. If --fft-4x took a value, for example, it would
         // swallow --fft-cutoff and leave 0.1 as an operand.
         return o.sin_table == "100" && o.fft_4x && o.fft_cutoff == "0.1" &&
                o.fft_attenuation == "90" && o.fft_width == "0.02" && o.zero_fir_4x &&
                o.zero_fc_4x && o.fft_same_rate;
       },
       "the hidden settings"},
      {{"--help"}, [](const Options& o) { return o.help; }, "--help needs no input"},
      {{"-h"}, [](const Options& o) { return o.help; }, "-h is --help"},
      {{"--rep", "a.wav"}, [](const Options& o) { return o.replace; }, "a unique abbreviation"},
  };
  for (const Accepted& c : cases) {
    SCOPED_TRACE(c.what);
    std::string error;
    const auto options = cli::ParseOptions(c.args, error);
    // This has to be an ASSERT because the next line dereferences the result. A refused row
    // therefore ends the test, and the rows after it are not run.
    ASSERT_TRUE(options.has_value()) << error;
    EXPECT_TRUE(c.holds(*options));
  }
}

// Each row pairs an argument list with the opening words of its message. The message names the
// option as it was typed, -r or --rate for the same fault, and for a bundle such as -vx it names
// the single letter at fault, -x.
TEST(ParseOptions, RefusesWithTheOptionAndWhatItAccepts) {
  const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
      {{}, "no input file given"},
      {{"-r", "48k", "a.wav"}, "-r: 48k is not a sampling rate in Hz; use e.g. 48000"},
      {{"--rate=48k", "a.wav"}, "--rate: 48k is not a sampling rate in Hz; use e.g. 48000"},
      {{"-r0", "a.wav"}, "-r: 0 is not a sampling rate in Hz; use e.g. 48000"},
      {{"-r", "-44100", "a.wav"}, "-r: -44100 is not a sampling rate in Hz; use e.g. 48000"},
      {{"--rate=", "a.wav"}, "--rate: an empty text is not a sampling rate in Hz"},
      {{"--volume", "3dB", "a.wav"}, "--volume: 3dB is not a volume change in dB; use e.g. -3"},
      {{"--passband", "x", "a.wav"}, "--passband: x is not a fraction of fs/2; use e.g. 0.9"},
      {{"--sum-range", "many", "a.wav"}, "--sum-range: many is not a number of samples"},
      {{"--attenuation", "inf", "a.wav"}, "--attenuation: inf is not an attenuation in dB"},
      {{"--fft-width", "0x10", "a.wav"}, "--fft-width: 0x10 is not a fraction of fs"},
      {{"--threads", "3", "a.wav"}, "--threads takes 1 or 2, not '3'"},
      {{"--frobnicate", "a.wav"}, "unknown option --frobnicate"},
      {{"--frobnicate=1", "a.wav"}, "unknown option --frobnicate"},
      {{"-x", "a.wav"}, "unknown option -x"},
      {{"-vx", "a.wav"}, "unknown option -x"},
      {{"a.wav", "--rate"}, "option --rate needs a value"},
      {{"a.wav", "-r"}, "option -r needs a value"},
      {{"--mono=yes", "a.wav"}, "option --mono takes no value"},
      {{"a.wav", "b.wav", "-o", "x.wav"},
       "-o names the output of one input; use --output-dir for several"},
      {{"--files-from", "list", "-o", "x.wav"}, "-o names the output of one input"},
      {{"--batch", "a.wav", "b.wav"}, "--batch takes one input file"},
      {{"--json", "a.wav"}, "--json goes with --inspect"},
      {{"a.wav", "--replace", "--ask"}, "--replace and --ask exclude each other"},
      {{"a.wav", "-o", "x.wav", "--output-dir", "d"}, "--output and --output-dir exclude"},
      {{"a.wav", "--24bit", "--float"}, "--24bit and --float exclude each other"},
      {{"-vq", "a.wav"}, "--verbose and --quiet exclude each other"},
      {{"a.wav", "--output-dir="}, "--output-dir needs a directory"},
  };
  for (const auto& [args, reason] : cases) {
    std::string joined;
    // The trace is the command line itself. For the row without arguments it is empty.
    for (const std::string& a : args) joined += a + " ";
    SCOPED_TRACE(joined);
    std::string error;
    EXPECT_FALSE(cli::ParseOptions(args, error).has_value());
    // With a start position of 0, rfind can match only at the beginning, so it gives 0 when the
    // message starts with the reason and npos otherwise. A row may thus stop early, as "--output
    // and --output-dir exclude" does, but an empty message fails because no reason is empty.
    EXPECT_EQ(error.rfind(reason, 0), 0u) << error;
  }
}

// Each call starts afresh: nothing of a previous parse remains.
TEST(ParseOptions, EachCallStartsAfresh) {
  std::string error;
  // The v stands ahead of the unknown x, so verbose is what a parser that kept state between calls
  // could carry into the next one.
  ASSERT_FALSE(cli::ParseOptions({"-vx", "a.wav"}, error).has_value());
  const auto options = cli::ParseOptions({"-q", "b.wav"}, error);
  ASSERT_TRUE(options.has_value()) << error;
  EXPECT_TRUE(options->quiet);
  // A leftover verbose would show here, or earlier as a refusal, because verbose and quiet exclude
  // each other.
  EXPECT_FALSE(options->verbose);
  // Exactly one operand: a.wav from the refused call must not be in front of it.
  EXPECT_EQ(options->operands, std::vector<std::string>{"b.wav"});
}

}  // namespace
