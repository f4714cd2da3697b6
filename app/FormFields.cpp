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

}  // namespace

engine::ConversionRequest RequestFromFields(const std::function<std::string(TextField)>& text,
                                            const std::function<bool(CheckField)>& checked,
                                            engine::JobKind kind, const std::string& input_path,
                                            const std::string& output_path) {
  engine::ConversionRequest r;
  r.target_rate_hz = StrToInt(text(TextField::TargetRate));
  if (kind != engine::JobKind::ConvertList) {
    r.inspected_rate_hz = StrToInt(text(TextField::InputRate));
    r.inspected_bits = StrToInt(text(TextField::InputBits));
  }
  r.typed.volume_db = text(TextField::VolumeDb);
  r.volume_db = StrToFloat(r.typed.volume_db);
  r.to_mono = checked(CheckField::ToMono);
  r.skip_sinc_same_rate = checked(CheckField::SkipSincSameRate);
  r.low_pass_off = checked(CheckField::LowPassOff);
  r.min_phase = checked(CheckField::PseudoMinPhase);
  r.keep_metadata = checked(CheckField::KeepMetadata);
  r.exact_length = checked(CheckField::ExactLength);
  r.dither = checked(CheckField::Dither);
  r.typed.attenuation_db = text(TextField::AttenuationDb);
  r.attenuation_db = StrToFloat(r.typed.attenuation_db);
  r.typed.passband = text(TextField::PassbandRatio);
  r.passband_ratio = StrToFloat(r.typed.passband);
  r.typed.sum_range = text(TextField::SumRange);
  r.sum_range_taps = StrToInt(r.typed.sum_range);
  r.use_sin_table = checked(CheckField::UseSinTable);
  r.typed.sin_table_size = text(TextField::SinTableSize);
  r.sin_table_entries = StrToInt(r.typed.sin_table_size);
  r.sinc_window_beta = StrToFloat(text(TextField::SincWindowBeta));
  r.sinc_cutoff_ratio = StrToFloat(text(TextField::SincCutoffRatio));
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
  return r;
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
