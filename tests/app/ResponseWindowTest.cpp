// The response window: "周波数特性" measures the settings as they stand on
// a thread of its own, in a program of its own, and draws the curve.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "AppFixture.h"
#include "app/ResponseWindow.h"

namespace {

using app_test::ProgramTest;

class ResponseWindowThreadTest : public ProgramTest {
 protected:
  explicit ResponseWindowThreadTest(app::WindowLanguage language = app::WindowLanguage::kJapanese)
      : ProgramTest(language) {}
  app::ResponseWindow& Response() { return program->Response(); }
  void MeasureAndWait() {
    ASSERT_TRUE(Window().ResponseButton.UserClick());
    EXPECT_TRUE(Response().Visible());
    app->RunUntil([this] { return !Response().Measuring(); });
  }
};

TEST_F(ResponseWindowThreadTest, DrawsTheResponseOfTheSettingsAsTheyStand) {
  Window().TargetRateEdit.UserType("48000");
  Window().PassbandRatioEdit.UserType("0.8");
  const size_t log_lines = Log(1).size();
  ASSERT_TRUE(Window().ResponseButton.UserClick());
  EXPECT_TRUE(Response().Measuring());
  EXPECT_EQ(Response().StatusLabel.Text(), "44100 Hz → 48000 Hz：測定中…");
  // A second click while it runs only shows the window.
  EXPECT_TRUE(Window().ResponseButton.UserClick());
  app->RunUntil([this] { return !Response().Measuring(); });

  ASSERT_TRUE(Response().Shown().has_value());
  EXPECT_EQ(Response().StatusLabel.Text().rfind("44100 Hz → 48000 Hz（float", 0), 0u)
      << Response().StatusLabel.Text();
  const platform::PlotData& plot = Response().ResponsePlot.Data();
  ASSERT_GT(plot.points.size(), 100u);
  EXPECT_EQ(plot.x_label, "frequency [kHz]");
  // Flat at 0 dB at 1 kHz, down past the pass band edge 0.8 x 22.05 kHz.
  auto level_near = [&plot](double khz) {
    return std::min_element(plot.points.begin(), plot.points.end(),
                            [khz](const auto& a, const auto& b) {
                              return std::abs(a.x - khz) < std::abs(b.x - khz);
                            })
        ->y;
  };
  EXPECT_NEAR(level_near(1.0), 0.0, 0.01);
  EXPECT_LT(level_near(19.0), -40.0);
  // The window's own job state is untouched by the measurement.
  EXPECT_EQ(Log(1).size(), log_lines);
  EXPECT_TRUE(Window().InputPathEdit.Text().empty());
  EXPECT_TRUE(BoxesAfterNotice().empty());
}

TEST_F(ResponseWindowThreadTest, RefusedSettingsShowTheBox) {
  Window().TargetRateEdit.UserType("abc");
  MeasureAndWait();
  EXPECT_FALSE(Response().Shown().has_value());
  EXPECT_EQ(Response().StatusLabel.Text(), "測定できませんでした");
  const auto boxes = BoxesAfterNotice();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].caption, "エラー");
  EXPECT_NE(boxes[0].text.find("サンプリング周波数fsが整数ではありません。"), std::string::npos)
      << boxes[0].text;
}

class EnglishResponseWindowThreadTest : public ResponseWindowThreadTest {
 protected:
  EnglishResponseWindowThreadTest() : ResponseWindowThreadTest(app::WindowLanguage::kEnglish) {}
};

TEST_F(EnglishResponseWindowThreadTest, RefusedSettingsShowTheBoxInEnglish) {
  Window().TargetRateEdit.UserType("abc");
  MeasureAndWait();
  EXPECT_FALSE(Response().Shown().has_value());
  EXPECT_EQ(Response().StatusLabel.Text(), "The response could not be measured");
  const auto boxes = BoxesAfterNotice();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].caption, "Error");
  EXPECT_EQ(boxes[0].text, "The sample rate fs is not an integer.");
}

// The program may end while a measurement runs: the measurement stops and
// the end waits for it, without a box.
TEST_F(ResponseWindowThreadTest, ProgramEndsWhileMeasuring) {
  Window().TargetRateEdit.UserType("96000");
  ASSERT_TRUE(Window().ResponseButton.UserClick());
  const size_t boxes = backend->Shown().size();
  program.reset();
  EXPECT_EQ(app->RunningThreads(), 0);
  EXPECT_EQ(backend->Shown().size(), boxes);
}

}  // namespace
