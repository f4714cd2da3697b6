// The job-array script on a real Slurm cluster: three slurmd on this host,
// started by tests/reliability/slurm-cluster.sh, which the test stage
// tests/reliability/slurm-stage.sh runs around these tests and names in
// PELVANE_TEST_SLURM_DIR. Without it the tests are skipped.
//
// A node that dies while its task converts, a task over its time limit, the
// tasks that did not finish submitted again alone: every output ends whole
// and byte for byte as one pelvane-cli process alone makes it.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/types.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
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
using reliability::Listing;
using reliability::OutputName;
using reliability::RunOptions;
using reliability::RunProgram;
using reliability::RunResult;
using testing_support::BuiltProgram;
using testing_support::ReadFile;

std::string Script() { return std::string(PELVANE_SOURCE_DIR) + "/scripts/slurm-array.sh"; }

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

// A process of this host as /proc shows it.
struct HostProcess {
  pid_t pid = 0;
  pid_t parent = 0;
  std::vector<std::string> argv;
};

std::vector<HostProcess> HostProcesses() {
  std::vector<HostProcess> all;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    HostProcess process;
    process.pid = static_cast<pid_t>(std::stol(name));
    const std::string stat = ReadText("/proc/" + name + "/stat");
    const size_t after_name = stat.rfind(") ");
    if (after_name == std::string::npos) continue;
    std::istringstream fields(stat.substr(after_name + 2));
    std::string state;
    fields >> state >> process.parent;
    if (state == "Z") continue;
    std::string arg;
    std::istringstream cmdline(ReadText("/proc/" + name + "/cmdline"));
    while (std::getline(cmdline, arg, '\0')) process.argv.push_back(arg);
    if (!process.argv.empty()) all.push_back(process);
  }
  return all;
}

// `root` and every process below it, parents before their children.
std::vector<HostProcess> ProcessTree(pid_t root) {
  const std::vector<HostProcess> all = HostProcesses();
  std::vector<HostProcess> tree;
  for (const HostProcess& p : all)
    if (p.pid == root) tree.push_back(p);
  for (size_t i = 0; i < tree.size(); ++i)
    for (const HostProcess& p : all)
      if (p.parent == tree[i].pid) tree.push_back(p);
  return tree;
}

// The batch step's slurmstepd of a job: "slurmstepd: [JOB.batch]".
std::optional<pid_t> BatchStepOf(const std::string& job_id) {
  const std::string title = "slurmstepd: [" + job_id + ".batch]";
  for (const HostProcess& p : HostProcesses())
    if (p.argv.front().rfind(title, 0) == 0) return p.pid;
  return std::nullopt;
}

// The pelvane-cli process of `tree` converting `input`.
std::optional<pid_t> ConverterOf(const std::vector<HostProcess>& tree, const std::string& input) {
  for (const HostProcess& p : tree)
    if (p.argv.size() > 1 && p.argv.front() == BuiltProgram("pelvane-cli") &&
        p.argv.back() == input)
      return p.pid;
  return std::nullopt;
}

void SignalAll(const std::vector<HostProcess>& processes, int signo) {
  for (const HostProcess& p : processes) ::kill(p.pid, signo);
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

  // The slurmd of `node` as the cluster script recorded it.
  pid_t SlurmdOf(const std::string& node) const {
    std::istringstream lines(ReadText(dir_ + "/pids"));
    std::string name;
    long pid = 0;
    std::string started;
    while (lines >> name >> pid >> started)
      if (name == "slurmd:" + node) return static_cast<pid_t>(pid);
    return 0;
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
      text += " " + r.at("JobState") + " " + r.at("ExitCode") + " on " + r.at("NodeList") + " (" +
              r.at("StartTime") + " to " + r.at("EndTime") + ")";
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

  // True when the output of `line` holds more than a quarter of its data
  // but not all of it yet.
  bool PartWritten(size_t line) const {
    const int64_t size = FileSize(Output(line));
    return size > WholeSize(line) / 4 && size < WholeSize(line);
  }

  // A task to freeze while it converts the input of `line`.
  struct Catch {
    int task = 0;
    size_t line = 0;
    // Only its pelvane-cli is stopped; else every process of the task.
    bool converter_only = false;
    std::string job, node;
    std::optional<pid_t> step;  // the task's batch slurmstepd
    std::vector<HostProcess> frozen;
  };

  // One look at `c`'s task: once it converts its line's input and has
  // written part of the output, its processes are stopped with SIGSTOP and
  // listed in c.frozen. False while that moment has not come.
  bool TryToFreeze(const std::string& array, Catch& c) {
    if (c.job.empty()) {
      const auto running = cluster_->Running(array, c.task);
      if (!running) return false;
      c.job = running->first;
      c.node = running->second;
    }
    if (!c.step && !(c.step = BatchStepOf(c.job))) return false;
    const std::vector<HostProcess> tree = ProcessTree(*c.step);
    const std::optional<pid_t> converter = ConverterOf(tree, Input(c.line));
    if (!converter || !PartWritten(c.line)) return false;
    c.frozen.clear();
    if (c.converter_only) {
      for (const HostProcess& p : tree)
        if (p.pid == *converter) c.frozen.push_back(p);
    } else {
      // Parents first, again until no process of the task is left running
      // (a stopped parent forks no more).
      for (int round = 0; round < 3; ++round) {
        c.frozen = ProcessTree(*c.step);
        SignalAll(c.frozen, SIGSTOP);
      }
    }
    SignalAll(c.frozen, SIGSTOP);
    // Frozen, the output stands still: is it still part written?
    if (ConverterOf(ProcessTree(*c.step), Input(c.line)) && PartWritten(c.line)) return true;
    SignalAll(c.frozen, SIGCONT);
    c.frozen.clear();
    return false;
  }

  void ExpectEveryOutputWhole() {
    std::set<std::string> expected;
    for (size_t line = 0; line < inputs_.size(); ++line) {
      SCOPED_TRACE(inputs_[line]);
      expected.insert(OutputName(inputs_[line]));
      EXPECT_EQ(reliability::InvalidOutputReason(Output(line)), "");
      EXPECT_TRUE(ReadFile(Output(line)) == ReadFile(ref_ + "/" + OutputName(inputs_[line])));
    }
    EXPECT_EQ(Listing(out_), expected);  // no hidden or partial files beside them
  }

  testing_support::TempDir dir_;
  std::optional<Cluster> cluster_;
  std::string in_, ref_, out_, work_, list_;
  std::vector<std::string> inputs_;
};

constexpr int kSlices = 5;
constexpr int kWaitSeconds = 300;

// Ten inputs in five shares. Task 0's node dies (its slurmd and every
// process of the task are killed at once) while the task converts a long
// file: Slurm marks the node down and requeues the task, which runs again on
// another node and converts the short output again. Task 1 goes over its
// time limit while it converts a long file (its pelvane-cli held with SIGSTOP
// so the limit surely comes mid-file) and is stopped. The tasks whose last
// state is not COMPLETED with exit code 0 are submitted again alone, with
// the same command; then every output is whole and the check says so.
TEST_F(SlurmArray, DeadNodeAndTimeLimitThenTheUnfinishedTasksAgainLeaveEveryOutputWhole) {
  // Lines 0 and 1 (tasks 0 and 1) are 400 s long; the others 3 s.
  std::vector<double> seconds(10, 3.0);
  seconds[0] = seconds[1] = 400.0;
  MakeInputs(seconds);

  const auto submitted = std::chrono::steady_clock::now();
  const std::string array = cluster_->SubmitArray("0-4", kSlices, list_, out_, work_);
  ASSERT_FALSE(array.empty());
  const RunResult time_limit =
      cluster_->Run({"scontrol", "update", "JobId=" + array + "_1", "TimeLimit=1"});
  ASSERT_EQ(time_limit.exit_code, 0) << time_limit.Describe();

  // Both tasks start at once: they are watched side by side.
  Catch dead;
  dead.task = 0;
  dead.line = 0;
  Catch limited;
  limited.task = 1;
  limited.line = 1;
  limited.converter_only = true;
  const bool caught = WaitFor(
      [&] {
        if (dead.frozen.empty() && TryToFreeze(array, dead)) {
          const pid_t slurmd = cluster_->SlurmdOf(dead.node);
          EXPECT_GT(slurmd, 0) << dead.node;
          if (slurmd > 0) ::kill(slurmd, SIGKILL);
          SignalAll(dead.frozen, SIGKILL);
        }
        if (limited.frozen.empty()) TryToFreeze(array, limited);
        return !dead.frozen.empty() && !limited.frozen.empty();
      },
      120);
  ASSERT_TRUE(caught) << "tasks 0 and 1 were not both caught converting their first file ("
                      << dead.frozen.size() << ", " << limited.frozen.size() << " processes)";
  const std::string dead_node = dead.node;

  ASSERT_TRUE(WaitFor([&] { return cluster_->Finished(array); }, kWaitSeconds))
      << Describe(cluster_->Completions(array));
  const auto first_ended = std::chrono::steady_clock::now();
  const auto first = cluster_->Completions(array);
  ASSERT_EQ(first.size(), 5u) << Describe(first);
  // Task 0: failed with its node, then run again to its end elsewhere.
  ASSERT_EQ(first.at(0).size(), 2u) << Describe(first);
  EXPECT_EQ(first.at(0)[0].at("JobState"), "NODE_FAIL") << Describe(first);
  EXPECT_EQ(first.at(0)[0].at("NodeList"), dead_node);
  EXPECT_TRUE(CompletedWithExitZero(first.at(0)[1])) << Describe(first);
  EXPECT_NE(first.at(0)[1].at("NodeList"), dead_node);
  EXPECT_EQ(first.at(1).back().at("JobState"), "TIMEOUT") << Describe(first);
  for (int task = 2; task < kSlices; ++task)
    EXPECT_TRUE(CompletedWithExitZero(first.at(task).back())) << Describe(first);
  // The requeued task's log holds both attempts, the second one converting
  // the output the first one left short again.
  const std::string log0 = ReadText(work_ + "/pelvane-" + array + "_0.log");
  EXPECT_TRUE(Contains(log0, "attempt 1 on " + dead_node)) << log0;
  EXPECT_TRUE(Contains(log0, "attempt 2 on ")) << log0;
  EXPECT_TRUE(Contains(log0, OutputName(inputs_[0]) + " is incomplete")) << log0;
  EXPECT_TRUE(Contains(log0, "exit status 0")) << log0;
  EXPECT_TRUE(PartWritten(1)) << "task 1 left " << FileSize(Output(1)) << " bytes";

  // Submitted again: the tasks that did not end COMPLETED with exit code 0.
  std::string again;
  for (const auto& [task, records] : first)
    if (!CompletedWithExitZero(records.back()))
      again += (again.empty() ? "" : ",") + std::to_string(task);
  EXPECT_EQ(again, "1");
  const std::string second_array = cluster_->SubmitArray(again, kSlices, list_, out_, work_);
  ASSERT_TRUE(WaitFor([&] { return cluster_->Finished(second_array); }, kWaitSeconds));
  const auto second_ended = std::chrono::steady_clock::now();
  const auto second = cluster_->Completions(second_array);
  ASSERT_EQ(second.size(), 1u) << Describe(second);
  EXPECT_TRUE(CompletedWithExitZero(second.at(1).back())) << Describe(second);
  const std::string log1 = ReadText(work_ + "/pelvane-" + second_array + "_1.log");
  EXPECT_TRUE(Contains(log1, OutputName(inputs_[1]) + " is incomplete")) << log1;

  ExpectEveryOutputWhole();
  const RunResult check = RunProgram({BuiltProgram("pelvane-cli"), "--check", "-r", "48000",
                                      "--output-dir", out_, "--files-from", list_});
  EXPECT_EQ(check.exit_code, 0) << check.Describe();
  EXPECT_TRUE(Contains(check.out, "10 files, 10 done")) << check.Describe();

  // What happened, for the record.
  const auto seconds_between = [](auto from, auto to) {
    return std::to_string(std::chrono::duration_cast<std::chrono::seconds>(to - from).count());
  };
  std::cout << "array " << array << " (node " << dead_node << " killed), ended after "
            << seconds_between(submitted, first_ended) << " s:\n"
            << Describe(first) << "array " << second_array << " (task " << again
            << " again), ended after " << seconds_between(first_ended, second_ended) << " s:\n"
            << Describe(second) << "--- "
            << "pelvane-" << array << "_0.log\n"
            << log0 << "--- pelvane-" << second_array << "_1.log\n"
            << log1 << "--- pelvane-cli --check\n"
            << check.out;
}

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
