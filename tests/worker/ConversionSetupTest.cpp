// PrepareConversion and ReleaseConversion: the path choice, the gain, the
// tables, and the refusal of a setting that is not a number.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "SincHarness.h"
#include "platform/Convert.h"

namespace {

using sinc_test::Harness;
using worker::CheckField;
using worker::TextField;

// One row of the table below: the settings to apply, then what PrepareConversion must leave
// behind. An fft_mode of -1 stands for a row in which no FFT path may be active.
struct PathCase {
  const char* name;
  uint32_t rate, target;
  CheckField on;  // a hidden FFT setting switched on (ToMono: none)
  bool lowpass_off;
  int speed, fft_mode, fft_ste0;
  bool tables;
};

// GoogleTest finds this overload by argument-dependent lookup, so a failing row prints its name
// instead of a dump of its bytes.
void PrintTo(const PathCase& c, std::ostream* os) { *os << c.name; }

class SetupPath : public ::testing::TestWithParam<PathCase> {};

TEST_P(SetupPath, ChoosesTheResamplerAndItsTables) {
  const PathCase& c = GetParam();
  Harness h;
  h.Input(c.rate, 2, 16, {});
  h.Target(c.target);
  h.Set(CheckField::LowPassOff, c.lowpass_off);
  if (c.on != CheckField::ToMono) h.Set(c.on, true);
  // PathCase carries a single switch, so this row's second one hangs on its name; rename the row
  // and it silently repeats FftFourTimes. Its expected mode is 3, not the 1 of ZeroInsertFir, so
  // the FFT setting wins when both are on.
  if (std::string(c.name) == "FftFourAndZeroInsert") h.Set(CheckField::ZeroInsertFir4x, true);
  h.worker->PrepareConversion();
  auto& w = *h.worker;
  EXPECT_EQ(w.Speed, c.speed);
  EXPECT_EQ(w.FftMode, c.fft_mode);
  EXPECT_EQ(w.FFT_STE0, c.fft_ste0);
  EXPECT_EQ(w.FftActive(), c.fft_mode >= 0);
  EXPECT_EQ(w.SincTablesHeld(), c.tables);
  // The speed line is logged just when the sinc tables are built; FFT rows with Speed 4 must not
  // log it.
  EXPECT_EQ(h.window.LoggedPrefix(" Speed= "), c.tables);
  if (c.tables) {
    EXPECT_TRUE(h.window.Logged(" Speed= " + std::to_string(c.speed) + " times"));
    // No SumRange is set here, so the table has the default 500 weights for each half plus two
    // more entries, 1002 in all.
    EXPECT_EQ(w.SincHalf.size(), 2u * 500 + 2);
  }
  if (c.fft_mode >= 0) {
    const std::string head = " (fft_overlap_add:mode " + std::to_string(c.fft_mode) + ") len0_half= ";
    bool found = false;
    for (const auto& l : h.Log())
      if (l.rfind(head, 0) == 0) {
        found = true;
        // The size test keeps the unsigned subtraction from wrapping round on a short line. Mode 4
        // keeps the rate, so its line must lack the " 4 times" ending that the other modes have.
        const bool four = l.size() >= 8 && l.compare(l.size() - 8, 8, " 4 times") == 0;
        EXPECT_EQ(four, c.fft_mode != 4) << l;
      }
    // Without this, a log with no matching line would skip the check in the loop and pass.
    EXPECT_TRUE(found);
  }
  EXPECT_TRUE(h.window.Logged("freq2= " + std::to_string(c.target)));
  w.ReleaseConversion();
  EXPECT_FALSE(w.FftActive());
  EXPECT_FALSE(w.SincTablesHeld());
}

// The ratio of the rates decides first: Twice has the FFT switch on, but 88200 / 44100 is 2, so it
// still gets sinc tables. A ratio of 3 gives Speed 0 and no tables. Names become part of the test
// names, so they must be unique and made of letters and digits.
INSTANTIATE_TEST_SUITE_P(
    Rows, SetupPath,
    ::testing::Values(
        PathCase{"Twice", 44100, 88200, CheckField::FftFourTimes, false, 2, -1, 4, true},
        PathCase{"FourTimes", 44100, 176400, CheckField::ToMono, false, 4, -1, 4, true},
        PathCase{"FftFourTimes", 44100, 176400, CheckField::FftFourTimes, false, 4, 3, 4, false},
        PathCase{"FftFourTimesNoLowPass", 44100, 176400, CheckField::FftFourTimes, true, 4, 0, 4,
                 false},
        PathCase{"FftFourAndZeroInsert", 44100, 176400, CheckField::FftFourTimes, false, 4, 3, 4,
                 false},
        PathCase{"ZeroInsertFir", 44100, 176400, CheckField::ZeroInsertFir4x, false, 4, 1, 4, false},
        PathCase{"ZeroInsertFixed", 44100, 176400, CheckField::ZeroInsertFixedFc4x, false, 4, 2, 4,
                 false},
        PathCase{"FftSameRate", 44100, 44100, CheckField::FftLowPassSameRate, false, 0, 4, 1, false},
        PathCase{"SameRate", 44100, 44100, CheckField::ToMono, false, 0, -1, 4, false},
        PathCase{"ThreeTimes", 44100, 132300, CheckField::ToMono, false, 0, -1, 4, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ConversionSetup, GainFromDecibels) {
  // The gain is 10^(dB/20): -20 gives 10^-1 = 0.1, and 6 gives 10^0.3, about 1.995. An empty text
  // means that the displayed gain isn't checked for that row.
  for (auto [db, gain, text] : {std::tuple{"0", 1.0, "1"}, std::tuple{"-20", 0.1, "0.1"},
                                std::tuple{"6", std::pow(10.0, 0.3), ""}}) {
    Harness h;
    h.Input(44100, 1, 16, {});
    h.Set(TextField::VolumeDb, db);
    h.worker->PrepareConversion();
    EXPECT_DOUBLE_EQ(h.worker->VolumeGain, gain) << db;
    if (*text) {
      EXPECT_EQ(h.window.texts[TextField::VolumeGain], text) << db;
    }
  }
}

TEST(ConversionSetup, SnapshotOfTheSettings) {
  Harness h;
  h.Input(48000, 2, 24, {});
  h.Set(TextField::PassbandRatio, "0.9");
  h.Set(TextField::AttenuationDb, "110");
  h.Set(TextField::SumRange, "321");
  h.Set(CheckField::ToMono, true);
  h.Set(CheckField::PseudoMinPhase, true);
  h.worker->PrepareConversion();
  auto& w = *h.worker;
  EXPECT_EQ(w.wave.freq, 48000);
  EXPECT_EQ(w.wave.nbit, 24);
  EXPECT_EQ(w.freq2, 44100);
  EXPECT_EQ(w.AttenuationDb, 110.0f);
  // This is the float nearest to 0.1, widened to double. Taking 0.9 from 1 in single precision
  // would give about 0.1000000238 and fail.
  EXPECT_EQ(static_cast<double>(w.TransitionRatio), 0.10000000149011612);
  EXPECT_EQ(w.SumRange, 321);
  EXPECT_TRUE(w.ToMono);
  EXPECT_TRUE(w.PseudoMinPhase);
  EXPECT_TRUE(w.SkipSincSameRate);
  EXPECT_FALSE(w.LowPassOff);
}

TEST(ConversionSetup, SincTablesHoldTheWeightsOfTheirFractions) {
  Harness h;
  h.Input(44100, 1, 16, {});
  h.Target(176400);
  h.Set(TextField::SumRange, "40");
  h.worker->PrepareConversion();
  auto& w = *h.worker;
  const double pi = 3.141592653589793;
  // sin(x)/x at x = pi (f - i) (first half) and pi (f + i) (second half).
  auto sinc = [](double x) { return std::sin(x) / x; };
  // Four times the rate needs the fractions 0.25, 0.5 and 0.75. None is whole, so x is never 0 and
  // sinc never divides by it. At i = 0 both halves hold the same weight.
  for (int i = 0; i < 40; ++i) {
    EXPECT_NEAR(w.SincQuarter[i], sinc(pi * (0.25 - i)), 1e-14);
    EXPECT_NEAR(w.SincQuarter[40 + i], sinc(pi * (0.25 + i)), 1e-14);
    EXPECT_NEAR(w.SincHalf[i], sinc(pi * (0.5 - i)), 1e-14);
    EXPECT_NEAR(w.SincHalf[40 + i], sinc(pi * (0.5 + i)), 1e-14);
    EXPECT_NEAR(w.SincThreeQuarter[i], sinc(pi * (0.75 - i)), 1e-14);
    EXPECT_NEAR(w.SincThreeQuarter[40 + i], sinc(pi * (0.75 + i)), 1e-14);
  }
  EXPECT_EQ(w.SincQuarter.size(), 82u);

  // The smallest range: 2 * 1 + 2 = 4 entries, of which the first two are both sinc(pi / 2), about
  // 0.637, and must match exactly.
  Harness one;
  one.Input(44100, 1, 16, {});
  one.Target(88200);
  one.Set(TextField::SumRange, "1");
  one.worker->PrepareConversion();
  ASSERT_EQ(one.worker->SincHalf.size(), 4u);
  EXPECT_EQ(one.worker->SincHalf[0], one.worker->SincHalf[1]);
}

TEST(ConversionSetup, SinTableAndDoubleRelease) {
  Harness h;
  h.Input(44100, 1, 16, {});
  h.Target(88200);
  h.Set(CheckField::UseSinTable, true);
  h.Set(TextField::SinTableSize, "1000");
  h.worker->PrepareConversion();
  auto& w = *h.worker;
  // Stops the test here if the size is wrong, since the reads below would run past the end. Entry
  // i holds sin(i * pi / 1000), so 500 is the peak and 1000 is back near zero, within rounding.
  ASSERT_EQ(w.SinTable.size(), 1002u);
  EXPECT_DOUBLE_EQ(w.SinStep, 3.141592653589793 / 1000);
  EXPECT_EQ(w.SinTable[0], 0.0);
  EXPECT_NEAR(w.SinTable[500], 1.0, 1e-15);
  EXPECT_NEAR(w.SinTable[1000], 0.0, 1e-15);
  w.ReleaseConversion();
  EXPECT_FALSE(w.UseSinTable);
  EXPECT_TRUE(w.SinTable.empty());
  EXPECT_FALSE(w.SincTablesHeld());
  w.ReleaseConversion();  // harmless
  EXPECT_TRUE(w.SinTable.empty());
}

// A window that sees the end of its worker.
class EndWindow : public sinc_test::ResultWindow {
 public:
  // Plain flags without a lock, so the test reads them only after WaitFor has returned.
  bool ended = false, by_exception = false;
  void WorkerEnded(worker::CFILTER&, bool exception) override {
    ended = true;
    by_exception = exception;
  }
};

TEST(ConversionSetup, VolumeThatIsNotANumberEndsTheJobQuietly) {
  // Through the real job driver on a thread: the conversion error ends the
  // job, no box is shown, no output is made and nothing stays open.
  platform::TApplication app{std::make_unique<platform::HeadlessBackend>()};
  EndWindow window;
  worker::OutputClaims claims;
  testing_support::TempDir dir;
  const std::string in = dir.File("a.wav"), out = dir.File("a_b.wav");
  testing_support::WriteFile(in, testing_support::PcmWav(44100, 1, 16, std::vector<int32_t>(100, 5)));
  window.input_path[1] = in;
  window.output_path[1] = out;
  window.texts[TextField::InputRate] = "44100";
  window.texts[TextField::InputBits] = "16";
  window.texts[TextField::VolumeDb] = "loud";
  auto w = std::make_unique<worker::CFILTER>(app, window, claims);
  w->FreeOnTerminate = false;  // the test keeps it, to wait for its end
  w->JobMode = 2;
  w->ThreadNo = 1;
  // The thread may run from here on, so the paths, texts and worker fields are all set before it.
  w->Resume();
  w->WaitFor();
  EXPECT_TRUE(window.ended);
  EXPECT_TRUE(window.by_exception);
  EXPECT_TRUE(window.boxes.empty());
  EXPECT_FALSE(std::filesystem::exists(out));
  // A job ended by an exception isn't counted among the ended jobs.
  EXPECT_EQ(window.jobs_ended, 0);

  // The same on the test's thread: the platform's conversion error.
  Harness h;
  h.Input(44100, 1, 16, {});
  // A decimal comma is refused as a whole, not read as 1 up to the comma.
  h.Set(TextField::VolumeDb, "1,5");
  EXPECT_THROW(h.worker->PrepareConversion(), platform::EConvertError);
  EXPECT_FALSE(h.worker->InputHandle);
  EXPECT_FALSE(h.worker->OutputHandle);
}

}  // namespace
