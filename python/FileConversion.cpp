/*
 * Gives Python a convert_file function that runs one WAV conversion through the pelvane library
 * and returns a ConversionResult. The keyword arguments are checked and packed into a
 * pelvane::FileRequest, the conversion runs with the GIL released while a collector gathers its
 * log lines, and the outcome then becomes either a result object or a Python exception. Unusable
 * settings raise ValueError before the conversion starts, while refused and failed files raise
 * OSError. For a converted file the result line also quotes facts read back from the header of the
 * written output. BindFileConversion registers both the type and the function on the module.
 */
#include "python/FileConversion.h"

#include <pybind11/stl.h>
#include <pybind11/stl/filesystem.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "pelvane/pelvane.h"
#include "python/ModuleErrors.h"
#include "python/ModuleSettings.h"

namespace py = pybind11;
using namespace pybind11::literals;

namespace pelvane_python {

namespace {

// What convert_file returns for a file it converted or left as it was.
struct ConversionResult {
  std::string outcome;  // "converted", "skipped" or "kept", as pelvane-cli's line says
  std::string line;     // pelvane-cli's result line for the file
  std::string reason;   // why it was skipped or kept; a warning of a converted file, or empty
  int64_t clipped_samples = 0;   // samples held at full scale (integer output)
  double peak_dbfs = 0;          // the peak before that clip, dB relative to full scale
  std::vector<std::string> log;  // the conversion's log lines, as pelvane-cli -v prints them
};

// The log lines of one conversion, gathered on the converting thread.
class LogCollector : public pelvane::Reporter {
 public:
  // Runs while ConvertFile has released the GIL, so it may touch plain C++ data only, never a
  // Python object.
  void LogLine(const std::string& line) override { lines.push_back(line); }
  std::vector<std::string> lines;
};

// The match is exact and case-sensitive: "Int16" raises ValueError just as an unknown name does.
pelvane::OutputFormat OutputFormatByName(const std::string& name) {
  if (name == "int16") return pelvane::OutputFormat::Int16;
  if (name == "int24") return pelvane::OutputFormat::Int24;
  if (name == "float32") return pelvane::OutputFormat::Float32;
  throw py::value_error("sample_format '" + name + "': int16, int24 or float32");
}

pelvane::ExistingOutput ExistingByName(const std::string& name) {
  if (name == "skip") return pelvane::ExistingOutput::SkipComplete;
  if (name == "replace") return pelvane::ExistingOutput::Replace;
  if (name == "keep") return pelvane::ExistingOutput::Keep;
  throw py::value_error("existing '" + name + "': skip, replace or keep");
}

const char* OutcomeWord(pelvane::FileResult result) {
  switch (result) {
    case pelvane::FileResult::Converted: return "converted";
    case pelvane::FileResult::Skipped: return "skipped";
    case pelvane::FileResult::Kept: return "kept";
    case pelvane::FileResult::Refused: return "refused";
    case pelvane::FileResult::Failed: return "failed";
    case pelvane::FileResult::Stopped: return "stopped";
  }
  // Reached only by a value outside the enumerators above. Without a default label, a compiler's
  // switch warning can point out an enumerator added later.
  return "?";
}

// "48000 Hz, 2 ch, 16 bit" (" float" for float samples, ", RF64" for an
// RF64 or BW64 header) from the header of the written output.
std::string OutputFacts(const std::filesystem::path& path) {
  // A file that cannot be opened needs no check here: the read then yields 0 bytes, the chunk loop
  // never runs and the text is "header unreadable".
  std::ifstream file(path, std::ios::binary);
  // Only the first 256 bytes are searched, so a "fmt " chunk lying beyond them also counts as
  // unreadable.
  unsigned char h[256] = {0};
  file.read(reinterpret_cast<char*>(h), sizeof h);
  const std::streamsize got = file.gcount();
  auto u16 = [&h](std::streamsize at) { return static_cast<unsigned>(h[at] | h[at + 1] << 8); };
  auto u32 = [&h](std::streamsize at) {
    // The top byte is widened to uint32_t before its shift, because a byte of 0x80 or more shifted
    // by 24 as an int would reach the sign bit.
    return static_cast<uint32_t>(h[at] | h[at + 1] << 8 | h[at + 2] << 16) |
           static_cast<uint32_t>(h[at + 3]) << 24;
  };
  const bool large =
      got >= 12 && (std::memcmp(h, "RF64", 4) == 0 || std::memcmp(h, "BW64", 4) == 0);
  // The chunks after "WAVE", up to "fmt ".
  for (std::streamsize at = 12; at + 24 <= got;) {
    // The loop condition guarantees 24 readable bytes from the chunk's start: its 8-byte header
    // and the 16 bytes of a basic format body. The furthest fixed field below, the bit depth at
    // offset 22, ends exactly there.
    const uint32_t size = u32(at + 4);
    if (std::memcmp(h + at, "fmt ", 4) == 0) {
      unsigned tag = u16(at + 8);
      // Tag 0xFFFE marks the extensible format, whose real sample tag is the first two bytes of
      // the sub-format at offset 24 of the body. The extra bound is needed because those two bytes
      // lie past the 24 the loop has checked.
      if (tag == 0xFFFE && at + 8 + 26 <= got) tag = u16(at + 8 + 24);
      return std::to_string(u32(at + 12)) + " Hz, " + std::to_string(u16(at + 10)) + " ch, " +
             std::to_string(u16(at + 22)) + " bit" + (tag == 3 ? " float" : "") +
             (large ? ", RF64" : "");
    }
    // RIFF chunks are padded to an even length that the size field leaves out: a size of 5
    // advances by 8 + 5 + 1 = 14. Each step is at least 8, so the loop ends even on a size of 0,
    // and a huge size simply carries it past the bytes read.
    at += 8 + static_cast<std::streamsize>(size) + (size & 1);
  }
  return "header unreadable";
}

std::string ResultLine(const pelvane::FileRequest& request, const pelvane::FileOutcome& outcome) {
  const std::string in_name = std::filesystem::path(request.input_path).filename().string();
  const std::string out_name = std::filesystem::path(request.output_path).filename().string();
  std::string line = in_name + " -> " + out_name + ": " + OutcomeWord(outcome.result);
  // Leaves before OutputFacts, so the output's header is read only when this conversion wrote it.
  if (outcome.result != pelvane::FileResult::Converted) return line + " (" + outcome.reason + ")";
  line += ", " + OutputFacts(request.output_path);
  if (outcome.clipped_samples > 0) {
    char text[96];
    // With 12 clipped samples and a peak of 0.5 this appends "; clipped 12 samples, peak +0.5
    // dBFS". snprintf cuts longer text to fit the buffer.
    std::snprintf(text, sizeof text, "; clipped %lld samples, peak %+.1f dBFS",
                  static_cast<long long>(outcome.clipped_samples), outcome.peak_dbfs);
    line += text;
  }
  if (!outcome.reason.empty()) line += "; " + outcome.reason;
  return line;
}

// The errno whose system text ends `reason` (": No such file or
// directory"), if one does.
std::optional<int> ErrnoEnding(const std::string& reason) {
  // Compares the system text of each errno from 1 to 133 with the end of the reason; the lowest
  // matching number wins. The leading ": " keeps a text from matching the tail of a longer phrase.
  for (int e = 1; e < 134; ++e) {
    const std::string text = std::string(": ") + std::strerror(e);
    // The length test must come first, since the unsigned subtraction would wrap for a reason
    // shorter than the text.
    if (reason.size() >= text.size() &&
        reason.compare(reason.size() - text.size(), text.size(), text) == 0)
      return e;
  }
  return std::nullopt;
}

// The OSError of a file refused or failed: the output's path for what the
// output met (the reason names the output's file: it exists with other
// contents, another process writes it, it cannot be created or written),
// else the input's; the errno the reason ends with, EEXIST for an existing
// output.
[[noreturn]] void RaiseFileError(const pelvane::FileRequest& request,
                                 const pelvane::FileOutcome& outcome) {
  const std::string out_name = std::filesystem::path(request.output_path).filename().string();
  const std::string& reason = outcome.reason;
  // rfind with position 0 tests only the start of the string, so this is true when the reason
  // begins with the output's name and " exists".
  const bool exists = reason.rfind(out_name + " exists", 0) == 0;
  const bool output_side =
      outcome.result == pelvane::FileResult::Failed || reason.find(out_name) != std::string::npos;
  // EEXIST is what makes Python raise FileExistsError. The code stays empty when the reason ends
  // with no known system text.
  std::optional<int> code = exists ? std::optional<int>(EEXIST) : ErrnoEnding(reason);
  RaiseOsError(code, reason, output_side ? request.output_path : request.input_path);
}

ConversionResult ConvertFile(const std::filesystem::path& in_path,
                             const std::filesystem::path& out_path, int64_t rate,
                             const std::string& quality, const std::string& sample_format,
                             bool mono, double volume_db, std::optional<bool> dither,
                             std::optional<bool> exact_length, bool keep_metadata,
                             const std::string& existing, int64_t threads) {
  pelvane::FileRequest request;
  request.input_path = in_path.string();
  request.output_path = out_path.string();
  // The range is checked on the 64-bit value before it is narrowed: 4295015296 would otherwise
  // turn into 48000 in the int32_t below.
  if (rate < pelvane::kLowestRateHz || rate > pelvane::kHighestRateHz)
    throw py::value_error("rate " + std::to_string(rate) +
                          " Hz: " + std::to_string(pelvane::kLowestRateHz) + " to " +
                          std::to_string(pelvane::kHighestRateHz) + " Hz");
  request.output_rate_hz = static_cast<int32_t>(rate);
  request.quality = QualityByName(quality);
  request.output_format = OutputFormatByName(sample_format);
  request.mono_mix = mono;
  request.volume_db = volume_db;
  request.dither = dither;
  request.exact_length = exact_length;
  request.keep_metadata = keep_metadata;
  request.existing_output = ExistingByName(existing);
  if (threads < 0 || threads > pelvane::kMostThreads)
    throw py::value_error("threads " + std::to_string(threads) + ": 0 (every processor) to " +
                          std::to_string(pelvane::kMostThreads));
  request.threads = static_cast<int32_t>(threads);
  // Asked last, once every field is filled in, so that the library judges the request as a whole.
  if (std::optional<std::string> problem = pelvane::RequestProblem(request))
    throw py::value_error(*problem);

  LogCollector log;
  pelvane::FileOutcome outcome;
  {
    // Other Python threads run during the conversion, so nothing in this block may use Python
    // objects. The GIL is taken back at the closing brace, also when the conversion throws, and
    // the exceptions raised below need it.
    py::gil_scoped_release unlocked;
    outcome = pelvane::ConvertFile(request, &log);
  }
  switch (outcome.result) {
    case pelvane::FileResult::Converted:
    case pelvane::FileResult::Skipped:
    case pelvane::FileResult::Kept: break;
    case pelvane::FileResult::Refused:
    // RaiseFileError never returns, so control cannot fall through into the Stopped case.
    case pelvane::FileResult::Failed: RaiseFileError(request, outcome);
    case pelvane::FileResult::Stopped: throw std::runtime_error("stopped: " + outcome.reason);
  }
  // The values are matched to the fields by position, so this list must keep the order of
  // ConversionResult's declaration.
  return ConversionResult{OutcomeWord(outcome.result),
                          ResultLine(request, outcome),
                          outcome.reason,
                          outcome.clipped_samples,
                          outcome.peak_dbfs,
                          std::move(log.lines)};
}

// The signature in the first line is written by hand: a default changed in BindFileConversion must
// be changed here too.
constexpr const char* kConvertFileDoc =
    R"(convert_file(in_path, out_path, rate, *, quality="standard", sample_format="int16", mono=False, volume_db=0.0, dither=None, exact_length=None, keep_metadata=True, existing="skip", threads=0) -> ConversionResult

Converts the WAV file `in_path` to `out_path` at `rate` Hz: the same
conversion, log lines and output bytes as `pelvane-cli -r RATE -o OUT IN`
with the same options. Returns when the output is complete.

quality: "standard", "high" or "best" (--quality).
sample_format: "int16", "int24" (--24bit) or "float32" (--float).
mono: a stereo input mixed down to one channel (--mono).
volume_db: gain in dB, at most 577 (--volume).
dither, exact_length: True or False (--dither, --exact-length and their
  --no- forms); None as the quality preset says.
keep_metadata: the input's tags, markers and loops copied (off: --no-metadata).
existing: what an existing output gets: "skip" (pelvane-cli's default: kept
  when it holds this conversion, replaced when a shorter one of the same
  settings, else refused), "replace" (--replace) or "keep" (never touched).
threads: the engine's threads, 0 for every processor; the bytes are the
  same for any count.

The output is claimed as pelvane-cli claims it: an output that another
process is writing is never touched (skipped, or an OSError with
existing="replace" or "keep"). Raises
ValueError for settings, OSError with the file's path (filename) for an
input or output that cannot be used (FileExistsError for an output that
exists with other contents, FileNotFoundError for a missing file or folder)
and for a write that failed (the output then holds what was written). The
GIL is released while converting.)";

}  // namespace

// The fields are read-only and no constructor is bound, so Python gets these objects only from
// convert_file. Each read of log builds a new list, and changing that list leaves the result as it
// was.
void BindFileConversion(py::module_& module) {
  py::class_<ConversionResult>(module, "ConversionResult",
                               "What convert_file did with one file: its outcome, pelvane-cli's "
                               "result line, the reason, the clip figures and the log.")
      .def_readonly("outcome", &ConversionResult::outcome,
                    "\"converted\", \"skipped\" (the output held this conversion already) or "
                    "\"kept\" (an existing output left as it was)")
      .def_readonly("line", &ConversionResult::line, "pelvane-cli's result line for the file")
      .def_readonly("reason", &ConversionResult::reason,
                    "why it was skipped or kept, or a converted file's warning; else empty")
      .def_readonly("clipped_samples", &ConversionResult::clipped_samples,
                    "samples held at full scale by the integer encoder")
      .def_readonly("peak_dbfs", &ConversionResult::peak_dbfs,
                    "the peak before that clip, dB relative to full scale")
      .def_readonly("log", &ConversionResult::log,
                    "the conversion's log lines, as pelvane-cli -v prints them")
      .def("__repr__", [](const ConversionResult& r) {
        return "<pelvane.ConversionResult " + r.outcome + ": " + r.line + ">";
      });

  // The names are tied to ConvertFile's parameters by position, so both must keep the same order.
  // Everything after rate must be passed by keyword, and None for dither or exact_length arrives
  // as an empty optional.
  module.def("convert_file", &ConvertFile, kConvertFileDoc, "in_path"_a, "out_path"_a, "rate"_a,
             py::kw_only(), "quality"_a = "standard", "sample_format"_a = "int16", "mono"_a = false,
             "volume_db"_a = 0.0, "dither"_a = py::none(), "exact_length"_a = py::none(),
             "keep_metadata"_a = true, "existing"_a = "skip", "threads"_a = 0);
}

}  // namespace pelvane_python
