// Whether a file found at an output's path already holds the whole
// conversion a run would write there: its rate, channels, sample format and
// frame count are those the input and the settings give. A conversion that
// was stopped, killed or failed leaves a valid but shorter WAV file, which
// must be converted again rather than counted as done.
#pragma once

#include <cstdint>
#include <string>

#include "resampling/OutputLength.h"
#include "wav/OutputFile.h"

namespace engine {

// What a conversion of one input with one set of settings writes.
struct ExpectedOutput {
  int32_t rate_hz = 0;
  int channels = 0;
  int sample_bytes = 2;  // 2 or 3 (Pcm), 4 (Float)
  OutputEncoding encoding = OutputEncoding::Pcm;
  int64_t frames = 0;
};

enum class OutputState {
  Missing,        // nothing at the path
  Complete,       // the whole conversion: nothing to do
  Incomplete,     // the right format, fewer frames: a stopped, killed or failed run
  OtherSettings,  // another rate, channel count or sample format, or more frames
  BeingWritten,   // another writer holds the file's exclusive flock
  NotWave,        // not a regular file, unreadable, or no WAV header
};

struct OutputVerdict {
  OutputState state = OutputState::Missing;
  int64_t frames_held = 0;      // whole frames of the file's data (Incomplete, OtherSettings)
  int64_t frames_expected = 0;  // of the conversion
  int32_t rate_hz_held = 0;     // of the file's header, 0 when none was read
  int32_t rate_hz_expected = 0;
  // OtherSettings: what differs ("44100 Hz, not 48000"); NotWave: what the
  // file is ("no WAV header").
  std::string difference;
};

// The verdict on the entry at `path` for a conversion that writes `expected`.
// Reads the file's header only (and its size); a file that another writer
// holds is BeingWritten, whatever it holds now.
OutputVerdict JudgeExistingOutput(const std::string& path, const ExpectedOutput& expected);

// "5:51": whole minutes and seconds of `frames` at `rate_hz` (h:mm:ss from an
// hour on), to the nearest second.
std::string PlayingTime(int64_t frames, int32_t rate_hz);

// The line of a file passed over or converted again for its verdict, with
// the output's file name `name`:
//   Incomplete:    "take_b.wav is incomplete (5:51 of 10:00): converted again"
//   OtherSettings: "take_b.wav exists with 44100 Hz, not 48000; --replace converts it again"
//   NotWave:       "take_b.wav exists and is not a WAV file (no WAV header); --replace ..."
//   BeingWritten:  "take_b.wav is being written by another process; passed over"
//   Complete:      "take_b.wav exists"
std::string VerdictLine(const std::string& name, const OutputVerdict& verdict);

}  // namespace engine
