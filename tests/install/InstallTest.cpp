// `cmake --install` of this build into a fresh temporary prefix, and what it
// installed used as a user uses it: the programs found on PATH, the manual
// page read by man, the completion sourced by bash, the desktop entry
// validated, the README's own command lines run.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "cli/Options.h"
#include "support/TestSupport.h"

namespace {

namespace fs = std::filesystem;
using testing_support::BuiltProgram;
using testing_support::HaveProgram;
using testing_support::Quote;
using testing_support::RunCommand;
using testing_support::TempDir;

struct ShellRun {
  int status = -1;
  std::string out;  // stdout and stderr together
};

std::string TextOf(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::set<std::string> Lines(const std::string& text) {
  std::set<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);)
    if (!line.empty()) lines.insert(line);
  return lines;
}

std::set<std::string> NamesIn(const fs::path& dir) {
  std::set<std::string> names;
  for (const fs::directory_entry& entry : fs::directory_iterator(dir))
    names.insert(entry.path().filename().string());
  return names;
}

bool WindowBuilt() { return fs::exists(BuiltProgram("gui/pelvane")); }

class InstallTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string log = work.File("install.log");
    const int status =
        RunCommand(Quote(PELVANE_CMAKE_COMMAND) + " --install " + Quote(PELVANE_BINARY_DIR) +
                   " --prefix " + Quote(prefix.Path().string()) + " >" + Quote(log) + " 2>&1");
    ASSERT_EQ(status, 0) << TextOf(log);
  }

  std::string Installed(const std::string& relative) const {
    return (prefix.Path() / relative).string();
  }

  // `script` in bash, in the work folder, with the installed programs first
  // on PATH and nothing on stdin.
  ShellRun Shell(const std::string& script) const {
    ShellRun run;
    run.status =
        RunCommand("cd " + Quote(work.Path().string()) + " && PATH=" + Quote(Installed("bin")) +
                       ":\"$PATH\" bash -c " + Quote(script) + " </dev/null 2>&1",
                   &run.out);
    return run;
  }

  // A 1 s stereo 16-bit test recording at 44100 Hz in the work folder.
  void Recording(const std::string& name) const {
    ASSERT_EQ(RunCommand(Quote(BuiltProgram("pelvane-wavgen")) + " --seconds 1 " +
                         Quote(work.File(name)) + " >/dev/null 2>&1"),
              0);
  }

  TempDir prefix, work;
};

TEST_F(InstallTest, PutsTheProgramsTheManualPageTheCompletionAndTheDesktopEntryUnderThePrefix) {
  std::set<std::string> programs = {"pelvane-cli"};
  if (WindowBuilt()) programs.insert("pelvane");
  // The test-signal and corpus tools stay in the build tree.
  EXPECT_EQ(NamesIn(Installed("bin")), programs);
  for (const char* file :
       {"share/man/man1/pelvane-cli.1", "share/bash-completion/completions/pelvane-cli"})
    EXPECT_TRUE(fs::is_regular_file(Installed(file))) << file;
  const char* desktop_files[] = {"share/applications/pelvane.desktop",
                                 "share/icons/hicolor/scalable/apps/pelvane.svg"};
  for (const char* file : desktop_files)
    EXPECT_EQ(fs::is_regular_file(Installed(file)), WindowBuilt()) << file;
  if (!WindowBuilt()) return;
  if (!HaveProgram("desktop-file-validate")) GTEST_SKIP() << "desktop-file-validate is missing";
  const ShellRun valid = Shell("desktop-file-validate " + Quote(Installed(desktop_files[0])));
  EXPECT_EQ(valid.status, 0) << valid.out;
  EXPECT_EQ(valid.out, "");
}

// The installed program, found on PATH, writes the bytes the built one
// writes; so does the README's GNU parallel line over a folder.
TEST_F(InstallTest, TheInstalledProgramOnPathConvertsAsTheBuiltOne) {
  const ShellRun version = Shell("command -v pelvane-cli && pelvane-cli --version");
  EXPECT_EQ(version.status, 0) << version.out;
  EXPECT_EQ(version.out, Installed("bin/pelvane-cli") + "\npelvane-cli 0.1.0\n");

  Recording("take1.wav");
  const ShellRun converted = Shell("pelvane-cli -r 48000 take1.wav");
  ASSERT_EQ(converted.status, 0) << converted.out;
  EXPECT_EQ(converted.out, "take1.wav -> take1_b.wav: converted, 48000 Hz, 2 ch, 16 bit\n");
  ASSERT_EQ(
      RunCommand("cd " + Quote(work.Path().string()) + " && " + Quote(BuiltProgram("pelvane-cli")) +
                 " -q -r 48000 -o built.wav take1.wav </dev/null"),
      0);
  EXPECT_EQ(testing_support::ReadFile(work.File("take1_b.wav")),
            testing_support::ReadFile(work.File("built.wav")));

  if (!HaveProgram("parallel")) GTEST_SKIP() << "GNU parallel is missing";
  std::istringstream readme(TextOf(PELVANE_SOURCE_DIR "/README.md"));
  std::string parallel_line;
  for (std::string line; std::getline(readme, line);)
    if (line.find("parallel -j") != std::string::npos &&
        line.find("archive/*.wav") != std::string::npos)
      parallel_line = line;
  ASSERT_FALSE(parallel_line.empty()) << "no GNU parallel line over archive/*.wav in the README";
  fs::create_directory(work.File("archive"));
  for (const char* name : {"archive/a.wav", "archive/b.wav", "archive/c.wav"}) Recording(name);
  const ShellRun parallel = Shell("mkdir -p out && " + parallel_line);
  EXPECT_EQ(parallel.status, 0) << parallel_line << "\n" << parallel.out;
  EXPECT_EQ(NamesIn(work.File("out")), (std::set<std::string>{"a_b.wav", "b_b.wav", "c_b.wav"}))
      << parallel.out;
}

// The code blocks of the README's "Examples" section, in order, as one
// script.
std::string ReadmeExamples() {
  const std::string readme = TextOf(PELVANE_SOURCE_DIR "/README.md");
  const size_t start = readme.find("\n## Examples\n");
  if (start == std::string::npos) return "";
  const size_t end = readme.find("\n## ", start + 1);
  const std::string section = readme.substr(start, end - start);
  std::string script;
  for (size_t open = section.find("```sh\n"); open != std::string::npos;
       open = section.find("```sh\n", open)) {
    open += 6;
    const size_t close = section.find("```", open);
    script += section.substr(open, close - open);
    open = close + 3;
  }
  return script;
}

// The README's examples work as written, in order, in an empty folder with
// the installed program on PATH, and make the files their comments name.
TEST_F(InstallTest, TheReadmeExamplesRunInOrderInAnEmptyFolder) {
  for (const char* tool : {"sox", "ffmpeg", "parallel"})
    if (!HaveProgram(tool)) GTEST_SKIP() << tool << " is missing";
  const std::string examples = ReadmeExamples();
  ASSERT_NE(examples.find("pelvane-cli -r 48000 session/take1.wav"), std::string::npos) << examples;
  const ShellRun run = Shell("set -e -o pipefail\n" + examples);
  ASSERT_EQ(run.status, 0) << run.out;
  for (const char* file :
       {"session/take1_b.wav", "hi.wav", "out/take1_b.wav", "out/take2_b.wav", "tree/take1_b.wav",
        "tree/day2/take3_b.wav", "out22/take3_b.wav", "out32/take2_b.wav", "resp.svg",
        "take1_48k.wav", "hi_float.wav", "take1_48k.flac"})
    EXPECT_TRUE(fs::is_regular_file(work.File(file))) << file;
  // The rerun skipped the done output, -R passed over it.
  EXPECT_NE(run.out.find("take1.wav -> take1_b.wav: skipped (take1_b.wav exists)\n"),
            std::string::npos);
  EXPECT_FALSE(fs::exists(work.File("tree/take1_b_b.wav")));
}

TEST_F(InstallTest, TheManualPageReadsWithManAndGroffWithoutAWarning) {
  if (!HaveProgram("man") || !HaveProgram("groff") || !HaveProgram("lexgrog"))
    GTEST_SKIP() << "man-db or groff is missing";
  const std::string page = Installed("share/man/man1/pelvane-cli.1");
  const ShellRun read = Shell("MANWIDTH=80 man -l " + Quote(page));
  EXPECT_EQ(read.status, 0) << read.out;
  for (const char* part : {"NAME", "pelvane-cli - convert the sampling rate of WAV files",
                           "SYNOPSIS", "DESCRIPTION", "EXIT STATUS", "ENVIRONMENT", "FILES",
                           "EXAMPLES", "SEE ALSO", "--sinc-window-beta B", "143"})
    EXPECT_NE(read.out.find(part), std::string::npos) << part;
  // The README's notes: man finds the page by its name through PATH alone,
  // or through MANPATH.
  for (const std::string& env :
       {std::string("MANPATH= "), "MANPATH=" + Quote(Installed("share/man") + ":") + " "}) {
    const ShellRun found = Shell(env + "man -w pelvane-cli");
    EXPECT_EQ(found.status, 0) << env << found.out;
    EXPECT_EQ(found.out, page + "\n") << env;
  }
  const ShellRun groff = Shell("groff -man -Tutf8 -ww -z " + Quote(page));
  EXPECT_EQ(groff.status, 0);
  EXPECT_EQ(groff.out, "");
  const ShellRun whatis = Shell("lexgrog " + Quote(page));
  EXPECT_EQ(whatis.status, 0) << whatis.out;
  EXPECT_NE(whatis.out.find("\"pelvane-cli - convert the sampling rate of WAV files\""),
            std::string::npos)
      << whatis.out;
}

// The completion, sourced by bash as bash-completion would, over a folder of
// one WAV file of each case of the extension, a text file and a sub-folder.
TEST_F(InstallTest, TheCompletionCompletesOptionsTheirValuesAndWavOperands) {
  const std::string completion = Installed("share/bash-completion/completions/pelvane-cli");
  const ShellRun registered = Shell("source " + Quote(completion) + " && complete -p pelvane-cli");
  EXPECT_EQ(registered.status, 0) << registered.out;
  EXPECT_EQ(registered.out, "complete -F _pelvane_cli pelvane-cli\n");

  for (const char* name : {"take1.wav", "TAKE2.WAV", "notes.txt"})
    testing_support::WriteFile(work.File(name), {});
  fs::create_directory(work.File("day2"));
  std::set<std::string> long_options;
  for (const std::string& spelling : cli::OptionSpellings())
    if (spelling.rfind("--", 0) == 0) long_options.insert(spelling);
  const std::pair<std::vector<std::string>, std::set<std::string>> cases[] = {
      {{"--"}, long_options},
      {{"--ra"}, {"--rate"}},
      {{"-r", "4"}, {"44100", "48000"}},
      {{"--quality", ""}, {"standard", "high", "best"}},
      {{"--threads", ""}, {"1", "2"}},
      {{"--output-dir", ""}, {"day2"}},
      {{"--volume", ""}, {}},
      {{"--channels", ""}, {}},
      {{""}, {"take1.wav", "TAKE2.WAV", "day2"}},
      {{"-r", "48000", "t"}, {"take1.wav"}},
  };
  for (const auto& [words, expected] : cases) {
    std::string line = "pelvane-cli";
    for (const std::string& word : words) line += " " + Quote(word);
    SCOPED_TRACE(line);
    const ShellRun run =
        Shell("source " + Quote(completion) + " && COMP_WORDS=(" + line +
              ") && COMP_CWORD=" + std::to_string(words.size()) +
              " && _pelvane_cli 2>/dev/null && " + "printf '%s\\n' \"${COMPREPLY[@]}\"");
    EXPECT_EQ(run.status, 0) << run.out;
    EXPECT_EQ(Lines(run.out), expected) << run.out;
  }
}

}  // namespace
