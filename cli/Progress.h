// The terminal line that shows a conversion's progress on stderr: the file
// name, the percentage, the audio converted of the file's length, the speed
// as a multiple of real time and the time left; in a batch, the count of
// files begun of the batch's and the file on each worker.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "platform/Forms.h"

namespace app {
class MainWindow;
}

namespace cli {

// What one worker's part of the line shows.
struct SlotFigures {
  std::string name;                            // the input's file name
  bool running = true;                         // false: the worker has no file now
  int percent = 0;                             // 0 .. 100
  std::optional<double> converted_seconds;     // of audio, with the length known
  std::optional<double> total_seconds;         // the input's length of audio
  std::optional<double> speed_times_realtime;  // once measurable
  std::optional<double> left_seconds;          // of wall time, with the speed
};

// Columns `text` (UTF-8) takes on a terminal: East Asian wide characters
// take two.
int DisplayColumns(const std::string& text);

// "01:23", or "1:02:03" from an hour on; seconds rounded down.
std::string ClockText(double seconds);

// The line, at most `columns` - 1 columns wide (the cursor never wraps):
// "3/12  [1] a.wav 42% 01:23 / 03:20 12.3x 00:05 left  [2] ..." in a batch
// (`files_begun` and `files_in_job` > 0; the slot tags with two workers),
// "a.wav  42%  01:23 / 03:20  12.3x  00:05 left" for one file; "idle" for
// a worker without a file. Too wide, the names are shortened in their
// middle (to no less than a few columns), then the audio times left out,
// then all but the percentages; a line still too wide is cut at its end.
std::string ProgressText(const std::vector<SlotFigures>& slots, int files_begun, int files_in_job,
                         int columns);

// The terminal's width in columns from stderr, else $COLUMNS, else 80.
int TerminalColumns();

// Draws ProgressText on stderr from the window's progress bars and the
// paths its workers set, at most ten times a second.
class ProgressLine : public platform::FormObserver {
 public:
  explicit ProgressLine(app::MainWindow& form);
  void ControlChanged(platform::TControl& control) override;
  void FormChanged(platform::TForm&) override {}
  // Erases the line (before a result or message line is printed).
  void Clear();

 private:
  using Clock = std::chrono::steady_clock;
  struct Slot {
    std::string path;
    std::optional<double> total_seconds;
    int percent = 0;
    bool running = false;       // progress came since the path was set
    Clock::time_point started;  // at the first progress of the file
    int started_percent = 0;
  };
  void PathSet(Slot& slot, const std::string& path);
  void ProgressSet(Slot& slot, int percent);
  SlotFigures FiguresOf(const Slot& slot, Clock::time_point now) const;
  int FilesInJob() const;
  void Draw();

  app::MainWindow& form_;
  Slot slots_[2];
  bool two_ = false;  // the second worker reported progress
  std::vector<std::string> begun_;
  bool shown_ = false;
  std::optional<Clock::time_point> last_draw_;
  std::string last_;
};

}  // namespace cli
