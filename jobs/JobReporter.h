// What a conversion job tells its front end (JobReporter), and the values
// a front end hands a job when it creates it (BatchPlan).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "jobs/ConversionRequest.h"
#include "jobs/ExistingOutput.h"
#include "wav/OutputQuantizer.h"

namespace engine {

class ConversionWorker;

// What a worker's job does: read the header of the file the user chose, convert
// that one file, or convert the files of its BatchPlan.
enum class JobKind { Inspect, ConvertOne, ConvertList };

// How one file of a job ended, for front ends that report per file (the
// command line's summary and exit status).
enum class FileResult {
  Converted,  // converted to its end
  Skipped,    // output exists and SkipExisting is set
  Declined,   // the replace question was answered Cancel
  Refused,    // header unreadable, format not supported, output not creatable,
              // output equal to the input or held open by another worker,
              // plan check failed
  Failed,     // a write or seek failed (full disk): the output is incomplete
  Stopped,    // the terminate request stopped it
};

// One file of a batch over an explicit list: its input and its output, each
// a full path.
struct BatchEntry {
  std::string input_path;
  std::string output_path;
};

// What an accepted inspection found, for the window to show.
struct InspectedFile {
  std::string format_name;  // "PCM 24 bit", "float 32 bit (extensible)"
  int32_t rate_hz = 0;
  int channels = 0;
  // An extensible header's speaker mask (WAVE_FORMAT_EXTENSIBLE bits); 0:
  // none, or no extensible header.
  uint32_t channel_mask = 0;
  int bits_per_sample = 0;
  // Whole frames of sample data (WaveInfo::data_frames): those the data
  // chunk announces, or fewer when the file ends sooner.
  int64_t frames = 0;
};

// What the front end answered to the question whether an existing output
// may be replaced.
enum class ReplaceAnswer { Replace, Keep };

// A notice for the user about the file a job reads, which a window shows
// in a box: the file can't be opened, its format chunk is malformed, its
// format is not converted.
enum class NoticeKind { FileUnopenable, FormatChunkBad, NotSupported };

// The files a batch job converts, fixed when the job is created: a
// directory plan (names in input_dir, outputs in output_dir) or, when
// entries is not empty, an explicit list.
struct BatchPlan {
  std::vector<std::string> file_list;  // bare names in input_dir, in order
  std::string input_dir, output_dir;
  // The files of input_dir the directory plan left out as outputs of its
  // other files: no inputs, but never written over by the batch either.
  std::vector<std::string> outputs_in_list;
  // The explicit list's entries, in order; empty for the directory plan.
  std::vector<BatchEntry> entries;
  // Files named as inputs of the explicit list that it does not convert
  // (the output of another of its inputs): never replaced by its outputs.
  std::vector<std::string> kept_inputs;
};

// What a job reports to its front end. Every call runs on the asking
// thread: the job wraps each one in a call through its JobContext
// (ConversionWorker::OnMain), so an implementation is plain single-threaded
// code. Slot 2 is slot 2; any other number is slot 1.
class JobReporter {
 public:
  virtual ~JobReporter() = default;

  // The settings of a conversion of `kind` in `slot`, taken now: a job asks
  // once per file.
  virtual ConversionRequest Request(int slot, JobKind kind) = 0;

  virtual void LogLine(int slot, const std::string& line) = 0;
  // What a job found beside the settings: the format its header read found,
  // the cut-off scale of the low-pass, the linear gain of the volume.
  virtual void FormatRead(int32_t rate_hz, int channels, int bits_per_sample) = 0;
  virtual void CutoffRatio(float ratio) = 0;
  virtual void VolumeGain(double gain) = 0;

  // A batch job starts on its file `input_path` -> `output_path`.
  virtual void FileStarted(int slot, const std::string& input_path,
                           const std::string& output_path) = 0;
  // The conversion of `slot`'s current file begins: its progress is 0 (the
  // window's bar; the title keeps its text until the first Progress).
  virtual void ConversionStarted(int slot) = 0;
  // The progress of `slot`'s file `file_no` (0: a single file), 0 .. 100.
  virtual void Progress(int slot, int file_no, int percent) = 0;

  virtual void Notice(NoticeKind kind, const std::string& text) = 0;
  // Whether the existing output may be replaced (deleted first).
  virtual ReplaceAnswer AskReplace(const std::string& text) = 0;

  // The outcome of one file of a conversion job (or of the inspection's
  // header read), with a one-line reason for anything but Converted.
  virtual void ReportOutcome(int slot, const std::string& input_path, FileResult result,
                             const std::string& reason) = 0;
  // The clipping of a converted file, when its encoder clipped samples;
  // comes before the file's Converted outcome.
  virtual void Clipping(int /*slot*/, const std::string& /*input_path*/,
                        const ClipFigures& /*figures*/) {}
  // A check job's verdict on the output `output_path` of `input_path`
  // (OutputWriter::check_only): nothing was converted.
  virtual void OutputChecked(int /*slot*/, const std::string& /*input_path*/,
                             const std::string& /*output_path*/, const OutputVerdict& /*verdict*/) {
  }
  // The inspection of `input_path` accepted the file.
  virtual void InspectionAccepted(int slot, const std::string& input_path,
                                  const InspectedFile& file) = 0;
  // A conversion job (ConvertOne or ConvertList) of this worker has ended
  // normally.
  virtual void JobEnded(int slot) = 0;
};

}  // namespace engine
