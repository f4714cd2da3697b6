#include "app/FormFields.h"

#include "platform/Convert.h"

namespace app {

namespace {

using platform::StrToFloat;
using platform::StrToInt;

// A real that only some paths read: its value, or why the text is none.
engine::OptionalNumber OptionalReal(const std::string& text) {
  engine::OptionalNumber number;
  try {
    number.value = StrToFloat(text);
  } catch (const platform::EConvertError& e) {
    number.error = e.what();
  }
  return number;
}

// The FFT path a check box of the hidden rows asks for at 4x: the first
// checked of the four-times row (with or without its low-pass, as the
// low-pass check says) and the two zero-insertion rows.
std::optional<dsp::FftMode> FftAt4x(const std::function<bool(CheckField)>& checked,
                                    bool low_pass_off) {
  if (checked(CheckField::FftFourTimes))
    return low_pass_off ? dsp::FftMode::kSincPhases : dsp::FftMode::kSincWithLowPass;
  if (checked(CheckField::ZeroInsertFir4x)) return dsp::FftMode::kPolyphaseLowPass;
  if (checked(CheckField::ZeroInsertFixedFc4x)) return dsp::FftMode::kPolyphaseEighth;
  return std::nullopt;
}

engine::OutputFormat OutputFormatOf(const std::function<bool(CheckField)>& checked) {
  // Float output wins over 24-bit output when both are checked.
  if (checked(CheckField::OutputFloat)) return engine::OutputFormat::Float32;
  return checked(CheckField::Output24Bit) ? engine::OutputFormat::Pcm24
                                          : engine::OutputFormat::Pcm16;
}

// Each text parsed once: its value, or nothing with the first conversion
// error kept (in the order of the reads).
class TextReader {
 public:
  std::optional<int32_t> Int(const std::string& text) { return Read(text, StrToInt); }
  std::optional<double> Real(const std::string& text) { return Read(text, StrToFloat); }
  const std::optional<std::string>& FirstError() const { return first_error_; }

 private:
  template <class Parse>
  auto Read(const std::string& text, Parse parse) -> std::optional<decltype(parse(text))> {
    try {
      return parse(text);
    } catch (const platform::EConvertError& e) {
      if (!first_error_) first_error_ = e.what();
      return std::nullopt;
    }
  }

  std::optional<std::string> first_error_;
};

// A setting the convert button checks: its parsed value within `in_range`,
// else the refusal of the text that is no number or out of range.
template <class T, class InRange>
std::optional<WindowText> Judged(const std::optional<T>& value, InRange in_range,
                                 WindowText not_number, WindowText out_of_range) {
  if (!value) return not_number;
  if (!in_range(*value)) return out_of_range;
  return std::nullopt;
}

}  // namespace

engine::ConversionRequest FormRequest::Take() const {
  if (unreadable) throw platform::EConvertError(*unreadable);
  return request;
}

FormRequest ParseForm(const std::function<std::string(TextField)>& text,
                      const std::function<bool(CheckField)>& checked, engine::JobKind kind,
                      const std::string& input_path, const std::string& output_path) {
  FormRequest form;
  engine::ConversionRequest& r = form.request;
  TextReader read;
  const std::optional<int32_t> rate_hz = read.Int(text(TextField::TargetRate));
  r.target_rate_hz = rate_hz.value_or(0);
  if (kind != engine::JobKind::ConvertList) {
    r.inspected_rate_hz = read.Int(text(TextField::InputRate)).value_or(0);
    r.inspected_bits = read.Int(text(TextField::InputBits)).value_or(0);
  }
  r.typed.volume_db = text(TextField::VolumeDb);
  r.volume_db = read.Real(r.typed.volume_db).value_or(0);
  r.to_mono = checked(CheckField::ToMono);
  r.skip_sinc_same_rate = checked(CheckField::SkipSincSameRate);
  r.low_pass_off = checked(CheckField::LowPassOff);
  r.min_phase = checked(CheckField::PseudoMinPhase);
  r.keep_metadata = checked(CheckField::KeepMetadata);
  r.exact_length = checked(CheckField::ExactLength);
  r.dither = checked(CheckField::Dither);
  r.typed.attenuation_db = text(TextField::AttenuationDb);
  // The button takes whole dB only; the job takes any real. A whole number
  // is the same value read either way (StrToInt's texts are decimal
  // integers), so the real is read only from a text that is not one.
  TextReader whole_reads;
  const std::optional<int32_t> whole_attenuation_db = whole_reads.Int(r.typed.attenuation_db);
  r.attenuation_db =
      whole_attenuation_db ? *whole_attenuation_db : read.Real(r.typed.attenuation_db).value_or(0);
  r.typed.passband = text(TextField::PassbandRatio);
  const std::optional<double> passband = read.Real(r.typed.passband);
  r.passband_ratio = passband.value_or(0);
  r.typed.sum_range = text(TextField::SumRange);
  const std::optional<int32_t> sum_range_taps = read.Int(r.typed.sum_range);
  r.sum_range_taps = sum_range_taps.value_or(0);
  r.use_sin_table = checked(CheckField::UseSinTable);
  r.typed.sin_table_size = text(TextField::SinTableSize);
  const std::optional<int32_t> sin_table_entries = read.Int(r.typed.sin_table_size);
  r.sin_table_entries = sin_table_entries.value_or(0);
  const std::optional<double> window_beta = read.Real(text(TextField::SincWindowBeta));
  r.sinc_window_beta = window_beta.value_or(0);
  const std::optional<double> sinc_cutoff = read.Real(text(TextField::SincCutoffRatio));
  r.sinc_cutoff_ratio = sinc_cutoff.value_or(1);
  r.fft_at_4x = FftAt4x(checked, r.low_pass_off);
  r.fft_low_pass_same_rate = checked(CheckField::FftLowPassSameRate);
  r.fft_cutoff = OptionalReal(text(TextField::FftCutoff));
  r.typed.fft_attenuation_db = text(TextField::FftAttenuationDb);
  r.fft_attenuation_db = OptionalReal(r.typed.fft_attenuation_db);
  r.typed.fft_width = text(TextField::FftTransitionWidth);
  r.fft_width = OptionalReal(r.typed.fft_width);
  r.output_format = OutputFormatOf(checked);
  r.existing_output = checked(CheckField::SkipExisting)
                          ? engine::ExistingOutputPolicy::SkipComplete
                          : engine::ExistingOutputPolicy::AskToReplace;
  r.input_path = input_path;
  r.output_path = output_path;
  r.output_suffix = text(TextField::OutputSuffix);
  form.unreadable = read.FirstError();

  using T = WindowText;
  auto positive = [](int32_t value) { return value >= 1; };
  const std::optional<WindowText> refusals[] = {
      Judged(rate_hz, positive, T::kTargetRateNotInteger, T::kTargetRateNotPositive),
      Judged(sum_range_taps, positive, T::kSumRangeNotInteger, T::kSumRangeNotPositive),
      Judged(
          whole_attenuation_db, [](int32_t db) { return db >= 50; }, T::kAttenuationNotInteger,
          T::kAttenuationBelow50),
      Judged(
          passband, [](double ratio) { return ratio > 0.0 && ratio < 1.0; }, T::kPassbandNotReal,
          T::kPassbandOutOfRange),
      Judged(sin_table_entries, positive, T::kSinTableNotInteger, T::kSinTableNotPositive),
      Judged(
          window_beta, [](double beta) { return beta >= 0.0 && beta <= 50.0; },
          T::kWindowBetaNotReal, T::kWindowBetaOutOfRange),
      Judged(
          sinc_cutoff, [](double ratio) { return ratio > 0.0 && ratio <= 1.0; },
          T::kSincCutoffNotReal, T::kSincCutoffOutOfRange),
  };
  for (const std::optional<WindowText>& refusal : refusals)
    if (refusal) {
      form.refusal = refusal;
      break;
    }
  return form;
}

std::string RateLabelText(int32_t rate_hz, WindowLanguage language) {
  return FilledText(WindowText::kInputRateText, language, {platform::IntToStr(rate_hz)});
}

std::string ChannelLabelText(int channels, WindowLanguage language) {
  const WindowText role = channels == 1   ? WindowText::kMonoChannels
                          : channels == 2 ? WindowText::kStereoChannels
                                          : WindowText::kUnknownChannels;
  return Text(role, language);
}

std::string ProgressTitle(const std::string& title, int slot, int file_no, int percent,
                          bool two_threads) {
  const std::string P = platform::IntToStr(percent);
  const std::string F = platform::IntToStr(file_no);
  const std::string& T = title;
  const size_t dot = T.find('.');
  const size_t d = dot == std::string::npos ? 0 : dot + 1;  // 1-based, 0: none
  if (file_no < 1 || !two_threads) return " " + P + "%";
  if (slot == 2)
    return (T.empty() || d <= 1) ? "." + F + " " + P + "%"
                                 : T.substr(0, d - 1) + "." + F + " " + P + "%";
  return (T.empty() || d == 0) ? F + " " + P + "%" + "." : F + " " + P + "%" + "." + T.substr(d);
}

}  // namespace app
