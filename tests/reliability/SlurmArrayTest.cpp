// The job-array script on a real Slurm cluster: three slurmd on this host,
// started by tests/reliability/slurm-cluster.sh, which the test stage
// tests/reliability/slurm-stage.sh runs around these tests and names in
// PELVANE_TEST_SLURM_DIR. Without it the tests are skipped.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/types.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "reliability/Process.h"
#include "support/TestSupport.h"

namespace {

using reliability::Contains;
using reliability::FileSize;
using reliability::RunOptions;
using reliability::RunProgram;
using reliability::RunResult;
using testing_support::BuiltProgram;
using testing_support::ReadFile;

std::string Script() { return std::string(PELVANE_SOURCE_DIR) + "/scripts/slurm-array.sh"; }

std::string OutputName(const std::string& input) {
  return input.substr(0, input.size() - 4) + "_b.wav";
}

std::set<std::string> Listing(const std::string& dir) {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir))
    names.insert(entry.path().filename().string());
  return names;
}

std::string ReadText(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Polls `done` every 20 ms for at most `seconds`; true once it holds.
bool WaitFor(const std::function<bool()>& done, int seconds) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

// One record of the job completion log: "Key=value" fields.
using Completion = std::map<std::string, std::string>;

class Cluster {
 public:
  explicit Cluster(std::string dir) : dir_(std::move(dir)) {}

  RunResult Run(std::vector<std::string> argv, const std::string& working_dir = {}) const {
    RunOptions options;
    options.env = {"SLURM_CONF=" + dir_ + "/slurm.conf"};
    options.working_dir = working_dir;
    argv.front() = "/usr/bin/" + argv.front();
    return RunProgram(argv, options);
  }

  // sbatch --array=TASKS the script --slices SLICES LIST OUT -r 48000, from
  // `work` (where the tasks' logs go); the array's job id.
  std::string SubmitArray(const std::string& tasks, int slices, const std::string& list,
                          const std::string& out, const std::string& work) const {
    const RunResult r = Run({"sbatch", "--parsable", "--array=" + tasks,
                             "--export=ALL,PELVANE_CLI=" + BuiltProgram("pelvane-cli"), Script(),
                             "--slices", std::to_string(slices), list, out, "-r", "48000"},
                            work);
    EXPECT_EQ(r.exit_code, 0) << r.Describe();
    std::string id = r.out.substr(0, r.out.find_first_of(";\n"));
    return id;
  }

  // The job id and node of a running task of an array, once it runs.
  std::optional<std::pair<std::string, std::string>> Running(const std::string& array,
                                                             int task) const {
    const RunResult r = Run(
        {"squeue", "-h", "-t", "RUNNING", "-j", array + "_" + std::to_string(task), "-o", "%A %N"});
    std::istringstream fields(r.out);
    std::string job, node;
    if (!(fields >> job >> node)) return std::nullopt;
    return std::make_pair(job, node);
  }

  // No task of the array is pending, running or being requeued.
  bool Finished(const std::string& array) const {
    const RunResult r = Run({"squeue", "-h", "-j", array, "-o", "%i"});
    return r.exit_code == 0 && r.out.empty();
  }

  // The completion records of each task of `array`, in the order they ended.
  std::map<int, std::vector<Completion>> Completions(const std::string& array) const {
    std::map<int, std::vector<Completion>> tasks;
    std::istringstream lines(ReadText(dir_ + "/jobcomp.txt"));
    for (std::string line; std::getline(lines, line);) {
      Completion record;
      std::istringstream words(line);
      for (std::string word; words >> word;)
        if (const size_t eq = word.find('='); eq != std::string::npos)
          record[word.substr(0, eq)] = word.substr(eq + 1);
      if (record["ArrayJobId"] == array) tasks[std::stoi(record["ArrayTaskId"])].push_back(record);
    }
    return tasks;
  }

 private:
  std::string dir_;
};

bool CompletedWithExitZero(const Completion& record) {
  return record.at("JobState") == "COMPLETED" && record.at("ExitCode") == "0:0";
}

std::string Describe(const std::map<int, std::vector<Completion>>& tasks) {
  std::string text;
  for (const auto& [task, records] : tasks) {
    text += "task " + std::to_string(task) + ":";
    for (const Completion& r : records)
      text += " " + r.at("JobState") + " " + r.at("ExitCode") + " on " + r.at("NodeList");
    text += "\n";
  }
  return text;
}

class SlurmArray : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* cluster_dir = std::getenv("PELVANE_TEST_SLURM_DIR");
    if (cluster_dir == nullptr || *cluster_dir == '\0')
      GTEST_SKIP() << "no Slurm cluster: these tests run in the stage "
                      "tests/reliability/slurm-stage.sh BUILD_DIR";
    cluster_.emplace(cluster_dir);
    in_ = dir_.File("in");
    ref_ = dir_.File("ref");
    out_ = dir_.File("out");
    work_ = dir_.File("work");
    for (const std::string& d : {in_, ref_, out_, work_}) std::filesystem::create_directory(d);
  }

  // pelvane-wavgen inputs of the given lengths in seconds, a list file of
  // their paths, and the outputs of one pelvane-cli process over that list
  // in ref_: the oracle.
  void MakeInputs(const std::vector<double>& seconds) {
    std::string lines;
    const int rates[] = {44100, 48000, 96000, 32000};
    for (size_t i = 0; i < seconds.size(); ++i) {
      const std::string name = "take" + std::to_string(i) + ".wav";
      // The long inputs stereo 16-bit at 44100 Hz; the short ones of other
      // rates, channel counts and widths.
      const bool long_input = seconds[i] > 10;
      const RunResult made = RunProgram(
          {BuiltProgram("pelvane-wavgen"), "--seconds", std::to_string(seconds[i]), "--rate",
           std::to_string(long_input ? 44100 : rates[i % 4]), "--channels",
           long_input || i % 2 == 0 ? "2" : "1", "--bits", !long_input && i % 3 == 0 ? "24" : "16",
           "--tone", std::to_string(220 + 110 * i), in_ + "/" + name});
      ASSERT_EQ(made.exit_code, 0) << made.Describe();
      inputs_.push_back(name);
      lines += in_ + "/" + name + "\n";
    }
    list_ = dir_.File("list.txt");
    testing_support::WriteFile(list_, std::vector<uint8_t>(lines.begin(), lines.end()));
    const RunResult ref = RunProgram({BuiltProgram("pelvane-cli"), "-q", "-r", "48000",
                                      "--output-dir", ref_, "--files-from", list_});
    ASSERT_EQ(ref.exit_code, 0) << ref.Describe();
  }

  std::string Input(size_t line) const { return in_ + "/" + inputs_[line]; }
  std::string Output(size_t line) const { return out_ + "/" + OutputName(inputs_[line]); }
  int64_t WholeSize(size_t line) const { return FileSize(ref_ + "/" + OutputName(inputs_[line])); }

  testing_support::TempDir dir_;
  std::optional<Cluster> cluster_;
  std::string in_, ref_, out_, work_, list_;
  std::vector<std::string> inputs_;
};

constexpr int kWaitSeconds = 300;

// A submission of tasks 2 and 17 alone, of an array of 20 slices: each
// converts the one file of its share and nothing else, and ends COMPLETED
// with exit code 0.
TEST_F(SlurmArray, TasksSubmittedAloneConvertOnlyTheirShares) {
  constexpr int kShares = 20;
  MakeInputs(std::vector<double>(kShares, 0.5));
  const std::string array = cluster_->SubmitArray("2,17", kShares, list_, out_, work_);
  ASSERT_FALSE(array.empty());
  ASSERT_TRUE(WaitFor([&] { return cluster_->Finished(array); }, kWaitSeconds));
  const auto tasks = cluster_->Completions(array);
  ASSERT_EQ(tasks.size(), 2u) << Describe(tasks);
  for (const int task : {2, 17}) {
    SCOPED_TRACE(task);
    EXPECT_TRUE(CompletedWithExitZero(tasks.at(task).back())) << Describe(tasks);
    EXPECT_TRUE(ReadFile(Output(task)) == ReadFile(ref_ + "/" + OutputName(inputs_[task])));
  }
  EXPECT_EQ(Listing(out_),
            (std::set<std::string>{OutputName(inputs_[2]), OutputName(inputs_[17])}));
}

}  // namespace
