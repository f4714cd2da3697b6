// RunConversion: the sequence every conversion of a file shares, around the
// block converter that does the resampling (the SINC or the FFT path).
#include <cerrno>
#include <cstdio>

#include "worker/BlockConverter.h"
#include "worker/ConversionErrors.h"
#include "worker/ConversionWorker.h"

namespace worker {

namespace {

// The output file as a converter's BlockOutput: each block behind the last,
// the header's sizes after each, and on a failure the file cut back to the
// samples those sizes cover.
class OutputAppender final : public BlockOutput {
 public:
  OutputAppender(ConversionWorker& job, BlockConverter& converter)
      : job_(job), converter_(converter) {}

  bool AppendBlock(std::span<const uint8_t> bytes, int64_t samples_total) override {
    if (!job_.output.Holds(samples_total)) {
      Fail(kOutputTooLarge);
      return false;
    }
    if (!job_.output.handle.Write(bytes.data(), bytes.size())) {
      Fail(WriteFailedLine(errno));
      return false;
    }
    if (!job_.output.PatchSizes(samples_total)) {
      Fail(kWriteFailed);
      return false;
    }
    committed_samples_ = samples_total;
    return true;
  }

  bool AppendTail(std::span<const uint8_t> bytes) override {
    if (job_.output.handle.Write(bytes.data(), bytes.size())) return true;
    Fail(WriteFailedLine(errno));
    return false;
  }

  void Fail(const std::string& line) override {
    converter_.ReleaseBuffers();
    job_.FailOutput(committed_samples_, line);
  }

  // Samples written and covered by the header's sizes.
  int64_t CommittedSamples() const { return committed_samples_; }

 private:
  ConversionWorker& job_;
  BlockConverter& converter_;
  int64_t committed_samples_ = 0;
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
  job.OnMain([&] { job.Window().ReportClipping(job.slot, job.input.path, figures); });
}

}  // namespace

bool ConversionWorker::RunConversion(BlockConverter& converter, int file_no) {
  BeginConversion(converter.WidthLabel());
  if (!converter.SetupUsable()) return false;
  if (!ClaimAndReopenInput(converter)) return false;
  if (const std::string refusal = converter.BudgetRefusal(); !refusal.empty())
    return RefuseBeforeOutput(refusal);
  if (!CreateOutputFor(converter)) return false;

  // From here on the output exists: every failure leaves it a valid WAV
  // file, closes both files and reports the file.
  OutputAppender appender(*this, converter);
  try {
    if (!converter.Prepare()) return false;
    StartProgress();
    int64_t data_bytes_read = 0;
    BlockStep step = BlockStep::More;
    do {
      if (Terminated()) return StopOnRequest(converter);
      const int64_t request = converter.ReadRequestBytes(data_bytes_read);
      const long got = request > 0 ? input.handle.Read(converter.ReadBuffer().data(),
                                                       static_cast<size_t>(request))
                                   : 0;
      if (got < 0) {
        appender.Fail(kReadFailed);
        return false;
      }
      if (converter.NothingToConvert(got)) break;
      data_bytes_read += got;
      step = converter.ConvertBlock(got, request, data_bytes_read, appender);
      if (step == BlockStep::Failed) return false;
      ReportProgress(data_bytes_read, file_no);
    } while (step == BlockStep::More && data_bytes_read < DataBytes());
    const std::string input_note = NoteEarlyInputEnd(data_bytes_read);
    if (!converter.Flush(appender)) return false;
    LogProcessTime();
    ReportClipping(*this, converter.Clipping());
    converter.ReleaseBuffers();
    return CompleteOutput(converter.OutputSamples(), appender.CommittedSamples(), input_note);
  } catch (...) {
    converter.ReleaseBuffers();
    return FailAfterException(appender.CommittedSamples());
  }
}

bool ConversionWorker::CreateOutputFor(BlockConverter& converter) {
  const std::string out_path = output.path;
  output.channels = static_cast<int16_t>(converter.OutputChannels());
  ChooseWaveLayout(converter.ExpectedOutputFrames() * output.channels);
  return CreateOutput(out_path, converter.Kind() == ConverterKind::Fft);
}

bool ConversionWorker::StopOnRequest(BlockConverter& converter) {
  converter.ReleaseBuffers();
  CloseFiles();
  ReleaseConversion();
  ReportResult(FileResult::Stopped, "stopped on request");
  return false;
}

}  // namespace worker
