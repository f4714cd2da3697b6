// Converts a WAV file to another sample rate with the library, printing the
// progress and the outcome.
//   convert_file IN.wav OUT.wav RATE_HZ [standard|high|best]
#include <pelvane/pelvane.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// Progress and clipping go to stderr, with carriage returns redrawing one line, so stdout carries
// only the final success message.
class PrintingReporter : public pelvane::Reporter {
 public:
  void Progress(int percent) override { std::fprintf(stderr, "\r%3d%%", percent); }
  void Outcome(const pelvane::FileOutcome& outcome) override {
    // Returns to column 0 so that the next message overwrites the last percentage.
    std::fprintf(stderr, "\r");
    if (outcome.clipped_samples > 0)
      std::fprintf(stderr, "clipped %lld samples\n",
                   static_cast<long long>(outcome.clipped_samples));
  }
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: %s IN.wav OUT.wav RATE_HZ [standard|high|best]\n", argv[0]);
    return 2;
  }
  pelvane::FileRequest request;
  request.input_path = argv[1];
  request.output_path = argv[2];
  // The rate's range is not checked here; ConvertFile reports an unusable one as an outcome with a
  // reason.
  request.output_rate_hz = std::atoi(argv[3]);
  const std::string quality = argc > 4 ? argv[4] : "standard";
  // The match is case-sensitive, and any other word, such as "Best", selects Standard.
  request.quality = quality == "best"   ? pelvane::Quality::Best
                    : quality == "high" ? pelvane::Quality::High
                                        : pelvane::Quality::Standard;
  // Under the default, SkipComplete, a repeated run could end as Skipped, which the test below
  // turns into exit status 1.
  request.existing_output = pelvane::ExistingOutput::Replace;

  PrintingReporter reporter;
  const pelvane::FileOutcome outcome = pelvane::ConvertFile(request, &reporter);
  if (outcome.result != pelvane::FileResult::Converted) {
    std::fprintf(stderr, "%s: %s\n", request.input_path.c_str(), outcome.reason.c_str());
    return 1;
  }
  std::printf("%s -> %s: converted\n", request.input_path.c_str(), request.output_path.c_str());
  return 0;
}
