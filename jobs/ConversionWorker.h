// The conversion worker: runs one job on the thread that calls it, and the record of that
// job in named parts (the header facts, the input and the output, the
// settings snapshot, the SINC tables, the chosen path with its FFT object).
// The block buffers belong to the block converters (BlockConverter.h).
//
// Units: rates in Hz; "frames" are sample frames (one value per channel),
// "samples" single channel values, "bytes" bytes of a file. Inside a
// conversion every sample is a double in 16-bit units (full scale +-32768).
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "dsp/FftOverlapAdd.h"
#include "jobs/ConversionRequest.h"
#include "jobs/ExistingOutput.h"
#include "jobs/JobContext.h"
#include "jobs/JobReporter.h"
#include "jobs/OutputClaims.h"
#include "jobs/OutputWriter.h"
#include "platform/FileIO.h"
#include "resampling/BlockConverter.h"
#include "resampling/ConversionBudget.h"
#include "resampling/ConversionJob.h"
#include "wav/OutputFile.h"
#include "wav/SampleCodec.h"
#include "wav/WaveReader.h"

namespace engine {

class ConversionWorker : public ConversionJob, public ConversionLog, private OutputEvents {
 public:
  // Runs on the thread that calls Run; reaches `reporter` through `context`.
  ConversionWorker(JobContext& context, JobReporter& reporter, OutputClaims& claims);
  ~ConversionWorker() override;

  // --- job driver -------------------------------------------------------
  JobKind kind = JobKind::Inspect;
  // The log, paths and progress bar of the window this worker uses: 1 or 2.
  int slot = 1;
  // Inspect: the file the user chose.
  std::string inspect_path;
  // ConvertList: the files to convert (slot 2 starts at the second).
  BatchPlan batch;
  // ConvertOne: the request of its file when the front end has it already
  // (its checks parsed it); unset: the job asks the reporter for it.
  std::optional<ConversionRequest> given_request;

  // nchannel 1 or 2 and a sample encoding the decoders know.
  bool IsAcceptedFormat() const;
  // Why the current header is not accepted: what was found and what is.
  std::string FormatRefusal() const;
  // The job of `kind`, to its end. Throws what a setting's parse throws.
  void Run();
  // After Run (also when it threw): closes any file left open.
  void CloseFilesLeftOpen();
  // The stop request of the job's asker.
  bool Terminated() const { return context_.StopRequested(); }

  // --- reader -------------------------------------------------------------
  // True when a header was read; with close_after_read false the input stays
  // open in input.handle at the first sample byte.
  bool ReadWaveHeader(const std::string& path, bool close_after_read);

  // --- set-up ----------------------------------------------------------------
  // The set-up of the current file from the window's request for it (one
  // visit to the main thread), or from `file_request`.
  void PrepareConversion();
  void PrepareConversion(const ConversionRequest& file_request);
  void ReleaseConversion();
  // The record's source facts from the header read and the input's
  // encoding (the set-up's and the converters' view of the input).
  void TakeSourceFacts();

  // --- conversion driver ---------------------------------------------------
  // file_no: 0 for a single file, the 1-based position in FileList in a
  // batch. True when the file was converted to its end.
  bool ConvertBySinc(int file_no);
  bool ConvertByFft(int file_no);
  // Before the claim: whether the set-up lets this file be converted on
  // the path of `kind`; when not, the file has been reported.
  bool SetupUsable(ConverterKind kind);
  // The sequence every conversion shares, around `converter`: the sample
  // widths, the claim, the input read again, the output created; per block
  // the stop request, the read, the conversion, the write with the header's
  // sizes, the progress; then the end pass, the final header and the result.
  bool RunConversion(BlockConverter& converter, int file_no);
  // The output's channels and header layout from `converter`, then the
  // output created with its provisional header.
  bool CreateOutputFor(BlockConverter& converter);
  // The stop request between blocks: both files closed, the output keeping
  // the sizes of the last block, the Stopped outcome. False.
  bool StopOnRequest();

  // --- around the output writer ---------------------------------------------
  // The first step of a conversion: the request's paths into input.path
  // and the output writer, the sample widths, and the width line
  // that begins with `width_label`.
  void BeginConversion(const char* width_label);
  // The input re-read (left open at its first sample byte), the claim for
  // what `converter` would write from it, then the input tested again for an
  // accepted format: the file may have changed since its inspection. False
  // when the file was refused, passed over or checked (already reported).
  bool ClaimAndReopenInput(const BlockConverter& converter);
  // What a conversion with `converter` writes from the input open at its
  // first sample byte: the output's format and exact frame count.
  ExpectedOutput ExpectedOutputOf(const BlockConverter& converter);
  // Releases the claim and closes the input of a file refused before its
  // output was created.
  void GiveUpClaim();
  // Refuses the current file before its output exists: GiveUpClaim, the
  // log line " --- refused: " + `reason`, and the Refused outcome. False.
  bool RefuseBeforeOutput(const std::string& reason);
  // The normal end of a conversion: OutputWriter::Finish, then the Converted
  // outcome with `note` as its reason (empty, or a warning). When the
  // metadata behind the data cannot be written, the output keeps all
  // `sample_count` samples without the metadata, and the outcome is Failed
  // with the system's reason. When the pad byte or the final header cannot
  // be written, the output keeps the sizes of `committed_samples` and the
  // outcome is Failed.
  bool CompleteOutput(int64_t sample_count, int64_t committed_samples, const std::string& note);
  // A stream gets no metadata chunks: when some were to be kept, logs the
  // note and returns its text; else empty.
  std::string NoteMetadataLeftOut();
  // Whole input frames the file holds from its first sample byte, at most
  // the data size (wave.data_frames, as the header read counted them).
  int64_t InputFramesPresent() const;
  // The frames the input holds, at the faster of the input and target
  // rates, stay within the products by which the resamplers place frames.
  bool FramesCountableAtRates() const;
  // At the end of the reads: when the input ended before its data size,
  // logs the warning and returns its text; else empty.
  std::string NoteEarlyInputEnd(int64_t data_bytes_read);
  // Before the first block: the slot's progress bar to 0, start_time_seconds to now,
  // the " est=" line pending.
  void StartProgress();
  void ReportProgress(int64_t bytes_read, int FileNo);
  void LogProcessTime();
  // Closes the input and the output (and drops the output's open mark).
  void CloseFiles();
  // A write or seek of the output failed (or a buffer could not be had):
  // logs `line`, leaves the output a valid WAV file holding the first
  // `committed_samples` samples, closes both files and reports Failed.
  void FailOutput(int64_t committed_samples, const std::string& line);
  // Only inside a handler of a resampler: a failed allocation ends the file
  // as FailOutput does ("out of memory") and returns false; any other
  // exception closes both files and is thrown on.
  bool FailAfterException(int64_t committed_samples);
  // The outcome of the current file, to the window (input.path).
  void ReportResult(FileResult result, const std::string& reason) override;

  // --- reporter access (calls on the asking thread) --------------------------
  // The log lines and the writes are queued; the reads wait for their value,
  // and the progress for the window (which may act on it before the next
  // block).
  void LogLine(const std::string& line) override;        // this worker's slot
  void LogDesignLine(const std::string& line) override;  // slot 1's
  void ShowCutoffRatio(float ratio) override;
  // The linear gain of the volume setting, for display.
  void ShowVolumeGain(double gain);
  template <class F>
  void OnMain(F&& call) {
    context_.Call(std::forward<F>(call));
  }
  // A call on the main thread that returns nothing to the worker: queued
  // without waiting, in order with the worker's other calls there, so a
  // later read sees what it wrote.
  template <class F>
  void OnMainLater(F&& call) {
    context_.Post(std::forward<F>(call));
  }

  JobReporter& Reporter() const { return reporter_; }
  OutputClaims& Claims() const { return claims_; }

  // ======================= the job record ====================================
  WaveInfo wave;
  // Bytes of sample data the header announces (WaveInfo::DataBytes).
  int64_t DataBytes() const { return wave.DataBytes(); }

  // The input of the current conversion (the reader opens it).
  InputFile input;
  // The writer of the current conversion's output; the front end sets its
  // target before the job runs.
  OutputWriter& Output() { return output_; }
  const OutputWriter& Output() const { return output_; }
  // The path of an input the front end spooled from a stream (stdin), empty
  // when none: in that file a data size of 0 or 0xFFFFFFFF (or the
  // 0x7FFFF000 of a writer that could not seek, where the spool is shorter)
  // means "to the end".
  std::string stream_input_path;

  // The request of the current file (PrepareConversion).
  ConversionRequest request;

  // Per conversion (the progress report).
  int64_t start_time_seconds = 0;  // wall clock, whole seconds
  bool EstimatePending = false;    // the " est=" line is still to come

 private:
  // The jobs: the header of inspect_path, the one file of the
  // request's paths, the files of `batch` (slot 2 starts at its second).
  void InspectChosenFile();
  void ConvertOneFile();
  void ConvertFileList();
  // Set-up, the SINC or FFT conversion and the release of the current file;
  // file_no as for ConvertBySinc.
  void ConvertCurrentFile(int file_no, const ConversionRequest& file_request);
  // The output writer's questions and check verdicts, to the reporter.
  ReplaceAnswer AskReplace(const std::string& question) override;
  void ReportCheck(const std::string& output_path, const OutputVerdict& verdict) override;

  JobContext& context_;
  JobReporter& reporter_;
  OutputClaims& claims_;
  OutputWriter output_;
};

}  // namespace engine
