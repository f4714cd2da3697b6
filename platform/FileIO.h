// File I/O of our framework layer: integer handles of POSIX, held by an RAII
// owner, plus the path helpers and the directory search the program uses.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace platform {

// Why FileHandle::OpenRead returned no handle.
enum class OpenFailure {
  CannotOpen,      // missing, not permitted, or the open itself failed
  NotRegularFile,  // a directory, FIFO, device or socket: never opened for reading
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
  // handle came back.
  static FileHandle OpenRead(const std::string& path, OpenFailure* failure = nullptr);
  // Binary read-write, created with mode 0666 & ~umask when absent, truncated
  // when present.
  static FileHandle CreateTruncate(const std::string& path);
  // Binary read-write, created only when absent (O_EXCL): the atomic claim of
  // an output name.
  static FileHandle CreateExclusive(const std::string& path);

  bool IsOpen() const { return fd_ >= 0; }
  explicit operator bool() const { return IsOpen(); }
  int Descriptor() const { return fd_; }
  // Bytes of the open file now; nothing when none is open or it can't be told.
  std::optional<int64_t> SizeBytes() const;

  // Reads up to `bytes`; returns the count read, 0 at the end of the file,
  // -1 on error. Retries interrupted and short reads until `bytes` or EOF.
  long Read(void* buffer, size_t bytes);
  // Writes all `bytes`; false when the write failed or was short (full disk).
  bool Write(const void* buffer, size_t bytes);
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

bool FileExists(const std::string& path);  // any entry, not only regular files
bool DeleteFile(const std::string& path);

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
