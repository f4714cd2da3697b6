#include "cli/Options.h"

#include <map>

namespace cli {

std::string UsageText() {
  return R"(Usage: pelvane-cli [OPTIONS] IN.wav
       pelvane-cli --measure|--plot-response FILE.svg [OPTIONS]

Converts the sampling rate of a PCM WAV file (16 or 24 bits, mono or stereo)
through the program's main window, driven without a display. The output has
16-bit samples, or those --24bit or --float choose.

Options:
  -o, --output FILE      output file (default: IN without .wav + suffix + .wav)
  -r, --rate HZ          target sampling rate in Hz (default 44100)
      --mono             mix a stereo input down to mono
      --24bit            write 24-bit samples (sets the attenuation to 110 dB)
      --no-metadata      leave out the input's tags, markers, loops (LIST/INFO,
                         bext, iXML, id3, cue, smpl), kept after the data by default
      --float            write 32-bit float samples, never clipped (not with
                         --24bit)
      --volume DB        volume change in dB (default 0)
      --lpf-off          convert without the anti-aliasing low-pass filter
      --min-phase        use the pseudo minimum-phase low-pass filter
      --attenuation DB   stop-band attenuation, 50 or more (default 100)
      --passband RATIO   pass-band edge as a fraction of fs/2, 0 < RATIO < 1
                         (default 0.9)
      --sum-range N      input samples on each side of the SINC sum (default 500)
      --no-skip-same-rate  run the full SINC sum also when the rates are equal
      --suffix TEXT      text added to the stem of proposed names (default _b)
      --replace          replace an existing output file
      --ask              ask on the terminal before replacing an existing output
                         (no terminal: keep it)
  -v, --verbose          print every log line ("[1] "/"[2] " per worker in a
                         two-thread batch)
  -q, --quiet            print nothing but errors
      --inspect          only read and check the header of IN
      --help             show this help and exit
      --version          show the version and exit

Directory batch:
      --batch            convert every .wav file of IN's directory, IN first
      --threads 1|2      workers of the batch (default 2)
      --output-dir DIR   write the outputs into DIR (default: the directory of
                         the output file)

Advanced (settings the window keeps hidden):
      --sin-table N      evaluate sin through a table of N entries
      --fft-4x           FFT overlap-add conversion for a 4x rate ratio
      --zero-fir-4x      4x by zero insertion and a linear-phase FIR
      --zero-fc-4x       4x by zero insertion, cut-off fixed at fs/8
      --fft-same-rate    FFT overlap-add low-pass when the rates are equal
      --fft-cutoff X     cut-off versus fs of the zero-insertion modes (0.125)
      --fft-attenuation DB  attenuation of the zero-insertion modes (100)
      --fft-width X      transition width versus fs of those modes (0.01)

Measuring (no IN): the settings above on generated signals, a sweep of 20 Hz
to 22 kHz and a 997 Hz tone at -6 dBFS, converted to 16-bit and float:
      --measure          print pass-band ripple, -3 dB point, level at 20 kHz,
                         worst aliasing/imaging and THD+N
      --plot-response FILE.svg  write the magnitude response as an SVG plot
      --measure-input-rate HZ  rate of the generated signals (default 44100)
      --measure-signals DIR  only write the signals (sweep.wav, tone.wav) to DIR
      --measure-files SWEEP TONE  analyse those signals as converted by
                         another program

Exit status: 0 when every file was converted to its end (in a batch: converted
or skipped because its output exists; with --inspect: the format is
supported), 2 for usage errors, 1 otherwise.
)";
}

namespace {

// The options without a value and those with one, each with the field it sets.
struct OptionFields {
  std::map<std::string, bool*> flags;
  std::map<std::string, std::optional<std::string>*> values;
};

OptionFields FieldsOf(Options& o, std::optional<std::string>& threads, bool& measure_files) {
  OptionFields fields;
  fields.flags = {
      {"--mono", &o.mono},
      {"--24bit", &o.output_24bit},
      {"--no-metadata", &o.no_metadata},
      {"--float", &o.output_float},
      {"--lpf-off", &o.lpf_off},
      {"--min-phase", &o.min_phase},
      {"--no-skip-same-rate", &o.no_skip_same_rate},
      {"--replace", &o.replace},
      {"--ask", &o.ask},
      {"-v", &o.verbose},
      {"--verbose", &o.verbose},
      {"-q", &o.quiet},
      {"--quiet", &o.quiet},
      {"--inspect", &o.inspect},
      {"--help", &o.help},
      {"--version", &o.version},
      {"--batch", &o.batch},
      {"--fft-4x", &o.fft_4x},
      {"--zero-fir-4x", &o.zero_fir_4x},
      {"--zero-fc-4x", &o.zero_fc_4x},
      {"--fft-same-rate", &o.fft_same_rate},
      {"--measure", &o.measure},
      {"--measure-files", &measure_files},
  };
  fields.values = {
      {"-o", &o.output},
      {"--output", &o.output},
      {"--output-dir", &o.output_dir},
      {"-r", &o.rate},
      {"--rate", &o.rate},
      {"--volume", &o.volume},
      {"--attenuation", &o.attenuation},
      {"--passband", &o.passband},
      {"--sum-range", &o.sum_range},
      {"--suffix", &o.suffix},
      {"--threads", &threads},
      {"--sin-table", &o.sin_table},
      {"--fft-cutoff", &o.fft_cutoff},
      {"--fft-attenuation", &o.fft_attenuation},
      {"--fft-width", &o.fft_width},
      {"--plot-response", &o.plot_response},
      {"--measure-signals", &o.measure_signals},
      {"--measure-input-rate", &o.measure_input_rate},
  };
  return fields;
}

// Sets the field of each option in `args` ("--name=value" or "--name value"
// for an option with a value); the other arguments, and every one after
// "--", go to `positional`.
bool ReadArguments(const std::vector<std::string>& args, const OptionFields& fields,
                   std::vector<std::string>& positional, std::string& error) {
  bool only_positional = false;
  for (size_t i = 0; i < args.size(); ++i) {
    std::string arg = args[i];
    if (only_positional || arg.empty() || arg[0] != '-' || arg == "-") {
      positional.push_back(arg);
      continue;
    }
    if (arg == "--") {
      only_positional = true;
      continue;
    }
    std::optional<std::string> inline_value;
    if (arg.rfind("--", 0) == 0) {
      const size_t eq = arg.find('=');
      if (eq != std::string::npos) {
        inline_value = arg.substr(eq + 1);
        arg = arg.substr(0, eq);
      }
    }
    if (auto f = fields.flags.find(arg); f != fields.flags.end()) {
      if (inline_value) {
        error = "option " + arg + " takes no value";
        return false;
      }
      *f->second = true;
      continue;
    }
    if (auto v = fields.values.find(arg); v != fields.values.end()) {
      if (inline_value) {
        *v->second = *inline_value;
      } else if (i + 1 < args.size()) {
        *v->second = args[++i];
      } else {
        error = "option " + arg + " needs a value";
        return false;
      }
      continue;
    }
    error = "unknown option " + arg;
    return false;
  }
  return true;
}

bool ReadThreads(const std::optional<std::string>& threads, Options& o, std::string& error) {
  if (!threads) return true;
  if (*threads == "1")
    o.threads = 1;
  else if (*threads == "2")
    o.threads = 2;
  else {
    error = "--threads takes 1 or 2, not '" + *threads + "'";
    return false;
  }
  return true;
}

// The measuring modes take no input file; --measure-files takes its two files.
bool TakeMeasureFiles(const std::vector<std::string>& positional, bool measure_files, Options& o,
                      std::string& error) {
  if (measure_files) {
    if (positional.size() != 2) {
      error = "--measure-files takes two files: the converted sweep and the converted tone";
      return false;
    }
    o.measure_files = positional;
    return true;
  }
  if (!positional.empty()) {
    error = "the measuring options take no input file (got '" + positional[0] + "')";
    return false;
  }
  return true;
}

bool TakeInput(const std::vector<std::string>& positional, Options& o, std::string& error) {
  if (positional.empty()) {
    error = "no input file given";
    return false;
  }
  if (positional.size() > 1) {
    error = "one input file only (got '" + positional[1] + "' as well)";
    return false;
  }
  o.input = positional[0];
  return true;
}

// Options that exclude each other, and empty names.
bool CheckCombinations(const Options& o, std::string& error) {
  if (o.replace && o.ask) {
    error = "--replace and --ask exclude each other";
    return false;
  }
  if (o.output && o.output_dir) {
    error = "--output and --output-dir exclude each other";
    return false;
  }
  if (o.output_24bit && o.output_float) {
    error = "--24bit and --float exclude each other";
    return false;
  }
  if (o.verbose && o.quiet) {
    error = "--verbose and --quiet exclude each other";
    return false;
  }
  if (o.output && o.output->empty()) {
    error = "--output needs a file name";
    return false;
  }
  if (o.output_dir && o.output_dir->empty()) {
    error = "--output-dir needs a directory";
    return false;
  }
  return true;
}

}  // namespace

std::optional<Options> ParseOptions(const std::vector<std::string>& args, std::string& error) {
  Options o;
  std::optional<std::string> threads;
  bool measure_files = false;
  std::vector<std::string> positional;
  if (!ReadArguments(args, FieldsOf(o, threads, measure_files), positional, error))
    return std::nullopt;
  if (o.help || o.version) return o;
  const bool measuring = o.measure || o.plot_response || o.measure_signals || measure_files;
  if (!ReadThreads(threads, o, error) ||
      !(measuring ? TakeMeasureFiles(positional, measure_files, o, error)
                  : TakeInput(positional, o, error)) ||
      !CheckCombinations(o, error))
    return std::nullopt;
  return o;
}

}  // namespace cli
