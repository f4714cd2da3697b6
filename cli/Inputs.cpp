#include "cli/Inputs.h"

#include <limits.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <map>
#include <set>
#include <system_error>

#include "jobs/JobReporter.h"
#include "jobs/OutputName.h"
#include "platform/FileIO.h"
#include "platform/StopRequest.h"

namespace cli {

namespace {

namespace fs = std::filesystem;

// "*.wav" in any case of its letters; ".wav" itself included.
bool HasWavExtension(const std::string& name) {
  // Keeps size() - 4 below from wrapping around on a shorter name.
  if (name.size() < 4) return false;
  std::string extension = name.substr(name.size() - 4);
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return extension == ".wav";
}

// A path that is missing or can't be examined counts as no directory, so PlanInputs takes it as a
// file operand without reporting it.
bool IsDirectory(const std::string& path) {
  std::error_code ec;
  return fs::is_directory(path, ec);
}

// An input before its output is named: the path to open, the folder below
// its directory operand (empty for a file operand or without -R).
struct Found {
  fs::path path;
  fs::path below;
};

// The line of an entry named *.wav that is no regular file (a FIFO, a
// device, a socket, a link to one or to nothing): never opened, but named.
std::string NotRegularLine(const fs::path& path) {
  const std::string shown = path.lexically_normal().string();
  const platform::EntryKind kind = platform::KindOfEntry(path.string(), true);
  const char* what = kind == platform::EntryKind::Missing ? "a symbolic link to nothing"
                                                          : platform::EntryKindText(kind);
  return shown + " is " + what + ", not a regular file; passed over";
}

// The *.wav regular files of `dir` (and of its sub-directories when
// `recursive`), sorted by path; links to files are followed, links to
// directories are not entered. Other entries named *.wav but folders get a
// line each in `passed_over`, sorted by path.
std::vector<Found> WavFilesOf(const fs::path& dir, bool recursive, std::string& error,
                              std::vector<std::string>& passed_over) {
  std::vector<Found> found;
  std::vector<fs::path> not_regular;
  std::error_code ec;
  auto take = [&](const fs::directory_entry& entry) {
    if (!HasWavExtension(entry.path().filename().string())) return;
    std::error_code type_ec;
    if (entry.is_regular_file(type_ec)) {
      found.push_back({entry.path(), entry.path().parent_path().lexically_relative(dir)});
    } else if (!entry.is_directory(type_ec)) {
      not_regular.push_back(entry.path());
    }
  };
  if (recursive) {
    fs::recursive_directory_iterator it(dir, fs::directory_options::skip_permission_denied, ec);
    for (; !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) take(*it);
  } else {
    fs::directory_iterator it(dir, ec);
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) take(*it);
  }
  if (ec) error = ec.message();
  std::sort(found.begin(), found.end(),
            [](const Found& a, const Found& b) { return a.path < b.path; });
  for (Found& f : found)
    if (f.below == ".") f.below.clear();
  std::sort(not_regular.begin(), not_regular.end());
  for (const fs::path& path : not_regular) passed_over.push_back(NotRegularLine(path));
  return found;
}

// Bytes of the list read at a time.
constexpr size_t kListChunkBytes = size_t{64} << 10;
// The most lines a list may hold (duplicates counted), and the most bytes of
// distinct paths held from it: an endless or runaway list (`yes x.wav |`,
// /dev/zero) ends with an error instead of growing the process.
constexpr int64_t kMaxListLines = 1000000;
constexpr int64_t kMaxListPathBytes = int64_t{128} << 20;
// The longest path the system opens, its terminating NUL not counted.
constexpr size_t kMaxPathBytes = PATH_MAX - 1;

// The lines of a list as its bytes come: each line one path, empty lines
// and a line's closing CR left out, a path named again taken once.
class ListLines {
 public:
  // False, with `error`, when the bytes break a bound or hold a NUL.
  bool Take(const char* bytes, size_t count, std::string& error) {
    for (size_t i = 0; i < count; ++i) {
      const char c = bytes[i];
      if (c == '\n') {
        if (!EndLine(error)) return false;
        continue;
      }
      if (c == '\0') {
        error = "line " + std::to_string(line_number_) +
                " holds a NUL byte; the list takes one path a line";
        return false;
      }
      if (line_.size() == kMaxPathBytes + 1) {  // room for a closing CR
        error = "line " + std::to_string(line_number_) + " is longer than a path can be (" +
                std::to_string(kMaxPathBytes) + " bytes)";
        return false;
      }
      line_.push_back(c);
    }
    return true;
  }
  // The last line, when the list does not end in a newline.
  bool Finish(std::string& error) { return line_.empty() || EndLine(error); }
  std::vector<std::string> Paths() { return std::move(paths_); }

 private:
  bool EndLine(std::string& error) {
    if (!line_.empty() && line_.back() == '\r') line_.pop_back();
    if (line_.size() > kMaxPathBytes) {
      error = "line " + std::to_string(line_number_) + " is longer than a path can be (" +
              std::to_string(kMaxPathBytes) + " bytes)";
      return false;
    }
    if (!line_.empty()) {
      if (++lines_ > kMaxListLines) {
        error = "more than " + std::to_string(kMaxListLines) + " lines; split the list";
        return false;
      }
      if (seen_.insert(line_).second) {
        path_bytes_ += static_cast<int64_t>(line_.size());
        if (path_bytes_ > kMaxListPathBytes) {
          error = "more than " + std::to_string(kMaxListPathBytes >> 20) +
                  " MiB of paths; split the list";
          return false;
        }
        paths_.push_back(line_);
      }
    }
    line_.clear();
    ++line_number_;
    return true;
  }

  std::string line_;
  int64_t line_number_ = 1;
  int64_t lines_ = 0;
  int64_t path_bytes_ = 0;
  std::set<std::string> seen_;
  std::vector<std::string> paths_;
};

}  // namespace

bool IsStandardStream(const std::string& operand) { return operand == "-"; }

// Works on the text of the path: the file need not exist and links are not resolved, so two links
// to one file stay two paths.
std::string AbsolutePath(const std::string& path) {
  std::error_code ec;
  const fs::path absolute = fs::absolute(path, ec);
  return ec ? path : absolute.lexically_normal().string();
}

bool IsManyInputs(const Options& options) {
  if (options.operands.size() != 1 || options.files_from) return true;
  return IsDirectory(options.operands.front());
}

InputPlan ListInputs(const Options& options, const std::vector<std::string>& listed,
                     const std::string& suffix) {
  InputPlan plan;
  std::vector<std::string> operands = options.operands;
  operands.insert(operands.end(), listed.begin(), listed.end());

  std::set<std::string> inputs_seen;
  for (const std::string& operand : operands) {
    std::vector<Found> found;
    if (IsStandardStream(operand)) {
      plan.errors.push_back("-: the standard stream is no input of a batch; give it alone");
      continue;
    }
    if (IsDirectory(operand)) {
      std::string error;
      found = WavFilesOf(operand, options.recursive, error, plan.passed_over);
      if (!error.empty()) plan.errors.push_back(operand + ": " + error);
      if (found.empty() && error.empty())
        plan.errors.push_back(operand + ": no .wav file in this directory");
    } else {
      found.push_back({fs::path(operand), fs::path()});
    }
    for (const Found& f : found) {
      PlannedFile file;
      file.input_shown = f.path.lexically_normal().string();
      file.input_path = AbsolutePath(f.path.string());
      if (!inputs_seen.insert(file.input_path).second) continue;
      const std::string name = engine::ProposedOutputName(f.path.filename().string(), suffix);
      const fs::path shown = options.output_dir ? fs::path(*options.output_dir) / f.below / name
                                                : f.path.parent_path() / name;
      file.output_shown = shown.lexically_normal().string();
      file.output_path = AbsolutePath(shown.string());
      plan.files.push_back(file);
    }
  }

  return plan;
}

InputPlan PlanInputs(const Options& options, const std::vector<std::string>& listed,
                     const std::string& suffix) {
  InputPlan plan = ListInputs(options, listed, suffix);
  std::vector<engine::BatchEntry> entries;
  for (const PlannedFile& file : plan.files) entries.push_back({file.input_path, file.output_path});
  const std::vector<std::optional<size_t>> output_of =
      engine::OutputsOfOtherEntries(entries, suffix);
  std::vector<PlannedFile> kept;
  std::map<std::string, std::string> claimed;  // output path -> its input shown
  for (size_t i = 0; i < plan.files.size(); ++i) {
    PlannedFile& file = plan.files[i];
    if (output_of[i]) {
      plan.passed_over.push_back(file.input_shown + " is the output of " +
                                 plan.files[*output_of[i]].input_shown + "; passed over");
      plan.kept_inputs.push_back(file.input_path);
      continue;
    }
    if (auto [it, fresh] = claimed.emplace(file.output_path, file.input_shown); !fresh)
      file.refusal = "its output " + file.output_shown + " is the output of " + it->second +
                     " as well; not converted";
    kept.push_back(file);
  }
  plan.files = std::move(kept);
  return plan;
}

std::optional<std::vector<std::string>> ReadFileList(const std::string& source,
                                                     std::string& error) {
  platform::FileHandle list = source == "-" ? platform::FileHandle::Duplicate(STDIN_FILENO)
                                            : platform::FileHandle::OpenStreamForReading(source);
  if (!list) {
    error = std::strerror(errno);
    return std::nullopt;
  }
  // A pipe's or FIFO's reads wait in poll beside the stop request: a silent
  // writer never holds a signal off.
  list.WaitAsStream();
  ListLines lines;
  std::vector<char> chunk(kListChunkBytes);
  for (;;) {
    const long got = list.Read(chunk.data(), chunk.size());
    if (got < 0 || platform::StopRequested()) {
      error = platform::StopRequested()
                  ? std::string("stopped while the list was read")
                  : "the list can't be read: " + std::string(std::strerror(errno));
      return std::nullopt;
    }
    if (!lines.Take(chunk.data(), static_cast<size_t>(got), error)) return std::nullopt;
    if (static_cast<size_t>(got) < chunk.size()) break;  // the end of the list
  }
  if (!lines.Finish(error)) return std::nullopt;
  return lines.Paths();
}

bool MakeDirectories(const std::string& dir, std::string& error) {
  std::error_code ec;
  fs::create_directories(dir, ec);
  // The returned bool is no test of success, being false for a directory that already exists.
  if (ec) {
    error = ec.message();
    return false;
  }
  if (!IsDirectory(dir)) {
    error = std::strerror(ENOTDIR);
    return false;
  }
  return true;
}

}  // namespace cli
