// Child processes for the reliability tests: run a program with its own
// output captured, optionally under a file-size limit, or start it in the
// background and signal it; and snapshots of files for "untouched" checks.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace reliability {

struct RunOptions {
  // RLIMIT_FSIZE of the child in bytes; negative: inherited. Writes past it
  // fail with EFBIG while SIGXFSZ is ignored.
  int64_t file_size_limit = -1;
  // RLIMIT_AS of the child in bytes; negative: inherited.
  int64_t address_space_limit = -1;
  // SIGXFSZ ignored in the child; false: at its default action (the end of
  // the process), which the program itself must set aside.
  bool ignore_sigxfsz = true;
  std::string working_dir;  // empty: the test's own
  // "NAME=value" entries added to (or replacing those of) the environment.
  std::vector<std::string> env;
  // The child's stdout is a pipe that the test reads itself, through
  // Background::ReadOutput and CloseOutput (a reader that is slow, or that
  // leaves); false: it is collected as it comes.
  bool hold_stdout = false;
};

struct RunResult {
  int exit_code = -1;  // -1 when the child did not exit normally
  int signal = 0;      // the signal that ended it, 0 when it exited
  std::string out, err;

  bool Exited() const { return signal == 0 && exit_code >= 0; }
  // A crash: ended by a signal, or a sanitizer's report on stderr.
  bool Crashed() const { return signal != 0; }
  bool SanitizerReport() const;
  // "exit 1", "signal 11"; with stderr for messages of failed checks.
  std::string Describe() const;
};

// Runs `argv` (argv[0] a path) to its end.
RunResult RunProgram(const std::vector<std::string>& argv, const RunOptions& options = {});

// A child started in the background; stdout and stderr are collected
// through pipes.
class Background {
 public:
  explicit Background(const std::vector<std::string>& argv, const RunOptions& options = {});
  ~Background();  // kills and reaps the child if still running
  Background(const Background&) = delete;
  Background& operator=(const Background&) = delete;

  pid_t Pid() const { return pid_; }
  void Signal(int signo) const;
  // Waits for the end (at most `timeout_ms`; then kills it and reports
  // signal SIGKILL).
  RunResult Wait(int timeout_ms = 120000);
  // With hold_stdout: reads `bytes` more of the child's stdout (fewer at
  // its end) behind what was read before; the bytes read.
  size_t ReadOutput(size_t bytes);
  // With hold_stdout: closes the reading end, as a reader that leaves
  // does; the child's next write fails with EPIPE.
  void CloseOutput();
  // The stdout (stderr) captured so far.
  std::string OutputSoFar() const;
  std::string ErrorSoFar() const;

 private:
  pid_t pid_ = -1;
  bool reaped_ = false;
  std::vector<std::string> env_;  // owns the child's environment strings
  mutable std::mutex mutex_;
  std::string out_, err_;  // under mutex_ while the readers run
  std::thread out_reader_, err_reader_;
  int held_out_fd_ = -1;  // the reading end of a held stdout, while open
};

// Size, mode, link target and a 64-bit FNV-1a digest of the contents (of
// the entry itself: a link is not followed; a directory lists its entries).
struct Snapshot {
  bool exists = false;
  uint32_t mode = 0;
  int64_t size = 0;
  uint64_t digest = 0;
  std::string link;
  bool operator==(const Snapshot&) const = default;
};
Snapshot Take(const std::string& path);

// A strict check of a file that the program wrote: RIFF/WAVE with exactly
// the 46-byte header of an 18-byte PCM fmt chunk (or RF64/WAVE with the
// 82-byte header of a ds64 chunk and that fmt chunk), 1 or 2 channels of 16
// or 24 bits, consistent rate fields, and header sizes that match the file's
// length (a pad byte behind odd data). Empty when valid, else what is wrong.
std::string InvalidOutputReason(const std::string& path);

// Frames in a valid output (data bytes / block align).
int64_t OutputFrames(const std::string& path);

// A stereo 16-bit 44100 Hz sweep of `seconds` written by pelvane-wavgen to
// `path`; false when it could not be made.
bool MakeSweep(const std::string& path, double seconds);

// Bytes of the file at `path`, -1 when there is none.
int64_t FileSize(const std::string& path);

// Waits for `done` up to two minutes (room for a slow sanitizer build),
// looking every millisecond; false when it never came.
bool WaitUntil(const std::function<bool()>& done);

// Runs `argv` (pelvane-cli) told to stop right after it has created its
// output, waits until it has, and kills it with SIGKILL, as a process that
// dies at that moment; true when it ended so.
bool KillRightAfterCreatingTheOutput(const std::vector<std::string>& argv);

// The output name the program proposes for `input` (a name ending in
// ".wav"): its stem with "_b.wav".
std::string OutputName(const std::string& input);

// The names of the entries of `dir`, without the folder.
std::set<std::string> Listing(const std::string& dir);

inline bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

}  // namespace reliability
