#include "cli/Streams.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <vector>

#include "app/MainWindow.h"
#include "cli/Inputs.h"
#include "platform/StopRequest.h"

namespace cli {

namespace {

// Bytes of stdin read and written to the spool at a time.
constexpr size_t kSpoolChunkBytes = size_t{1} << 20;

// A TMPDIR that is set but empty counts as not set.
std::string SpoolDirectory() {
  const char* tmpdir = std::getenv("TMPDIR");
  return tmpdir && *tmpdir ? std::string(tmpdir) : std::string("/tmp");
}

std::string SystemReason(int error_number) { return std::strerror(error_number); }

// True when `fd` is open on an empty regular file, at its start and not
// appending (`> file.wav`): the output can be seeked and patched there as
// in a file of its own. A pipe, a device, a file opened to append (`>>`) or
// one with bytes in it gets a stream.
bool IsEmptyFileAtStart(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size != 0) return false;
  const int flags = ::fcntl(fd, F_GETFL);
  return flags >= 0 && (flags & O_APPEND) == 0 && ::lseek(fd, 0, SEEK_CUR) == 0;
}

}  // namespace

std::string StreamUsageError(const std::string& input, const std::optional<std::string>& output,
                             bool batch, bool inspect) {
  const bool input_is_stdin = IsStandardStream(input);
  const bool output_is_stdout = output && IsStandardStream(*output);
  if (input_is_stdin && batch) return "--batch converts the directory of a file, not stdin";
  if (output_is_stdout && batch) return "-o - writes one stream; it takes no --batch";
  // No name can be made from stdin's (--output-dir too needs one).
  if (input_is_stdin && !output && !inspect) return "reading stdin needs -o FILE or -o -";
  return "";
}

std::optional<StdinSpool> StdinSpool::Make(std::string& error) {
  if (::isatty(STDIN_FILENO)) {
    error = "stdin is a terminal; pipe a WAV stream into it";
    return std::nullopt;
  }
  const std::string dir = SpoolDirectory();
  platform::FileHandle file = platform::FileHandle::CreateUnnamedTemporary(dir);
  if (!file) {
    error = "reading stdin: no spool file can be made in " + dir + ": " + SystemReason(errno);
    return std::nullopt;
  }
  // Each read waits in poll beside the stop request: a writer that keeps
  // stdin open without writing never holds a signal off.
  platform::FileHandle in = platform::FileHandle::Duplicate(STDIN_FILENO);
  in.WaitAsStream();
  std::vector<char> chunk(kSpoolChunkBytes);
  for (;;) {
    const long got = in.Read(chunk.data(), chunk.size());
    if (platform::StopRequested()) {
      error = "stopped while stdin was read";
      return std::nullopt;
    }
    if (got < 0) {
      error = "reading stdin failed: " + SystemReason(errno);
      return std::nullopt;
    }
    if (got == 0) break;
    if (!file.Write(chunk.data(), static_cast<size_t>(got))) {
      error = "reading stdin: the spool in " + dir + " failed: " + SystemReason(errno);
      return std::nullopt;
    }
  }
  std::string path = "/proc/self/fd/" + std::to_string(file.Descriptor());
  if (::access(path.c_str(), R_OK) != 0) {
    error = "reading stdin needs /proc/self/fd: " + SystemReason(errno);
    return std::nullopt;
  }
  return StdinSpool(std::move(file), std::move(path));
}

namespace {

// A FIFO or character device at `path` (a link followed): written as a
// stream, never replaced by a file.
bool IsStreamDevice(const std::string& path) {
  const platform::EntryKind kind = platform::KindOfEntry(path, true);
  return kind == platform::EntryKind::Fifo || kind == platform::EntryKind::CharacterDevice;
}

bool SameOpenFile(int a, int b) {
  struct stat a_st {
  }, b_st{};
  return ::fstat(a, &a_st) == 0 && ::fstat(b, &b_st) == 0 && a_st.st_dev == b_st.st_dev &&
         a_st.st_ino == b_st.st_ino;
}

}  // namespace

Streams::Streams(const std::string& input, const std::optional<std::string>& output)
    : input_is_stdin_(IsStandardStream(input)),
      output_is_stdout_(output && IsStandardStream(*output)),
      output_is_device_(output && !output_is_stdout_ && IsStreamDevice(*output)),
      output_path_(output ? *output : std::string()) {}

bool Streams::OpenOutputDevice(std::string& error) {
  output_device_ = platform::FileHandle::OpenStreamForWriting(output_path_);
  if (!output_device_) {
    error = errno == EINTR
                ? output_path_ + ": stopped while waiting for a reader of the FIFO"
                : output_path_ + ": cannot be opened for writing: " + SystemReason(errno);
    return false;
  }
  if (::isatty(output_device_.Descriptor())) {
    error = output_path_ + " is a terminal; a WAV stream is not written to a terminal";
    output_device_.Close();
    return false;
  }
  // stdout itself under another name (/dev/stdout, /proc/self/fd/1): its
  // result lines then go to stderr, as with -o -.
  if (SameOpenFile(output_device_.Descriptor(), STDOUT_FILENO)) {
    output_device_.Close();
    output_is_device_ = false;
    output_is_stdout_ = true;
  }
  return true;
}

Streams::~Streams() {
  // The pointer is null unless Prepare redirected std::cout.
  if (cout_buffer_) std::cout.rdbuf(cout_buffer_);
}

bool Streams::Prepare(app::MainWindow& form, std::string& error) {
  // A closed stdout's number may have gone to a file this process opened.
  if (output_is_stdout_) {
    const int flags = ::fcntl(STDOUT_FILENO, F_GETFL);
    if (flags < 0 || (flags & O_ACCMODE) == O_RDONLY) {
      error = "stdout is not open for writing";
      return false;
    }
    if (::isatty(STDOUT_FILENO)) {
      error = "stdout is a terminal; -o - writes binary WAV data: redirect it to a file or a pipe";
      return false;
    }
  }
  if (input_is_stdin_) {
    spool_ = StdinSpool::Make(error);
    if (!spool_) return false;
    form.WorkerStreamInputPath = spool_->Path();
  }
  if (output_is_device_ && !OpenOutputDevice(error)) return false;
  if (output_is_device_) {
    ::signal(SIGPIPE, SIG_IGN);
    form.WorkerOutputStreamFd = output_device_.Descriptor();
  }
  if (output_is_stdout_) {
    // A write to a pipe whose reader has gone then fails with EPIPE.
    ::signal(SIGPIPE, SIG_IGN);
    output_is_stdout_file_ = IsEmptyFileAtStart(STDOUT_FILENO);
    if (output_is_stdout_file_)
      form.WorkerOutputFileFd = STDOUT_FILENO;
    else
      form.WorkerOutputStreamFd = STDOUT_FILENO;
    std::cout.flush();
    cout_buffer_ = std::cout.rdbuf(std::cerr.rdbuf());
  }
  return true;
}

std::string Streams::InputPath(const std::string& given) const {
  return spool_ ? spool_->Path() : given;
}

std::string Streams::ShownInput(const std::string& path) const {
  return spool_ && path == spool_->Path() ? kStdinName : path;
}

std::string Streams::ShownOutput(const std::string& path) const {
  return output_is_stdout_ ? kStdoutName : path;
}

std::string Streams::ShownLine(const std::string& line) const {
  if (!spool_) return line;
  const std::string& path = spool_->Path();
  // A line that is just the spool's directory holds no full path, so the search below would miss
  // it.
  if (line == platform::ExtractFileDir(path)) return kStdinName;
  std::string shown = line;
  // The search goes on behind the inserted name, so replaced text isn't scanned again.
  for (size_t at = shown.find(path); at != std::string::npos;
       at = shown.find(path, at + std::strlen(kStdinName)))
    shown.replace(at, path.size(), kStdinName);
  return shown;
}

}  // namespace cli
