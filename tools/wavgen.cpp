// pelvane-wavgen: writes test signals as PCM WAV files (canonical 44-byte
// header): a sine tone or a logarithmic sweep, 16 or 24 bits, any rate and
// 1 or 2 channels. Used by the README's sample job, the tests and the
// benchmarks.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

void Usage(FILE* to) {
  std::fprintf(to,
               "usage: pelvane-wavgen [options] OUT.wav\n"
               "  --rate HZ        sampling rate (default 44100)\n"
               "  --channels N     1 or 2 (default 2)\n"
               "  --bits B         16 or 24 (default 16)\n"
               "  --seconds S      length in seconds (default 1)\n"
               "  --frames N       length in frames (overrides --seconds)\n"
               "  --tone HZ        sine tone (default 1000)\n"
               "  --sweep F0:F1    logarithmic sweep from F0 to F1 Hz instead of a tone\n"
               "  --level DBFS     peak level in dB below full scale (default -6)\n");
}

// Appends the low `bytes` bytes, lowest first. A negative sample cast to uint32_t keeps its two's
// complement form: -2 in 3 bytes is fe ff ff.
void Put(std::vector<uint8_t>& out, uint32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<uint8_t>((v >> (8 * i)) & 0xff));
}

}  // namespace

int main(int argc, char** argv) {
  long rate = 44100, channels = 2, bits = 16;
  double seconds = 1, tone = 1000, level_db = -6, f0 = 0, f1 = 0;
  // Any negative count means that the length comes from the seconds.
  long long frames = -1;
  const char* out_path = nullptr;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    // Captures i by reference and moves it to the value, so the loop doesn't read that value as an
    // option.
    auto value = [&]() -> const char* {
      if (i + 1 >= argc) {
        std::fprintf(stderr, "pelvane-wavgen: %s needs a value\n", a.c_str());
        std::exit(2);
      }
      return argv[++i];
    };
    if (a == "--help" || a == "-h") {
      Usage(stdout);
      return 0;
    } else if (a == "--rate")
      rate = std::atol(value());
    else if (a == "--channels")
      channels = std::atol(value());
    else if (a == "--bits")
      bits = std::atol(value());
    else if (a == "--seconds")
      seconds = std::atof(value());
    else if (a == "--frames")
      frames = std::atoll(value());
    else if (a == "--tone")
      tone = std::atof(value());
    else if (a == "--level")
      level_db = std::atof(value());
    else if (a == "--sweep") {
      // Both ends must be positive: the sweep takes the logarithm of their ratio, and f0 > 0 later
      // selects the sweep over the tone.
      if (std::sscanf(value(), "%lf:%lf", &f0, &f1) != 2 || f0 <= 0 || f1 <= 0) {
        std::fprintf(stderr, "pelvane-wavgen: --sweep takes F0:F1\n");
        return 2;
      }
    } else if (!a.empty() && a[0] == '-') {
      std::fprintf(stderr, "pelvane-wavgen: unknown option %s\n", a.c_str());
      Usage(stderr);
      return 2;
    } else
      out_path = argv[i];
  }
  if (!out_path || rate < 1 || (channels != 1 && channels != 2) || (bits != 16 && bits != 24)) {
    Usage(stderr);
    return 2;
  }
  // Rounds to the nearest frame: 0.5 s at 44100 Hz gives 22050.
  if (frames < 0) frames = static_cast<long long>(std::llround(seconds * rate));
  const int bytes = static_cast<int>(bits / 8);
  const double full = bits == 16 ? 32767.0 : 8388607.0;
  // A level of -6 gives a factor of about 0.501, so the 16-bit peak is near 16422.
  const double amp = full * std::pow(10.0, level_db / 20.0);
  const uint64_t data_size = static_cast<uint64_t>(frames) * channels * bytes;
  // The RIFF size is the data plus 36 header bytes and must fit 32 bits. Checking here also comes
  // before memory is reserved.
  if (data_size > 0xFFFFFFFFull - 36) {
    std::fprintf(stderr, "pelvane-wavgen: too long for a WAV file\n");
    return 2;
  }
  std::vector<uint8_t> out;
  out.reserve(44 + data_size);
  out.insert(out.end(), {'R', 'I', 'F', 'F'});
  Put(out, static_cast<uint32_t>(36 + data_size), 4);
  out.insert(out.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
  Put(out, 16, 4);
  Put(out, 1, 2);
  Put(out, static_cast<uint32_t>(channels), 2);
  Put(out, static_cast<uint32_t>(rate), 4);
  Put(out, static_cast<uint32_t>(rate * channels * bytes), 4);
  Put(out, static_cast<uint32_t>(channels * bytes), 2);
  Put(out, static_cast<uint32_t>(bits), 2);
  out.insert(out.end(), {'d', 'a', 't', 'a'});
  Put(out, static_cast<uint32_t>(data_size), 4);
  const double duration = static_cast<double>(frames) / rate;
  for (long long n = 0; n < frames; ++n) {
    const double t = static_cast<double>(n) / rate;
    double phase;
    if (f0 > 0) {
      // Logarithmic sweep: instantaneous frequency f0 * (f1/f0)^(t/duration).
      const double k = std::log(f1 / f0) / duration;
      // The phase is the integral of the frequency, not frequency times time. For 20:20000 over
      // one second k is about 6.91, and the sweep ends after 19980 / 6.91, roughly 2892 cycles.
      phase = 2 * M_PI * f0 * (std::exp(k * t) - 1) / k;
    } else {
      phase = 2 * M_PI * tone * t;
    }
    for (long c = 0; c < channels; ++c) {
      // The second channel runs 60 degrees ahead of the first, so swapped or merged channels show
      // in a comparison.
      const long v = std::lround(amp * std::sin(phase + c * M_PI / 3));
      Put(out, static_cast<uint32_t>(v), bytes);
    }
  }
  FILE* f = std::fopen(out_path, "wb");
  // The file counts as written only once fclose succeeds, since buffered bytes may fail as late as
  // that.
  if (!f || std::fwrite(out.data(), 1, out.size(), f) != out.size() || std::fclose(f) != 0) {
    std::fprintf(stderr, "pelvane-wavgen: cannot write %s\n", out_path);
    return 1;
  }
  return 0;
}
