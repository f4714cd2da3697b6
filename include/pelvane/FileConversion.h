// Converting one WAV file into another: the same conversion, log lines and
// output bytes as pelvane-cli converting IN to -o OUT with the same options.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "pelvane/Export.h"
#include "pelvane/Formats.h"

namespace pelvane {

// What to do when the output file exists already.
enum class ExistingOutput {
  // Kept when it holds this whole conversion (or another process writes
  // it); replaced when it is a shorter output of the same settings; kept
  // and the file refused when it is something else (pelvane-cli's default).
  SkipComplete,
  Replace,  // always replaced (--replace)
  Keep,     // never touched: the outcome is Kept
};

// One file's conversion. Every setting is fixed for the call.
struct FileRequest {
  // The input WAV file (PCM 8/16/24/32 bit or float 32/64 bit, one or two
  // channels, RIFF, RF64 or BW64) and the output to write, paths of the
  // file system (relative ones from the working directory). Required.
  std::string input_path;
  std::string output_path;
  // The output's sample rate, Hz, kLowestRateHz .. kHighestRateHz (-r).
  int32_t output_rate_hz = 44100;
  Quality quality = Quality::Standard;  // --quality
  OutputFormat output_format = OutputFormat::Int16;
  // A stereo input written as the mono mix of its channels (--mono).
  bool mono_mix = false;
  // Gain applied to every sample, dB, at most 577 (--volume).
  double volume_db = 0;
  // TPDF dither of 1 LSB before the rounding to 16 or 24 bits; unset: as
  // the quality preset says (on for High and Best). No effect on float.
  std::optional<bool> dither;
  // The output holds round(input frames x output rate / input rate)
  // frames; unset: as the quality preset says (on for High and Best).
  std::optional<bool> exact_length;
  // The input's metadata chunks (tags, cue points, ...) copied into the
  // output, their positions moved to the output rate (off: --no-metadata).
  bool keep_metadata = true;
  ExistingOutput existing_output = ExistingOutput::SkipComplete;
  // Threads of the engine's pool, 1 .. kMostThreads, or kAllProcessors.
  // The output bytes are the same for every count.
  int32_t threads = kAllProcessors;
};

// How a file's conversion ended.
enum class FileResult {
  Converted,  // converted to its end
  Skipped,    // the output existed and holds this conversion (SkipComplete)
  Kept,       // the output existed and was left as it was
  Refused,    // the request, the input or the output could not be used; nothing written
  Failed,     // a read or write failed (a full disk): the output is a valid, shorter file
  Stopped,    // RequestStop: the output holds the blocks written so far
};

struct FileOutcome {
  FileResult result = FileResult::Refused;
  // Why, in one English line, for anything but Converted; for Converted a
  // warning (the input ended before its data size) or empty.
  std::string reason;
  // Samples the encoder held at full scale (integer output only), and the
  // peak before that clip, dB relative to full scale.
  int64_t clipped_samples = 0;
  double peak_dbfs = 0;
};

// What a conversion tells while it runs. Every call comes on the thread
// that called ConvertFile, in order; none may throw.
class PELVANE_API Reporter {
 public:
  virtual ~Reporter();
  // A line of the conversion's log, as pelvane-cli -v prints it.
  virtual void LogLine(const std::string& line);
  // Progress through the input, percent, 0 .. 100, rising.
  virtual void Progress(int percent);
  // The outcome, once, at the end (also returned by ConvertFile).
  virtual void Outcome(const FileOutcome& outcome);
};

// Converts request.input_path into request.output_path on the calling
// thread; the engine's pool threads do the sums. Returns when the output is
// complete (or the file was refused, failed or stopped). `reporter` may be
// null. One conversion at a time per process: the call waits for one that
// another thread runs. Never throws for a file's problems (they are the
// outcome); std::bad_alloc when not even the set-up fits.
PELVANE_API FileOutcome ConvertFile(const FileRequest& request, Reporter* reporter = nullptr);

// Asks the ConvertFile call running now (on any thread) to stop; callable
// from any thread, a reporter's calls included. The conversion stops before
// its next block: its outcome is Stopped, and the output a valid WAV file
// of the blocks written so far (or nothing, before the output was created).
// Nothing happens when no conversion runs.
PELVANE_API void RequestStop();

// Whether `request` can be run, and if not why (an English line): the
// checks ConvertFile makes before it opens anything.
PELVANE_API std::optional<std::string> RequestProblem(const FileRequest& request);

}  // namespace pelvane
