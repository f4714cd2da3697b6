// pelvane-cli over many inputs: files and directories as operands, -R,
// --files-from, the output directory, the exit statuses of a run made again,
// and the messages that name each file and the system's cause. The inputs
// are written by sox at test time.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "CliRun.h"
#include "support/TestSupport.h"

namespace {

namespace fs = std::filesystem;
using cli_test::CliRun;
using cli_test::Quote;
using testing_support::HaveProgram;
using testing_support::RunCommand;
using testing_support::TempDir;

class ManyInputs : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!HaveProgram("sox")) GTEST_SKIP() << "sox is not installed";
  }
  CliRun Cli(const std::string& args, const std::string& before = "") {
    return cli_test::RunCli(dir, args, before);
  }
  // A short stereo sine made by sox at 44100 Hz.
  void Sox(const std::string& name, const char* seconds = "0.1") {
    fs::create_directories(fs::path(dir.File(name)).parent_path());
    ASSERT_EQ(RunCommand("sox -n -r 44100 -c 2 -b 16 " + Quote(dir.File(name)) + " synth " +
                         seconds + " sine 440 2>/dev/null"),
              0);
  }
  // The rate sox reads from `name`, or 0 when sox can't read it.
  long SoxRate(const std::string& name) {
    std::string out;
    if (RunCommand("sox --i -r " + Quote(dir.File(name)) + " 2>/dev/null", &out) != 0) return 0;
    return std::atol(out.c_str());
  }
  TempDir dir;
};

TEST_F(ManyInputs, ThreadedFilesAndDirectoriesAreOneBatchAndARunMadeAgainSucceeds) {
  Sox("sess/a.wav");
  Sox("sess/B.WAV");
  Sox("sess/sub/c.wav");  // below the directory: only with -R
  Sox("loose/d.wav");
  testing_support::WriteFile(dir.File("sess/notes.txt"), {'n', 'o'});
  const CliRun run = Cli("-r 48000 sess loose/d.wav");
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out,
            "sess/B.WAV -> sess/B_b.wav: converted, 48000 Hz, 2 ch, 16 bit\n"
            "sess/a.wav -> sess/a_b.wav: converted, 48000 Hz, 2 ch, 16 bit\n"
            "loose/d.wav -> loose/d_b.wav: converted, 48000 Hz, 2 ch, 16 bit\n"
            "batch: 3 files, 3 converted, 0 skipped, 0 refused\n");
  EXPECT_TRUE(run.err.empty()) << run.err;
  for (const char* out : {"sess/B_b.wav", "sess/a_b.wav", "loose/d_b.wav"})
    EXPECT_EQ(SoxRate(out), 48000) << out;
  EXPECT_FALSE(fs::exists(dir.File("sess/sub/c_b.wav")));

  // Again: every output exists and is kept, the outputs beside their inputs
  // are no new inputs, and the status is 0 as for the first run.
  const CliRun again = Cli("-r 48000 sess loose/d.wav");
  EXPECT_EQ(again.status, 0) << again.err;
  EXPECT_NE(again.out.find("sess/a.wav -> sess/a_b.wav: skipped (a_b.wav exists)\n"),
            std::string::npos)
      << again.out;
  EXPECT_NE(again.out.find("sess/a_b.wav is the output of sess/a.wav; passed over\n"),
            std::string::npos)
      << again.out;
  EXPECT_NE(again.out.find("batch: 3 files, 0 converted, 3 skipped, 0 refused\n"),
            std::string::npos)
      << again.out;
  EXPECT_FALSE(fs::exists(dir.File("sess/a_b_b.wav")));
  EXPECT_TRUE(again.err.empty()) << again.err;

  // With -v the log lines of the two workers carry their tags.
  const CliRun verbose = Cli("-v -r 48000 --output-dir v sess loose/d.wav");
  EXPECT_EQ(verbose.status, 0) << verbose.err;
  EXPECT_NE(verbose.out.find("[1] start file=" + dir.File("sess/B.WAV") + "\n"), std::string::npos)
      << verbose.out;
  EXPECT_NE(verbose.out.find("[2] start file="), std::string::npos) << verbose.out;

  // --batch with a directory: its files, as a directory operand.
  const CliRun batch_dir = Cli("--batch -r 48000 --output-dir bd sess/");
  EXPECT_EQ(batch_dir.status, 0) << batch_dir.err;
  EXPECT_NE(batch_dir.out.find("batch: 2 files, 2 converted, 0 skipped, 0 refused\n"),
            std::string::npos)
      << batch_dir.out;

  // A file given twice is converted once.
  fs::remove(dir.File("loose/d_b.wav"));
  const CliRun twice = Cli("--threads 1 -r 48000 loose/d.wav ./loose/d.wav");
  EXPECT_EQ(twice.status, 0) << twice.err;
  EXPECT_EQ(twice.out,
            "loose/d.wav -> loose/d_b.wav: converted, 48000 Hz, 2 ch, 16 bit\n"
            "batch: 1 files, 1 converted, 0 skipped, 0 refused\n");
}

TEST_F(ManyInputs, ThreadedRecursiveRunMirrorsTheTreeInAnOutputDirectoryItMakes) {
  Sox("sess/a.wav");
  Sox("sess/sub/c.wav");
  Sox("sess/sub/deeper/e.Wav");
  Sox("other/f.wav");
  const CliRun run = Cli("-R -r 48000 --output-dir made/out sess other/f.wav", "umask 027 &&");
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.out.find("batch: 4 files, 4 converted, 0 skipped, 0 refused\n"), std::string::npos)
      << run.out;
  for (const char* out : {"made/out/a_b.wav", "made/out/sub/c_b.wav", "made/out/sub/deeper/e_b.wav",
                          "made/out/f_b.wav"})
    EXPECT_EQ(SoxRate(out), 48000) << out;
  // Again, into a folder below the inputs: the outputs found there are no
  // new inputs.
  ASSERT_EQ(Cli("-R -r 48000 --output-dir sess/out sess").status, 0);
  const CliRun again = Cli("-R -r 48000 --output-dir sess/out sess");
  EXPECT_EQ(again.status, 0) << again.err;
  EXPECT_NE(again.out.find("sess/out/a_b.wav is the output of sess/a.wav; passed over\n"),
            std::string::npos)
      << again.out;
  EXPECT_NE(again.out.find("batch: 3 files, 0 converted, 3 skipped, 0 refused\n"),
            std::string::npos)
      << again.out;
  EXPECT_FALSE(fs::exists(dir.File("sess/out/out")));
  // Folders made with 0777 less the umask.
  for (const char* folder : {"made", "made/out", "made/out/sub", "made/out/sub/deeper"}) {
    struct stat st {};
    ASSERT_EQ(::stat(dir.File(folder).c_str(), &st), 0) << folder;
    EXPECT_EQ(st.st_mode & 0777, 0750u) << folder;
  }
}

TEST_F(ManyInputs, ThreadedInputsFromAListFileOrFromStdin) {
  Sox("sess/a.wav");
  Sox("sess/b.wav");
  Sox("one/c.wav");
  const std::string list = "one/c.wav\n\nsess\n";
  testing_support::WriteFile(dir.File("list.txt"), std::vector<uint8_t>(list.begin(), list.end()));
  const CliRun run = Cli("-r 48000 --output-dir out --files-from list.txt");
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out,
            "one/c.wav -> out/c_b.wav: converted, 48000 Hz, 2 ch, 16 bit\n"
            "sess/a.wav -> out/a_b.wav: converted, 48000 Hz, 2 ch, 16 bit\n"
            "sess/b.wav -> out/b_b.wav: converted, 48000 Hz, 2 ch, 16 bit\n"
            "batch: 3 files, 3 converted, 0 skipped, 0 refused\n");

  const CliRun piped =
      Cli("-r 32000 --suffix _p --files-from - sess/b.wav", "printf 'sess/a.wav\\n' |");
  EXPECT_EQ(piped.status, 0) << piped.err;
  EXPECT_EQ(piped.out,
            "sess/b.wav -> sess/b_p.wav: converted, 32000 Hz, 2 ch, 16 bit\n"
            "sess/a.wav -> sess/a_p.wav: converted, 32000 Hz, 2 ch, 16 bit\n"
            "batch: 2 files, 2 converted, 0 skipped, 0 refused\n");

  const CliRun missing = Cli("-r 48000 --files-from nolist.txt");
  EXPECT_EQ(missing.status, 1);
  EXPECT_EQ(missing.err, "pelvane-cli: --files-from nolist.txt: No such file or directory\n");
}

// Each failure names the file it is about and the system's cause; the
// status is 1.
TEST_F(ManyInputs, ThreadedFailuresNameTheirFileAndTheCause) {
  Sox("a.wav");
  Sox("two/a.wav");
  fs::create_directories(dir.File("folder"));
  fs::create_directories(dir.File("locked"));
  const std::string in = dir.File("a.wav");
  struct Case {
    std::string args;
    std::string line;
  };
  std::vector<Case> cases = {
      {"-o folder a.wav", "pelvane-cli: " + in + ": folder is a folder, not a file name\n"},
      {"-o nowhere/x.wav a.wav", "pelvane-cli: " + in +
                                     ": the output file x.wav cannot be created in " +
                                     dir.File("nowhere") + ": No such file or directory\n"},
      {"-o a.wav/x.wav two/a.wav", "pelvane-cli: " + dir.File("two/a.wav") +
                                       ": the output file x.wav cannot be created in " + in +
                                       ": Not a directory\n"},
      {"--output-dir out a.wav two/a.wav",
       "pelvane-cli: " + dir.File("two/a.wav") +
           ": its output out/a_b.wav is the output of a.wav as well; not converted\n"},
      {"--output-dir o2 a.wav -",
       "pelvane-cli: -: the standard stream is no input of a batch; give it alone\n"},
      {"--output-dir a.wav/out two/a.wav",
       "pelvane-cli: a.wav/out: the output directory cannot be made: Not a directory\n"},
  };
  // Permissions hold back everyone but the superuser.
  if (::geteuid() != 0) {
    ::chmod(dir.File("locked").c_str(), 0555);
    cases.push_back({"-o locked/x.wav a.wav", "pelvane-cli: " + in +
                                                  ": the output file x.wav cannot be created in " +
                                                  dir.File("locked") + ": Permission denied\n"});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    const CliRun run = Cli("-r 48000 " + c.args);
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find(c.line), std::string::npos) << run.err;
    EXPECT_EQ(run.err.find("--replace"), std::string::npos) << run.err;
  }
  ::chmod(dir.File("locked").c_str(), 0755);
  EXPECT_TRUE(fs::is_directory(dir.File("folder")));
  EXPECT_EQ(SoxRate("out/a_b.wav"), 48000);  // the first of the two is converted
}

// Every input named has its result line and its place in the summary's
// counts, which add up to the files: the second of two inputs with one
// output is refused with the others converted.
TEST_F(ManyInputs, ThreadedTheSummaryCountsAnInputRefusedForItsOutput) {
  Sox("a.wav");
  Sox("two/a.wav");
  Sox("b.wav");
  const CliRun run = Cli("-r 48000 --output-dir out a.wav two/a.wav b.wav");
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out,
            "a.wav -> out/a_b.wav: converted, 48000 Hz, 2 ch, 16 bit\n"
            "two/a.wav -> out/a_b.wav: refused (its output out/a_b.wav is the output of a.wav as "
            "well; not converted)\n"
            "b.wav -> out/b_b.wav: converted, 48000 Hz, 2 ch, 16 bit\n"
            "batch: 3 files, 2 converted, 0 skipped, 1 refused\n");
  EXPECT_EQ(run.err,
            "pelvane-cli: " + dir.File("two/a.wav") +
                ": its output out/a_b.wav is the output of a.wav as well; not converted\n");
}

// The window's directory batch (--batch) passes over a file that is the
// output of another file of the folder, as a run over many inputs does, and
// its result lines name the output in --output-dir's folder.
TEST_F(ManyInputs, ThreadedDirectoryBatchPassesOverAnEarlierOutputBesideItsInput) {
  Sox("s/take1.wav");
  ASSERT_EQ(Cli("-r 48000 s/take1.wav").status, 0);  // s/take1_b.wav
  const struct {
    const char* args;
    const char* out;
  } cases[] = {
      {"--output-dir od s/take1.wav",
       "take1.wav -> od/take1_b.wav: converted, 48000 Hz, 2 ch, 16 bit\n"
       "take1_b.wav is the output of take1.wav; passed over\n"
       "batch: 1 files, 1 converted, 0 skipped, 0 refused\n"},
      {"s/take1.wav",
       "take1.wav -> take1_b.wav: skipped (take1_b.wav exists)\n"
       "take1_b.wav is the output of take1.wav; passed over\n"
       "batch: 1 files, 0 converted, 1 skipped, 0 refused\n"},
      // Chosen itself, the earlier output is passed over all the same.
      {"--threads 1 s/take1_b.wav",
       "take1.wav -> take1_b.wav: skipped (take1_b.wav exists)\n"
       "take1_b.wav is the output of take1.wav; passed over\n"
       "batch: 1 files, 0 converted, 1 skipped, 0 refused\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    const CliRun run = Cli(std::string("--batch -r 48000 ") + c.args);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, c.out);
    EXPECT_TRUE(run.err.empty()) << run.err;
  }
  EXPECT_FALSE(fs::exists(dir.File("s/take1_b_b.wav")));
  EXPECT_FALSE(fs::exists(dir.File("od/take1_b_b.wav")));
  EXPECT_EQ(SoxRate("od/take1_b.wav"), 48000);
}

// A file that is no WAV file among good ones: the others are converted, the
// refusal names the input in one line though both workers read it, and with
// -q nothing but the errors is printed.
TEST_F(ManyInputs, ThreadedARefusedFileAmongOthersIsNamedOnceAndFailsTheRun) {
  Sox("sess/a.wav");
  Sox("sess/c.wav");
  // A fmt chunk longer than the reader takes.
  std::vector<uint8_t> bad = testing_support::ReadFile(dir.File("sess/a.wav"));
  bad[16] = 60;
  bad.insert(bad.begin() + 36, 44, 0);
  testing_support::WriteFile(dir.File("sess/b.wav"), bad);

  const CliRun run = Cli("-r 48000 --output-dir out sess");
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.out.find("batch: 3 files, 2 converted, 0 skipped, 1 refused\n"), std::string::npos)
      << run.out;
  EXPECT_NE(run.out.find("sess/b.wav -> out/b_b.wav: refused (fmt chunk of 60 bytes (at most 40 "
                         "are read))\n"),
            std::string::npos)
      << run.out;
  // The refusal's one line, though both workers read the header.
  EXPECT_EQ(run.err, "pelvane-cli: " + dir.File("sess/b.wav") +
                         ": fmt chunk of 60 bytes (at most 40 are read)\n");

  const CliRun quiet = Cli("-q --replace -r 48000 --output-dir out sess");
  EXPECT_EQ(quiet.status, 1);
  EXPECT_TRUE(quiet.out.empty()) << quiet.out;
  EXPECT_EQ(quiet.err, run.err);
}

// A file the user names (an operand, a line of the list, a file of a named
// folder) that is also another input's output is passed over and never
// replaced by that output, --replace or not: its input is refused.
TEST_F(ManyInputs, ThreadedAnInputThatIsAnotherInputsOutputIsNeverReplaced) {
  Sox("d/a.wav");
  ASSERT_EQ(RunCommand("sox -n -r 22050 -c 1 -b 16 " + Quote(dir.File("d/a_b.wav")) +
                       " synth 0.1 sine 1000 2>/dev/null"),
            0);  // the user's own recording, not an output
  testing_support::WriteFile(dir.File("list.txt"), {'d', '/', 'a', '.', 'w', 'a', 'v', '\n', 'd',
                                                    '/', 'a', '_', 'b', '.', 'w', 'a', 'v', '\n'});
  const std::vector<uint8_t> recording = testing_support::ReadFile(dir.File("d/a_b.wav"));
  for (const char* inputs : {"d/a.wav d/a_b.wav", "d", "--files-from list.txt", "--files-from - ",
                             "--threads 1 d/a_b.wav d/a.wav"}) {
    SCOPED_TRACE(inputs);
    const std::string before = std::string(inputs) == "--files-from - " ? "cat list.txt |" : "";
    const CliRun run = Cli(std::string("--replace -r 48000 ") + inputs, before);
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_EQ(run.out,
              "d/a.wav -> d/a_b.wav: refused (a_b.wav is an input of this batch; it is not "
              "replaced)\n"
              "d/a_b.wav is the output of d/a.wav; passed over\n"
              "batch: 1 files, 0 converted, 0 skipped, 1 refused\n");
    EXPECT_EQ(testing_support::ReadFile(dir.File("d/a_b.wav")), recording);
  }
}

// A FIFO (or a link to a device) named *.wav in a folder is never opened, and
// is named as passed over; the run's status is that of its files.
TEST_F(ManyInputs, ThreadedAFifoInAFolderIsNamedAsPassedOver) {
  Sox("d/a.wav");
  ASSERT_EQ(::mkfifo(dir.File("d/f.wav").c_str(), 0644), 0);
  ASSERT_EQ(::symlink("/dev/zero", dir.File("d/z.wav").c_str()), 0);
  const CliRun run = Cli("-r 48000 d");
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out,
            "d/a.wav -> d/a_b.wav: converted, 48000 Hz, 2 ch, 16 bit\n"
            "d/f.wav is a FIFO, not a regular file; passed over\n"
            "d/z.wav is a character device, not a regular file; passed over\n"
            "batch: 1 files, 1 converted, 0 skipped, 0 refused\n");
  struct stat st {};
  ASSERT_EQ(::lstat(dir.File("d/f.wav").c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
}

}  // namespace
