// The progress line on a terminal: its text from a worker's figures, and
// pelvane-cli drawing it under a pseudo-terminal (and not elsewhere).
#include <gtest/gtest.h>

#include <chrono>
#include <regex>
#include <string>
#include <vector>

#include "CliRun.h"
#include "cli/Progress.h"
#include "support/TestSupport.h"

namespace {

using cli::SlotFigures;
using testing_support::BuiltProgram;
using testing_support::Quote;
using testing_support::RunCommand;
using testing_support::TempDir;

// Builds the figures of one slot from a percentage. A negative total or speed means not known, and
// the fields that depend on it keep their defaults. A speed needs a total with it, because the
// time left is worked out from the total.
SlotFigures Figures(const std::string& name, int percent, double total = -1, double speed = -1) {
  SlotFigures figures;
  figures.name = name;
  figures.percent = percent;
  if (total >= 0) {
    figures.total_seconds = total;
    // For example, 42% of 200 s is 84 s, which the line shows as 01:24.
    figures.converted_seconds = total * percent / 100;
  }
  if (speed > 0) {
    figures.speed_times_realtime = speed;
    // With 58% of 200 s to go at 12.34 times real time, 116 / 12.34 is about 9.4 s, shown as
    // 00:09.
    figures.left_seconds = total * (100 - percent) / 100 / speed;
  }
  return figures;
}

SlotFigures Idle() {
  SlotFigures figures;
  figures.running = false;
  return figures;
}

// The expected lines fix the rounding too: 3692 s left at 250x is 14.77 s and shows as 00:14, so
// seconds are cut off, not rounded up. Speeds keep three digits: 2.50x, 12.3x, 250x. Rows with
// begun and in_job at 0 are single files and get neither a count nor slot numbers.
TEST(ProgressTextTest, ShowsTheFiguresAndFitsTheTerminal) {
  struct Case {
    const char* what;
    std::vector<SlotFigures> slots;
    int begun, in_job, columns;
    const char* line;
  } cases[] = {
      {"one file",
       {Figures("take.wav", 42, 200, 12.34)},
       0,
       0,
       80,
       "take.wav  42%  01:24 / 03:20  12.3x  00:09 left"},
      {"speed not yet known",
       {Figures("take.wav", 0, 200)},
       0,
       0,
       80,
       "take.wav  0%  00:00 / 03:20  --x  --:-- left"},
      {"an hour and more",
       {Figures("long.wav", 50, 7384, 250)},
       0,
       0,
       80,
       "long.wav  50%  1:01:32 / 2:03:04  250x  00:14 left"},
      {"length unknown (a stream)", {Figures("stdin", 7)}, 0, 0, 80, "stdin  7%"},
      {"name shortened, extension kept",
       {Figures("a_very_long_recording_name_take_3.wav", 42, 200, 2.5)},
       0,
       0,
       60,
       "a_ver...e_take_3.wav  42%  01:24 / 03:20  2.50x  00:46 left"},
      {"batch, two workers, one idle",
       {Figures("a.wav", 10, 60, 30), Idle()},
       2,
       12,
       80,
       "2/12  [1] a.wav 10% 00:06 / 01:00 30.0x 00:01 left  [2] idle"},
      {"batch, narrow: the audio times go",
       {Figures("first.wav", 10, 60, 30), Figures("second.wav", 90, 60, 30)},
       3,
       12,
       85,
       "3/12  [1] first.wav 10% 30.0x 00:01 left  [2] second.wav 90% 30.0x 00:00 left"},
      {"batch, narrower: percentages alone",
       {Figures("first.wav", 10, 60, 30), Figures("second.wav", 90, 60, 30)},
       3,
       12,
       44,
       "3/12  [1] first.wav 10%  [2] second.wav 90%"},
      {"wide characters take two columns",
       {Figures("録音テイク一番の長い名前.wav", 5, 60)},
       0,
       0,
       60,
       "録音テ...の長い名前.wav  5%  00:03 / 01:00  --x  --:-- left"},
  };
  for (const Case& c : cases) {
    const std::string line = cli::ProgressText(c.slots, c.begun, c.in_job, c.columns);
    // The line must stay narrower than the terminal, not just fit it: the shortened name gives 59
    // columns of 60. The width is counted in display columns, because bytes or characters would
    // give another figure for the Japanese name.
    EXPECT_LT(cli::DisplayColumns(line), c.columns) << c.what << ": " << line;
    EXPECT_EQ(line, c.line) << c.what;
  }
}

// pelvane-cli `args` in `dir` with stdout and stderr on a pseudo-terminal
// `columns` wide, as `script` records it; the seconds it took in `seconds`.
std::string RunOnTerminal(const TempDir& dir, const std::string& args, int columns,
                          double& seconds) {
  const std::string record = dir.File("typescript.txt");
  const auto start = std::chrono::steady_clock::now();
  // The arguments are left unquoted here so that the shell splits them. The whole command is then
  // quoted once more below, since script takes it as a single word after -c.
  const std::string program = Quote(BuiltProgram("pelvane-cli")) + " " + args;
  // With -e, script returns the exit status of the program it ran, so the check below is about
  // pelvane-cli. The output of script itself is dropped because the record file holds the same
  // text.
  const int status = RunCommand("cd " + Quote(dir.Path().string()) +
                                " && COLUMNS=" + std::to_string(columns) + " script -qfec " +
                                Quote(program) + " " + Quote(record) + " </dev/null >/dev/null");
  seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  EXPECT_EQ(status, 0) << args;
  const std::vector<uint8_t> bytes = testing_support::ReadFile(record);
  return std::string(bytes.begin(), bytes.end());
}

// The lines drawn: each "\r" + line + "\033[K" of the record.
std::vector<std::string> DrawnLines(const std::string& record) {
  std::vector<std::string> lines;
  // The text must have at least one character, so a bare "\r\033[K", which only erases, does not
  // count as a drawn line. Leaving out carriage returns, line feeds and escapes keeps a match from
  // running across two redraws.
  const std::regex drawn("\r([^\r\n\033]+)\033\\[K");
  for (auto it = std::sregex_iterator(record.begin(), record.end(), drawn);
       it != std::sregex_iterator(); ++it)
    lines.push_back((*it)[1]);
  return lines;
}

// Writes a stereo 16-bit tone at 96 kHz, so the tests' --rate 44100 is a real conversion.
void MakeTone(const TempDir& dir, const std::string& name, int seconds) {
  ASSERT_EQ(RunCommand("sox -n -r 96000 -c 2 -b 16 " + Quote(dir.File(name)) + " synth " +
                       std::to_string(seconds) + " sine 1000 vol 0.5"),
            0);
}

// Redraws at most ten a second, with a few more for the line's first and
// last states.
void ExpectRateLimited(size_t redraws, double seconds) {
  // A run of 2 s, for example, may draw 23 lines. The seconds include starting the shell and
  // script, which makes the limit slightly looser.
  EXPECT_LE(static_cast<double>(redraws), 10 * seconds + 3) << seconds << " s";
}

TEST(ProgressLineTest, OneFileOnATerminal) {
  TempDir dir;
  MakeTone(dir, "in.wav", 120);
  double seconds = 0;
  // The long input and the large sum range keep the conversion going long enough to be redrawn. A
  // run that ended too soon would miss the minimum of three lines below.
  const std::string record =
      RunOnTerminal(dir, "in.wav -o out.wav --rate 44100 --sum-range 3000", 80, seconds);
  const std::vector<std::string> lines = DrawnLines(record);
  ASSERT_GE(lines.size(), 3u) << record;
  // The whole line must match. The total is fixed at 02:00 for the 120 s input, while the dashes
  // are allowed because the first lines may come before a speed is known.
  const std::regex fields(
      R"(in\.wav  (\d+)%  \d\d:\d\d / 02:00  (--x|[0-9.]+x)  (--:--|\d\d:\d\d) left)");
  // Starts below 0 so that a first line at 0% passes. Later lines may repeat a percentage but not
  // fall back.
  int last_percent = -1;
  bool speed_shown = false;
  for (const std::string& line : lines) {
    std::smatch match;
    ASSERT_TRUE(std::regex_match(line, match, fields)) << line;
    const int percent = std::stoi(match[1]);
    EXPECT_GE(percent, last_percent) << line;
    EXPECT_LE(percent, 100);
    last_percent = percent;
    // The pattern accepts dashes on every line, so this is what proves that a measured speed
    // appeared at least once.
    if (match[2] != "--x") speed_shown = true;
  }
  EXPECT_TRUE(speed_shown) << record;
  ExpectRateLimited(lines.size(), seconds);
  // Erased before the result line.
  EXPECT_NE(record.find("\r\033[Kin.wav -> out.wav: converted"), std::string::npos) << record;
}

TEST(ProgressLineTest, BatchShowsTheFileCountAndEachWorkersFile) {
  TempDir dir;
  for (const char* name : {"a.wav", "b.wav", "c.wav"}) MakeTone(dir, name, 60);
  double seconds = 0;
  const std::string record = RunOnTerminal(
      dir, "a.wav b.wav c.wav --output-dir out --rate 44100 --sum-range 3000", 60, seconds);
  const std::vector<std::string> lines = DrawnLines(record);
  ASSERT_GE(lines.size(), 3u) << record;
  // Matches one worker's part up to the percentage only, because the figures after it may be
  // dropped to fit the 60 columns.
  const std::regex worker(R"( \[([12])\] (idle|[abc]\.wav \d+%))");
  bool last_file_seen = false;
  for (const std::string& line : lines) {
    EXPECT_LT(cli::DisplayColumns(line), 60) << line;
    EXPECT_TRUE(std::regex_search(line, std::regex(R"(^[123]/3  \[1\] )"))) << line;
    // Counts the matches in the line: both workers must be there each time, also when one has run
    // out of files and shows idle.
    EXPECT_EQ(std::distance(std::sregex_iterator(line.begin(), line.end(), worker),
                            std::sregex_iterator()),
              2)
        << line;
    // The count reaches 3/3 once the last file has begun, so this line is expected while work is
    // still going on.
    if (line.rfind("3/3", 0) == 0) last_file_seen = true;
  }
  EXPECT_TRUE(last_file_seen) << record;
  ExpectRateLimited(lines.size(), seconds);
  EXPECT_NE(record.find("\r\033[Ka.wav -> out/a_b.wav: converted"), std::string::npos) << record;
}

// Not on a pipe or a file, and not with -q on a terminal.
TEST(ProgressLineTest, NothingWhereStderrIsNoTerminal) {
  TempDir dir;
  MakeTone(dir, "in.wav", 20);
  const cli_test::CliRun to_file = cli_test::RunCli(dir, "in.wav -o file.wav --rate 44100");
  EXPECT_EQ(to_file.status, 0);
  EXPECT_EQ(to_file.err, "");
  std::string piped;
  // The order of the redirections matters: stderr is joined to the pipe first, and only then is
  // stdout discarded. The other way round both would be discarded, and the check for empty text
  // would pass whatever was drawn.
  EXPECT_EQ(
      RunCommand("cd " + Quote(dir.Path().string()) + " && " + Quote(BuiltProgram("pelvane-cli")) +
                     " in.wav -o pipe.wav --rate 44100 2>&1 >/dev/null </dev/null | cat",
                 &piped),
      0);
  EXPECT_EQ(piped, "");
  double seconds = 0;
  // Runs on the same kind of pseudo-terminal where the tests above see lines drawn, so the silence
  // comes from -q.
  const std::string quiet = RunOnTerminal(dir, "-q in.wav -o quiet.wav --rate 44100", 80, seconds);
  EXPECT_TRUE(DrawnLines(quiet).empty()) << quiet;
  // Also catches a percentage drawn in some form that DrawnLines does not recognise.
  EXPECT_EQ(quiet.find('%'), std::string::npos) << quiet;
}

}  // namespace
