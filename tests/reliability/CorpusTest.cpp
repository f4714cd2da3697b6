// Every file of the malformed-WAV corpus (pelvane-wavcorpus) through the
// inspection job on a worker thread and through a whole conversion by
// pelvane-cli: each one ends with a message a user can read, a valid output
// or none, the matching exit status, and the input exactly as it was.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "jobs/ConversionWorker.h"
#include "platform/Headless.h"
#include "reliability/Process.h"
#include "support/TestSupport.h"

namespace {

using reliability::Snapshot;
using testing_support::BuiltProgram;

struct CorpusCase {
  std::string name, expect, what;
};

std::vector<CorpusCase> ReadManifest(const std::string& path) {
  std::vector<CorpusCase> cases;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    CorpusCase c;
    std::getline(fields, c.name, '\t');
    std::getline(fields, c.expect, '\t');
    std::getline(fields, c.what);
    if (!c.name.empty()) cases.push_back(c);
  }
  return cases;
}

// The boxes the reader and the acceptance test show, by their first line (the
// acceptance test's box says on a second line what it found).
const std::set<std::string> kBoxes = {"ファイルが開けません。", "WaveFormAtex is bad",
                                      "対応していません。"};
std::string FirstLine(const std::string& text) { return text.substr(0, text.find('\n')); }

struct Inspected {
  bool accepted = false;
  std::optional<int32_t> rate;  // the header's rate as the inspection reported it
  std::string problem;          // empty when the outcome is a sound one
};

Inspected InspectOnWorker(const std::string& path) {
  platform::TApplication app(std::make_unique<platform::HeadlessBackend>());
  testing_support::RecordingReporter reporter;
  engine::OutputClaims claims;
  auto w = testing_support::InspectOnThread(app, reporter, claims, path);

  Inspected r;
  if (w->EndedByException())
    r.problem = "the inspection ended by an exception: " + w->FatalMessage();
  if (w->Job().input.handle.IsOpen()) r.problem += " the input was left open;";
  r.accepted = !reporter.accepted.empty();
  if (reporter.format_read) r.rate = reporter.format_read->rate_hz;
  if (r.accepted) {
    if (!reporter.boxes.empty()) r.problem += " accepted with a box: " + reporter.boxes[0].text;
    return r;
  }
  // A refusal says why: the Part's box or a "-error:" line of the reader, and
  // a reported reason for the front ends.
  const bool known_box =
      reporter.boxes.size() == 1 && kBoxes.count(FirstLine(reporter.boxes[0].text)) > 0;
  const bool error_line =
      std::any_of(reporter.log[1].begin(), reporter.log[1].end(),
                  [](const std::string& l) { return l.rfind("-error:", 0) == 0; });
  if (!known_box && !error_line) r.problem += " refused without a box or an error line;";
  if (reporter.boxes.size() > 1) r.problem += " more than one box;";
  const bool reason =
      std::any_of(reporter.reports.begin(), reporter.reports.end(), [](const auto& rep) {
        return rep.result == engine::FileResult::Refused && !rep.reason.empty();
      });
  if (!reason) r.problem += " no reason reported;";
  return r;
}

bool HasLineStarting(const std::string& text, const std::string& prefix) {
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line))
    if (line.rfind(prefix, 0) == 0) return true;
  return false;
}

// The generated corpus in a fresh directory, and an empty one for outputs.
class Corpus : public ::testing::Test {
 protected:
  testing_support::TempDir dir;
  const std::string in_dir = dir.File("in");
  const std::string out_dir = dir.File("out");
  std::vector<CorpusCase> cases;

  void SetUp() override {
    std::filesystem::create_directory(out_dir);
    const auto made = reliability::RunProgram({BuiltProgram("pelvane-wavcorpus"), in_dir});
    ASSERT_EQ(made.exit_code, 0) << made.Describe();
    cases = ReadManifest(in_dir + "/corpus.tsv");
    ASSERT_GT(cases.size(), 100u);
  }
};

TEST_F(Corpus, EveryCaseEndsWithAMessageAValidOutputOrNoneAndAnUntouchedInput) {
  int tried = 0, runs = 0, crashes = 0, sanitizer = 0, changed = 0, invalid = 0, accepted = 0,
      converted = 0;
  for (const CorpusCase& c : cases) {
    SCOPED_TRACE(c.name + " (" + c.what + ")");
    const std::string in = in_dir + "/" + c.name;
    const std::string out = out_dir + "/" + c.name;
    const Snapshot before = reliability::Take(in);
    ASSERT_TRUE(before.exists);
    ++tried;

    // Inspection on a worker thread.
    const Inspected inspected = InspectOnWorker(in);
    EXPECT_EQ(inspected.problem, "");
    if (c.expect != "any") {
      EXPECT_EQ(inspected.accepted ? "accept" : "refuse", c.expect);
    }
    if (inspected.accepted) ++accepted;
    if (!(reliability::Take(in) == before)) {
      ++changed;
      ADD_FAILURE() << "the inspection changed the input";
    }

    // The whole conversion by the command line: the defaults at 48000 Hz,
    // and for an accepted file also the FFT path at four times its rate,
    // 24-bit mono.
    std::vector<std::vector<std::string>> settings = {{"-r", "48000"}};
    if (inspected.accepted && inspected.rate && *inspected.rate > 0 && *inspected.rate < 100000000)
      settings.push_back(
          {"-r", std::to_string(4 * int64_t{*inspected.rate}), "--fft-4x", "--24bit", "--mono"});
    for (const auto& set : settings) {
      std::vector<std::string> args = {BuiltProgram("pelvane-cli"), in, "-o", out};
      args.insert(args.end(), set.begin(), set.end());
      SCOPED_TRACE(args.back());
      const auto run = reliability::RunProgram(args);
      ++runs;
      if (run.Crashed()) {
        ++crashes;
        ADD_FAILURE() << "crashed: " << run.Describe();
      }
      if (run.SanitizerReport()) {
        ++sanitizer;
        ADD_FAILURE() << "sanitizer report: " << run.Describe();
      }
      if (!(reliability::Take(in) == before)) {
        ++changed;
        ADD_FAILURE() << "the conversion changed the input";
      }
      const bool have_output = reliability::Take(out).exists;
      if (have_output) {
        const std::string why = reliability::InvalidOutputReason(out);
        if (!why.empty()) {
          ++invalid;
          ADD_FAILURE() << "output not a valid WAV file: " << why << "\n" << run.Describe();
        }
      }
      if (run.exit_code == 0) {
        ++converted;
        EXPECT_TRUE(inspected.accepted) << "converted a file the inspection refused";
        EXPECT_TRUE(have_output) << run.Describe();
        EXPECT_NE(run.out.find(": converted"), std::string::npos) << run.Describe();
      } else if (!run.Crashed()) {
        // -o names the output of one file: with a directory it is a usage error.
        EXPECT_EQ(run.exit_code, std::filesystem::is_directory(in) ? 2 : 1) << run.Describe();
        EXPECT_TRUE(HasLineStarting(run.err, "pelvane-cli: ")) << "no closing line\n"
                                                               << run.Describe();
        if (!inspected.accepted) {
          EXPECT_FALSE(have_output) << "an output for a refused input";
        }
        // A refused header: its result line, and one line naming the file.
        if (!inspected.accepted && !std::filesystem::is_directory(in)) {
          EXPECT_TRUE(HasLineStarting(run.out, c.name + " -> " + c.name + ": refused ("))
              << run.Describe();
          EXPECT_EQ(run.err.rfind("pelvane-cli: " + in + ": ", 0), 0u) << run.Describe();
          EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.Describe();
        }
      }
      std::error_code ec;
      std::filesystem::remove(out, ec);
    }
  }
  std::cout << "corpus: " << tried << " cases tried, " << crashes << " crashes, " << sanitizer
            << " sanitizer reports, " << changed << " inputs changed, " << invalid
            << " outputs not valid WAV files (" << accepted << " accepted by inspection; " << runs
            << " conversions run, " << converted << " converted)" << std::endl;
  EXPECT_EQ(crashes + sanitizer + changed + invalid, 0);
}

// The whole corpus as one two-worker directory batch: every entry gets its
// line, the summary counts them, the status is 1 (some are refused), every
// output is valid and no input changes.
TEST_F(Corpus, WholeDirectoryAsABatchOnTwoWorkers) {
  std::vector<Snapshot> before;
  for (const CorpusCase& c : cases) before.push_back(reliability::Take(in_dir + "/" + c.name));

  const auto run =
      reliability::RunProgram({BuiltProgram("pelvane-cli"), in_dir + "/canonical.wav", "--batch",
                               "--output-dir", out_dir, "-r", "48000", "--sum-range", "50"});
  EXPECT_FALSE(run.Crashed() || run.SanitizerReport()) << run.Describe();
  EXPECT_EQ(run.exit_code, 1) << run.Describe();
  EXPECT_TRUE(HasLineStarting(run.out, "batch: " + std::to_string(cases.size()) + " files, "))
      << run.Describe();
  EXPECT_TRUE(HasLineStarting(run.err, "pelvane-cli: ")) << run.Describe();
  for (size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].name);
    EXPECT_TRUE(HasLineStarting(run.out, cases[i].name + " -> ") ||
                HasLineStarting(run.out, cases[i].name + ": "));
    EXPECT_TRUE(reliability::Take(in_dir + "/" + cases[i].name) == before[i]) << "input changed";
  }
  for (const auto& entry : std::filesystem::directory_iterator(out_dir)) {
    SCOPED_TRACE(entry.path().string());
    EXPECT_EQ(reliability::InvalidOutputReason(entry.path().string()), "");
  }
}

}  // namespace
