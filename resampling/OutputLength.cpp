#include "resampling/OutputLength.h"

#include <algorithm>

namespace engine {

namespace {

// ceil(a * num / den) for a >= 0, num >= 0, den > 0, with
// num and den below 2^31: the quotient and remainder keep the products
// inside 64 bits.
int64_t ScaledUp(int64_t a, int64_t num, int64_t den) {
  return a / den * num + (a % den * num + den - 1) / den;
}
// round(a * num / den), halves up.
int64_t ScaledRound(int64_t a, int64_t num, int64_t den) {
  return a / den * num + (2 * (a % den) * num + den) / (2 * den);
}

}  // namespace

int64_t SincOutputFrames(int64_t input_frames, int64_t input_rate_hz, int64_t target_rate_hz,
                         int64_t taps_per_side, bool exact_length) {
  if (input_frames <= 0 || input_rate_hz <= 0 || target_rate_hz <= 0) return 0;
  const int64_t f1 = input_rate_hz, f2 = target_rate_hz;
  if (exact_length) return ScaledRound(input_frames, f2, f1);
  // Output frame v is summed around input frame floor(v * f1 / f2): the
  // blocks take those whose sum ends before the last two frames of the
  // stream, the end pass at most taps + 1 more, while the centre lies in it.
  const int64_t within_stream = ScaledUp(input_frames, f2, f1);
  const int64_t block_centres = input_frames - taps_per_side - 1;
  const int64_t in_blocks = block_centres > 0 ? ScaledUp(block_centres, f2, f1) : 0;
  return std::min(in_blocks + taps_per_side + 1, within_stream);
}

int64_t FftOutputFrames(const FftLengthFacts& facts) {
  const int64_t frame_bytes = std::max<int64_t>(facts.frame_bytes, 1);
  const int64_t R = facts.regular_read_frames;
  const int64_t P = facts.rate_factor;
  const int64_t p = std::max<int64_t>(facts.sum_range, 1);
  const int64_t first = facts.first_read_bytes;
  const int64_t regular = R * frame_bytes;
  const int64_t data = facts.data_bytes;
  const int64_t in_file = facts.file_bytes_from_data;
  // Bytes of the data chunk the file holds.
  const int64_t available = std::min(data, in_file);
  int64_t full_passes = 0, consumed = 0, frames_decoded = 0;
  if (first <= available && first < data && regular > 0) {
    full_passes =
        1 + std::min((available - first) / regular, (data - first + regular - 1) / regular - 1);
    consumed = first + (full_passes - 1) * regular;
    frames_decoded = first / frame_bytes + (full_passes - 1) * R;
  }
  const int64_t request = full_passes == 0 ? first : regular;
  const bool last_pass = std::min(request, in_file - consumed) >= 2;
  const int64_t last_frames =
      last_pass ? std::max<int64_t>(std::min(request, available - consumed), 0) / frame_bytes : 0;
  frames_decoded += last_frames;
  const int64_t full_made = P * R * full_passes;
  int64_t made = full_made;
  if (last_pass)
    made = facts.exact_length ? std::max(full_made, frames_decoded * P + facts.delay_frames_dropped)
                              : full_made + P * (last_frames + p - 1);
  return std::max<int64_t>(made - facts.delay_frames_dropped, 0);
}

}  // namespace engine
