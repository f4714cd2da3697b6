// pelvane-cli under an address-space limit (ulimit -v) of 20 to 500 MB on
// the default thread count: somewhere an allocation fails (a pool
// thread's stack, the worker's thread, a conversion buffer, a weight row),
// and wherever it is, the run ends by itself, with exit status 0 (enough
// memory after all) or 1 and a line saying "out of memory", never a hang
// or a crash; every output is a valid WAV file holding a prefix of the
// whole conversion (all of it with exit status 0).
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "reliability/Process.h"
#include "support/TestSupport.h"

namespace {

using reliability::Contains;
using reliability::FileSize;
using reliability::InvalidOutputReason;
using reliability::RunOptions;
using reliability::RunProgram;
using testing_support::BuiltProgram;
using testing_support::ReadFile;

enum class Job { Sinc, Fft, Batch };

void PrintTo(Job job, std::ostream* os) {
  *os << (job == Job::Sinc ? "Sinc" : job == Job::Fft ? "Fft" : "Batch");
}

// The data chunk's bytes of a plain 46-byte-header output.
std::vector<uint8_t> DataOf(const std::string& path) {
  std::vector<uint8_t> bytes = ReadFile(path);
  bytes.erase(bytes.begin(), bytes.begin() + std::min<size_t>(46, bytes.size()));
  return bytes;
}

class AddressSpace : public ::testing::TestWithParam<Job> {};

TEST_P(AddressSpace, AllocationFailureEndsTheRunWithOutOfMemory) {
  if (testing_support::UnderSanitizer())
    GTEST_SKIP() << "address-space limits don't apply under sanitizers";
  const Job job = GetParam();
  testing_support::TempDir dir;
  std::vector<std::string> inputs = {dir.File("take1.wav")};
  if (job == Job::Batch) inputs.push_back(dir.File("take2.wav"));
  for (size_t i = 0; i < inputs.size(); ++i) {
    const auto r = RunProgram({BuiltProgram("pelvane-wavgen"), "--seconds", "12", "--tone",
                               std::to_string(440 * (i + 1)), inputs[i]});
    ASSERT_EQ(r.exit_code, 0) << r.Describe();
  }
  const std::vector<std::string> settings =
      job == Job::Fft ? std::vector<std::string>{"-r", "176400", "--fft-4x"}
                      : std::vector<std::string>{"-r", "48000"};
  auto command = [&](const std::string& out_dir) {
    std::vector<std::string> args = {BuiltProgram("pelvane-cli"), "-q", "--output-dir", out_dir};
    args.insert(args.end(), settings.begin(), settings.end());
    args.insert(args.end(), inputs.begin(), inputs.end());
    return args;
  };
  auto output = [](const std::string& out_dir, const std::string& in) {
    return out_dir + "/" + std::filesystem::path(in).stem().string() + "_b.wav";
  };
  const std::string ref_dir = dir.File("ref");
  std::filesystem::create_directory(ref_dir);
  RunOptions whole;
  whole.env = {"PELVANE_PLAIN=", "PELVANE_THREADS=", "PELVANE_SINC_FLIGHT="};
  const auto ref = RunProgram(command(ref_dir), whole);
  ASSERT_EQ(ref.exit_code, 0) << ref.Describe();

  int failed_runs = 0;
  for (const int64_t mb : {20, 60, 100, 150, 200, 250, 300, 350, 400, 500}) {
    SCOPED_TRACE(std::to_string(mb) + " MB");
    const std::string out_dir = dir.File("out" + std::to_string(mb));
    std::filesystem::create_directory(out_dir);
    RunOptions options = whole;
    options.address_space_limit = mb << 20;
    reliability::Background child(command(out_dir), options);
    // A minute is a hang: the run takes well under a second.
    const auto r = child.Wait(60000);
    EXPECT_FALSE(r.Crashed() || r.SanitizerReport()) << r.Describe();
    ASSERT_TRUE(r.exit_code == 0 || r.exit_code == 1) << r.Describe();
    if (r.exit_code == 1) {
      ++failed_runs;
      EXPECT_TRUE(Contains(r.err, "pelvane-cli: ") && Contains(r.err, "out of memory"))
          << r.Describe();
    }
    for (const std::string& in : inputs) {
      const std::string out = output(out_dir, in);
      if (FileSize(out) < 0) {
        EXPECT_EQ(r.exit_code, 1) << out << " missing";
        continue;
      }
      ASSERT_EQ(InvalidOutputReason(out), "") << out;
      const std::vector<uint8_t> data = DataOf(out), whole_data = DataOf(output(ref_dir, in));
      ASSERT_LE(data.size(), whole_data.size());
      EXPECT_TRUE(std::equal(data.begin(), data.end(), whole_data.begin())) << out;
      if (r.exit_code == 0) {
        EXPECT_EQ(data.size(), whole_data.size()) << out;
      }
    }
  }
  EXPECT_GT(failed_runs, 0) << "no limit made an allocation fail";
}

INSTANTIATE_TEST_SUITE_P(Jobs, AddressSpace, ::testing::Values(Job::Sinc, Job::Fft, Job::Batch),
                         [](const auto& info) {
                           return info.param == Job::Sinc  ? "Sinc"
                                  : info.param == Job::Fft ? "Fft"
                                                           : "Batch";
                         });

}  // namespace
