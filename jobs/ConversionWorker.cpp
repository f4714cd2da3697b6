/*
 * Runs one job on the calling thread: inspecting a file, converting one, or walking a batch. Run
 * picks the job by `kind`; both conversion jobs obtain a request and hand it to
 * ConvertCurrentFile, which sets up, converts by FFT or SINC and releases. Header reads fill the
 * shared `wave` and `input`, and TakeSourceFacts copies them into `source`, so it has to run again
 * whenever they change. Everything for the front end goes through the reporter on the main thread,
 * either waited for (OnMain) or queued (OnMainLater).
 */
#include "jobs/ConversionWorker.h"

#include "jobs/OutputName.h"
#include "platform/Convert.h"

namespace engine {

namespace {

// The paths of a batch's entries, as the batch loop builds its input paths.
std::vector<std::string> EntryPaths(const std::string& input_dir,
                                    const std::vector<std::string>& names) {
  std::vector<std::string> paths;
  paths.reserve(names.size());
  for (const std::string& name : names) paths.push_back(input_dir + "/" + name);
  return paths;
}

// A header read's report, as the worker gives it to its reporter: the lines
// in its slot's log, the boxes and outcomes on the main thread, the format
// in the window's fields.
class ReporterHeaderReport final : public HeaderReadReport {
 public:
  // Both the job and the path are held by reference, so the report may not outlive the header read
  // it is made for.
  ReporterHeaderReport(ConversionWorker& job, const std::string& path) : job_(job), path_(path) {}

  void LogLine(const std::string& line) override { job_.LogLine(line); }
  void ErrorBox(const std::string& text, const std::string& caption) override {
    // The reader's two boxes: the file that can't be opened under "エラー",
    // the malformed format chunk under its developer's "ErrorMessage".
    const NoticeKind kind =
        caption == "ErrorMessage" ? NoticeKind::FormatChunkBad : NoticeKind::FileUnopenable;
    // Capturing locals by reference works only because OnMain waits for the call to finish.
    job_.OnMain([&] { job_.Reporter().Notice(kind, text); });
  }
  void Refused(const std::string& reason) override { Report(FileResult::Refused, reason); }
  void PassedOver(const std::string& reason) override { Report(FileResult::Skipped, reason); }
  void FormatRead(int32_t rate_hz, int channels, int bits_per_sample) override {
    // Queued without waiting, so the values are copied and the reporter is bound directly: this
    // report object may be gone when the call runs.
    job_.OnMainLater([&reporter = job_.Reporter(), rate_hz, channels, bits_per_sample] {
      reporter.FormatRead(rate_hz, channels, bits_per_sample);
    });
  }

 private:
  void Report(FileResult result, const std::string& reason) {
    const int slot = job_.slot;
    job_.OnMain([&] { job_.Reporter().ReportOutcome(slot, path_, result, reason); });
  }

  ConversionWorker& job_;
  const std::string& path_;
};

}  // namespace

ConversionWorker::ConversionWorker(JobContext& context, JobReporter& reporter, OutputClaims& claims)
    : context_(context), reporter_(reporter), claims_(claims), output_(*this, claims) {
  // The worker is its own ConversionLog, so what is logged through `log` arrives at the LogLine
  // and LogDesignLine below.
  log = this;
}

ConversionWorker::~ConversionWorker() = default;

bool ConversionWorker::IsAcceptedFormat() const {
  return wave.channels >= 1 && wave.verdict.encoding.has_value();
}

// The encoding is tested first: once it is known, only the channel count can have failed
// IsAcceptedFormat. A header with 0 channels then gives "0 channels (1 to 32767 channels are
// converted)".
std::string ConversionWorker::FormatRefusal() const {
  if (!wave.verdict.encoding) return wave.verdict.refusal;
  return platform::IntToStr(wave.format.nChannels) +
         " channels (1 to 32767 channels are converted)";
}

void ConversionWorker::CloseFilesLeftOpen() {
  if (input.handle) input.handle.Close();
  output_.Close();
}

void ConversionWorker::LogLine(const std::string& line) {
  // The slot and the text are copied into the queued call, since the caller's string may be gone
  // by the time it runs.
  OnMainLater([&reporter = reporter_, slot = slot, line] { reporter.LogLine(slot, line); });
}

void ConversionWorker::LogDesignLine(const std::string& line) {
  OnMainLater([&reporter = reporter_, line] { reporter.LogLine(1, line); });
}

void ConversionWorker::ShowCutoffRatio(float ratio) {
  OnMainLater([&reporter = reporter_, ratio] { reporter.CutoffRatio(ratio); });
}

bool ConversionWorker::ReadWaveHeader(const std::string& path, bool close_after_read) {
  ReporterHeaderReport report(*this, path);
  // Without the test for empty, an empty `path` would match the unset stream path and count as
  // spooled.
  const bool spooled = !stream_input_path.empty() && path == stream_input_path;
  const bool read = engine::ReadWaveHeader(path, close_after_read, spooled, input, wave, report);
  // Done after a failed read too, so `source` never keeps facts that differ from the current
  // `wave` and `input`.
  TakeSourceFacts();
  return read;
}

void ConversionWorker::TakeSourceFacts() {
  source.rate_hz = wave.rate_hz;
  source.channels = wave.channels;
  source.bits_per_sample = wave.bits_per_sample;
  source.sample_bytes = input.sample_bytes;
  source.encoding = input.encoding;
  source.data_bytes = DataBytes();
  source.frames_present = InputFramesPresent();
  // Where the header read left this count unset, the announced data size stands in for it.
  source.bytes_from_first_sample = wave.bytes_from_first_sample.value_or(DataBytes());
}

void ConversionWorker::ShowVolumeGain(double gain) {
  OnMainLater([&reporter = reporter_, gain] { reporter.VolumeGain(gain); });
}

void ConversionWorker::Run() {
  switch (kind) {
    case JobKind::Inspect: InspectChosenFile(); return;
    case JobKind::ConvertOne: ConvertOneFile(); return;
    case JobKind::ConvertList: ConvertFileList(); return;
  }
}

void ConversionWorker::InspectChosenFile() {
  const std::string& name = inspect_path;
  // A failed read ends the job without an outcome from here; the reader reports through
  // ReporterHeaderReport.
  if (!ReadWaveHeader(name, true)) return;
  if (IsAcceptedFormat()) {
    InspectedFile file;
    file.format_name = wave.verdict.name;
    file.rate_hz = wave.rate_hz;
    file.channels = wave.channels;
    file.channel_mask = wave.format.channel_mask;
    file.bits_per_sample = wave.bits_per_sample;
    file.frames = wave.data_frames.value_or(0);
    OnMain([&] { reporter_.InspectionAccepted(slot, name, file); });
  } else {
    // The box says what was found and what is converted, under its usual
    // first line.
    const std::string refusal = FormatRefusal();
    OnMain([&] {
      reporter_.Notice(NoticeKind::NotSupported, "対応していません。\n" + refusal);
      reporter_.ReportOutcome(slot, name, FileResult::Refused, refusal);
    });
  }
}

// The set-up has to precede the choice of path, which is made for this file's request. The
// converters' results are dropped because they report the file's outcome themselves.
void ConversionWorker::ConvertCurrentFile(int file_no, const ConversionRequest& file_request) {
  PrepareConversion(file_request);
  if (FftActive())
    ConvertByFft(file_no);
  else
    ConvertBySinc(file_no);
  ReleaseConversion();
}

void ConversionWorker::ConvertOneFile() {
  ConversionRequest fresh;
  if (given_request)
    fresh = *given_request;
  else
    OnMain([&] { fresh = reporter_.Request(slot, kind); });
  // File number 0 marks a single file; a batch counts from 1.
  ConvertCurrentFile(0, fresh);
  OnMain([&] { reporter_.JobEnded(slot); });
}

void ConversionWorker::ConvertFileList() {
  const std::vector<std::string>& list = batch.file_list;
  const std::vector<BatchEntry>& file_batch = batch.entries;
  const std::string& input_dir = batch.input_dir;
  // An explicit list names each input and output; the directory batch
  // builds them from its directories and bare names.
  const bool explicit_list = !file_batch.empty();
  // This list belongs to the output writer and is filled before the first file is converted.
  // Besides the inputs to convert it takes in the batch's kept inputs or listed outputs, so it can
  // be longer than the loop below.
  std::vector<std::string>& entry_paths = output_.batch_entry_paths;
  if (explicit_list) {
    entry_paths.clear();
    for (const BatchEntry& entry : file_batch) entry_paths.push_back(entry.input_path);
    entry_paths.insert(entry_paths.end(), batch.kept_inputs.begin(), batch.kept_inputs.end());
  } else {
    entry_paths = EntryPaths(input_dir, list);
    for (const std::string& path : EntryPaths(input_dir, batch.outputs_in_list))
      entry_paths.push_back(path);
  }
  // Counts only the files to convert, not the extra paths appended above.
  const size_t count = explicit_list ? file_batch.size() : list.size();
  // Both slots advance by one, so the loop itself does not divide the files: of three, slot 1
  // visits indexes 0, 1 and 2, and slot 2 visits 1 and 2. With a single file slot 2 goes straight
  // to JobEnded.
  for (size_t i = slot == 2 ? 1 : 0; i < count; ++i) {
    // A stop between files leaves the loop rather than the function, so JobEnded is still sent.
    if (Terminated()) break;
    LogLine(" ");
    const std::string& name = explicit_list ? file_batch[i].input_path : list[i];
    LogLine("start file=" + name);
    const std::string in_path = explicit_list ? name : input_dir + "/" + name;
    // A fresh request for each file: a setting changed while the batch
    // runs counts from the next file on.
    ConversionRequest fresh;
    // Waited for, because `fresh` is filled by reference and used right after. The batch's paths
    // replace whatever paths the request carried, and the output name needs the suffix just
    // fetched.
    OnMain([&] {
      fresh = reporter_.Request(slot, kind);
      fresh.input_path = in_path;
      fresh.output_path =
          explicit_list ? file_batch[i].output_path
                        : batch.output_dir + "/" + ProposedOutputName(name, fresh.output_suffix);
      reporter_.FileStarted(slot, fresh.input_path, fresh.output_path);
    });
    // One unreadable file does not end the batch. The input is closed again here; the conversion
    // reopens it in ClaimAndReopenInput.
    if (!ReadWaveHeader(in_path, true)) continue;
    if (IsAcceptedFormat()) {
      // Index 0 becomes file number 1, keeping 0 for the single-file job.
      ConvertCurrentFile(static_cast<int>(i) + 1, fresh);
    } else {
      LogLine("対応していません。");
      LogLine(" --- refused: " + FormatRefusal());
      OnMain([&] { reporter_.ReportOutcome(slot, in_path, FileResult::Refused, FormatRefusal()); });
    }
  }
  OnMain([&] { reporter_.JobEnded(slot); });
}

}  // namespace engine
