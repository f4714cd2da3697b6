// Output paths that hold something other than a regular file: a FIFO, a
// device, a link. Nothing of the kind is ever removed or replaced by a file,
// even with --replace; one named by -o (a FIFO, a character device, stdout
// under another name) is written as a WAV stream, as -o - writes stdout.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "reliability/Process.h"
#include "support/TestSupport.h"

namespace {

using reliability::RunProgram;
using reliability::Take;
using testing_support::BuiltProgram;
using testing_support::Quote;

std::string Cli() { return BuiltProgram("pelvane-cli"); }

const std::vector<std::string> kSettings = {"-r", "48000", "--sum-range", "50"};

std::vector<std::string> Command(std::vector<std::string> args) {
  args.insert(args.begin(), Cli());
  args.insert(args.end(), kSettings.begin(), kSettings.end());
  return args;
}

// `args` run by the shell with stdout sent to `stdout_path`.
reliability::RunResult RunWithStdoutTo(const std::vector<std::string>& args,
                                       const std::string& stdout_path) {
  std::string line = "exec";
  for (const std::string& arg : Command(args)) line += " " + Quote(arg);
  return RunProgram({"/bin/sh", "-c", line + " > " + Quote(stdout_path)});
}

bool IsRoot() { return ::geteuid() == 0; }

// A character device node of /dev/null's numbers in `path` (root only).
bool MakeNullDevice(const std::string& path) {
  struct stat null_st {};
  return ::stat("/dev/null", &null_st) == 0 &&
         ::mknod(path.c_str(), S_IFCHR | 0666, null_st.st_rdev) == 0;
}

// The bytes `-o -` writes for `input`: the oracle of every stream here.
std::string StreamOracle(const std::string& input) {
  const reliability::RunResult run = RunProgram(Command({input, "-o", "-"}));
  EXPECT_EQ(run.exit_code, 0) << run.Describe();
  EXPECT_GT(run.out.size(), 46u);
  return run.out;
}

struct EntryCase {
  const char* name;
  const char* kind_text;  // as the refusal names it
  bool needs_root;
  // Makes the entry at `path` in the folder `dir`.
  std::function<bool(const std::string& dir, const std::string& path)> make;
  bool IsLink() const { return kind_text == std::string("a symbolic link"); }
};

// With --replace, an entry at the output's path that is no regular file is
// refused with a line naming it and stays exactly as it was, as does what a
// link leads to.
TEST(OutputEntry, ReplaceLeavesEveryEntryThatIsNoRegularFile) {
  const std::vector<EntryCase> cases = {
      {"fifo", "a FIFO", false,
       [](const std::string&, const std::string& path) {
         return ::mkfifo(path.c_str(), 0644) == 0;
       }},
      {"device", "a character device", true,
       [](const std::string&, const std::string& path) { return MakeNullDevice(path); }},
      {"link_to_stdout", "a symbolic link", false,
       [](const std::string&, const std::string& path) {
         return ::symlink("/proc/self/fd/1", path.c_str()) == 0;
       }},
      {"link_to_file", "a symbolic link", false,
       [](const std::string& dir, const std::string& path) {
         testing_support::WriteFile(dir + "/kept.wav", {'k', 'e', 'p', 't'});
         return ::symlink("kept.wav", path.c_str()) == 0;
       }},
      {"dangling_link", "a symbolic link", false,
       [](const std::string&, const std::string& path) {
         return ::symlink("nowhere.wav", path.c_str()) == 0;
       }},
  };
  for (const EntryCase& entry : cases) {
    SCOPED_TRACE(entry.name);
    if (entry.needs_root && !IsRoot()) continue;
    testing_support::TempDir dir;
    const std::string input = dir.File("a.wav"), output = dir.File("a_b.wav");
    ASSERT_TRUE(reliability::MakeSweep(input, 1.0));
    ASSERT_TRUE(entry.make(dir.Path().string(), output));
    const reliability::Snapshot before = Take(output);
    const reliability::Snapshot kept_before = Take(dir.File("kept.wav"));

    // The output beside the input, and a link's path named by -o (a FIFO
    // or a device named so is a stream); stdout a regular file, so that
    // /proc/self/fd/1 leads to one.
    for (const bool named : {false, true}) {
      if (named && !entry.IsLink()) continue;
      SCOPED_TRACE(named ? "-o" : "beside");
      std::vector<std::string> args = {input, "--replace"};
      if (named) {
        args.push_back("-o");
        args.push_back(output);
      }
      const reliability::RunResult run = RunWithStdoutTo(args, dir.File("lines.txt"));
      const std::vector<uint8_t> bytes = testing_support::ReadFile(dir.File("lines.txt"));
      const std::string lines(bytes.begin(), bytes.end());
      EXPECT_EQ(run.exit_code, 1) << run.Describe();
      EXPECT_EQ(lines, std::string("a.wav -> a_b.wav: refused (a_b.wav is ") + entry.kind_text +
                           ", not a regular file; it is not replaced)\n")
          << lines << run.err;
      EXPECT_EQ(Take(output), before);
      EXPECT_EQ(Take(dir.File("kept.wav")), kept_before);
    }
  }
}

// A FIFO, a character device or stdout under another name given to -o gets
// the WAV stream that -o - writes, and stays what it was. The result line of
// stdout's stream goes to stderr, as with -o -.
TEST(OutputEntry, FifoOrDeviceNamedByOutputIsWrittenAsAStream) {
  testing_support::TempDir dir;
  const std::string input = dir.File("a.wav");
  ASSERT_TRUE(reliability::MakeSweep(input, 1.0));
  const std::string oracle = StreamOracle(input);

  {
    SCOPED_TRACE("/dev/null");
    const reliability::RunResult run = RunProgram(Command({input, "-o", "/dev/null"}));
    EXPECT_EQ(run.exit_code, 0) << run.Describe();
    EXPECT_EQ(run.out, "a.wav -> null: converted, WAV stream\n");
  }
  if (IsRoot()) {
    SCOPED_TRACE("device node");
    const std::string device = dir.File("null.wav");
    ASSERT_TRUE(MakeNullDevice(device));
    const reliability::Snapshot before = Take(device);
    for (const bool replace : {false, true}) {
      std::vector<std::string> args = {input, "-o", device};
      if (replace) args.push_back("--replace");
      const reliability::RunResult run = RunProgram(Command(args));
      EXPECT_EQ(run.exit_code, 0) << run.Describe();
      EXPECT_EQ(Take(device), before);
    }
  }
  {
    SCOPED_TRACE("fifo");
    const std::string fifo = dir.File("f.wav");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
    // The program waits for the reader, which comes after it started.
    std::string received;
    reliability::Background cli(Command({input, "-o", fifo, "--replace"}));
    std::thread reader([&] {
      const int fd = ::open(fifo.c_str(), O_RDONLY | O_CLOEXEC);
      if (fd < 0) return;
      char buffer[65536];
      for (ssize_t got; (got = ::read(fd, buffer, sizeof buffer)) > 0;)
        received.append(buffer, static_cast<size_t>(got));
      ::close(fd);
    });
    const reliability::RunResult run = cli.Wait(120000);
    reader.join();
    EXPECT_EQ(run.exit_code, 0) << run.Describe();
    EXPECT_EQ(run.out, "a.wav -> f.wav: converted, WAV stream\n");
    EXPECT_TRUE(received == oracle) << received.size() << " bytes of " << oracle.size();
    struct stat st {};
    ASSERT_EQ(::lstat(fifo.c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
  }
  {
    SCOPED_TRACE("stdout by another name");
    const std::string link = dir.File("out.wav");
    ASSERT_EQ(::symlink("/proc/self/fd/1", link.c_str()), 0);
    for (const std::string& output : {std::string("/dev/stdout"), link}) {
      SCOPED_TRACE(output);
      const reliability::RunResult run = RunProgram(Command({input, "-o", output, "--replace"}));
      EXPECT_EQ(run.exit_code, 0) << run.Describe();
      EXPECT_TRUE(run.out == oracle) << run.out.size() << " bytes of " << oracle.size();
      EXPECT_TRUE(reliability::Contains(run.err, "a.wav -> stdout: converted, WAV stream"))
          << run.err;
    }
    EXPECT_EQ(Take(link).link, "/proc/self/fd/1");
  }
}

}  // namespace
