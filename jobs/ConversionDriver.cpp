// RunConversion: the sequence every conversion of a file shares, around the
// block converter that does the resampling (the SINC or the FFT path).
#include <cerrno>
#include <cstdio>
#include <memory>

#include "jobs/ConversionWorker.h"
#include "platform/StopRequest.h"
#include "resampling/BlockConverter.h"
#include "resampling/ConversionErrors.h"

namespace engine {

namespace {

// The output file as a converter's BlockOutput: each block behind the last,
// the header's sizes after each. A failure is only recorded here: it may
// come on a pool thread while the others still work in the converter's
// buffers, so the file is ended (cut back to the samples the sizes cover)
// by EndFailed, once the converter has returned. A stop request is heard
// before each block as well, so that a read of many blocks (the ranges')
// stops as soon as the blocks one at a time would.
class OutputAppender final : public BlockOutput {
 public:
  explicit OutputAppender(ConversionWorker& job) : job_(job) {}

  bool AppendBlock(std::span<const uint8_t> bytes, int64_t samples_total) override {
    if (Failed() || stop_heard_) return false;
    if (job_.Terminated()) {
      stop_heard_ = true;
      return false;
    }
    switch (job_.Output().WriteBlock(bytes, samples_total)) {
      case BlockWrite::Written: break;
      case BlockWrite::TooLarge: Fail(kOutputTooLarge); return false;
      case BlockWrite::BytesFailed:
        if (platform::StopRequested()) return Stop();
        Fail(WriteFailedLine(errno));
        return false;
      case BlockWrite::SizesFailed: Fail(WriteFailedLine(errno)); return false;
    }
    committed_samples_ = samples_total;
    return true;
  }

  bool AppendTail(std::span<const uint8_t> bytes) override {
    if (Failed()) return false;
    if (job_.Output().WriteTail(bytes)) return true;
    if (platform::StopRequested()) return Stop();
    Fail(WriteFailedLine(errno));
    return false;
  }

  // The first failure counts: what follows it is its consequence.
  void Fail(const std::string& line) override {
    if (!Failed()) failure_line_ = line;
  }

  bool Failed() const { return !failure_line_.empty(); }
  // A block was not written because a stop was requested.
  bool StopHeard() const { return stop_heard_ && !Failed(); }

  // After the converter has returned (no range or piece in flight): the
  // output kept as a valid file of the committed samples, the Failed
  // outcome with the recorded line. False.
  bool EndFailed() {
    job_.FailOutput(committed_samples_, Failed() ? failure_line_ : std::string(kWriteFailed));
    return false;
  }

  // A write to a stalled stream's reader ended by the stop request: the
  // file ends as when the stop is heard before a block.
  bool Stop() {
    stop_heard_ = true;
    return false;
  }

  // Samples written and covered by the header's sizes.
  int64_t CommittedSamples() const { return committed_samples_; }

 private:
  ConversionWorker& job_;
  int64_t committed_samples_ = 0;
  std::string failure_line_;  // empty while nothing failed
  bool stop_heard_ = false;
};

// Frees the converter's buffers when the conversion returns, on every way
// out: only then, after the converter itself has returned, is no thread of
// the pool left working in them.
class BuffersReleased {
 public:
  explicit BuffersReleased(BlockConverter& converter) : converter_(converter) {}
  ~BuffersReleased() { converter_.ReleaseBuffers(); }
  BuffersReleased(const BuffersReleased&) = delete;
  BuffersReleased& operator=(const BuffersReleased&) = delete;

 private:
  BlockConverter& converter_;
};

// "+1.9": one decimal, with its sign.
std::string SignedOneDecimal(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%+.1f", value);
  return text;
}

// A file whose encoder clipped: the line in the slot's log and the figures
// to the window.
void ReportClipping(ConversionWorker& job, const ClipFigures& figures) {
  if (figures.clipped_samples <= 0) return;
  job.LogLine("clipped " + std::to_string(figures.clipped_samples) + " samples, peak " +
              SignedOneDecimal(figures.peak_dbfs) + " dBFS");
  job.OnMain([&] { job.Reporter().Clipping(job.slot, job.input.path, figures); });
}

}  // namespace

bool ConversionWorker::RunConversion(BlockConverter& converter, int file_no) {
  BeginConversion(converter.WidthLabel());
  if (!SetupUsable(converter.Kind())) return false;
  if (!ClaimAndReopenInput(converter)) return false;
  if (const std::string refusal = converter.BudgetRefusal(); !refusal.empty())
    return RefuseBeforeOutput(refusal);
  if (!CreateOutputFor(converter)) return false;

  // From here on the output exists: every failure leaves it a valid WAV
  // file, closes both files and reports the file. The converter has
  // returned (its ranges and pieces ended) before any of that, and its
  // buffers go last.
  BuffersReleased released(converter);
  OutputAppender appender(*this);
  try {
    if (!converter.Prepare()) {
      CloseFiles();
      ReportResult(FileResult::Refused, converter.PrepareRefusal());
      return false;
    }
    StartProgress();
    int64_t data_bytes_read = 0;
    BlockStep step = BlockStep::More;
    do {
      if (Terminated()) return StopOnRequest();
      const int64_t request = converter.ReadRequestBytes(data_bytes_read);
      const long got = request > 0 ? input.handle.Read(converter.ReadBuffer().data(),
                                                       static_cast<size_t>(request))
                                   : 0;
      if (got < 0) {
        appender.Fail(ReadFailedLine(errno));
        return appender.EndFailed();
      }
      if (converter.NothingToConvert(got)) break;
      data_bytes_read += got;
      step = converter.ConvertBlock(got, request, data_bytes_read, appender);
      if (step == BlockStep::Failed)
        return appender.StopHeard() ? StopOnRequest() : appender.EndFailed();
      ReportProgress(data_bytes_read, file_no);
    } while (step == BlockStep::More && data_bytes_read < DataBytes());
    const std::string input_note = NoteEarlyInputEnd(data_bytes_read);
    if (!converter.Flush(appender))
      return appender.StopHeard() ? StopOnRequest() : appender.EndFailed();
    LogProcessTime();
    ReportClipping(*this, converter.Clipping());
    return CompleteOutput(converter.OutputSamples(), appender.CommittedSamples(), input_note);
  } catch (...) {
    return FailAfterException(appender.CommittedSamples());
  }
}

bool ConversionWorker::ConvertBySinc(int file_no) {
  const std::unique_ptr<BlockConverter> converter =
      MakeChannelConverter(*this, MakeSincConverter(*this));
  return RunConversion(*converter, file_no);
}

bool ConversionWorker::ConvertByFft(int file_no) {
  const std::unique_ptr<BlockConverter> converter =
      MakeChannelConverter(*this, MakeFftConverter(*this));
  return RunConversion(*converter, file_no);
}

bool ConversionWorker::SetupUsable(ConverterKind kind) {
  if (kind == ConverterKind::Fft) {
    // An object that refused its arguments (or could not get its buffers)
    // has logged why; nothing is claimed or created for it.
    if (FftFilter && FftFilter->Ok()) return true;
    ReportResult(FileResult::Refused,
                 FftFilter ? FftFilter->Error() : std::string("no FFT filter"));
    return false;
  }
  if (SetupFailed) {
    LogLine(kOutOfMemory);
    ReportResult(FileResult::Failed, "out of memory for the conversion tables");
    return false;
  }
  if (!SetupRefusal.empty()) return RefuseBeforeOutput(SetupRefusal);
  return true;
}

bool ConversionWorker::StopOnRequest() {
  CloseFiles();
  ReleaseConversion();
  ReportResult(FileResult::Stopped, "stopped on request");
  return false;
}

}  // namespace engine
