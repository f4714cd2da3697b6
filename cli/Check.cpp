/*
 * Formats the rows of a check as a readable report (CheckText) or as a JSON document (CheckJson).
 * Both write one entry per row in the order given, then a summary from CountRows, whose order of
 * states comes from kSummaryStates. A row without a verdict is a refused input: it has no state,
 * shows its refusal instead, and is counted apart. Nothing is kept between calls.
 */
#include "cli/Check.h"

#include <array>
#include <utility>

#include "cli/Inspection.h"

namespace cli {

namespace {

using engine::OutputState;

// The states in the order the summary counts them; a refused input counts
// apart.
constexpr std::array<OutputState, 6> kSummaryStates = {
    OutputState::Complete,      OutputState::Incomplete,   OutputState::Missing,
    OutputState::OtherSettings, OutputState::BeingWritten, OutputState::NotWave};

// The state's JSON key.
std::string StateKey(OutputState state) {
  // With no default label, compilers that warn about unhandled enumerators point here when a state
  // is added; a value outside the enumeration falls through to "?".
  switch (state) {
    case OutputState::Missing: return "missing";
    case OutputState::Complete: return "done";
    case OutputState::Incomplete: return "incomplete";
    case OutputState::OtherSettings: return "other_settings";
    case OutputState::BeingWritten: return "being_written";
    case OutputState::NotWave: return "not_wave";
  }
  return "?";
}

// What follows the word in a row's line: the playing times, what differs.
std::string Detail(const engine::OutputVerdict& v) {
  switch (v.state) {
    // Both times use the expected rate, so they compare directly: 441000 of 882000 frames at 44100
    // Hz is 10 seconds of 20.
    case OutputState::Incomplete:
      return " (" + engine::PlayingTime(v.frames_held, v.rate_hz_expected) + " of " +
             engine::PlayingTime(v.frames_expected, v.rate_hz_expected) + ")";
    case OutputState::OtherSettings:
    case OutputState::NotWave: return " (" + v.difference + ")";
    case OutputState::Missing:
    case OutputState::Complete:
    case OutputState::BeingWritten: return "";
  }
  return "";
}

struct Counts {
  // Entry i counts kSummaryStates[i], so a state left out of that array would be counted nowhere.
  std::array<int, kSummaryStates.size()> by_state{};
  int refused = 0;
};

Counts CountRows(const std::vector<CheckRow>& rows) {
  Counts counts;
  for (const CheckRow& row : rows) {
    if (!row.verdict) {
      ++counts.refused;
      continue;
    }
    for (size_t i = 0; i < kSummaryStates.size(); ++i)
      if (row.verdict->state == kSummaryStates[i]) ++counts.by_state[i];
  }
  return counts;
}

}  // namespace

std::string CheckWord(OutputState state) {
  switch (state) {
    case OutputState::Missing: return "missing";
    case OutputState::Complete: return "done";
    case OutputState::Incomplete: return "incomplete";
    case OutputState::OtherSettings: return "other settings";
    case OutputState::BeingWritten: return "being written";
    case OutputState::NotWave: return "not a WAV file";
  }
  return "?";
}

// The verdict is tested before it is dereferenced, so a refused row simply counts as not done.
bool CheckDone(const CheckRow& row) {
  return row.verdict && row.verdict->state == OutputState::Complete;
}

std::string CheckText(const std::vector<CheckRow>& rows) {
  std::string text;
  for (const CheckRow& row : rows) {
    if (row.verdict)
      text += row.input_shown + " -> " + row.output_shown + ": " + CheckWord(row.verdict->state) +
              Detail(*row.verdict) + "\n";
    else
      text += row.input_shown + ": refused (" + row.refusal + ")\n";
  }
  // One complete and one refused row give "check: 2 files, 1 done, 0 incomplete, 0 missing, 0
  // other settings, 0 being written, 1 refused".
  const Counts counts = CountRows(rows);
  text += "check: " + std::to_string(rows.size()) + (rows.size() == 1 ? " file" : " files");
  // The five states a run leaves always; the rare ones when they occur.
  for (size_t i = 0; i < kSummaryStates.size(); ++i)
    if (kSummaryStates[i] != OutputState::NotWave || counts.by_state[i] > 0)
      text += ", " + std::to_string(counts.by_state[i]) + " " + CheckWord(kSummaryStates[i]);
  if (counts.refused > 0) text += ", " + std::to_string(counts.refused) + " refused";
  return text + "\n";
}

std::string CheckJson(const std::vector<CheckRow>& rows) {
  const std::string in = "      ";
  std::string json = "{\n  \"files\": [";
  for (size_t i = 0; i < rows.size(); ++i) {
    const CheckRow& row = rows[i];
    const std::optional<engine::OutputVerdict>& v = row.verdict;
    // True for complete, incomplete and other settings; for the rest the held frames and rate are
    // written as null, which a reader can tell from a real 0.
    const bool counted = v && v->state != OutputState::Missing &&
                         v->state != OutputState::NotWave && v->state != OutputState::BeingWritten;
    // The comma goes before every entry but the first, as JSON allows none after the last.
    json += std::string(i ? "," : "") + "\n    {\n";
    json += in + "\"input\": " + JsonString(row.input_shown) + ",\n";
    json += in + "\"output\": " + JsonString(row.output_shown) + ",\n";
    json += in + "\"state\": " + JsonString(v ? StateKey(v->state) : "refused") + ",\n";
    json += in + "\"frames\": " + (counted ? std::to_string(v->frames_held) : "null") + ",\n";
    json +=
        in + "\"frames_expected\": " + (v ? std::to_string(v->frames_expected) : "null") + ",\n";
    json += in + "\"rate_hz\": " + (counted ? std::to_string(v->rate_hz_held) : "null") + ",\n";
    json += in + "\"rate_hz_expected\": " +
            (v && v->rate_hz_expected > 0 ? std::to_string(v->rate_hz_expected) : "null") + ",\n";
    // Unlike the text report, this gives the difference for whatever state has one; an empty
    // reason becomes null.
    const std::string why = v ? v->difference : row.refusal;
    json += in + "\"reason\": " + (why.empty() ? "null" : JsonString(why)) + "\n    }";
  }
  // No rows close the array on the same line, as "files": [].
  json += rows.empty() ? "],\n" : "\n  ],\n";
  const Counts counts = CountRows(rows);
  json += "  \"summary\": {\"files\": " + std::to_string(rows.size());
  // Every state is written even at zero, not_wave included, so the summary's keys are the same for
  // any input.
  for (size_t i = 0; i < kSummaryStates.size(); ++i)
    json +=
        ", " + JsonString(StateKey(kSummaryStates[i])) + ": " + std::to_string(counts.by_state[i]);
  json += ", \"refused\": " + std::to_string(counts.refused) + "}\n}\n";
  return json;
}

}  // namespace cli
