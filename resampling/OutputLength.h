// The length rules of the two resamplers: the output frames a conversion
// gives, known before anything is converted (the verdict on an existing
// output and the header's first sizes need them).
#pragma once

#include <cstdint>

namespace engine {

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
