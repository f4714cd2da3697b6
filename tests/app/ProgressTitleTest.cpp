// The application title as the window sets it from a worker's progress
// reports: the two workers' halves, and the percentage alone for a single
// file or one worker.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "app/FormFields.h"
#include "platform/Headless.h"
#include "support/TestSupport.h"

namespace {

// Keeps the title as the window does, through the form's own ProgressTitle.
class TitleReporter : public testing_support::RecordingReporter {
 public:
  std::string title = "Pelvane";
  bool two_threads = true;
  void Progress(int slot, int file_no, int percent) override {
    RecordingReporter::Progress(slot, file_no, percent);
    title = app::ProgressTitle(title, slot, file_no, percent, two_threads);
  }
};

TEST(OutputWriter, TitleHalvesOfTwoWorkers) {
  platform::TApplication app{std::make_unique<platform::HeadlessBackend>()};
  TitleReporter reporter;
  engine::OutputClaims claims;
  testing_support::TestWorker one(app, reporter, claims), two(app, reporter, claims);
  one.slot = 1;
  two.slot = 2;
  one.wave.data_size = two.wave.data_size = 100;
  reporter.title = "Pelvane";
  two.ReportProgress(5, 2);
  EXPECT_EQ(reporter.title, ".2 5%");
  EXPECT_EQ(reporter.progress[2], 5);
  one.ReportProgress(3, 1);
  EXPECT_EQ(reporter.title, "1 3%.2 5%");
  reporter.title = "1 3%.";
  two.ReportProgress(7, 2);
  EXPECT_EQ(reporter.title, "1 3%.2 7%");
  reporter.title = "";
  one.ReportProgress(9, 4);
  EXPECT_EQ(reporter.title, "4 9%.");
  // A single-file job, and a batch without TwoThreads: the percentage only.
  one.ReportProgress(57, 0);
  EXPECT_EQ(reporter.title, " 57%");
  reporter.two_threads = false;
  two.ReportProgress(57, 3);
  EXPECT_EQ(reporter.title, " 57%");
}

}  // namespace
