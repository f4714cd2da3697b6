// The inputs of a run over many files: the operands (files and
// directories) and the --files-from list, each input with its output.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "cli/Options.h"

namespace cli {

// One input and its output: absolute paths, and the paths as the user spelled
// them (for the result lines).
struct PlannedFile {
  std::string input_path;
  std::string output_path;
  std::string input_shown;
  std::string output_shown;
  // Why the plan refuses to convert this input (its output is another
  // input's as well); empty for an input to convert.
  std::string refusal;
};

struct InputPlan {
  // In the order of the operands, a directory's sorted; those the plan
  // refuses among them.
  std::vector<PlannedFile> files;
  // Inputs left out, one line each: those that are the output of another
  // input, beside it or where this run writes it (a previous run's output).
  std::vector<std::string> passed_over;
  // The absolute paths of the inputs passed over as another's output: named
  // by the user (or found in a folder), so never replaced by an output.
  std::vector<std::string> kept_inputs;
  // Operands that gave no file ("PATH: why"), each a failed input.
  std::vector<std::string> errors;
};

// True for the operand "-": the standard stream, not a file name.
bool IsStandardStream(const std::string& operand);

// `path` made absolute, "." and ".." taken out (as given when that fails).
std::string AbsolutePath(const std::string& path);

// True when the operands ask for a batch: several inputs, a list, or a
// directory.
bool IsManyInputs(const Options& options);

// The operands of `options`, then the lines of --files-from (read by the
// caller into `listed`). A directory gives its *.wav regular files (any case
// of .wav), with options.recursive those of its sub-directories too (any
// other entry named so but a folder, e.g. a FIFO, gets a passed-over line); a file
// is taken as it is (a missing one is the worker's to refuse). Outputs are
// named by `suffix` beside each input, or inside options.output_dir, below
// which -R mirrors the tree under each directory operand. An input named
// twice is taken once. Every file found is in the plan: what --inspect reads.
InputPlan ListInputs(const Options& options, const std::vector<std::string>& listed,
                     const std::string& suffix);

// The inputs of ListInputs to convert: an input that is the output of
// another input, beside it or where this run writes it (a previous run's
// output), is passed over with a line; of two inputs with one output the
// second is refused.
InputPlan PlanInputs(const Options& options, const std::vector<std::string>& listed,
                     const std::string& suffix);

// The lines of the --files-from list `source` ("-": standard input), read as
// a stream (a pipe, a FIFO, a device as well as a file): one path a line,
// empty lines left out, a path named again taken once. Nothing, with
// `error`, when it can't be read, a line holds a NUL byte or is longer than
// a path can be, the list passes 1000000 lines or 128 MiB of paths, or the
// stop request (a signal) came while it was read.
std::optional<std::vector<std::string>> ReadFileList(const std::string& source, std::string& error);

// Makes `dir` and its missing parents (mode 0777 & ~umask); false with the
// system's cause in `error` when that fails or `dir` is no directory.
bool MakeDirectories(const std::string& dir, std::string& error);

}  // namespace cli
