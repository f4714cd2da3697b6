/*
 * Turns the command line's arguments into a filled Options, or into one error sentence, and holds
 * the help text. ParseOptions drives the work in two passes: ReadArguments walks the arguments
 * with getopt_long and stores each option through TakeOption, then CheckCombinations judges the
 * result as a whole, since options may come in any order. The Take functions judge a single value
 * and read it from getopt's global optarg, so they work only while that loop stands at their
 * option. The table kLongOptions ties names to codes for the parser, for the names in error
 * messages and for OptionSpellings. Because getopt keeps its state in globals, two parses must not
 * run at the same time.
 */
#include "cli/Options.h"

#include <getopt.h>

#include <algorithm>
#include <iterator>
#include <string_view>

#include "platform/Convert.h"
#include "wav/OutputQuantizer.h"

namespace cli {

// The defaults named here are words only: the parser sets a field just for an option that was
// given. A changed default or a new option therefore has to be edited here by hand as well.
std::string UsageText() {
  // A raw string prints as it is typed, line breaks and indents included. It ends at the first
  // closing parenthesis directly followed by a double quote, so the text itself must not contain
  // that pair.
  return R"(Usage: pelvane-cli [OPTIONS] IN.wav
       pelvane-cli [OPTIONS] IN... | DIR...   (many inputs: one batch)
       pelvane-cli --inspect [--json] [-v] IN... | DIR...
       pelvane-cli --check [--json] [OPTIONS] IN... | DIR...
       pelvane-cli --measure|--plot-response FILE.svg [OPTIONS]

Converts the sampling rate of WAV files of any channel count: PCM of 1 to
32 bits (12 in 16-bit containers, 20 in 24), IEEE float of 32 or 64 bits,
A-law or mu-law, in a plain or an extensible fmt chunk, in RIFF/WAVE, RF64,
BW64, big-endian RIFX or Wave64 files and streams, each channel converted as
it would be alone. The output has 16-bit samples, or those --24bit or --float
choose; more than two channels get an extensible fmt chunk with the input's
channel mask. Every option in detail, with examples: man pelvane-cli.

Inputs:
  IN                     a WAV file; its output is IN without .wav + suffix + .wav
                         beside it, or the file -o names
  -                      a WAV stream read from stdin (with -o FILE or -o -)
  DIR                    every *.wav file of DIR (any case of .wav)
  several IN or DIR      converted as one batch on the workers, with its summary
  -R, --recursive        a DIR's sub-directories as well; with --output-dir the
                         outputs mirror the tree below each DIR
      --files-from FILE  the inputs listed in FILE, one path a line (empty lines
                         ignored); FILE - reads the list from stdin
  --                     ends the options: every argument after it is an input

Options:
  -o, --output FILE      output file of the one input; - writes a WAV stream to
                         stdout (default: IN without .wav + suffix + .wav)
  -r, --rate HZ          target sampling rate in Hz (default 44100)
      --mono             mix a stereo input down to mono (more channels: refused;
                         pick them with --channels)
      --channels LIST    write the input channels LIST names, in its order,
                         each converted as it would be alone: numbers from 1
                         and ranges, e.g. 1,3-4 or 2,1 or 4-1 (repeats allowed)
      --24bit            write 24-bit samples (sets the attenuation to 110 dB)
      --no-metadata      leave out the input's tags, markers, loops (LIST/INFO,
                         bext, iXML, id3, cue, smpl), kept after the data by default
      --float            write 32-bit float samples, never clipped (not with
                         --24bit)
      --exact-length     make the output exactly as long as the input's duration
                         (its end is the filter's response to the input's end)
      --no-exact-length  the usual length (where --quality turned it on)
      --dither           add TPDF dither before rounding to 16 or 24 bits
      --no-dither        no dither (where --quality turned it on)
      --volume DB        volume change in dB (default 0)
      --quality NAME     standard (default), high or best: sets the sum range,
                         the window beta, the SINC cut-off, the low-pass filter
                         and its pass band and attenuation; the options
                         given with it then change what they name
      --lpf-off          convert without the anti-aliasing low-pass filter
      --lpf-on           convert with it (where --quality turned it off)
      --min-phase        use the pseudo minimum-phase low-pass filter
      --attenuation DB   stop-band attenuation, 50 or more (default 100)
      --passband RATIO   pass-band edge as a fraction of fs/2, 0 < RATIO < 1
                         (default 0.9)
      --sum-range N      input samples on each side of the SINC sum (default 500)
      --sinc-window-beta B  Kaiser window of beta B over the SINC sum's taps,
                         0 to 50 (default 0: none)
      --sinc-cutoff R    cut-off of the SINC sum as a fraction of the lower of
                         the two rates' fs/2, 0 < R <= 1 (default 1: the
                         input's fs/2, the low-pass limits a down-sampling);
                         with a window or a cut-off, the sum range of a
                         down-sampling counts samples at the output rate
      --no-skip-same-rate  run the full SINC sum also when the rates are equal
      --suffix TEXT      text added to the stem of proposed names (default _b)
      --replace          replace an existing output file
      --ask              ask on the terminal before replacing an existing output
                         (no terminal: keep it)
  -v, --verbose          print every log line ("[1] "/"[2] " per worker in a
                         two-thread batch)
  -q, --quiet            print nothing but errors
      --explain          tell on stderr, in words, how each file was converted:
                         the low-pass (taps, edges in Hz, attenuation), the
                         path taken and why, the blocks, the time
      --inspect          only read and check the header of each IN: its format,
                         rate, channels (and the speakers of an extensible
                         header's mask: "0x3f, 5.1: FL FR FC LFE BL BR"),
                         bits, frames, duration, chunks and whether it is
                         converted (the reader's log with -v)
      --check            convert nothing: for each IN, say whether its output
                         (as these options name and make it) is done,
                         incomplete (m:ss of m:ss), missing, written with
                         other settings or being written, then a summary;
                         exit 0 when every output is done, else 1
      --json             with --inspect or --check: the same as JSON, one object
                         per file
  -h, --help             show this help and exit
      --version          show the version and exit

Batch:
      --batch            convert every .wav file of IN's directory, IN first
      --threads 1|2      workers of a batch (default 2)
      --output-dir DIR   write the outputs into DIR, created when missing
                         (default: beside each input; with --batch the
                         directory of the output file)

Advanced (settings the window keeps hidden):
      --sin-table N      evaluate sin through a table of N entries
      --fft-4x           FFT overlap-add conversion for a 4x rate ratio
      --zero-fir-4x      4x by zero insertion and a linear-phase FIR
      --zero-fc-4x       4x by zero insertion, cut-off fixed at fs/8
      --fft-same-rate    FFT overlap-add low-pass when the rates are equal
      --fft-cutoff X     cut-off versus fs of the zero-insertion modes (0.125)
      --fft-attenuation DB  attenuation of the zero-insertion modes (100)
      --fft-width X      transition width versus fs of those modes (0.01)

Messages are in English; under a Japanese locale (LANG, LC_ALL or
LC_MESSAGES starting with "ja") the window's own texts are shown as they are.

Exit status:
  0    every file converted, or skipped because its output holds the whole
       conversion or another process is writing it (also kept after --ask);
       with --inspect: every file's format is supported; with --check: every
       output is done
  1    some file failed or was refused (an existing output with other
       settings is kept and refused), or the settings were refused
  2    usage error (unknown option, a value that is not a number, ...)
  130  stopped by SIGINT (the outputs written so far are valid WAV files)
  143  stopped by SIGTERM (likewise)

Measuring (no IN): the settings above on generated signals, a sweep of 20 Hz
to 22 kHz and a 997 Hz tone at -6 dBFS, converted to 16-bit and float:
      --measure          print pass-band ripple, -3 dB point, level at 20 kHz,
                         worst aliasing/imaging and THD+N
      --plot-response FILE.svg  write the magnitude response as an SVG plot
      --measure-input-rate HZ  rate of the generated signals (default 44100)
      --measure-signals DIR  only write the signals (sweep.wav, tone.wav) to DIR
      --measure-files SWEEP TONE  analyse those signals as converted by
                         another program

)";
}

namespace {

// Codes of the options without a one-letter form (getopt_long's `val`).
enum LongOnly : int {
  // Codes start at 256, above every one-byte character, so they can't collide with the letters
  // that serve as codes for the short options. SpelledName and OptionSpellings rely on this limit
  // to tell the two kinds apart. The order of the names has no meaning, as they are used by name
  // alone.
  kFilesFrom = 256,
  kOutputDir,
  kMono,
  kChannels,
  kOutput24Bit,
  kNoMetadata,
  kOutputFloat,
  kExactLength,
  kNoExactLength,
  kDither,
  kNoDither,
  kQuality,
  kLpfOn,
  kSincWindowBeta,
  kSincCutoff,
  kMeasure,
  kMeasureFiles,
  kPlotResponse,
  kMeasureSignals,
  kMeasureInputRate,
  kVolume,
  kLpfOff,
  kMinPhase,
  kAttenuation,
  kPassband,
  kSumRange,
  kNoSkipSameRate,
  kSuffix,
  kReplace,
  kAsk,
  kInspect,
  kJson,
  kCheck,
  kVersion,
  kBatch,
  kThreads,
  kSinTable,
  kFft4x,
  kZeroFir4x,
  kZeroFc4x,
  kFftSameRate,
  kFftCutoff,
  kFftAttenuation,
  kFftWidth,
  kExplain,
};

// The colon after "+" makes getopt_long return ':' for a missing value and '?' for other errors,
// which RefusalOf needs to tell them apart; it has to stay behind the "+". A colon after a letter
// means that the letter takes a value, here o and r.
constexpr char kShortOptions[] = "+:o:r:vqRh";

// A null third column makes getopt_long return the fourth one, so "--rate" and "-r" both arrive as
// 'r'. Every short letter has a row here too, which lets IsKnownCode and OptionSpellings work from
// this table alone. The row of nulls at the end stops getopt_long and the loops over the names. A
// new row also needs a case in TakeOption.
const option kLongOptions[] = {
    {"output", required_argument, nullptr, 'o'},
    {"rate", required_argument, nullptr, 'r'},
    {"verbose", no_argument, nullptr, 'v'},
    {"quiet", no_argument, nullptr, 'q'},
    {"explain", no_argument, nullptr, kExplain},
    {"recursive", no_argument, nullptr, 'R'},
    {"files-from", required_argument, nullptr, kFilesFrom},
    {"output-dir", required_argument, nullptr, kOutputDir},
    {"mono", no_argument, nullptr, kMono},
    {"channels", required_argument, nullptr, kChannels},
    {"24bit", no_argument, nullptr, kOutput24Bit},
    {"no-metadata", no_argument, nullptr, kNoMetadata},
    {"float", no_argument, nullptr, kOutputFloat},
    {"exact-length", no_argument, nullptr, kExactLength},
    {"no-exact-length", no_argument, nullptr, kNoExactLength},
    {"dither", no_argument, nullptr, kDither},
    {"no-dither", no_argument, nullptr, kNoDither},
    {"quality", required_argument, nullptr, kQuality},
    {"lpf-on", no_argument, nullptr, kLpfOn},
    {"sinc-window-beta", required_argument, nullptr, kSincWindowBeta},
    {"sinc-cutoff", required_argument, nullptr, kSincCutoff},
    {"measure", no_argument, nullptr, kMeasure},
    {"measure-files", no_argument, nullptr, kMeasureFiles},
    {"plot-response", required_argument, nullptr, kPlotResponse},
    {"measure-signals", required_argument, nullptr, kMeasureSignals},
    {"measure-input-rate", required_argument, nullptr, kMeasureInputRate},
    {"volume", required_argument, nullptr, kVolume},
    {"lpf-off", no_argument, nullptr, kLpfOff},
    {"min-phase", no_argument, nullptr, kMinPhase},
    {"attenuation", required_argument, nullptr, kAttenuation},
    {"passband", required_argument, nullptr, kPassband},
    {"sum-range", required_argument, nullptr, kSumRange},
    {"no-skip-same-rate", no_argument, nullptr, kNoSkipSameRate},
    {"suffix", required_argument, nullptr, kSuffix},
    {"replace", no_argument, nullptr, kReplace},
    {"ask", no_argument, nullptr, kAsk},
    {"inspect", no_argument, nullptr, kInspect},
    {"json", no_argument, nullptr, kJson},
    {"check", no_argument, nullptr, kCheck},
    {"help", no_argument, nullptr, 'h'},
    {"version", no_argument, nullptr, kVersion},
    {"batch", no_argument, nullptr, kBatch},
    {"threads", required_argument, nullptr, kThreads},
    {"sin-table", required_argument, nullptr, kSinTable},
    {"fft-4x", no_argument, nullptr, kFft4x},
    {"zero-fir-4x", no_argument, nullptr, kZeroFir4x},
    {"zero-fc-4x", no_argument, nullptr, kZeroFc4x},
    {"fft-same-rate", no_argument, nullptr, kFftSameRate},
    {"fft-cutoff", required_argument, nullptr, kFftCutoff},
    {"fft-attenuation", required_argument, nullptr, kFftAttenuation},
    {"fft-width", required_argument, nullptr, kFftWidth},
    {nullptr, 0, nullptr, 0},
};

// The option's name as the user wrote it: "-r" or "--rate".
std::string SpelledName(int code, const std::string& arg) {
  // The form is taken from the argument, as the code alone can't tell "-r" from "--rate".
  const bool long_form = arg.rfind("--", 0) == 0;
  // Built from the code and not from the argument, so 'q' out of the bundle "-vq" is named "-q",
  // and 'r' out of "-r48000" is named "-r".
  if (!long_form && code < 256) return std::string("-") + static_cast<char>(code);
  // The name comes from the table, so a value after "=" is dropped and an abbreviation that
  // getopt_long accepted, such as "--rat", is given in full as "--rate".
  for (const option* o = kLongOptions; o->name; ++o)
    if (o->val == code) return std::string("--") + o->name;
  return arg;
}

// Tries the same conversion that the callers use afterwards, so a text accepted here can be passed
// to StrToFloat again without a throw. Exceptions of other types pass through.
bool IsNumber(const std::string& text) {
  try {
    platform::StrToFloat(text);
    return true;
  } catch (const platform::EConvertError&) {
    return false;
  }
}

// A numeric value as the window will get it: it must at least be a number
// (its range is the window's to check), `what` says what it is and `example`
// one that is accepted.
bool TakeNumber(const std::string& name, const char* what, const char* example,
                std::optional<std::string>& field, std::string& error) {
  // Not null here: the options that lead to this function are all declared with required_argument,
  // and a missing value has ended the parse before. An empty value, as in "--volume=", does get
  // here and is left to IsNumber.
  const std::string value = optarg;
  if (!IsNumber(value)) {
    error = name + ": " + (value.empty() ? "an empty text" : value) + " is not " + what +
            "; use e.g. " + example;
    return false;
  }
  // The text is kept, not the number. A refused value leaves the field as it was, and an option
  // given twice ends with its last value.
  field = value;
  return true;
}

// A volume change in dB: a number whose gain keeps every sample finite.
bool TakeVolume(const std::string& name, Options& o, std::string& error) {
  // TakeNumber comes first because it fills o.volume, which the next line dereferences and
  // converts without a check of its own.
  if (!TakeNumber(name, "a volume change in dB", "-3", o.volume, error)) return false;
  if (engine::VolumeDbFits(platform::StrToFloat(*o.volume))) return true;
  error = engine::VolumeRefusal(name + " " + *o.volume);
  // The number was stored before its size was judged, so it is taken out again. This has to follow
  // the message, which still reads it.
  o.volume.reset();
  return false;
}

// A rate in Hz: a number above 0.
bool TakeRate(const std::string& name, std::optional<std::string>& field, std::string& error) {
  const std::string value = optarg;
  // The order matters: StrToFloat throws for a text that is no number, so IsNumber has to shield
  // it. Zero and negative rates are refused here; whether the rate is a whole number is not
  // tested.
  if (!IsNumber(value) || platform::StrToFloat(value) <= 0) {
    error = name + ": " + (value.empty() ? "an empty text" : value) +
            " is not a sampling rate in Hz; use e.g. 48000";
    return false;
  }
  field = value;
  return true;
}

// The most channels a WAV file holds (its 16-bit channel count).
constexpr int64_t kMaxChannels = 65535;

// A channel's number from 1 in `text` (decimal digits only), or nothing.
std::optional<int64_t> ChannelNumber(std::string_view text) {
  // At most nine digits keep the sum below one billion, so it can't overflow. Leading zeros count
  // towards the nine. The empty text is refused here, which is how "1,,2", "3-" and "-3" fail.
  if (text.empty() || text.size() > 9) return std::nullopt;
  int64_t number = 0;
  for (const char c : text) {
    // Signs and blanks are refused too, so "+1" or " 2" is no channel number. Zero passes and is
    // refused by the caller with a message of its own.
    if (c < '0' || c > '9') return std::nullopt;
    // Each digit shifts the earlier ones up by one place: "34" gives 3, then 3 * 10 + 4 = 34.
    number = number * 10 + (c - '0');
  }
  return number;
}

// A channel list: numbers from 1 and ranges "N-M" (downward too) between
// commas, read into zero-based indices in the list's order.
bool TakeChannels(const std::string& name, Options& o, std::string& error) {
  const std::string list = optarg;
  o.channels = list;
  std::vector<int32_t>& indices = o.channel_selection;
  // A second --channels replaces the first list and does not add to it. After a refusal the
  // indices may be half filled; ParseOptions then drops the whole Options.
  indices.clear();
  size_t from = 0;
  while (true) {
    // For the last item find returns npos, which min turns into the end of the list, so the item's
    // length and the end test below work alike for all items.
    const size_t comma = std::min(list.find(',', from), list.size());
    const std::string_view item = std::string_view(list).substr(from, comma - from);
    // Only the first dash splits the item. In "1-2-3" the second part is "2-3", which
    // ChannelNumber refuses for its dash.
    const size_t dash = item.find('-');
    const std::optional<int64_t> first = ChannelNumber(item.substr(0, dash));
    // A lone number becomes a range from itself to itself, so "5" takes the same path as "5-5".
    const std::optional<int64_t> last =
        dash == std::string_view::npos ? first : ChannelNumber(item.substr(dash + 1));
    if (!first || !last) {
      error = name + ": " + (list.empty() ? "an empty text" : list) +
              " is not a list of channels; use e.g. 1,3-4 (channels count from 1)";
      return false;
    }
    // With both ends inside 1 to 65535, all numbers between them are too, so the loop that fills
    // the list needs no check and the cast to 32 bits loses nothing.
    for (const int64_t number : {*first, *last}) {
      if (number < 1 || number > kMaxChannels) {
        error = name + ": " + std::to_string(number) +
                (number < 1 ? " is no channel; channels count from 1"
                            : " is beyond the 65535 channels a WAV file holds");
        return false;
      }
    }
    // Multiplying by the step makes the distance positive in both directions: for "4-1" it is (1 -
    // 4) * -1 = 3, and the range holds 3 + 1 = 4 channels.
    const int64_t step = *last >= *first ? 1 : -1;
    // Tested before anything is added, so the list can't grow past the limit. Repeats count as
    // well: "1-65535,1" fails at its second item, as 65535 + 0 + 1 = 65536.
    if (static_cast<int64_t>(indices.size()) + (*last - *first) * step + 1 > kMaxChannels) {
      error = name + ": " + list + " names more than the 65535 channels a WAV file holds";
      return false;
    }
    // The end is tested after the push because the range includes its last number and may run
    // either way. "4-1" adds the indices 3, 2, 1, 0; a lone number adds one.
    for (int64_t number = *first;; number += step) {
      indices.push_back(static_cast<int32_t>(number - 1));
      if (number == *last) break;
    }
    if (comma == list.size()) return true;
    // After a trailing comma this equals the list's length, where substr is still valid and gives
    // an empty item. So "1," is refused, not read as "1".
    from = comma + 1;
  }
}

bool TakeThreads(const std::string& name, Options& o, std::string& error) {
  const std::string value = optarg;
  // Compared as text, so "02" or "2.0" is refused although it has the value of an accepted number.
  if (value == "1" || value == "2") {
    o.threads = value == "1" ? 1 : 2;
    return true;
  }
  error = name + " takes 1 or 2, not '" + value + "'";
  return false;
}

// Sets the field of option `code`; false (with `error`) for a value refused.
bool TakeOption(int code, const std::string& name, Options& o, std::string& error) {
  // One case serves both spellings of an option, as they share a code. Cases that store a flag or
  // a text can't fail; those that call a Take function pass its verdict on. What an option means
  // together with others is left to CheckCombinations.
  switch (code) {
    case 'o': o.output = optarg; return true;
    case 'r': return TakeRate(name, o.rate, error);
    case 'v': o.verbose = true; return true;
    case 'q': o.quiet = true; return true;
    case kExplain: o.explain = true; return true;
    case 'R': o.recursive = true; return true;
    case kFilesFrom: o.files_from = optarg; return true;
    case kOutputDir: o.output_dir = optarg; return true;
    case kMono: o.mono = true; return true;
    case kChannels: return TakeChannels(name, o, error);
    case kOutput24Bit: o.output_24bit = true; return true;
    case kNoMetadata: o.no_metadata = true; return true;
    case kOutputFloat: o.output_float = true; return true;
    case kExactLength: o.exact_length = true; return true;
    case kNoExactLength: o.no_exact_length = true; return true;
    case kDither: o.dither = true; return true;
    case kNoDither: o.no_dither = true; return true;
    // Any text is stored; CheckCombinations compares it with the three known names.
    case kQuality: o.quality = optarg; return true;
    case kLpfOn: o.lpf_on = true; return true;
    case kSincWindowBeta:
      return TakeNumber(name, "a Kaiser beta", "11.5", o.sinc_window_beta, error);
    case kSincCutoff: return TakeNumber(name, "a cut-off ratio", "0.95", o.sinc_cutoff, error);
    case kMeasure: o.measure = true; return true;
    // Takes no value of its own: its two files arrive as operands, and TakeMeasureFiles moves them
    // to o.measure_files.
    case kMeasureFiles: o.analyse_files = true; return true;
    case kPlotResponse: o.plot_response = optarg; return true;
    case kMeasureSignals: o.measure_signals = optarg; return true;
    case kMeasureInputRate: return TakeRate(name, o.measure_input_rate, error);
    case kVolume: return TakeVolume(name, o, error);
    case kLpfOff: o.lpf_off = true; return true;
    case kMinPhase: o.min_phase = true; return true;
    case kAttenuation: return TakeNumber(name, "an attenuation in dB", "100", o.attenuation, error);
    case kPassband: return TakeNumber(name, "a fraction of fs/2", "0.9", o.passband, error);
    case kSumRange: return TakeNumber(name, "a number of samples", "500", o.sum_range, error);
    case kNoSkipSameRate: o.no_skip_same_rate = true; return true;
    case kSuffix: o.suffix = optarg; return true;
    case kReplace: o.replace = true; return true;
    case kAsk: o.ask = true; return true;
    case kInspect: o.inspect = true; return true;
    case kJson: o.json = true; return true;
    case kCheck: o.check = true; return true;
    case 'h': o.help = true; return true;
    case kVersion: o.version = true; return true;
    case kBatch: o.batch = true; return true;
    case kThreads: return TakeThreads(name, o, error);
    case kSinTable:
      return TakeNumber(name, "a number of table entries", "2000", o.sin_table, error);
    case kFft4x: o.fft_4x = true; return true;
    case kZeroFir4x: o.zero_fir_4x = true; return true;
    case kZeroFc4x: o.zero_fc_4x = true; return true;
    case kFftSameRate: o.fft_same_rate = true; return true;
    case kFftCutoff: return TakeNumber(name, "a fraction of fs", "0.125", o.fft_cutoff, error);
    case kFftAttenuation:
      return TakeNumber(name, "an attenuation in dB", "100", o.fft_attenuation, error);
    case kFftWidth: return TakeNumber(name, "a fraction of fs", "0.01", o.fft_width, error);
  }
  // Reached by a code that has a row in the table but no case above.
  error = "unknown option " + name;
  return false;
}

// The row of nulls lies inside the range searched, hence the test of the name: without it, code 0
// would count as known.
bool IsKnownCode(int code) {
  return std::any_of(std::begin(kLongOptions), std::end(kLongOptions),
                     [code](const option& o) { return o.name && o.val == code; });
}

// What getopt_long's '?' or ':' means for the argument `arg` it stopped at.
std::string RefusalOf(int result, const std::string& arg) {
  // Cuts off a value, so "--foo=1" is reported as "--foo". Without "=" find gives npos and the
  // whole argument stays.
  const std::string spelled = arg.substr(0, arg.find('='));
  // getopt leaves the code of the option concerned in optopt, so a final "-r" gives "option -r
  // needs a value".
  if (result == ':') return "option " + SpelledName(optopt, arg) + " needs a value";
  // glibc sets optopt to 0 for a long name it can't match to one option. This also covers an
  // abbreviation that fits several, such as "--fft".
  if (optopt == 0) return "unknown option " + spelled;
  // An unknown letter leaves itself in optopt: "-vx" gives "unknown option -x". The test also
  // separates it from the last case, a known option with a value it doesn't take, such as
  // "--mono=1".
  if (!IsKnownCode(optopt)) return std::string("unknown option -") + static_cast<char>(optopt);
  return "option " + SpelledName(optopt, arg) + " takes no value";
}

// Reads every option into `o` and the operands, in order, into o.operands.
// getopt_long stops at each operand ("+" in the short options): the loop
// takes it and goes on after it, so options and operands may come in any
// order and keep their order; "-" stays an operand; "--" ends the options.
bool ReadArguments(const std::vector<std::string>& args, Options& o, std::string& error) {
  // Stands in for the program's name, as getopt begins at index 1.
  std::vector<std::string> storage = {"pelvane-cli"};
  storage.insert(storage.end(), args.begin(), args.end());
  std::vector<char*> argv;
  // The pointers are taken after the last insert, since a growing vector would move its strings.
  // The parser reads the arguments, and optarg points, into this storage, so it must stay
  // unchanged until the loop ends.
  for (std::string& arg : storage) argv.push_back(arg.data());
  argv.push_back(nullptr);
  const int argc = static_cast<int>(storage.size());

  // Keeps getopt from printing messages of its own; the caller gets the text through `error`.
  opterr = 0;
  // An earlier parse may have stopped at an error in the middle of a bundle, and the rest of that
  // bundle would otherwise be read first.
  optind = 0;  // a full restart of glibc's parser
  while (true) {
    // Where this call starts: the argument an option comes from (a bundle
    // like "-vq" is one argument for all its letters).
    const int scan = optind == 0 ? 1 : optind;
    // Also ends the loop at once when there are no arguments, before getopt_long is called.
    if (scan >= argc) break;
    const int result = getopt_long(argc, argv.data(), kShortOptions, kLongOptions, nullptr);
    // Given for an operand and for "--" alike, so the argument itself has to be looked at. A "--"
    // that is an option's value, as in "-o --", is consumed with its option and doesn't come here.
    if (result == -1) {
      if (std::string(argv[scan]) == "--") {
        for (int i = scan + 1; i < argc; ++i) o.operands.push_back(argv[i]);
        break;
      }
      o.operands.push_back(argv[scan]);
      // getopt stays at the operand it stopped at, so without this step the loop would meet the
      // same one again and again.
      optind = scan + 1;
      continue;
    }
    const std::string arg = argv[scan];
    if (result == '?' || result == ':') {
      error = RefusalOf(result, arg);
      return false;
    }
    // The first refused value ends the parse, so `error` speaks of the leftmost mistake.
    if (!TakeOption(result, SpelledName(result, arg), o, error)) return false;
  }
  return true;
}

// Options that exclude each other, empty names, and the inputs.
bool CheckCombinations(const Options& o, std::string& error, bool needs_input) {
  // --files-from counts as several inputs whatever its list holds, as the list isn't read here. A
  // single DIR counts as one operand, so it passes the tests on several inputs below.
  const bool several = o.operands.size() > 1 || o.files_from.has_value();
  if (needs_input && o.operands.empty() && !o.files_from) {
    error = "no input file given";
    return false;
  }
  // From here on the order of the tests decides which message is given when several rules are
  // broken, since the first one returns.
  if (o.replace && o.ask) {
    error = "--replace and --ask exclude each other";
    return false;
  }
  if (o.output && o.output_dir) {
    error = "--output and --output-dir exclude each other";
    return false;
  }
  if (o.mono && o.channels) {
    error = "--mono and --channels exclude each other";
    return false;
  }
  if (o.output_24bit && o.output_float) {
    error = "--24bit and --float exclude each other";
    return false;
  }
  if (o.json && !o.inspect && !o.check) {
    error = "--json goes with --inspect or --check";
    return false;
  }
  if (o.check && (o.inspect || o.replace || o.ask || (o.output && *o.output == "-"))) {
    error = "--check goes with neither --inspect, --replace, --ask nor -o -";
    return false;
  }
  if (o.lpf_off && o.lpf_on) {
    error = "--lpf-off and --lpf-on exclude each other";
    return false;
  }
  // The names must match exactly, so "High" is refused.
  if (o.quality && *o.quality != "standard" && *o.quality != "high" && *o.quality != "best") {
    error = "--quality takes standard, high or best, not '" + *o.quality + "'";
    return false;
  }
  if (o.verbose && o.quiet) {
    error = "--verbose and --quiet exclude each other";
    return false;
  }
  // An option given with an empty text does have a value, so it is caught here and not by the
  // tests for a missing option.
  if (o.output && o.output->empty()) {
    error = "--output needs a file name";
    return false;
  }
  if (o.output_dir && o.output_dir->empty()) {
    error = "--output-dir needs a directory";
    return false;
  }
  if (o.output && several) {
    error = "-o names the output of one input; use --output-dir for several";
    return false;
  }
  if (o.batch && several) {
    error = "--batch takes one input file (its directory is converted)";
    return false;
  }
  return true;
}

// The measuring modes take no input file; --measure-files takes its two files.
bool TakeMeasureFiles(Options& o, std::string& error) {
  if (o.analyse_files) {
    if (o.operands.size() != 2) {
      error = "--measure-files takes two files: the converted sweep and the converted tone";
      return false;
    }
    // The operands are moved, not copied, so that CheckCombinations, called next, doesn't take the
    // two files for several inputs.
    o.measure_files = o.operands;
    o.operands.clear();
    return true;
  }
  if (!o.operands.empty()) {
    error = "the measuring options take no input file (got '" + o.operands.front() + "')";
    return false;
  }
  return true;
}

}  // namespace

// Lists the names in the table's order, a letter before its long form: "-o", "--output", "-r",
// "--rate" and so on. Options without a letter give one entry.
std::vector<std::string> OptionSpellings() {
  std::vector<std::string> spellings;
  for (const option* o = kLongOptions; o->name; ++o) {
    if (o->val < 256) spellings.push_back(std::string("-") + static_cast<char>(o->val));
    spellings.push_back(std::string("--") + o->name);
  }
  return spellings;
}

// Gives the options, or nothing with the reason in `error`. On success `error` is left untouched,
// so the return value is what tells the outcome.
std::optional<Options> ParseOptions(const std::vector<std::string>& args, std::string& error) {
  Options o;
  if (!ReadArguments(args, o, error)) return std::nullopt;
  // Help and version need no input and no sensible combination, so this comes before those checks.
  // An unknown option or a bad value beside --help has already been refused by then.
  if (o.help || o.version) return o;
  const bool measuring = o.measure || o.plot_response || o.measure_signals || o.analyse_files;
  if (measuring) {
    // TakeMeasureFiles has to run first, as it empties the operands; the combinations are then
    // checked without asking for an input.
    if (!TakeMeasureFiles(o, error) || !CheckCombinations(o, error, false)) return std::nullopt;
    return o;
  }
  if (!CheckCombinations(o, error, true)) return std::nullopt;
  // With --files-from alone there is no operand to take, and o.input stays unset by this function.
  if (!o.operands.empty()) o.input = o.operands.front();
  return o;
}

}  // namespace cli
