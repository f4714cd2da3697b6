// The library's requests for the engine against the form's own: a public
// FileRequest set on the form as pelvane-cli sets its options gives the
// typed request the library builds without the form, its preset resolved
// from the table, field for field and text for text.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "AppFixture.h"
#include "app/QualityPresets.h"
#include "lib/EngineRequest.h"
#include "lib/Presets.h"
#include "platform/Convert.h"
#include "support/TestSupport.h"

namespace {

using pelvane::ExistingOutput;
using pelvane::FileRequest;
using pelvane::OutputFormat;
using pelvane::Quality;

std::string OptionalText(const std::optional<int32_t>& value) {
  return value ? std::to_string(*value) : "unset";
}

std::string NumberText(const engine::OptionalNumber& number) {
  std::ostringstream out;
  out.precision(17);
  if (number.value) out << *number.value;
  out << (number.error.empty() ? "" : " error: " + number.error);
  return out.str();
}

// Every field of a request, one line each, so that a difference names it.
std::string Fields(const engine::ConversionRequest& r) {
  std::ostringstream out;
  out.precision(17);
  out << "target_rate_hz " << r.target_rate_hz << "\ninspected_rate_hz "
      << OptionalText(r.inspected_rate_hz) << "\ninspected_bits " << OptionalText(r.inspected_bits)
      << "\nvolume_db " << r.volume_db << "\nattenuation_db " << r.attenuation_db
      << "\npassband_ratio " << r.passband_ratio << "\nsum_range_taps " << r.sum_range_taps
      << "\nuse_sin_table " << r.use_sin_table << "\nsin_table_entries " << r.sin_table_entries
      << "\nsinc_window_beta " << r.sinc_window_beta << "\nsinc_cutoff_ratio "
      << r.sinc_cutoff_ratio << "\nto_mono " << r.to_mono << "\nskip_sinc_same_rate "
      << r.skip_sinc_same_rate << "\nlow_pass_off " << r.low_pass_off << "\nmin_phase "
      << r.min_phase << "\nkeep_metadata " << r.keep_metadata << "\nexact_length " << r.exact_length
      << "\ndither " << r.dither << "\nfft_at_4x "
      << (r.fft_at_4x ? static_cast<int>(*r.fft_at_4x) : -1) << "\nfft_low_pass_same_rate "
      << r.fft_low_pass_same_rate << "\nfft_cutoff " << NumberText(r.fft_cutoff)
      << "\nfft_attenuation_db " << NumberText(r.fft_attenuation_db) << "\nfft_width "
      << NumberText(r.fft_width) << "\noutput_format " << static_cast<int>(r.output_format)
      << "\nexisting_output " << static_cast<int>(r.existing_output) << "\ninput_path "
      << r.input_path << "\noutput_path " << r.output_path << "\noutput_suffix " << r.output_suffix
      << "\ntyped.attenuation_db " << r.typed.attenuation_db << "\ntyped.passband "
      << r.typed.passband << "\ntyped.sum_range " << r.typed.sum_range << "\ntyped.sin_table_size "
      << r.typed.sin_table_size << "\ntyped.fft_attenuation_db " << r.typed.fft_attenuation_db
      << "\ntyped.fft_width " << r.typed.fft_width << "\ntyped.volume_db " << r.typed.volume_db
      << "\n";
  return out.str();
}

// The window with a file read and its output chosen.
class FormRequestTest : public app_test::ProgramTest {
 protected:
  void ReadAndChoose(const std::string& in, const std::string& out) {
    dialog_answer = in;
    Window().ReadButton.UserClick();
    program->RunUntilWorkersEnded();
    ASSERT_TRUE(Window().ConvertButton.Enabled());
    dialog_answer = out;
    Window().SaveFileButton.UserClick();
    dialog_answer.reset();
  }
  // A 22050 Hz 24-bit mono file.
  void WriteInput(const std::string& path) {
    testing_support::WriteFile(
        path,
        testing_support::PcmWav(22050, 1, 24, testing_support::Tone(22050, 1, 64, 440, 1000)));
  }
  testing_support::TempDir dir;
};

// The engine's defaults are the window's as it opens: its request for a
// file read, but for the file's rate and bits and the paths.
TEST_F(FormRequestTest, DefaultRequestIsTheWindowsAsItOpens) {
  const std::string in = dir.File("in.wav"), out = dir.File("out.wav");
  WriteInput(in);
  ReadAndChoose(in, out);
  const engine::ConversionRequest form = Window().Request(1, engine::JobKind::ConvertOne);

  engine::ConversionRequest defaults = engine::DefaultRequest();
  defaults.inspected_rate_hz = 22050;
  defaults.inspected_bits = 24;
  defaults.input_path = in;
  defaults.output_path = out;
  EXPECT_EQ(Fields(defaults), Fields(form));
}

class EngineRequestTest : public FormRequestTest,
                          public ::testing::WithParamInterface<FileRequest> {
 protected:
  // The request's settings on the form in pelvane-cli's order: check boxes,
  // the preset, then what it sets and the typed fields.
  void SetOnTheForm(const FileRequest& f) {
    app::MainWindow& form = Window();
    if (f.mono_mix) form.ToMonoCheck.UserClick();
    if (f.output_format == OutputFormat::Int24) form.Output24BitCheck.UserClick();
    if (!f.keep_metadata) form.KeepMetadataCheck.UserClick();
    if (f.output_format == OutputFormat::Float32) form.OutputFloatCheck.UserClick();
    if (f.existing_output != ExistingOutput::SkipComplete) form.SkipExistingCheck.UserClick();
    const std::vector<std::string>& items = form.QualityCombo.Items();
    const auto item =
        std::find(items.begin(), items.end(),
                  app::QualityOf(pelvane::EnginePreset(f.quality)).Item(form.Language()));
    ASSERT_NE(item, items.end());
    form.QualityCombo.UserSelect(static_cast<int>(item - items.begin()));
    if (f.exact_length && form.ExactLengthCheck.Checked() != *f.exact_length)
      form.ExactLengthCheck.UserClick();
    if (f.dither && form.DitherCheck.Checked() != *f.dither) form.DitherCheck.UserClick();
    form.TargetRateEdit.UserType(std::to_string(f.output_rate_hz));
    form.VolumeDbEdit.UserType(engine::SettingText(f.volume_db));
  }
};

TEST_P(EngineRequestTest, IsTheRequestOfTheFormSetAsTheCommandLineSetsIt) {
  FileRequest file = GetParam();
  file.input_path = dir.File("in.wav");
  file.output_path = dir.File("out.wav");
  WriteInput(file.input_path);
  SetOnTheForm(file);
  ReadAndChoose(file.input_path, file.output_path);
  const engine::ConversionRequest form = Window().Request(1, engine::JobKind::ConvertOne);

  const pelvane::EngineRequest library = pelvane::EngineRequestOf(file, {22050, 24});
  // The library names the preset; the engine takes its values from the
  // table, as the form's fields hold them once the preset is chosen.
  ASSERT_TRUE(library.request.quality.has_value());
  EXPECT_EQ(library.request.quality->preset, pelvane::EnginePreset(file.quality));
  EXPECT_FALSE(form.quality.has_value());
  EXPECT_EQ(Fields(engine::ResolvedRequest(library.request)), Fields(form));
  EXPECT_EQ(library.threads, file.threads);
  EXPECT_EQ(library.replace_answer, file.existing_output == ExistingOutput::Replace
                                        ? pelvane::ReplaceAnswer::Replace
                                        : pelvane::ReplaceAnswer::Keep);
}

FileRequest Case(Quality quality, OutputFormat format) {
  FileRequest f;
  f.quality = quality;
  f.output_format = format;
  return f;
}

std::vector<FileRequest> Cases() {
  std::vector<FileRequest> cases;
  for (Quality q : {Quality::Standard, Quality::High, Quality::Best})
    for (OutputFormat o : {OutputFormat::Int16, OutputFormat::Int24, OutputFormat::Float32})
      cases.push_back(Case(q, o));
  FileRequest told = Case(Quality::High, OutputFormat::Int16);
  told.output_rate_hz = 96000;
  told.mono_mix = true;
  told.volume_db = -3.25;
  told.dither = false;
  told.exact_length = false;
  told.keep_metadata = false;
  told.existing_output = ExistingOutput::Replace;
  told.threads = 3;
  cases.push_back(told);
  FileRequest standard_told = Case(Quality::Standard, OutputFormat::Int24);
  standard_told.output_rate_hz = 8000;
  standard_told.volume_db = 0.1;
  standard_told.dither = true;
  standard_told.exact_length = true;
  standard_told.existing_output = ExistingOutput::Keep;
  cases.push_back(standard_told);
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Requests, EngineRequestTest, ::testing::ValuesIn(Cases()));

}  // namespace
