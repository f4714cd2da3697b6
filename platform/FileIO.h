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
  FileHandle(FileHandle&& other) noexcept : fd_(other.fd_), stream_waits_(other.stream_waits_) {
    other.fd_ = -1;
  }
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
  // The FIFO or character device at `path` (a link to one followed),
  // opened for writing as a stream: nothing is created or truncated. A
  // FIFO's open waits for its reader, until the stop request is made
  // (errno EINTR then). None, with errno, when it can't be opened or
  // the path leads to anything else (ENOTSUP).
  static FileHandle OpenStreamForWriting(const std::string& path);
  // `path` opened for reading as a stream might be (a regular file, a pipe,
  // a FIFO, a device): a FIFO's open does not wait for a writer, and the
  // handle's reads wait in poll beside the stop request (WaitAsStream).
  // None, with errno, when it can't be opened.
  static FileHandle OpenStreamForReading(const std::string& path);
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

  // For a pipe, FIFO, socket or device: from here on every read and write
  // first waits for the descriptor in poll beside the process's stop
  // request (platform/StopRequest.h), and writes go in pieces of PIPE_BUF
  // bytes, which a pipe ready for writing takes without blocking; once the
  // stop is requested, they fail with errno EINTR. A process stopped by a
  // signal thus never stays blocked on a silent writer or a stalled reader.
  // A regular file, which never keeps a read or write waiting, is left as it
  // is.
  void WaitAsStream();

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
  bool stream_waits_ = false;
};

bool FileExists(const std::string& path);       // any entry, not only regular files
bool DirectoryExists(const std::string& path);  // a directory, or a link to one
bool DeleteFile(const std::string& path);
// True when the file at `path` (links followed) is held by a writer, as
// FileHandle::HeldByWriter tells; false when it can't be opened for reading.
bool IsBeingWritten(const std::string& path);

// What an entry of the file system is.
enum class EntryKind {
  Missing,
  RegularFile,
  Directory,
  SymbolicLink,
  Fifo,
  CharacterDevice,
  BlockDevice,
  Socket,
};
// The kind of the entry at `path`: of the link itself, or with
// `follow_link` of what it leads to (Missing for a dangling link).
EntryKind KindOfEntry(const std::string& path, bool follow_link);
// "a FIFO", "a character device", ... as a message names the kind.
const char* EntryKindText(EntryKind kind);

enum class DeleteResult {
  Deleted,
  BeingWritten,
  NotRegularFile,  // a link, FIFO, device, socket or folder: never removed
  Failed,
};
// Deletes the regular file at `path` unless a writer holds it: the test
// takes the file's exclusive flock, so no writer can be at work on it while
// it is removed. Anything but a regular file (a link to one included) is
// left where it is.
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
