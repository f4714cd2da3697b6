// Whether a file found at an output's path already holds the whole
// conversion a run would write there: its rate, channels, sample format and
// frame count are those the input and the settings give. A conversion that
// was stopped, killed or failed leaves a valid but shorter WAV file, which
// must be converted again rather than counted as done.
#pragma once

#include <cstdint>
#include <string>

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

// The output frames of a SINC conversion of `input_frames` frames from
// `input_rate_hz` to `target_rate_hz`, summing `taps_per_side` taps on each
// side of an output instant. With `exact_length` the output holds
// round(frames x target / input) frames; otherwise the interpolation runs
// while a whole sum fits in the stream and the end pass adds at most
// taps_per_side + 1 frames, none whose centre lies past the last input frame.
int64_t SincOutputFrames(int64_t input_frames, int64_t input_rate_hz, int64_t target_rate_hz,
                         int64_t taps_per_side, bool exact_length);

// The facts of the FFT path that decide its output length: its reads and
// its blocks.
struct FftLengthFacts {
  int64_t frame_bytes = 2;           // of the input
  int64_t regular_read_frames = 1;   // R: frames of a regular read (whole blocks)
  int64_t first_read_bytes = 2;      // the first read: R frames and the lookahead
  int64_t data_bytes = 0;            // the data chunk's size
  int64_t file_bytes_from_data = 0;  // bytes of the file from the first sample byte on
  int64_t sum_range = 1;             // p: the first block's lookahead is p - 1 frames
  int64_t rate_factor = 4;           // P: output frames per input frame
  int64_t delay_frames_dropped = 0;  // output frames dropped at the start (mode 1)
  bool exact_length = false;
};
// The output frames of an FFT conversion. A read that gets all it asks for
// while the data chunk goes on past it is a full pass, P x R frames; the
// next read (when it gets 2 bytes or more) is the last pass, which runs the
// kernels' tail of p - 1 frames out behind its frames, or with the exact
// length makes P frames per input frame in all.
int64_t FftOutputFrames(const FftLengthFacts& facts);

}  // namespace engine
