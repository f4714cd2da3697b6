// Resamples a tone held in memory with the streaming converter: a second of
// stereo float samples at 44100 Hz fed in uneven pieces, the output at
// 48000 Hz collected from a small buffer, then the end flushed. Prints the
// frame counts and the output's peak.
#include <pelvane/pelvane.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <span>
#include <vector>

int main() {
  pelvane::StreamSettings settings;
  settings.input_rate_hz = 44100;
  settings.output_rate_hz = 48000;
  settings.channels = 2;
  settings.format = pelvane::SampleFormat::Float32;
  settings.quality = pelvane::Quality::High;
  pelvane::StreamConverter converter(settings);

  // A 1 kHz tone at half of full scale on both channels.
  const int64_t input_frames = settings.input_rate_hz;
  std::vector<float> input(static_cast<size_t>(input_frames) * 2);
  for (int64_t f = 0; f < input_frames; ++f)
    input[2 * f] = input[2 * f + 1] =
        static_cast<float>(0.5 * std::sin(2 * M_PI * 1000.0 * f / settings.input_rate_hz));

  std::vector<float> output;
  std::vector<float> room(2 * 4096);
  auto keep = [&](int64_t frames) {
    output.insert(output.end(), room.begin(), room.begin() + 2 * frames);
  };
  // Pieces of uneven lengths, as a program receives them.
  size_t piece_frames = 1000;
  for (size_t at = 0; at < input.size();) {
    const size_t samples = std::min(piece_frames * 2, input.size() - at);
    const pelvane::StreamProgress progress =
        converter.Process(std::span<const float>(input.data() + at, samples), room);
    keep(progress.frames_produced);
    at += samples;
    piece_frames = piece_frames * 3 % 7919 + 2;
  }
  while (const int64_t frames = converter.Flush(room)) keep(frames);

  float peak = 0;
  for (const float sample : output) peak = std::max(peak, std::fabs(sample));
  std::printf("%lld frames in, %zu frames out, peak %.3f\n", static_cast<long long>(input_frames),
              output.size() / 2, peak);
  // High ends the output at the exact length, and the tone keeps its level.
  const bool exact = output.size() / 2 == 48000;
  return exact && std::fabs(peak - 0.5f) < 0.01f ? 0 : 1;
}
