/*
 * Turns the bar positions and input paths of the window's two workers into one status line on
 * stderr, rewritten in place. ControlChanged routes a change to a slot: a new path resets the slot
 * and reads the audio length from the file's header, a new position updates the percentage and
 * leads to Draw. Draw works out speed and time left from the slot's start, then ProgressText fits
 * the line to the terminal in display columns, not bytes. A file's path has to arrive before its
 * progress, since setting it discards the slot's percentage and start time.
 */
#include "cli/Progress.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "app/MainWindow.h"
#include "platform/FileIO.h"
#include "wav/WaveReader.h"

namespace cli {

namespace {

constexpr auto kRedrawInterval = std::chrono::milliseconds(100);  // ten a second at most
// Below this much of a file's wall time the speed is not yet shown.
constexpr double kSpeedAfterSeconds = 0.25;
constexpr int kShortestName = 8;  // columns a shortened name keeps
constexpr char kEllipsis[] = "...";

// The Unicode code point at `at` of UTF-8 `text`, and its bytes.
char32_t CodePointAt(const std::string& text, size_t at, size_t& bytes) {
  const auto lead = static_cast<unsigned char>(text[at]);
  bytes = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
  // A sequence cut off by the end of the text counts as one byte, so `at + bytes` never passes the
  // end and the callers' loops stop exactly there.
  if (at + bytes > text.size()) bytes = 1;
  if (bytes == 1) return lead;
  // The mask keeps the lead byte's payload bits, and each following byte adds six. E3 81 82 gives
  // 3, then 0xC1, then 0x3042, which IsWide counts as two columns.
  char32_t point = lead & (0x7F >> bytes);
  for (size_t i = 1; i < bytes; ++i) point = point << 6 | (text[at + i] & 0x3F);
  return point;
}

bool IsWide(char32_t c) {
  return (c >= 0x1100 && c <= 0x115F) || (c >= 0x2E80 && c <= 0xA4CF) ||
         (c >= 0xAC00 && c <= 0xD7A3) || (c >= 0xF900 && c <= 0xFAFF) ||
         (c >= 0xFE30 && c <= 0xFE4F) || (c >= 0xFF00 && c <= 0xFF60) ||
         (c >= 0xFFE0 && c <= 0xFFE6) || (c >= 0x1F300 && c <= 0x1FAFF) || c >= 0x20000;
}

// The longest start of `text` taking at most `columns`.
std::string HeadOf(const std::string& text, int columns) {
  size_t at = 0;
  int used = 0;
  while (at < text.size()) {
    size_t bytes = 0;
    const int width = IsWide(CodePointAt(text, at, bytes)) ? 2 : 1;
    // A wide character that would straddle the limit is left out whole, so the result can be one
    // column short of `columns`.
    if (used + width > columns) break;
    used += width;
    at += bytes;
  }
  return text.substr(0, at);
}

// The longest end of `text` taking at most `columns`.
std::string TailOf(const std::string& text, int columns) {
  // Characters can only be found walking forward from the start, so their offsets are collected
  // first and then taken from the end.
  std::vector<size_t> starts;
  for (size_t at = 0, bytes = 0; at < text.size(); at += bytes) {
    CodePointAt(text, at, bytes);
    starts.push_back(at);
  }
  size_t from = text.size();
  int used = 0;
  for (auto it = starts.rbegin(); it != starts.rend(); ++it) {
    size_t bytes = 0;
    const int width = IsWide(CodePointAt(text, *it, bytes)) ? 2 : 1;
    if (used + width > columns) break;
    used += width;
    from = *it;
  }
  return text.substr(from);
}

// `name` in at most `columns`: its start and, longer, its end (where takes
// and the extension differ) with "..." between.
std::string Shortened(const std::string& name, int columns) {
  if (DisplayColumns(name) <= columns) return name;
  // The ellipsis takes three columns and a third of the rest goes to the start. With 20 columns,
  // 17 remain: 5 for the start, 12 for the end.
  const int room = columns - static_cast<int>(sizeof kEllipsis - 1);
  if (room <= 0) return HeadOf(name, columns);
  const int head = std::max(room / 3, 1);
  return HeadOf(name, head) + kEllipsis + TailOf(name, room - head);
}

std::string PercentText(int percent) { return std::to_string(percent) + "%"; }

std::string SpeedText(const std::optional<double>& speed) {
  if (!speed) return "--x";
  char text[32];
  std::snprintf(text, sizeof text,
                *speed < 10    ? "%.2fx"
                : *speed < 100 ? "%.1fx"
                               : "%.0fx",
                *speed);
  return text;
}

// How much of a worker's figures a line shows: all, or for a narrow
// terminal without the audio times, or the percentage alone.
enum class Detail { All, NoTimes, PercentOnly };

// The figures after the name, their parts joined by `gap`.
std::string FiguresText(const SlotFigures& slot, const std::string& gap, Detail detail) {
  if (!slot.running) return "idle";
  std::string text = PercentText(slot.percent);
  // Speed and time left both depend on the audio length, so without it the percentage stands alone
  // at every detail level.
  if (!slot.total_seconds || detail == Detail::PercentOnly) return text;
  if (detail == Detail::All)
    text += gap + ClockText(slot.converted_seconds.value_or(0)) + " / " +
            ClockText(*slot.total_seconds);
  text += gap + SpeedText(slot.speed_times_realtime);
  text +=
      gap + (slot.left_seconds ? ClockText(*slot.left_seconds) : std::string("--:--")) + " left";
  return text;
}

std::string LineOf(const std::vector<SlotFigures>& slots, const std::vector<std::string>& names,
                   int files_begun, int files_in_job, Detail detail) {
  // A job size of zero means a single run: only the first slot is shown, without count or tag.
  if (files_in_job <= 0)
    return slots.empty() ? std::string() : names[0] + "  " + FiguresText(slots[0], "  ", detail);
  std::string line = std::to_string(files_begun) + "/" + std::to_string(files_in_job);
  for (size_t i = 0; i < slots.size(); ++i) {
    line += "  ";
    if (slots.size() > 1) line += "[" + std::to_string(i + 1) + "] ";
    if (slots[i].running) line += names[i] + " ";
    line += FiguresText(slots[i], " ", detail);
  }
  return line;
}

// The frames and rate of `path`'s header, as seconds of audio; nothing
// when the header does not tell them.
std::optional<double> AudioSecondsOf(const std::string& path) {
  // Takes the header reader's reports and drops them, so this extra read puts no messages of its
  // own beside the progress line.
  struct Quiet : engine::HeaderReadReport {
    void LogLine(const std::string&) override {}
    void ErrorBox(const std::string&, const std::string&) override {}
    void Refused(const std::string&) override {}
    void PassedOver(const std::string&) override {}
    void FormatRead(int32_t, int, int) override {}
  } quiet;
  engine::InputFile input;
  engine::WaveInfo wave;
  if (!engine::ReadWaveHeader(path, true, false, input, wave, quiet)) return std::nullopt;
  if (!wave.data_frames || *wave.data_frames <= 0 || wave.rate_hz <= 0) return std::nullopt;
  return static_cast<double>(*wave.data_frames) / wave.rate_hz;
}

}  // namespace

int DisplayColumns(const std::string& text) {
  int columns = 0;
  for (size_t at = 0, bytes = 0; at < text.size(); at += bytes)
    columns += IsWide(CodePointAt(text, at, bytes)) ? 2 : 1;
  return columns;
}

std::string ClockText(double seconds) {
  // Negative values and NaN fail the comparison and show as 00:00. 3723.9 becomes 3723, shown as
  // 1:02:03.
  const long long whole = seconds > 0 ? static_cast<long long>(std::floor(seconds)) : 0;
  char text[32];
  if (whole >= 3600)
    std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", whole / 3600, whole / 60 % 60,
                  whole % 60);
  else
    std::snprintf(text, sizeof text, "%02lld:%02lld", whole / 60, whole % 60);
  return text;
}

std::string ProgressText(const std::vector<SlotFigures>& slots, int files_begun, int files_in_job,
                         int columns) {
  // At least one column, even when the width given is 0 or 1.
  const int room = std::max(columns - 1, 1);
  std::string line;
  for (const Detail detail : {Detail::All, Detail::NoTimes, Detail::PercentOnly}) {
    std::vector<std::string> names;
    // Each detail level starts again from the full names, so leaving figures out can give a name
    // its length back.
    for (const SlotFigures& slot : slots) names.push_back(slot.name);
    line = LineOf(slots, names, files_begun, files_in_job, detail);
    const int over = DisplayColumns(line) - room;
    if (over <= 0) return line;
    // Each name gives up its share of the excess, down to the shortest.
    const int share = (over + static_cast<int>(slots.size()) - 1) / static_cast<int>(slots.size());
    // The share is rounded up so that the names together cover the excess: 7 columns over two
    // slots is (7 + 1) / 2 = 4 each. A name already within the shortest length stays whole.
    for (std::string& name : names)
      name = Shortened(name, std::max(DisplayColumns(name) - share, kShortestName));
    line = LineOf(slots, names, files_begun, files_in_job, detail);
    if (DisplayColumns(line) <= room) return line;
  }
  return HeadOf(line, room);
}

int TerminalColumns() {
  winsize size{};
  // A reported width of 0 counts as unknown and falls through to COLUMNS, where text that is no
  // number gives 0 and leads to the default.
  if (::ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
  if (const char* text = std::getenv("COLUMNS")) {
    const int columns = std::atoi(text);
    if (columns > 0) return columns;
  }
  return 80;
}

ProgressLine::ProgressLine(app::MainWindow& form) : form_(form) {}

void ProgressLine::ControlChanged(platform::TControl& control) {
  if (&control == &form_.InputPathEdit) return PathSet(slots_[0], form_.InputPathEdit.Text());
  if (&control == &form_.Slot2InputPathEdit)
    return PathSet(slots_[1], form_.Slot2InputPathEdit.Text());
  if (&control == &form_.Slot1Progress)
    return ProgressSet(slots_[0], form_.Slot1Progress.Position());
  if (&control == &form_.Slot2Progress) {
    // Stays set from here on, so the second worker keeps its place in the line and shows as idle
    // between files.
    two_ = true;
    return ProgressSet(slots_[1], form_.Slot2Progress.Position());
  }
}

void ProgressLine::PathSet(Slot& slot, const std::string& path) {
  // Setting the same path again keeps the running figures, and an emptied path leaves the last
  // file's in place.
  if (path == slot.path || path.empty()) return;
  slot = Slot{};
  slot.path = path;
  slot.total_seconds = AudioSecondsOf(path);
  // Each path is counted once, however often the workers set it.
  if (std::find(begun_.begin(), begun_.end(), path) == begun_.end()) begun_.push_back(path);
}

void ProgressLine::ProgressSet(Slot& slot, int percent) {
  percent = std::clamp(percent, 0, 100);
  // A bar set back (the header read's, then the conversion's) starts over.
  if (percent < slot.percent) slot.running = false;
  slot.percent = percent;
  if (!slot.running) {
    slot.running = true;
    slot.started = Clock::now();
    // Speed counts only audio converted after this point; a bar first seen at 10% gets no credit
    // for those 10%.
    slot.started_percent = slot.percent;
  }
  Draw();
}

SlotFigures ProgressLine::FiguresOf(const Slot& slot, Clock::time_point now) const {
  SlotFigures figures;
  figures.name = platform::ExtractFileName(slot.path);
  figures.percent = slot.percent;
  figures.running = slot.running;
  if (!slot.total_seconds) return figures;
  const double total = *slot.total_seconds;
  figures.total_seconds = total;
  figures.converted_seconds = total * slot.percent / 100.0;
  const double wall = std::chrono::duration<double>(now - slot.started).count();
  const double audio = total * (slot.percent - slot.started_percent) / 100.0;
  // With 200 s of audio at 42% after 7 s, started at 0%, 84 / 7 gives 12x and 116 / 12 leaves
  // about 9.7 s. Requiring `audio` above zero also keeps the division by `speed` valid.
  if (wall >= kSpeedAfterSeconds && audio > 0) {
    const double speed = audio / wall;
    figures.speed_times_realtime = speed;
    figures.left_seconds = total * (100 - slot.percent) / 100.0 / speed;
  }
  return figures;
}

int ProgressLine::FilesInJob() const {
  if (!form_.BatchDirectoryCheck.Checked()) return 0;
  if (!form_.FileBatchEntries().empty()) return static_cast<int>(form_.FileBatchEntries().size());
  return static_cast<int>(form_.FileListEntries().size());
}

void ProgressLine::Draw() {
  const Clock::time_point now = Clock::now();
  // An update inside the interval is dropped, not queued; the slot already holds its percentage,
  // so the next draw shows it.
  if (last_draw_ && now - *last_draw_ < kRedrawInterval) return;
  const int files = FilesInJob();
  // A batch on two workers shows both from its start.
  const bool two = two_ || (files > 0 && form_.TwoThreadsCheck.Checked());
  std::vector<SlotFigures> slots{FiguresOf(slots_[0], now)};
  if (two) slots.push_back(FiguresOf(slots_[1], now));
  // Capped so that the count never exceeds the total; in a single run it is 0.
  const int begun = std::min(static_cast<int>(begun_.size()), files);
  const std::string line = ProgressText(slots, begun, files, TerminalColumns());
  // Returning before `last_draw_` is set means an unchanged line does not delay the next one that
  // differs.
  if (line == last_) return;
  last_draw_ = now;
  last_ = line;
  // Back to the line's start, the line, the rest of the old one erased.
  std::fputs(("\r" + line + "\033[K").c_str(), stderr);
  std::fflush(stderr);
  shown_ = true;
}

void ProgressLine::Clear() {
  // With nothing drawn, no escape codes reach stderr.
  if (!shown_) return;
  std::fputs("\r\033[K", stderr);
  std::fflush(stderr);
  shown_ = false;
  // Forgetting the text and the draw time lets the next progress draw at once, even if the line
  // reads the same as before.
  last_.clear();
  last_draw_.reset();
}

}  // namespace cli
