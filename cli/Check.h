// What --check tells about the outputs of a list of inputs: for each, the
// engine's verdict on the file at its output path, as lines with a summary
// or as JSON. Pure functions of the verdicts.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "jobs/ExistingOutput.h"

namespace cli {

// One input of the check and what was found for it.
struct CheckRow {
  std::string input_shown, output_shown;  // as the result lines show them
  // The verdict on the output; none when the input itself was refused
  // (unreadable, not supported, ...), with `refusal` saying why.
  std::optional<engine::OutputVerdict> verdict;
  std::string refusal;
};

// The word of a verdict: "done", "incomplete", "missing", "other settings",
// "being written", "not a WAV file".
std::string CheckWord(engine::OutputState state);
// True when the row's output needs nothing more: its verdict is Complete.
bool CheckDone(const CheckRow& row);

// "a.wav -> a_b.wav: incomplete (5:51 of 10:00)" per row, then
// "check: 4 files, 1 done, 1 incomplete, 1 missing, 1 other settings, 0 being written".
std::string CheckText(const std::vector<CheckRow>& rows);
// {"files": [...], "summary": {...}}: each row's input, output, state and
// frame counts (null where not known), the counts by state.
std::string CheckJson(const std::vector<CheckRow>& rows);

}  // namespace cli
