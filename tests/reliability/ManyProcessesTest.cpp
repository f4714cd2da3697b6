// Many pelvane-cli processes over one output folder, as GNU parallel or the
// tasks of a job array start them: every output is made once, whole and
// byte for byte as one process alone makes it; nothing is left beside them;
// a second run finds every output done and skips it.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "reliability/Process.h"
#include "support/TestSupport.h"

namespace {

using reliability::Background;
using reliability::Contains;
using reliability::Listing;
using reliability::OutputName;
using reliability::RunOptions;
using reliability::RunProgram;
using reliability::RunResult;
using reliability::Snapshot;
using reliability::Take;
using testing_support::BuiltProgram;
using testing_support::ReadFile;

constexpr int kFiles = 60;

// The full path of an installed program, empty when there is none.
std::string Installed(const std::string& name) {
  std::string out;
  if (testing_support::RunCommand("command -v " + name, &out) != 0) return std::string();
  while (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

// kFiles short tones of a few rates, channel counts and widths, written by
// sox into `dir`; their names, in order.
std::vector<std::string> MakeInputs(const std::string& dir) {
  const int rates[] = {22050, 32000, 44100, 48000, 96000};
  std::vector<std::string> names;
  for (int i = 0; i < kFiles; ++i) {
    const std::string name = "take" + std::to_string(i) + ".wav";
    const std::string command = "sox -n -r " + std::to_string(rates[i % 5]) + " -c " +
                                std::to_string(1 + i % 2) + " -b " + (i % 3 == 0 ? "24" : "16") +
                                " '" + dir + "/" + name + "' synth 0.2 sine " +
                                std::to_string(200 + 37 * i) + " vol 0.5";
    EXPECT_EQ(testing_support::RunCommand(command), 0) << command;
    names.push_back(name);
  }
  return names;
}

std::map<std::string, Snapshot> Snapshots(const std::string& dir) {
  std::map<std::string, Snapshot> files;
  for (const std::string& name : Listing(dir)) files[name] = Take(dir + "/" + name);
  return files;
}

// How many result lines of `out` say that `input` was converted.
int ConvertedLines(const std::string& out, const std::string& input) {
  const std::string line = input + " -> " + OutputName(input) + ": converted";
  int count = 0;
  for (size_t at = out.find(line); at != std::string::npos; at = out.find(line, at + 1)) ++count;
  return count;
}

class ManyProcesses : public ::testing::Test {
 protected:
  void SetUp() override {
    parallel_ = Installed("parallel");
    if (parallel_.empty() || !testing_support::HaveProgram("sox"))
      GTEST_SKIP() << "GNU parallel or sox missing";
    in_ = dir_.File("in");
    ref_ = dir_.File("ref");
    std::filesystem::create_directory(in_);
    std::filesystem::create_directory(ref_);
    inputs_ = MakeInputs(in_);
    // One process per file, one after the other: the reference.
    for (const std::string& name : inputs_) {
      const RunResult r = RunProgram({BuiltProgram("pelvane-cli"), "-r", "48000", "--output-dir",
                                      ref_, "-q", in_ + "/" + name});
      ASSERT_EQ(r.exit_code, 0) << name << ": " << r.Describe();
    }
  }

  // parallel -j 6 pelvane-cli -r 48000 --output-dir OUT {} ::: `names`
  RunResult Parallel(const std::string& out, const std::vector<std::string>& names) {
    std::vector<std::string> args = {
        parallel_,      "--will-cite", "-j", "6",  BuiltProgram("pelvane-cli"), "-r", "48000",
        "--output-dir", out,           "{}", ":::"};
    for (const std::string& name : names) args.push_back(in_ + "/" + name);
    return RunProgram(args);
  }

  // `out` holds exactly one output per input, each the reference's bytes.
  void ExpectTheReferenceOutputs(const std::string& out) {
    std::set<std::string> expected;
    for (const std::string& name : inputs_) expected.insert(OutputName(name));
    EXPECT_EQ(Listing(out), expected);  // no hidden or partial files beside them
    for (const std::string& name : inputs_) {
      SCOPED_TRACE(name);
      EXPECT_TRUE(ReadFile(out + "/" + OutputName(name)) ==
                  ReadFile(ref_ + "/" + OutputName(name)));
    }
  }

  testing_support::TempDir dir_;
  std::string parallel_, in_, ref_;
  std::vector<std::string> inputs_;
};

// Two runs of GNU parallel over one output folder; the second finds every
// output made and skips it, with exit status 0 in each process.
TEST_F(ManyProcesses, ParallelRunsMakeEachOutputOnceAndASecondRunSkipsThem) {
  const std::string out = dir_.File("out");
  std::filesystem::create_directory(out);

  const RunResult first = Parallel(out, inputs_);
  EXPECT_FALSE(first.SanitizerReport()) << first.Describe();
  EXPECT_EQ(first.exit_code, 0) << first.Describe();  // parallel: how many jobs failed
  for (const std::string& name : inputs_) EXPECT_EQ(ConvertedLines(first.out, name), 1) << name;
  ExpectTheReferenceOutputs(out);

  const auto before = Snapshots(out);
  const RunResult second = Parallel(out, inputs_);
  EXPECT_FALSE(second.SanitizerReport()) << second.Describe();
  for (const std::string& name : inputs_) {
    EXPECT_EQ(ConvertedLines(second.out, name), 0) << name;
    EXPECT_TRUE(Contains(second.out, name + " -> " + OutputName(name) + ": skipped")) << name;
  }
  EXPECT_EQ(Snapshots(out), before);
  // Every process of the rerun exits 0: a skipped output is no failure.
  EXPECT_EQ(second.exit_code, 0) << second.Describe();
}

// Each file given twice to one run: the two processes of a file race for
// its output, and only one of them converts it.
TEST_F(ManyProcesses, ProcessesRacingForOneOutputConvertItOnce) {
  const std::string out = dir_.File("out");
  std::filesystem::create_directory(out);
  std::vector<std::string> twice;
  for (const std::string& name : inputs_) {
    twice.push_back(name);
    twice.push_back(name);
  }
  const RunResult r = Parallel(out, twice);
  EXPECT_FALSE(r.SanitizerReport()) << r.Describe();
  for (const std::string& name : inputs_) EXPECT_EQ(ConvertedLines(r.out, name), 1) << name;
  ExpectTheReferenceOutputs(out);
}

// The job-array script's tasks with the variables a workload manager sets.
// Each takes the share of the list its index names among the fixed
// --slices count, whatever the array's own task count and lowest index say:
// a first submission of tasks 0..2 side by side makes every output once,
// and a submission of task 1 alone (as after a failure) makes just its
// share, where the array's count and lowest index would have given it the
// whole list.
TEST_F(ManyProcesses, JobArrayTasksShareTheListWithoutOverlap) {
  const std::string list = dir_.File("list.txt");
  std::string lines;
  for (const std::string& name : inputs_) lines += in_ + "/" + name + "\n";
  testing_support::WriteFile(list, std::vector<uint8_t>(lines.begin(), lines.end()));
  const std::string script = std::string(PELVANE_SOURCE_DIR) + "/scripts/slurm-array.sh";
  constexpr int kSlices = 3;

  struct Submission {
    const char* what;
    std::vector<int> tasks;
  };
  const Submission submissions[] = {{"the whole array", {0, 1, 2}}, {"task 1 alone", {1}}};
  for (const Submission& submission : submissions) {
    SCOPED_TRACE(submission.what);
    const std::string out =
        dir_.File(std::string("out-") + std::to_string(submission.tasks.size()));
    std::filesystem::create_directory(out);
    std::vector<std::unique_ptr<Background>> tasks;
    for (const int task : submission.tasks) {
      RunOptions options;
      options.env = {"SLURM_ARRAY_TASK_ID=" + std::to_string(task),
                     "SLURM_ARRAY_TASK_MIN=" + std::to_string(submission.tasks.front()),
                     "SLURM_ARRAY_TASK_COUNT=" + std::to_string(submission.tasks.size()),
                     "PELVANE_CLI=" + BuiltProgram("pelvane-cli")};
      tasks.push_back(std::make_unique<Background>(
          std::vector<std::string>{"/bin/bash", script, "--slices", std::to_string(kSlices), list,
                                   out, "-r", "48000"},
          options));
    }
    std::string all_out;
    for (auto& task : tasks) {
      const RunResult r = task->Wait();
      EXPECT_EQ(r.exit_code, 0) << r.Describe();
      EXPECT_FALSE(r.SanitizerReport()) << r.Describe();
      all_out += r.out;
    }
    std::set<std::string> expected;
    for (size_t line = 0; line < inputs_.size(); ++line) {
      const std::string& name = inputs_[line];
      const bool in_a_share =
          std::count(submission.tasks.begin(), submission.tasks.end(), line % kSlices) > 0;
      EXPECT_EQ(ConvertedLines(all_out, name), in_a_share ? 1 : 0) << name;
      if (!in_a_share) continue;
      expected.insert(OutputName(name));
      EXPECT_TRUE(ReadFile(out + "/" + OutputName(name)) == ReadFile(ref_ + "/" + OutputName(name)))
          << name;
    }
    EXPECT_EQ(Listing(out), expected);
  }
}

// A task of an array without the fixed share count, or outside it, is a
// usage error (exit 2) that names the task, and converts nothing.
TEST_F(ManyProcesses, JobArrayTaskWithoutItsShareIsRefused) {
  const std::string out = dir_.File("out"), list = dir_.File("list.txt");
  std::filesystem::create_directory(out);
  const std::string line = in_ + "/" + inputs_.front() + "\n";
  testing_support::WriteFile(list, std::vector<uint8_t>(line.begin(), line.end()));
  const std::string script = std::string(PELVANE_SOURCE_DIR) + "/scripts/slurm-array.sh";
  struct Case {
    std::vector<std::string> slices;
    const char* message;
  };
  const Case cases[] = {{{}, "task 17 of a job array needs --slices COUNT"},
                        {{"--slices", "16"}, "task 17 is not one of the 16 slices"},
                        {{"--slices", "0"}, "--slices 0 is not a count of 1 or more"}};
  for (const Case& c : cases) {
    std::vector<std::string> argv = {"/bin/bash", script};
    argv.insert(argv.end(), c.slices.begin(), c.slices.end());
    argv.insert(argv.end(), {list, out, "-r", "48000"});
    RunOptions options;
    options.env = {"SLURM_ARRAY_TASK_ID=17", "PELVANE_CLI=" + BuiltProgram("pelvane-cli")};
    const RunResult r = RunProgram(argv, options);
    EXPECT_EQ(r.exit_code, 2) << c.message << ": " << r.Describe();
    EXPECT_TRUE(Contains(r.err, c.message)) << r.Describe();
  }
  EXPECT_TRUE(Listing(out).empty());
}

}  // namespace
