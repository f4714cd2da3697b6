// pelvane-convert: one SINC conversion through the worker, for the
// benchmarks and for timing by hand, without a window or the command line's
// front end: a typed request with the program's defaults, changed by the
// options.
//
//   pelvane-convert [--plain] [--threads N] [--generic | --avx2] [--blocks | --ranges]
//                   [--sum-range N] [--passband R] [--24] [--mono] IN.wav OUT.wav RATE
//
// --plain (or PELVANE_PLAIN=1) runs the reference kernels, --threads sets the
// pool size (default: PELVANE_THREADS or all hardware threads), --generic the
// fast engine's non-AVX2 kernels, --avx2 its AVX2 ones (not AVX-512), --blocks one block at a time
// and --ranges output ranges in flight on any pool (default: ranges on more than one thread). Exit
// status 0 when the file was converted, 2 for a usage error (a number that
// does not read as one included).
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "jobs/ConversionWorker.h"
#include "platform/Convert.h"
#include "platform/Headless.h"
#include "resampling/EngineOptions.h"
#include "support/TestSupport.h"

namespace {

int Usage() {
  std::fprintf(
      stderr,
      "usage: pelvane-convert [--plain] [--threads N] [--generic | --avx2] [--blocks | --ranges] "
      "[--sum-range N] [--passband R] [--24] [--mono] IN.wav OUT.wav RATE\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  bool plain = false, out24 = false, mono = false;
  engine::KernelIsa max_isa = engine::KernelIsa::Avx512;
  int threads = 0;
  engine::SincFlight flight = engine::SincFlight::Auto;
  std::string sum_range = "500", passband = "0.9";
  const char* pos[3] = {nullptr, nullptr, nullptr};
  int npos = 0;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--plain")
      plain = true;
    else if (a == "--generic")
      max_isa = engine::KernelIsa::Generic;
    else if (a == "--avx2")
      max_isa = engine::KernelIsa::Avx2;
    else if (a == "--24")
      out24 = true;
    else if (a == "--mono")
      mono = true;
    else if (a == "--blocks")
      flight = engine::SincFlight::Blocks;
    else if (a == "--ranges")
      flight = engine::SincFlight::Ranges;
    else if (a == "--threads" && i + 1 < argc)
      threads = std::atoi(argv[++i]);
    else if (a == "--sum-range" && i + 1 < argc)
      sum_range = argv[++i];
    else if (a == "--passband" && i + 1 < argc)
      passband = argv[++i];
    else if (npos < 3)
      pos[npos++] = argv[i];
    else
      npos = 4;
  }
  if (npos != 3) return Usage();
  platform::TApplication app(std::make_unique<platform::HeadlessBackend>());
  testing_support::RecordingReporter reporter;
  engine::OutputClaims claims;
  auto w = std::make_unique<testing_support::TestWorker>(app, reporter, claims);
  reporter.input_path[1] = pos[0];
  reporter.output_path[1] = pos[1];
  engine::ConversionRequest& request = reporter.request;
  try {
    request.target_rate_hz = platform::StrToInt(pos[2]);
    request.sum_range_taps = platform::StrToInt(sum_range);
    request.passband_ratio = platform::StrToFloat(passband);
  } catch (const platform::EConvertError& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return Usage();
  }
  request.existing_output = engine::ExistingOutputPolicy::AskToReplace;
  if (out24) request.output_format = engine::OutputFormat::Pcm24;
  request.to_mono = mono;
  // The rate and width the inspection would have given.
  if (!w->ReadWaveHeader(pos[0], true)) {
    std::fprintf(stderr, "cannot read %s\n", pos[0]);
    return 1;
  }
  request.inspected_rate_hz = w->wave.rate_hz;
  request.inspected_bits = w->wave.bits_per_sample;
  const engine::EngineOptions switches = engine::EngineOptionsFromSwitches(
      std::getenv("PELVANE_PLAIN"), std::getenv("PELVANE_THREADS"));
  w->engine.plain = plain || switches.plain_kernels;
  w->engine.threads = threads > 0 ? threads : switches.threads;
  w->engine.max_isa = max_isa;
  w->engine.flight = flight;
  const auto t0 = std::chrono::steady_clock::now();
  w->PrepareConversion();
  const bool done = w->ConvertBySinc(0);
  w->ReleaseConversion();
  const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  std::fprintf(stderr, "%s in %.3f s\n", done ? "converted" : "not converted", s);
  return done ? 0 : 1;
}
