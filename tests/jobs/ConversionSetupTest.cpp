// PrepareConversion and ReleaseConversion: the path choice, the gain, the
// tables, and the refusal of a setting that is not a number.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <string>

#include "platform/Convert.h"
#include "support/SincHarness.h"

namespace {

using sinc_test::Harness;

// A setting of a case switched on, beside the defaults.
enum class Option {
  None,
  Output24Bit,
  MinPhase,
  SinTable,
  FftFourTimes,  // the four-times FFT path, with the low-pass unless it is off
  ZeroInsertFir,
  ZeroInsertFixed,
  FftSameRate,
};

// Changes a single field of the request and leaves the rest as the harness and the test set them,
// so one table row can differ from the defaults by one switch. None changes nothing.
void SwitchOn(engine::ConversionRequest& r, Option option) {
  switch (option) {
    case Option::None: break;
    case Option::Output24Bit: r.output_format = engine::OutputFormat::Pcm24; break;
    case Option::MinPhase: r.min_phase = true; break;
    case Option::SinTable: r.use_sin_table = true; break;
    case Option::FftFourTimes:
      // Reads low_pass_off from the request, so a caller that wants the filter off must set that
      // field before calling SwitchOn. The same option then leads to mode 3 with the low-pass and
      // mode 0 without it.
      r.fft_at_4x = testing_support::FourTimesFft(true, r.low_pass_off);
      break;
    case Option::ZeroInsertFir: r.fft_at_4x = dsp::FftMode::kPolyphaseLowPass; break;
    case Option::ZeroInsertFixed: r.fft_at_4x = dsp::FftMode::kPolyphaseEighth; break;
    case Option::FftSameRate: r.fft_low_pass_same_rate = true; break;
  }
}

// One row of the path table: the rates and switches that go into the request, then the state
// PrepareConversion must leave in the worker.
struct PathCase {
  const char* name;
  uint32_t rate, target;
  Option on;  // an FFT path switched on, or none
  bool lowpass_off;
  // speed is 2 or 4 for those exact ratios and 0 otherwise: 176400 / 44100 gives 4, while three
  // times (132300) and the same rate both give 0. fft_mode is -1 when no FFT path is chosen.
  // fft_ste0 is 4 even in rows without an FFT, and 1 in the same-rate FFT row.
  int speed, fft_mode, fft_ste0;
  // True in the rows where speed is not 0 and no FFT mode took over; an FFT path at four times
  // does without the sinc tables.
  bool tables;
};

// GoogleTest finds this by argument-dependent lookup and prints the row's name in a failure, not
// the raw bytes of the struct.
void PrintTo(const PathCase& c, std::ostream* os) { *os << c.name; }

class SetupPath : public ::testing::TestWithParam<PathCase> {};

// Runs the setup alone, without converting, and compares the worker's choice with the row. The log
// is checked too, since it reports the same choice.
TEST_P(SetupPath, ChoosesTheResamplerAndItsTables) {
  const PathCase& c = GetParam();
  Harness h;
  h.Input(c.rate, 2, 16, {});
  h.Target(c.target);
  // Has to come before SwitchOn, which picks the four-times FFT mode from this flag.
  h.request.low_pass_off = c.lowpass_off;
  SwitchOn(h.request, c.on);
  h.worker->PrepareConversion();
  auto& w = *h.worker;
  EXPECT_EQ(w.exact_upsample_factor, c.speed);
  EXPECT_EQ(w.FftMode, c.fft_mode);
  EXPECT_EQ(w.fft_rate_factor, c.fft_ste0);
  EXPECT_EQ(w.FftActive(), c.fft_mode >= 0);
  EXPECT_EQ(w.SincTablesHeld(), c.tables);
  EXPECT_EQ(h.reporter.LoggedPrefix(" Speed= "), c.tables);
  if (c.tables) {
    EXPECT_TRUE(h.reporter.Logged(" Speed= " + std::to_string(c.speed) + " times"));
    // The row leaves the sum range at the harness's default of 500, which gives two halves of 500
    // weights and 2 further entries, 1002 in all.
    EXPECT_EQ(w.tables.half.size(), 2u * 500 + 2);
  }
  if (c.fft_mode >= 0) {
    // The length after this head is not pinned down, so the line is matched by its start here and
    // by its ending below.
    const std::string head =
        " (fft_overlap_add:mode " + std::to_string(c.fft_mode) + ") len0_half= ";
    bool found = false;
    for (const auto& l : h.Log())
      if (l.rfind(head, 0) == 0) {
        found = true;
        // The suffix has 8 characters. The size test comes first because l.size() - 8 would wrap
        // around on a shorter line and make compare throw.
        const bool four = l.size() >= 8 && l.compare(l.size() - 8, 8, " 4 times") == 0;
        EXPECT_EQ(four, c.fft_mode != 4) << l;
      }
    // Without this check, a log that lacks the line would pass, as the loop would have compared
    // nothing.
    EXPECT_TRUE(found);
  }
  EXPECT_TRUE(h.reporter.Logged("freq2= " + std::to_string(c.target)));
  // Release must drop whichever of the two the row built, the FFT object or the sinc tables, so
  // both are checked in every row.
  w.ReleaseConversion();
  EXPECT_FALSE(w.FftActive());
  EXPECT_FALSE(w.SincTablesHeld());
}

// Twice asks for the four-times FFT at a ratio of 2 and must still end up with the sinc tables and
// mode -1. The lambda turns the row names into test names, which GoogleTest requires to be unique
// and free of spaces.
INSTANTIATE_TEST_SUITE_P(
    Rows, SetupPath,
    ::testing::Values(
        PathCase{"Twice", 44100, 88200, Option::FftFourTimes, false, 2, -1, 4, true},
        PathCase{"FourTimes", 44100, 176400, Option::None, false, 4, -1, 4, true},
        PathCase{"FftFourTimes", 44100, 176400, Option::FftFourTimes, false, 4, 3, 4, false},
        PathCase{"FftFourTimesNoLowPass", 44100, 176400, Option::FftFourTimes, true, 4, 0, 4,
                 false},
        PathCase{"FftFourAndZeroInsert", 44100, 176400, Option::FftFourTimes, false, 4, 3, 4,
                 false},
        PathCase{"ZeroInsertFir", 44100, 176400, Option::ZeroInsertFir, false, 4, 1, 4, false},
        PathCase{"ZeroInsertFixed", 44100, 176400, Option::ZeroInsertFixed, false, 4, 2, 4, false},
        PathCase{"FftSameRate", 44100, 44100, Option::FftSameRate, false, 0, 4, 1, false},
        PathCase{"SameRate", 44100, 44100, Option::None, false, 0, -1, 4, false},
        PathCase{"ThreeTimes", 44100, 132300, Option::None, false, 0, -1, 4, false}),
    [](const auto& info) { return std::string(info.param.name); });

// The gain is 10^(dB / 20): -20 dB gives 0.1, and 6 dB gives 10^0.3, about 1.995. An empty text
// marks the row whose displayed form is not checked.
TEST(ConversionSetup, GainFromDecibels) {
  for (auto [db, gain, text] : {std::tuple{0.0, 1.0, "1"}, std::tuple{-20.0, 0.1, "0.1"},
                                std::tuple{6.0, std::pow(10.0, 0.3), ""}}) {
    Harness h;
    h.Input(44100, 1, 16, {});
    h.request.volume_db = db;
    h.worker->PrepareConversion();
    EXPECT_DOUBLE_EQ(h.worker->settings.VolumeGain, gain) << db;
    if (*text) {
      ASSERT_TRUE(h.reporter.volume_gain) << db;
      EXPECT_EQ(platform::FloatToStr(*h.reporter.volume_gain), text) << db;
    }
  }
}

// Fields set on the request must show up in the worker's own wave and settings after
// PrepareConversion. The target rate, SkipSincSameRate and LowPassOff are not set here, so their
// expected values are the defaults.
TEST(ConversionSetup, SnapshotOfTheSettings) {
  Harness h;
  h.Input(48000, 2, 24, {});
  h.request.passband_ratio = 0.9;
  h.request.attenuation_db = 110;
  h.request.sum_range_taps = 321;
  h.request.to_mono = true;
  h.request.min_phase = true;
  h.worker->PrepareConversion();
  auto& w = *h.worker;
  EXPECT_EQ(w.wave.rate_hz, 48000);
  EXPECT_EQ(w.wave.bits_per_sample, 24);
  EXPECT_EQ(w.settings.target_rate_hz, 44100);
  EXPECT_EQ(w.settings.AttenuationDb, 110.0f);
  // The setting is 1 - 0.9 held as a float. Widened to double, the float nearest 0.1 is
  // 0.10000000149011612, so a comparison with 0.1 would fail.
  EXPECT_EQ(static_cast<double>(w.settings.TransitionRatio), 0.10000000149011612);
  EXPECT_EQ(w.settings.SumRange, 321);
  EXPECT_TRUE(w.settings.ToMono);
  EXPECT_TRUE(w.settings.PseudoMinPhase);
  EXPECT_TRUE(w.settings.SkipSincSameRate);
  EXPECT_FALSE(w.settings.LowPassOff);
}

// At four times the rate, the new samples fall at the fractions 0.25, 0.5 and 0.75 between two
// input samples, and each fraction has its own table. With 40 taps, entries 0 to 39 hold the first
// half and 40 to 79 the second.
TEST(ConversionSetup, SincTablesHoldTheWeightsOfTheirFractions) {
  Harness h;
  h.Input(44100, 1, 16, {});
  h.Target(176400);
  h.request.sum_range_taps = 40;
  h.worker->PrepareConversion();
  auto& w = *h.worker;
  const double pi = 3.141592653589793;
  // sin(x)/x at x = pi (f - i) (first half) and pi (f + i) (second half).
  auto sinc = [](double x) { return std::sin(x) / x; };
  // The argument is never 0, as no whole i cancels a fraction, so sinc needs no special case. At i
  // = 0 both halves hold the same weight, about 0.9003 for the quarter table.
  for (int i = 0; i < 40; ++i) {
    EXPECT_NEAR(w.tables.quarter[i], sinc(pi * (0.25 - i)), 1e-14);
    EXPECT_NEAR(w.tables.quarter[40 + i], sinc(pi * (0.25 + i)), 1e-14);
    EXPECT_NEAR(w.tables.half[i], sinc(pi * (0.5 - i)), 1e-14);
    EXPECT_NEAR(w.tables.half[40 + i], sinc(pi * (0.5 + i)), 1e-14);
    EXPECT_NEAR(w.tables.three_quarter[i], sinc(pi * (0.75 - i)), 1e-14);
    EXPECT_NEAR(w.tables.three_quarter[40 + i], sinc(pi * (0.75 + i)), 1e-14);
  }
  EXPECT_EQ(w.tables.quarter.size(), 82u);

  // The smallest range: one tap per side gives 2 * 1 + 2 = 4 entries. Both halves then start with
  // sinc(pi / 2), about 0.6366, so entries 0 and 1 must be equal.
  Harness one;
  one.Input(44100, 1, 16, {});
  one.Target(88200);
  one.request.sum_range_taps = 1;
  one.worker->PrepareConversion();
  ASSERT_EQ(one.worker->tables.half.size(), 4u);
  EXPECT_EQ(one.worker->tables.half[0], one.worker->tables.half[1]);
}

// The table covers 0 to pi in 1000 steps, so entry 500 is sin(pi / 2) = 1 and entry 1000 is
// sin(pi), which is 0 up to rounding.
TEST(ConversionSetup, SinTableAndDoubleRelease) {
  Harness h;
  h.Input(44100, 1, 16, {});
  h.Target(88200);
  h.request.use_sin_table = true;
  h.request.sin_table_entries = 1000;
  h.worker->PrepareConversion();
  auto& w = *h.worker;
  ASSERT_EQ(w.tables.sin_table.size(), 1002u);
  EXPECT_DOUBLE_EQ(w.tables.sin_step, 3.141592653589793 / 1000);
  EXPECT_EQ(w.tables.sin_table[0], 0.0);
  EXPECT_NEAR(w.tables.sin_table[500], 1.0, 1e-15);
  EXPECT_NEAR(w.tables.sin_table[1000], 0.0, 1e-15);
  w.ReleaseConversion();
  // The flag goes together with the table, so the settings do not claim a table that has been
  // freed.
  EXPECT_FALSE(w.settings.UseSinTable);
  EXPECT_TRUE(w.tables.sin_table.empty());
  EXPECT_FALSE(w.SincTablesHeld());
  w.ReleaseConversion();  // harmless
  EXPECT_TRUE(w.tables.sin_table.empty());
}

// A reporter and the end of its worker's thread.
class EndReporter : public sinc_test::ResultReporter {
 public:
  // Filled in by the end callback and read by the test after WaitFor has returned; by_exception
  // keeps the callback's thrown flag.
  bool ended = false, by_exception = false;
};

TEST(ConversionSetup, VolumeThatIsNotANumberEndsTheJobQuietly) {
  // Through the real job driver on a thread: the conversion error ends the
  // job, no box is shown, no output is made and nothing stays open.
  platform::TApplication app{std::make_unique<platform::HeadlessBackend>()};
  // Declared before the job thread, so it is destroyed after it; the end callback holds a
  // reference to this object.
  EndReporter reporter;
  engine::OutputClaims claims;
  testing_support::TempDir dir;
  const std::string in = dir.File("a.wav"), out = dir.File("a_b.wav");
  testing_support::WriteFile(in,
                             testing_support::PcmWav(44100, 1, 16, std::vector<int32_t>(100, 5)));
  // Index 1 matches the slot given to the job below. The input is a valid file, which leaves the
  // volume text as the cause of the failure.
  reporter.input_path[1] = in;
  reporter.output_path[1] = out;
  reporter.request.inspected_rate_hz = 44100;
  reporter.request.inspected_bits = 16;
  reporter.unreadable_number = "loud";  // the volume as typed
  auto w = testing_support::MakeJobThread(app, reporter, claims,
                                          [&](testing_support::TestJobThread&, bool thrown) {
                                            reporter.ended = true;
                                            reporter.by_exception = thrown;
                                          });
  // The kind and slot are filled in before Plan receives the job, and the job is planned before
  // Resume sets the thread going.
  w->Job().kind = engine::JobKind::ConvertOne;
  w->Job().slot = 1;
  reporter.Plan(w->Job());
  w->Resume();
  w->WaitFor();
  EXPECT_TRUE(reporter.ended);
  EXPECT_TRUE(reporter.by_exception);
  EXPECT_TRUE(reporter.boxes.empty());
  EXPECT_FALSE(std::filesystem::exists(out));
  // The exception cuts the job short, so the reporter must not have counted an ordinary end.
  EXPECT_EQ(reporter.jobs_ended, 0);

  // The same on the test's thread: the platform's conversion error.
  Harness h;
  h.Input(44100, 1, 16, {});
  h.reporter.unreadable_number = "1,5";
  EXPECT_THROW(h.worker->PrepareConversion(), platform::EConvertError);
  // The throw must leave neither the input nor the output file open.
  EXPECT_FALSE(h.worker->input.handle);
  EXPECT_FALSE(h.worker->Output().File().handle);
}

// --- the memory budget ---------------------------------------------------------

// Conversions at the edges of what users do stay well inside the budget.
TEST(ConversionBudget, UsualAndDemandingSettingsFit) {
  // Each row passes both budget checks: the one PrepareConversion makes, seen as an empty
  // SetupRefusal, and the one made from a plan with the file's real channels and bytes per sample,
  // such as 24 / 8 = 3.
  struct Fits {
    const char* name;
    uint32_t rate, target;
    uint16_t channels, bits;
    double attenuation;
    double passband;
    int32_t sum_range;
    Option on;
  } cases[] = {
      {"defaults", 44100, 48000, 2, 16, 100, 0.9, 500, Option::None},
      {"down 24-bit", 192000, 44100, 2, 24, 110, 0.9, 500, Option::Output24Bit},
      {"steep", 44100, 96000, 2, 16, 200, 0.999, 5000, Option::None},
      {"min phase", 192000, 48000, 2, 24, 150, 0.99, 500, Option::MinPhase},
      {"8 kHz to 192 kHz", 8000, 192000, 2, 24, 110, 0.9, 2000, Option::Output24Bit},
      {"4x tables", 44100, 176400, 2, 16, 100, 0.9, 20000, Option::None},
      {"fft 4x", 44100, 176400, 2, 16, 150, 0.99, 2000, Option::FftFourTimes},
      {"fft same rate", 48000, 48000, 2, 16, 150, 0.999, 500, Option::FftSameRate},
  };
  for (const Fits& c : cases) {
    SCOPED_TRACE(c.name);
    Harness h;
    h.Input(c.rate, c.channels, c.bits, {});
    h.Target(c.target);
    h.request.attenuation_db = c.attenuation;
    h.request.passband_ratio = c.passband;
    h.request.sum_range_taps = c.sum_range;
    SwitchOn(h.request, c.on);
    h.worker->PrepareConversion();
    EXPECT_EQ(h.worker->SetupRefusal, "");
    engine::SincPlan plan = h.worker->SincPlanFor(c.channels, c.bits / 8);
    EXPECT_EQ(
        engine::SincBudgetRefusal(plan, h.worker->settings.Typed, engine::kConversionBudgetBytes),
        "");
  }
}

// The value a refusal suggests fits, and the one refused does not.
TEST(ConversionBudget, SuggestedValuesFit) {
  // Each row raises one setting far past the budget, takes the value suggested in the refusal and
  // tries that in its place.
  struct Suggest {
    const char* name;
    const char* setting;  // the text of the setting changed
    const char* before;   // the text in the line before the suggested value
  } cases[] = {
      {"attenuation", "2147483647", "use an attenuation of at most "},
      {"passband", "0.999999999", "use a pass band of at most "},
      {"sum range", "100000000", "use a sum range of at most "},
      {"sin table", "2147483647", "use a table of at most "},
  };
  for (const Suggest& c : cases) {
    SCOPED_TRACE(c.name);
    // Builds a plan from the same moderate base on each call and replaces the row's one setting
    // with the given text. It serves both the refused value and the suggested one, so the two
    // plans differ in nothing else.
    auto plan_with = [&](const std::string& text) {
      engine::SincPlan plan;
      plan.input_rate_hz = 44100;
      plan.target_rate_hz = 48000;
      plan.channels = plan.out_channels = 2;
      plan.attenuation_db = 100;
      plan.transition_ratio = static_cast<float>(1 - 0.9);
      plan.taps_per_side = plan.sum_range = 500;
      const std::string name = c.name;
      if (name == "attenuation") plan.attenuation_db = std::stof(text);
      // The subtraction is done in double before the cast. As a float, 0.999999999 would round to
      // 1 and leave a transition of 0; this way it stays near 1e-9.
      if (name == "passband") plan.transition_ratio = static_cast<float>(1 - std::stod(text));
      if (name == "sum range") plan.taps_per_side = plan.sum_range = std::stoi(text);
      if (name == "sin table") plan.sin_table_entries = std::stoll(text);
      return plan;
    };
    // The same typed texts go with both calls, so the plan alone decides between refusal and
    // acceptance.
    engine::TypedSettings typed{"100", "0.9", "500", "2000", "", ""};
    const std::string line =
        engine::SincBudgetRefusal(plan_with(c.setting), typed, engine::kConversionBudgetBytes);
    const size_t at = line.find(c.before);
    // Also proves the first value was refused, since an accepted plan gives an empty line. It must
    // stop the test here, as the substr below needs a valid position.
    ASSERT_NE(at, std::string::npos) << line;
    std::string value = line.substr(at + std::strlen(c.before));
    // The number ends at the first space or semicolon; if neither follows, the rest of the line is
    // kept.
    value = value.substr(0, value.find_first_of(" ;"));
    const int64_t budget = engine::kConversionBudgetBytes;
    // The suggestion is read back from its printed text, so rounding it for display must not push
    // it over the budget.
    EXPECT_EQ(engine::SincBudgetRefusal(plan_with(value), typed, budget), "") << value;
  }
}

// A lowered budget: the file is refused before any table or the FFT object
// exists, by the resampler before it claims the output.
TEST(ConversionBudget, RefusedBeforeAnyTableOrOutput) {
  struct Lowered {
    Option on;
    int32_t sum_range;
    // Shifted left by 20 to give bytes. 80 MiB is 83886080 bytes, which holds either part of the
    // first row but not 32 MB and 65 MB together; 100 MiB is 104857600, below the 147 MB
    // transform.
    int64_t budget_mib;
    const char* what;  // the start of the line
  } cases[] = {
      // 32 MB of sin table beside the SINC path's 65 MB.
      {Option::SinTable, 500, 80, "the sin table (sin テーブルの大きさ (sin table size) 4000000)"},
      // A transform of 2^20 points, 147 MB.
      {Option::FftFourTimes, 200000, 100, "the FFT filter of mode 3"},
  };
  for (const Lowered& c : cases) {
    SCOPED_TRACE(c.what);
    Harness h;
    h.Input(44100, 1, 16, std::vector<int32_t>(1000, 7));
    h.Target(176400);
    SwitchOn(h.request, c.on);
    h.request.sin_table_entries = 4000000;
    h.request.sum_range_taps = c.sum_range;
    // Set before PrepareConversion, which compares its plan with this budget.
    h.worker->MemoryBudgetBytes = c.budget_mib << 20;
    h.worker->PrepareConversion();
    auto& w = *h.worker;
    // PrepareConversion does not throw on a refusal. It keeps the text in SetupRefusal, and rfind
    // from position 0 tests that the text starts as expected.
    EXPECT_EQ(w.SetupRefusal.rfind(c.what, 0), 0u) << w.SetupRefusal;
    EXPECT_NE(w.SetupRefusal.find(" MiB, over the " + std::to_string(c.budget_mib) +
                                  " MiB one conversion may use; "),
              std::string::npos)
        << w.SetupRefusal;
    EXPECT_TRUE(w.tables.sin_table.empty());
    EXPECT_FALSE(w.settings.UseSinTable);
    EXPECT_FALSE(w.SincTablesHeld());
    EXPECT_FALSE(w.FftActive());
    EXPECT_EQ(w.FftMode, -1);
    // The job driver runs the SINC path without an FFT object.
    EXPECT_FALSE(w.ConvertBySinc(0));
    w.ReleaseConversion();
    EXPECT_FALSE(std::filesystem::exists(h.out));
    ASSERT_EQ(h.reporter.reports.size(), 1u);
    EXPECT_EQ(h.reporter.reports[0].result, engine::FileResult::Refused);
    EXPECT_EQ(h.reporter.reports[0].reason, w.SetupRefusal);
    EXPECT_TRUE(h.reporter.Logged(" --- refused: " + w.SetupRefusal));
  }
}

// A single-file job knows the channels only from the file: a filter that
// fits one channel but not two is refused once the header is read again,
// still before the output exists.
TEST(ConversionBudget, FileFactsCheckedBeforeTheOutputIsCreated) {
  Harness h;
  h.Input(44100, 2, 16, std::vector<int32_t>(2000, 7));
  h.Target(48000);
  // Chosen to lie between the two checks: one channel of this filter fits into 100 MiB and two do
  // not.
  h.request.attenuation_db = 172000;  // 479185 taps
  h.worker->MemoryBudgetBytes = int64_t{100} << 20;
  h.worker->PrepareConversion();
  // Setup accepts the job here, unlike in the test above, so the refusal has to come from
  // ConvertBySinc.
  EXPECT_EQ(h.worker->SetupRefusal, "");
  EXPECT_FALSE(h.worker->ConvertBySinc(0));
  h.worker->ReleaseConversion();
  EXPECT_FALSE(std::filesystem::exists(h.out));
  EXPECT_FALSE(h.worker->input.handle || h.worker->Output().File().handle);
  ASSERT_EQ(h.reporter.reports.size(), 1u);
  EXPECT_EQ(h.reporter.reports[0].result, engine::FileResult::Refused);
  // The start of the line is enough: it names the filter's length and the setting to blame. The
  // log must carry the same text after its own mark.
  const std::string line = "the low-pass filter of 479185 taps (減衰量 (attenuation) 172000 dB";
  EXPECT_EQ(h.reporter.reports[0].reason.rfind(line, 0), 0u) << h.reporter.reports[0].reason;
  EXPECT_TRUE(h.reporter.LoggedPrefix(" --- refused: " + line));
}

}  // namespace
