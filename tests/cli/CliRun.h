// pelvane-cli run as a user runs it from a shell, for the command line's
// tests.
#pragma once

#include <string>
#include <vector>

#include "support/TestSupport.h"

namespace cli_test {

struct CliRun {
  int status = -1;
  std::string out, err;
};

using testing_support::Quote;

// pelvane-cli `args` in `dir`; `before` comes first in the same shell command
// ("NAME=value" for the environment, "umask 027 &&", or a pipe into the
// program ending in "|", else stdin is /dev/null). stderr is kept apart.
inline CliRun RunCli(const testing_support::TempDir& dir, const std::string& args,
                     const std::string& before = "") {
  CliRun run;
  const std::string err_file = dir.File("stderr.txt");
  const std::string stdin_from = before.find('|') == std::string::npos ? " </dev/null" : "";
  run.status =
      testing_support::RunCommand("cd " + Quote(dir.Path().string()) + " && " + before + " " +
                                      Quote(testing_support::BuiltProgram("pelvane-cli")) + " " +
                                      args + " 2>" + Quote(err_file) + stdin_from,
                                  &run.out);
  const std::vector<uint8_t> bytes = testing_support::ReadFile(err_file);
  run.err.assign(bytes.begin(), bytes.end());
  return run;
}

}  // namespace cli_test
