// What a conversion worker sees of the main window.
//
// The main window (app/) implements this interface; the worker never touches
// a control directly. Every call runs on the asking thread: the worker wraps
// each one in a call through its JobContext (ConversionWorker::OnMain), so an
// implementation is plain single-threaded code. Tests implement it with a
// fake window.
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
// that one file, or convert the batch's FileList.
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

enum class JobButton {
  SaveFile,  // SaveFileButton, "(2)保存ファイルの設定"
  Convert,   // ConvertButton, "(3)変換"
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
  int bits_per_sample = 0;
  // Whole frames of sample data (WaveInfo::data_frames): those the data
  // chunk announces, or fewer when the file ends sooner.
  int64_t frames = 0;
};

// Answer of a modal message box.
enum class BoxAnswer { Ok, Cancel };

class JobWindow {
 public:
  virtual ~JobWindow() = default;

  // The settings of a conversion of `kind` in `slot`, read and parsed from
  // the window's fields now: a job asks once per file.
  virtual ConversionRequest Request(int slot, JobKind kind) = 0;
  // What a job shows beside the settings: the format its header read found,
  // the cut-off scale of the low-pass, the linear gain of the volume.
  virtual void ShowInputFormat(int32_t rate_hz, int channels, int bits_per_sample) = 0;
  virtual void ShowCutoffRatio(float ratio) = 0;
  virtual void ShowVolumeGain(double gain) = 0;

  // Slot 2 is slot 2; any other number is slot 1.
  virtual void LogLine(int slot, const std::string& line) = 0;
  virtual std::string InputPath(int slot) = 0;   // InputPathEdit / Slot2InputPathEdit
  virtual std::string OutputPath(int slot) = 0;  // OutputPathEdit / Slot2OutputPathEdit
  virtual void SetInputPath(int slot, const std::string& path) = 0;
  virtual void SetOutputPath(int slot, const std::string& path) = 0;
  virtual void SetProgress(int slot, int percent) = 0;  // Slot1Progress / 2, 0 .. 100

  virtual void SetButtonEnabled(JobButton button, bool enabled) = 0;

  // The progress of `slot`'s file `file_no` (0: a single file), percent,
  // in the application title (task-bar text).
  virtual void ShowTitleProgress(int slot, int file_no, int percent) = 0;

  // A modal box: ok_cancel false shows OK only (the answer is then Ok).
  virtual BoxAnswer MessageBox(const std::string& text, const std::string& caption,
                               bool ok_cancel) = 0;

  // The file name held by the open dialog (the file the user just chose).
  virtual std::string OpenDialogFileName() = 0;

  // The directory batch plan; written before a batch starts, read-only while
  // it runs.
  virtual std::vector<std::string> FileList() = 0;
  virtual std::string InputDir() = 0;
  virtual std::string OutputDir() = 0;
  // The files of InputDir the directory plan left out as outputs of its
  // other files: no inputs, but never written over by the batch either.
  virtual std::vector<std::string> OutputsInFileList() { return {}; }
  // A batch over an explicit list instead: its entries, in order; empty for
  // the directory batch (FileList, InputDir, OutputDir). Written before the
  // batch starts, read-only while it runs.
  virtual std::vector<BatchEntry> FileBatch() { return {}; }
  // Files named as inputs of the explicit list's batch that it does not
  // convert (the output of another of its inputs): like its entries, never
  // replaced by one of its outputs.
  virtual std::vector<std::string> FileBatchKeptInputs() { return {}; }

  // A conversion job (ConvertOne or ConvertList) of this worker has ended normally; the
  // window enables the convert button when no other conversion worker runs.
  virtual void ConversionJobEnded() = 0;

  // The outcome of one file of a conversion job (or of the inspection's
  // header read), with a one-line reason for anything but Converted.
  virtual void ReportFileResult(int /*slot*/, const std::string& /*input_path*/,
                                FileResult /*result*/, const std::string& /*reason*/) {}

  // A check job's verdict on the output `output_path` of `input_path`
  // (ConversionWorker::check_only): nothing was converted.
  virtual void ReportOutputCheck(int /*slot*/, const std::string& /*input_path*/,
                                 const std::string& /*output_path*/,
                                 const OutputVerdict& /*verdict*/) {}

  // The clipping of a converted file, when its encoder clipped samples;
  // comes before the file's Converted outcome.
  virtual void ReportClipping(int /*slot*/, const std::string& /*input_path*/,
                              const ClipFigures& /*figures*/) {}

  // The inspection of `input_path` accepted the file (before the buttons
  // come on).
  virtual void InspectionAccepted(int /*slot*/, const std::string& /*input_path*/,
                                  const InspectedFile& /*file*/) {}
};

}  // namespace engine
