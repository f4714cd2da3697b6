/*
 * Measures what the conversion settings do to a signal by converting generated test files and
 * comparing the results with the analytic signals. MeasureConversion writes a sweep and a tone
 * into a temporary directory, then drives a private headless program through its buttons, once per
 * signal and format. Each output is read back as fractions of full scale, deleted, and analysed.
 * The analysis first finds the conversion's delay, because response and aliasing are computed
 * against a sweep shifted by it. An error at any step ends the whole measurement with a text in
 * `error`.
 */
#include "app/ResponseMeasurement.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <random>
#include <span>

#include "app/MainWindow.h"
#include "app/Program.h"
#include "platform/Application.h"
#include "platform/FileIO.h"
#include "platform/Headless.h"
#include "wav/LittleEndian.h"

namespace app {

namespace an = dsp::analysis;

namespace {

constexpr double kToneAmplitude = 0.5;     // -6 dBFS
constexpr double kToneFadeSeconds = 0.05;  // raised-cosine fades of the tone
constexpr double kToneSkipSeconds = 0.5;   // left out at both ends of its output
// At an output rate of 44100 Hz this is a range of 4410 samples.
constexpr double kMostDelaySeconds = 0.1;  // the alignment's search range
constexpr int kResponseBandsPerOctave = 192;
constexpr uint16_t kTagPcm = 1;
constexpr uint16_t kTagFloat = 3;
constexpr uint16_t kTagExtensible = 0xFFFE;

// These two lists decide what a measurement takes over from the user's window. A field missing
// here isn't copied, so the measuring window would convert with its own start-up value instead.
constexpr TextField kSettingTexts[] = {
    TextField::TargetRate,     TextField::SumRange,         TextField::AttenuationDb,
    TextField::PassbandRatio,  TextField::VolumeDb,         TextField::SinTableSize,
    TextField::FftCutoff,      TextField::FftAttenuationDb, TextField::FftTransitionWidth,
    TextField::SincWindowBeta, TextField::SincCutoffRatio,
};
// SkipExisting, Output24Bit, OutputFloat, BatchDirectory, TwoThreads and KeepMetadata are left
// out. ConversionRun sets the output format and the batch box itself; the others stay as the
// private window starts with them.
constexpr CheckField kSettingChecks[] = {
    CheckField::ToMono,
    CheckField::LowPassOff,
    CheckField::PseudoMinPhase,
    CheckField::SkipSincSameRate,
    CheckField::UseSinTable,
    CheckField::FftFourTimes,
    CheckField::ZeroInsertFir4x,
    CheckField::ZeroInsertFixedFc4x,
    CheckField::FftLowPassSameRate,
    CheckField::ExactLength,
    CheckField::Dither,
};

// Gives the control itself, since SetCheckedQuietly is called on the check box and not through its
// field. A new CheckField needs a case here, or it falls through to ToMonoCheck.
platform::TCheckBox& CheckBoxOf(MainWindow& form, CheckField field) {
  switch (field) {
    case CheckField::ToMono: return form.ToMonoCheck;
    case CheckField::SkipExisting: return form.SkipExistingCheck;
    case CheckField::LowPassOff: return form.LowPassOffCheck;
    case CheckField::PseudoMinPhase: return form.PseudoMinPhaseCheck;
    case CheckField::SkipSincSameRate: return form.SkipSincSameRateCheck;
    case CheckField::Output24Bit: return form.Output24BitCheck;
    case CheckField::OutputFloat: return form.OutputFloatCheck;
    case CheckField::BatchDirectory: return form.BatchDirectoryCheck;
    case CheckField::TwoThreads: return form.TwoThreadsCheck;
    case CheckField::UseSinTable: return form.UseSinTableCheck;
    case CheckField::FftFourTimes: return form.FftFourTimesCheck;
    case CheckField::ZeroInsertFir4x: return form.ZeroInsertFir4xCheck;
    case CheckField::ZeroInsertFixedFc4x: return form.ZeroInsertFixedFc4xCheck;
    case CheckField::FftLowPassSameRate: return form.FftLowPassSameRateCheck;
    case CheckField::KeepMetadata: return form.KeepMetadataCheck;
    case CheckField::ExactLength: return form.ExactLengthCheck;
    case CheckField::Dither: return form.DitherCheck;
  }
  return form.ToMonoCheck;
}

// A directory of its own under the system's temporary directory, removed
// with everything in it when the object goes.
class TemporaryDirectory {
 public:
  // Leaves path_ empty when there is no temporary directory or no attempt succeeds;
  // MeasureConversion tests for that.
  TemporaryDirectory() {
    std::error_code ec;
    const std::filesystem::path base = std::filesystem::temp_directory_path(ec);
    if (ec) return;
    std::random_device seed;
    std::mt19937_64 names(seed());
    for (int attempt = 0; attempt < 100 && path_.empty(); ++attempt) {
      const std::filesystem::path candidate =
          base / ("pelvane-measure-" + std::to_string(names() % 1000000000ULL));
      // create_directory returns false for a directory that already exists, so the loop tries
      // another name and two measurements never share one.
      if (std::filesystem::create_directory(candidate, ec)) path_ = candidate.string();
    }
  }
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  ~TemporaryDirectory() {
    std::error_code ec;
    if (!path_.empty()) std::filesystem::remove_all(path_, ec);
  }
  TemporaryDirectory(const TemporaryDirectory&) = delete;
  TemporaryDirectory& operator=(const TemporaryDirectory&) = delete;
  const std::string& Path() const { return path_; }

 private:
  std::string path_;
};

// A program of its own on the headless backend, converting one file at a
// time as a user would: "(1)" with the file, then "(3)".
class ConversionRun {
 public:
  ConversionRun(const ConversionSettingsCopy& settings, const engine::EngineOptions& engine,
                std::function<bool()> stop_requested, WindowLanguage language)
      : stop_requested_(std::move(stop_requested)) {
    auto owned = std::make_unique<platform::HeadlessBackend>();
    // Ownership moves into the application below, but the object stays where it is, so the
    // reference remains usable. The hooks are set before Program is built because its constructor
    // already shows a message box.
    platform::HeadlessBackend& backend = *owned;
    backend.file_dialog_responder = [this](const platform::FileDialogRequest&) {
      return dialog_answer_;
    };
    backend.on_message_box = [this, language](const platform::ShownMessageBox& box) {
      // Not the start-up notice.
      if (box.caption != Text(WindowText::kNoticeCaption, language)) last_box_ = box.text;
    };
    app_ = std::make_unique<platform::TApplication>(std::move(owned));
    program_ = std::make_unique<Program>(*app_, language);
    MainWindow& form = program_->Window();
    form.WorkerEngineOptions = engine;
    // Keeps only the latest file's outcome, which is enough because Convert hands over one file at
    // a time.
    form.OnFileResult = [this](int, const std::string&, engine::FileResult result,
                               const std::string& reason) {
      result_ = result;
      reason_ = reason;
    };
    ApplyConversionSettings(settings, form);
    // Convert answers the dialog with a single file, so batch mode must be off whatever the window
    // starts with.
    form.BatchDirectoryCheck.SetCheckedQuietly(false);
  }
  ~ConversionRun() {
    // Program refers to the application and has to go first. Resetting both here, and not leaving
    // it to member destruction, also keeps last_box_, result_ and reason_ alive while they go:
    // these are declared later, so they would be destroyed before program_, although the callbacks
    // write to them.
    program_.reset();
    app_.reset();
  }
  ConversionRun(const ConversionRun&) = delete;
  ConversionRun& operator=(const ConversionRun&) = delete;

  // The output's path, or nothing with `error` set.
  std::optional<std::string> Convert(const std::string& input, MeasuredFormat format,
                                     std::string& error) {
    MainWindow& form = program_->Window();
    last_box_.clear();
    // The dialog opened by the click is answered with this path. The answer is withdrawn right
    // after, so a later dialog doesn't pick the same file again.
    dialog_answer_ = input;
    form.ReadButton.UserClick();
    dialog_answer_.reset();
    if (!RunUntilWorkersEnded(error)) return std::nullopt;
    // An enabled convert button is the sign that the file was accepted; otherwise the last message
    // box, if there was one, supplies the reason.
    if (!form.ConvertButton.Enabled()) {
      error = input + ": " + (last_box_.empty() ? std::string("not accepted") : last_box_);
      return std::nullopt;
    }
    // Set for each call, as one window serves all formats: 16-bit PCM is both boxes off, float is
    // the second one on.
    form.Output24BitCheck.SetCheckedQuietly(false);
    form.OutputFloatCheck.SetCheckedQuietly(format == MeasuredFormat::Float32);
    // Without this, a conversion that never starts would be taken for the previous one's success.
    // An empty result_ compares unequal to Converted and so ends in the error branch.
    result_.reset();
    form.ConvertButton.UserClick();
    if (!RunUntilWorkersEnded(error)) return std::nullopt;
    if (result_ != engine::FileResult::Converted) {
      // A refusal of the settings is their box's text alone.
      error = !reason_.empty()     ? input + ": " + reason_
              : !last_box_.empty() ? last_box_
                                   : input + ": the conversion did not run";
      return std::nullopt;
    }
    return form.OutputPathEdit.Text();
  }

 private:
  // The program's loop until its workers have ended, the stop request
  // passed on to them; false (with `error` set) when it came.
  bool RunUntilWorkersEnded(std::string& error) {
    MainWindow& form = program_->Window();
    // A stop is passed on once, then the loop goes on until the workers have ended and their
    // threads are gone. Leaving earlier would let the caller delete files still in use.
    bool stopped = false;
    app_->RunUntil([&] {
      // The request may come without a stop function, hence the test before the call.
      if (!stopped && stop_requested_ && stop_requested_()) {
        stopped = true;
        form.TerminateWorkers();
      }
      return !form.WorkersRunning() && app_->RunningThreads() == 0;
    });
    if (stopped) error = "the measurement was stopped";
    return !stopped;
  }

  std::function<bool()> stop_requested_;
  std::unique_ptr<platform::TApplication> app_;
  std::unique_ptr<Program> program_;
  // Empty means that a file dialog gets no file.
  std::optional<std::string> dialog_answer_;
  std::string last_box_;
  std::optional<engine::FileResult> result_;
  std::string reason_;
};

// The value of one stored sample as a fraction of full scale.
double DecodeSample(const uint8_t* p, uint16_t tag, int bits) {
  if (tag == kTagFloat) {
    if (bits == 64) {
      // The bit pattern is assembled from the file's byte order first, then copied into the
      // floating-point type; a pointer cast would break aliasing and alignment rules.
      const uint64_t raw = engine::LoadU64(p);
      double value = 0.0;
      std::memcpy(&value, &raw, sizeof value);
      return value;
    }
    const uint32_t raw = engine::LoadU32(p);
    float value = 0.0f;
    std::memcpy(&value, &raw, sizeof value);
    return value;
  }
  // 8-bit WAV samples are unsigned around 128: 0 gives -1.0, 128 gives 0.0 and 255 about 0.992.
  if (bits == 8) return (static_cast<double>(p[0]) - 128.0) / 128.0;
  const int bytes = bits / 8;
  uint32_t raw = 0;
  for (int i = 0; i < bytes; ++i) raw |= static_cast<uint32_t>(p[i]) << (8 * i);
  // Moving the sample to the top lets one signed conversion and one divisor serve 16, 24 and 32
  // bits. The 16-bit bytes 00 C0 give 0xC000, shifted 0xC0000000, as int32_t -1073741824, which is
  // -0.5.
  raw <<= 32 - bits;  // sign bit to bit 31
  return static_cast<double>(static_cast<int32_t>(raw)) / 2147483648.0;
}

std::string FormatName(uint16_t tag, int bits) {
  if (tag == kTagFloat) return bits == 64 ? "double" : "float";
  return std::to_string(bits) + "bit";
}

}  // namespace

ConversionSettingsCopy CopyConversionSettings(MainWindow& form) {
  ConversionSettingsCopy copy;
  for (TextField field : kSettingTexts) copy.texts.emplace_back(field, form.Text(field));
  for (CheckField field : kSettingChecks) copy.checks.emplace_back(field, form.Checked(field));
  return copy;
}

void ApplyConversionSettings(const ConversionSettingsCopy& settings, MainWindow& form) {
  for (const auto& [field, text] : settings.texts) form.SetText(field, text);
  for (const auto& [field, checked] : settings.checks)
    CheckBoxOf(form, field).SetCheckedQuietly(checked);
}

std::optional<WavSamples> ReadWavChannel(const std::string& path, std::string& error) {
  std::ifstream file(path, std::ios::binary);
  const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(file)),
                                   std::istreambuf_iterator<char>());
  // The iterators read the buffer directly and don't set the stream's end-of-file flag, so a file
  // that could not be opened shows here by its fail bit.
  if (!file.good() && !file.eof()) {
    error = path + ": cannot be read";
    return std::nullopt;
  }
  if (bytes.size() < 12 || std::memcmp(bytes.data(), "RIFF", 4) != 0 ||
      std::memcmp(bytes.data() + 8, "WAVE", 4) != 0) {
    error = path + ": not a RIFF/WAVE file";
    return std::nullopt;
  }
  uint16_t tag = 0;
  int channels = 0;
  int bits = 0;
  double rate_hz = 0.0;
  // Walks the chunks after the 12-byte RIFF header. The condition guarantees a whole 8-byte chunk
  // head, so the subtraction below can't wrap.
  for (size_t at = 12; at + 8 <= bytes.size();) {
    const uint8_t* head = bytes.data() + at;
    const size_t body_at = at + 8;
    // Clipped to what the file holds: a truncated file, or a size field that is too large, still
    // yields the frames present.
    const size_t body_bytes = std::min<size_t>(engine::LoadU32(head + 4), bytes.size() - body_at);
    if (std::memcmp(head, "fmt ", 4) == 0 && body_bytes >= 16) {
      const uint8_t* fmt = bytes.data() + body_at;
      tag = engine::LoadU16(fmt);
      channels = engine::LoadU16(fmt + 2);
      rate_hz = engine::LoadU32(fmt + 4);
      bits = engine::LoadU16(fmt + 14);
      // An extensible header keeps the actual format tag in the first two bytes of its SubFormat
      // field, at offset 24. If the chunk is too short for it, the tag stays extensible and is
      // refused at the data chunk.
      if (tag == kTagExtensible && body_bytes >= 26) tag = engine::LoadU16(fmt + 24);
    } else if (std::memcmp(head, "data", 4) == 0) {
      // A data chunk ahead of any fmt chunk finds tag 0 and is refused here too. The check also
      // keeps frame_bytes from being zero in the division below.
      const bool known =
          (tag == kTagPcm && (bits == 8 || bits == 16 || bits == 24 || bits == 32)) ||
          (tag == kTagFloat && (bits == 32 || bits == 64));
      if (!known || channels < 1 || rate_hz <= 0.0) {
        error = path + ": a format other than PCM 8 to 32 bit or float 32/64 bit";
        return std::nullopt;
      }
      const size_t frame_bytes = static_cast<size_t>(channels) * static_cast<size_t>(bits / 8);
      WavSamples wav;
      wav.rate_hz = rate_hz;
      wav.format = FormatName(tag, bits);
      wav.samples.reserve(body_bytes / frame_bytes);
      // Takes the first channel of complete frames only: 10 bytes of 16-bit stereo are two 4-byte
      // frames, and the last 2 bytes are ignored.
      for (size_t frame = 0; (frame + 1) * frame_bytes <= body_bytes; ++frame)
        wav.samples.push_back(
            DecodeSample(bytes.data() + body_at + frame * frame_bytes, tag, bits));
      return wav;
    }
    // Chunks start at even offsets, so a 5-byte body is followed by one pad byte that its size
    // doesn't count.
    at = body_at + body_bytes + (body_bytes & 1);
  }
  error = path + ": no data chunk";
  return std::nullopt;
}

// An 18-byte fmt chunk (cbSize 0) and a fact chunk, as non-PCM formats have.
bool WriteFloatWav(const std::string& path, double rate_hz, const std::vector<double>& samples,
                   std::string& error) {
  // 12 bytes of RIFF header, 26 of fmt chunk, 12 of fact chunk and the 8-byte head of the data
  // chunk.
  constexpr uint32_t kHeaderBytes = 58;
  const uint64_t data_bytes = 4 * static_cast<uint64_t>(samples.size());
  // The size fields have 32 bits. The sum is formed in 64 bits, so a signal that is too long is
  // caught before it could wrap.
  if (data_bytes > 0xFFFFFFFFULL - kHeaderBytes) {
    error = path + ": too long for a WAV file";
    return false;
  }
  const auto rate = static_cast<uint32_t>(std::llround(rate_hz));
  std::vector<uint8_t> bytes(kHeaderBytes + data_bytes);
  uint8_t* h = bytes.data();
  std::memcpy(h, "RIFF", 4);
  // The RIFF size leaves out its own first 8 bytes: four samples are 16 data bytes, and the field
  // holds 66.
  engine::StoreU32(h + 4, static_cast<uint32_t>(kHeaderBytes - 8 + data_bytes));
  std::memcpy(h + 8, "WAVEfmt ", 8);
  engine::StoreU32(h + 16, 18);
  engine::StoreU16(h + 20, kTagFloat);
  engine::StoreU16(h + 22, 1);  // mono
  engine::StoreU32(h + 24, rate);
  engine::StoreU32(h + 28, rate * 4);
  engine::StoreU16(h + 32, 4);
  engine::StoreU16(h + 34, 32);
  engine::StoreU16(h + 36, 0);
  std::memcpy(h + 38, "fact", 4);
  engine::StoreU32(h + 42, 4);
  engine::StoreU32(h + 46, static_cast<uint32_t>(samples.size()));
  std::memcpy(h + 50, "data", 4);
  engine::StoreU32(h + 54, static_cast<uint32_t>(data_bytes));
  for (size_t i = 0; i < samples.size(); ++i) {
    const auto value = static_cast<float>(samples[i]);
    uint32_t raw = 0;
    std::memcpy(&raw, &value, sizeof raw);
    engine::StoreU32(h + kHeaderBytes + 4 * i, raw);
  }
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file.write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
  // Closing flushes the buffer, so a full disk may show only now; the state is tested afterwards
  // for that reason.
  file.close();
  if (!file) {
    error = path + ": cannot be written";
    return false;
  }
  return true;
}

bool WriteMeasurementSignals(const std::string& dir, double input_rate_hz, std::string& error) {
  // AnalyseConvertedSignals builds its reference from the same StandardSweep of the input rate.
  // Changing the sweep in one place only would compare the output with a signal that was never
  // sent.
  const std::vector<double> sweep =
      an::SampleSweep(an::StandardSweep(input_rate_hz), input_rate_hz);
  const std::vector<double> tone =
      an::SampleTone(kToneHz, kToneAmplitude, kToneSeconds, input_rate_hz, kToneFadeSeconds);
  // When the sweep fails the tone isn't tried, so `error` keeps the first cause.
  return WriteFloatWav(dir + "/" + kSweepFileName, input_rate_hz, sweep, error) &&
         WriteFloatWav(dir + "/" + kToneFileName, input_rate_hz, tone, error);
}

ConversionMeasurement AnalyseConvertedSignals(const WavSamples& sweep_output,
                                              const WavSamples* tone_output, double input_rate_hz) {
  ConversionMeasurement m;
  m.format = sweep_output.format;
  m.input_rate_hz = input_rate_hz;
  m.output_rate_hz = sweep_output.rate_hz;
  m.lower_nyquist_hz = std::min(input_rate_hz, sweep_output.rate_hz) / 2.0;
  // The sweep is defined by the input rate but sampled below at the output rate, which gives the
  // ideal result of the conversion directly.
  const an::Sweep sweep = an::StandardSweep(input_rate_hz);
  const double rate_hz = sweep_output.rate_hz;

  // The output at the reference's length (a conversion may end a little early).
  std::vector<double> output = sweep_output.samples;
  const std::vector<double> unshifted = an::SampleSweep(sweep, rate_hz);
  // Pads a short output with silence and cuts a long one, so both signals have equal length.
  output.resize(unshifted.size(), 0.0);
  // Alignment uses the range below the filter's usual roll-off: from 44100 to 48000 Hz the limit
  // is 17640 Hz, or the sweep's end if that is lower.
  const double fit_top_hz = std::min(0.8 * m.lower_nyquist_hz, sweep.end_hz);
  const double delay = an::EstimateDelaySamples(output, unshifted, rate_hz,
                                                static_cast<int64_t>(kMostDelaySeconds * rate_hz),
                                                200.0, fit_top_hz);
  // An integral delay within a thousandth of a sample is taken as integral.
  m.delay_samples = std::fabs(delay - std::round(delay)) < 1e-3 ? std::round(delay) : delay;
  if (m.delay_samples == 0.0) m.delay_samples = 0.0;  // no "-0" in the lines
  // The delay is put into the formula of the reference, so a fractional one needs no interpolation
  // of the measured output.
  const std::vector<double> reference = an::SampleSweep(sweep, rate_hz, m.delay_samples);

  // Bands up to the sweep's end, its fade-out included: the reference fades
  // alike, so their ratio stays the response (a -3 dB point close to the
  // lower Nyquist frequency lies there).
  const double top_hz =
      std::min(sweep.end_hz, m.lower_nyquist_hz) / std::exp2(0.5 / kResponseBandsPerOctave);
  m.response = an::SmoothedResponse(output, reference, rate_hz, sweep.start_hz, top_hz,
                                    kResponseBandsPerOctave);
  m.ripple_db = an::RippleDb(m.response, 20.0, 0.9 * m.lower_nyquist_hz);
  m.minus3db_hz = an::Minus3DbHz(m.response);
  m.level_20k_db = an::LevelAtHz(m.response, 20000.0);
  // Without a -3 dB point in the measured range, the sweep's end takes its place.
  m.aliasing = an::SweepAliasing(output, sweep, rate_hz, m.delay_samples,
                                 m.minus3db_hz.value_or(sweep.end_hz));
  if (tone_output) {
    const std::vector<double>& tone = tone_output->samples;
    // Drops the fades and the filter's settling: at 44100 Hz, 22050 samples go at each end, and
    // 132300 of a 4-second tone's 176400 remain.
    const auto skip = static_cast<size_t>(kToneSkipSeconds * tone_output->rate_hz);
    // Keeps the length below from wrapping around; a shorter tone leaves thdn_db empty.
    if (tone.size() > 2 * skip + 2) {
      const std::span<const double> steady(tone.data() + skip, tone.size() - 2 * skip);
      m.thdn_db =
          an::ThdPlusNoiseDb(steady, tone_output->rate_hz, kToneHz, 0.999 * m.lower_nyquist_hz);
    }
  }
  return m;
}

std::optional<std::vector<ConversionMeasurement>> MeasureConversion(const MeasureRequest& request,
                                                                    std::string& error) {
  // Declared before `run`, so it is destroyed after it: the private program and its workers are
  // gone before their files are removed.
  const TemporaryDirectory dir;
  if (dir.Path().empty()) {
    error = "no temporary directory could be made";
    return std::nullopt;
  }
  if (!WriteMeasurementSignals(dir.Path(), request.input_rate_hz, error)) return std::nullopt;
  const std::string sweep_path = dir.Path() + "/" + kSweepFileName;
  const std::string tone_path = dir.Path() + "/" + kToneFileName;

  std::vector<ConversionMeasurement> results;
  // One program serves all formats; only the format boxes change between conversions.
  ConversionRun run(request.settings, request.engine, request.stop_requested, request.language);
  for (MeasuredFormat format : request.formats) {
    // A failure here or below also discards the formats measured so far.
    const auto sweep_out = run.Convert(sweep_path, format, error);
    if (!sweep_out) return std::nullopt;
    const auto sweep_samples = ReadWavChannel(*sweep_out, error);
    // Done before the read is checked, since the samples are already in memory.
    platform::DeleteFile(*sweep_out);  // the next format's output gets the same name
    if (!sweep_samples) return std::nullopt;
    std::optional<WavSamples> tone_samples;
    if (request.with_tone) {
      const auto tone_out = run.Convert(tone_path, format, error);
      if (!tone_out) return std::nullopt;
      tone_samples = ReadWavChannel(*tone_out, error);
      platform::DeleteFile(*tone_out);
      if (!tone_samples) return std::nullopt;
    }
    results.push_back(AnalyseConvertedSignals(
        *sweep_samples, tone_samples ? &*tone_samples : nullptr, request.input_rate_hz));
  }
  return results;
}

}  // namespace app
