// The worker's steps around the output writer: the output's sample form,
// the input read again for the claim, the end of a completed or failed
// conversion with its outcome, and the progress report.
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <string>

#include "jobs/ChannelChoice.h"
#include "jobs/ConversionWorker.h"
#include "platform/Convert.h"
#include "resampling/BlockConverter.h"
#include "resampling/ConversionErrors.h"
#include "wav/CheckedMath.h"

namespace engine {

namespace {

using platform::IntToStr;

int64_t NowSeconds() {
  return std::chrono::duration_cast<std::chrono::seconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

}  // namespace

void ConversionWorker::CloseFiles() {
  input.handle.Close();
  output_.Close();
}

void ConversionWorker::FailOutput(int64_t committed_samples, const std::string& line) {
  // The file is made valid before anything that may allocate (the log
  // line, the report): a failure for want of memory must not leave it torn.
  output_.Cut(committed_samples);
  input.handle.Close();
  LogLine(line);
  ReportResult(FileResult::Failed, line);
}

bool ConversionWorker::FailAfterException(int64_t committed_samples) {
  if (!IsOutOfMemory()) {
    // Whatever else ends the job never leaves the output open (nor marked
    // open for the other worker).
    CloseFiles();
    throw;
  }
  FailOutput(committed_samples, kOutOfMemory);
  return false;
}

void ConversionWorker::ReportResult(FileResult result, const std::string& reason) {
  OnMain([&] { Reporter().ReportOutcome(slot, input.path, result, reason); });
}

void ConversionWorker::ReportProgress(int64_t bytes_read, int FileNo) {
  // An empty data chunk counts as done.
  int percent = 100;
  if (DataBytes() > 0) {
    const double p = std::trunc(static_cast<double>(bytes_read) * 100 / DataBytes());
    percent = p > 100 ? 100 : static_cast<int>(p);
  }

  if (EstimatePending && percent >= 2) {
    EstimatePending = false;
    const int64_t now = NowSeconds();
    int64_t total = 0;
    if (bytes_read > 0)
      total = static_cast<int64_t>(std::trunc(static_cast<double>(now - start_time_seconds) *
                                              DataBytes() / static_cast<double>(bytes_read)));
    LogLine(" est=" + IntToStr(total / 60) + ":" + IntToStr(total % 60));
  }

  // Waited for: the front end may act on it before the next block (the
  // window puts it into its title in one step, so that the other worker's
  // half is never lost).
  OnMain([&] { Reporter().Progress(slot, FileNo, percent); });
}

void ConversionWorker::BeginConversion(const char* width_label) {
  input.path = request.input_path;
  const bool float_output = request.output_format == OutputFormat::Float32;
  const OutputEncoding encoding = float_output ? OutputEncoding::Float : OutputEncoding::Pcm;
  const int sample_bytes = float_output ? 4 : request.output_format == OutputFormat::Pcm24 ? 3 : 2;
  output_.Begin(request.output_path, encoding, sample_bytes);
  input.sample_bytes = SampleBytesForBits(wave.bits_per_sample);
  output_format.sample_bytes = sample_bytes;
  output_format.encoding = encoding;
  TakeSourceFacts();
  LogLine(width_label + IntToStr(8 * sample_bytes) + (float_output ? " float" : "") +
          " inputs are " + IntToStr(8 * input.sample_bytes));
}

void ConversionWorker::GiveUpClaim() {
  output_.GiveUpClaim();
  input.handle.Close();
}

bool ConversionWorker::RefuseBeforeOutput(const std::string& reason) {
  GiveUpClaim();
  LogLine(" --- refused: " + reason);
  ReportResult(FileResult::Refused, reason);
  return false;
}

bool ConversionWorker::ClaimAndReopenInput(const BlockConverter& converter) {
  // The input first: the verdict on an existing output needs its frames.
  if (!ReadWaveHeader(input.path, false)) return false;  // the reader has reported why
  // The file may have changed since it was inspected: decode it as it is
  // now, and never as a format the codecs don't know.
  if (!IsAcceptedFormat() || wave.rate_hz < 1 || settings.target_rate_hz < 1) {
    GiveUpClaim();
    LogLine("対応していません。");
    const std::string reason =
        IsAcceptedFormat() ? std::string("format not supported") : FormatRefusal();
    LogLine(" --- refused: " + reason);
    ReportResult(FileResult::Refused, reason);
    return false;
  }
  // What the request asks of the channels, against the file as it is now.
  if (const std::string reason = ChannelChoiceRefusal(request, wave.channels); !reason.empty())
    return RefuseBeforeOutput(reason);
  input.encoding = SampleDecoding(*wave.verdict.encoding, wave.container == WaveContainer::Rifx,
                                  wave.verdict.padding_bits);
  input.sample_bytes = EncodedBytes(input.encoding.encoding);
  TakeSourceFacts();
  // Before any output length is computed from the frames and the rates.
  if (!FramesCountableAtRates()) {
    input.handle.Close();
    const std::string reason = IntToStr(InputFramesPresent()) + " frames at " +
                               IntToStr(settings.target_rate_hz) +
                               " Hz are more than a conversion can count";
    LogLine(" --- refused: " + reason);
    ReportResult(FileResult::Refused, reason);
    return false;
  }
  if (output_.Claim(output_.File().path, input.path, ExpectedOutputOf(converter),
                    request.existing_output))
    return true;
  input.handle.Close();
  return false;
}

ExpectedOutput ConversionWorker::ExpectedOutputOf(const BlockConverter& converter) {
  ExpectedOutput expected;
  expected.rate_hz = settings.target_rate_hz;
  expected.channels = converter.OutputChannels();
  expected.sample_bytes = output_.File().sample_bytes;
  expected.encoding = output_.File().encoding;
  expected.frames = converter.OutputFrames();
  return expected;
}

bool ConversionWorker::FramesCountableAtRates() const {
  // The resamplers place frames by products of a frame position and a rate:
  // an input position times the target rate, an output position times the
  // input rate (output positions reach input positions x target / input
  // rate, and the sum's taps past the end). Input positions reach the
  // frames the file holds plus the filter's delay and tail (fewer than
  // kMostFilterFrames for any low-pass the budget lets through) and the
  // sum's taps. Twice each bound must fit, for the sums of two such terms.
  constexpr int64_t kMostFilterFrames = int64_t{1} << 28;
  const int64_t input_hz = std::max<int64_t>(wave.rate_hz, 1);
  const int64_t target_hz = std::max<int64_t>(settings.target_rate_hz, 1);
  const int64_t tap_frames = 2 * int64_t{SincTapsPerSide()} + 2;
  const std::optional<int64_t> input_positions =
      CheckedSum(InputFramesPresent(), kMostFilterFrames + tap_frames);
  if (!input_positions) return false;
  const std::optional<int64_t> by_target = CheckedProduct(*input_positions, target_hz);
  const std::optional<int64_t> by_input = CheckedProduct(tap_frames, input_hz);
  if (!by_target || !by_input) return false;
  const std::optional<int64_t> bound = CheckedSum(*by_target, *by_input);
  return bound && CheckedProduct(*bound, 2).has_value();
}

bool ConversionWorker::CompleteOutput(int64_t sample_count, int64_t committed_samples,
                                      const std::string& note) {
  if (!output_.Holds(sample_count)) {
    FailOutput(committed_samples, kOutputTooLarge);
    return false;
  }
  KeptMetadata metadata;
  if (settings.KeepMetadata) {
    metadata.input = &input.handle;
    metadata.chunks = wave.metadata;
    metadata.input_rate_hz = wave.rate_hz;
  }
  switch (output_.Finish(sample_count, metadata)) {
    case FinishStep::Done: input.handle.Close(); break;
    case FinishStep::MetadataFailed: {
      const int write_errno = errno;  // the failed write's, before any other call
      // The samples are all written: the sizes of all of them, the
      // metadata cut off. Should even those sizes fail, the last committed
      // ones stand.
      const bool whole = output_.DropMetadata(sample_count);
      FailOutput(whole ? sample_count : committed_samples,
                 MetadataWriteFailedLine(write_errno, whole));
      return false;
    }
    case FinishStep::PadByteFailed:
    case FinishStep::HeaderFailed:
      FailOutput(committed_samples, WriteFailedLine(errno));
      return false;
  }
  std::string reason = output_.ClaimNote();
  for (const std::string& part :
       {note, output_.File().IsStream() ? NoteMetadataLeftOut() : std::string()})
    if (!part.empty()) reason += (reason.empty() ? "" : "; ") + part;
  ReportResult(FileResult::Converted, reason);
  return true;
}

std::string ConversionWorker::NoteMetadataLeftOut() {
  if (!settings.KeepMetadata || wave.metadata.empty()) return "";
  const std::string note =
      "metadata chunks left out of the stream (its reader would take them for samples)";
  LogLine(" --- note: " + note);
  return note;
}

int64_t ConversionWorker::InputFramesPresent() const {
  // Counted by the header read that opened the input, as the inspection
  // counts them: the file may end before its data size (a header that
  // claims more, or the 0xFFFFFFFF of a recorder that could not close it).
  return wave.data_frames.value_or(0);
}

std::string ConversionWorker::NoteEarlyInputEnd(int64_t data_bytes_read) {
  const int64_t frame_bytes = int64_t{wave.channels} * input.sample_bytes;
  if (frame_bytes <= 0) return "";
  const int64_t announced_frames = DataBytes() / frame_bytes;
  const int64_t read_frames = std::min(data_bytes_read, DataBytes()) / frame_bytes;
  if (read_frames >= announced_frames) return "";
  const std::string note = "the input ended after " + IntToStr(read_frames) + " of " +
                           IntToStr(announced_frames) + " frames";
  LogLine(" --- warning: " + note);
  return note;
}

void ConversionWorker::StartProgress() {
  OnMain([&] { Reporter().ConversionStarted(slot); });
  start_time_seconds = NowSeconds();
  EstimatePending = true;
}

void ConversionWorker::LogProcessTime() {
  LogLine(" process time is " + IntToStr(NowSeconds() - start_time_seconds) + "[sec]");
}

bool ConversionWorker::CreateOutputFor(BlockConverter& converter) {
  const auto channels = static_cast<int16_t>(converter.OutputChannels());
  output_format.channels = channels;
  // The speakers of the input's mask go with their channels; a mono mix
  // has none of them.
  OutputFile& file = output_.File();
  const bool masked = wave.format.wFormatTag == 0xFFFE && wave.format.channel_mask != 0;
  file.channel_mask = masked && !settings.ToMono
                          ? PickedChannelMask(wave.format.channel_mask, settings.Channels)
                          : 0;
  file.extensible = NeedsExtensibleFormat(channels, file.channel_mask);
  if (output_.Create(channels, settings.target_rate_hz, converter.ExpectedOutputFrames() * channels,
                     converter.Kind() == ConverterKind::Fft))
    return true;
  input.handle.Close();
  return false;
}

void ConversionWorker::ReportCheck(const std::string& output_path, const OutputVerdict& verdict) {
  OnMain([&] { Reporter().OutputChecked(slot, input.path, output_path, verdict); });
}

ReplaceAnswer ConversionWorker::AskReplace(const std::string& question) {
  ReplaceAnswer answer = ReplaceAnswer::Keep;
  OnMain([&] { answer = Reporter().AskReplace(question); });
  return answer;
}

}  // namespace engine
