// File I/O of our framework layer: integer handles of POSIX, held by an RAII
// owner, plus the path helpers and the directory search the program uses.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace platform {

// Why FileHandle::OpenRead returned no handle.
enum class OpenFailure {
  CannotOpen,      // missing, not permitted, or the open itself failed
  NotRegularFile,  // a directory, FIFO, device or socket: never opened for reading
};

// How FileHandle::CreateWithHead holds a new file before it is at its path.
enum class Staging {
  Unnamed,     // an unnamed file of the directory (O_TMPFILE), else a hidden name
  HiddenName,  // a hidden temporary name of the directory, at once
};

enum class CreateResult {
  Created,
  NameTaken,     // an entry exists at the path (made by someone else meanwhile)
  CannotCreate,  // the directory takes no new file; errno holds the cause on return
  HeadFailed,    // the first bytes could not be written
};

// An open file; closed when destroyed. A default-constructed handle is "none"
// (the original's handle value 0).
class FileHandle {
 public:
  FileHandle() = default;
  FileHandle(const FileHandle&) = delete;
  FileHandle& operator=(const FileHandle&) = delete;
  FileHandle(FileHandle&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  FileHandle& operator=(FileHandle&& other) noexcept;
  ~FileHandle() { Close(); }

  // Binary read-only, of a regular file only (a link to one is followed).
  // Anything else is refused before it is opened for reading, so that the
  // open can never wait for a writer; `failure`, when given, receives why no
  // handle came back, and errno holds the system's cause on return.
  static FileHandle OpenRead(const std::string& path, OpenFailure* failure = nullptr);
  // Binary read-write, created with mode 0666 & ~umask when absent, truncated
  // when present.
  static FileHandle CreateTruncate(const std::string& path);
  // Binary read-write, created only when absent (O_EXCL): the atomic claim of
  // an output name.
  static FileHandle CreateExclusive(const std::string& path);
  // The exclusive creation of a file that nobody ever sees half made: the
  // file is made in the directory of `path` where no one can open it, held
  // by `file` with an exclusive flock (until `file` is closed), given its
  // first bytes by `write_head` (which writes through `file` from offset 0
  // and may be called again on a fresh file), and only then linked to
  // `path`; the link fails when an entry exists there. On any result but
  // Created, `file` is closed and nothing is left in the directory.
  static CreateResult CreateWithHead(const std::string& path, FileHandle& file,
                                     const std::function<bool()>& write_head,
                                     Staging staging = Staging::Unnamed);
  // A read-write file of mode 0600 in `dir` that no path leads to and that
  // vanishes when its last descriptor closes: an unnamed file (O_TMPFILE),
  // or, where the file system has none, a new name removed at once. None
  // when neither can be made; errno then says why.
  static FileHandle CreateUnnamedTemporary(const std::string& dir);
  // A handle of its own on the open descriptor `fd` (a duplicate, close on
  // exec): closing the handle leaves `fd` open. None when `fd` is not open.
  static FileHandle Duplicate(int fd);

  bool IsOpen() const { return fd_ >= 0; }
  explicit operator bool() const { return IsOpen(); }
  int Descriptor() const { return fd_; }
  // Bytes of the open file now; nothing when none is open or it can't be told.
  std::optional<int64_t> SizeBytes() const;

  // True when another open file holds an exclusive flock on this file: a
  // writer that made it with CreateWithHead still has it open. For handles
  // that hold no flock themselves.
  bool HeldByWriter() const;

  // Reads up to `bytes`; returns the count read, 0 at the end of the file,
  // -1 on error. Retries interrupted and short reads until `bytes` or EOF.
  long Read(void* buffer, size_t bytes);
  // Writes all `bytes`; false when the write failed or was short (full disk),
  // errno then holding the failed write's error (EPIPE: a pipe's reader has
  // gone; SIGPIPE must be ignored for the write to return).
  bool Write(const void* buffer, size_t bytes);
  // Cuts the open file to `bytes` (ftruncate); false with errno when it
  // can't be.
  bool Truncate(int64_t bytes);
  // Absolute and relative seeks; the new position, or -1.
  int64_t SeekSet(int64_t offset);
  int64_t SeekCur(int64_t offset);
  int64_t Position() { return SeekCur(0); }
  // True when the close succeeded (or nothing was open).
  bool Close();

 private:
  explicit FileHandle(int fd) : fd_(fd) {}
  int fd_ = -1;
};

bool FileExists(const std::string& path);       // any entry, not only regular files
bool DirectoryExists(const std::string& path);  // a directory, or a link to one
bool DeleteFile(const std::string& path);
// True when the file at `path` (links followed) is held by a writer, as
// FileHandle::HeldByWriter tells; false when it can't be opened for reading.
bool IsBeingWritten(const std::string& path);

enum class DeleteResult { Deleted, BeingWritten, Failed };
// Deletes the entry at `path` unless it is a file held by a writer: the test
// takes the file's exclusive flock, so no writer can be at work on it while
// it is removed. A link is removed, never tested through.
DeleteResult DeleteUnlessBeingWritten(const std::string& path);

// "/a/b/c.wav" -> "/a/b"; "c.wav" -> "" (no trailing separator).
std::string ExtractFileDir(const std::string& path);
// "/a/b/c.wav" -> "c.wav".
std::string ExtractFileName(const std::string& path);

// Entry names of `dir` matching `pattern` ("*.wav": '*' any run, '?' one
// character), compared without regard to ASCII case, "." and ".." included
// as the original's search returns them. Nothing when the search can't start.
std::optional<std::vector<std::string>> FindFiles(const std::string& dir,
                                                  const std::string& pattern);

}  // namespace platform
