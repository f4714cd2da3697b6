#include "platform/FileIO.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <random>
#include <thread>

#include "platform/StopRequest.h"

namespace platform {

FileHandle& FileHandle::operator=(FileHandle&& other) noexcept {
  if (this != &other) {
    Close();
    fd_ = other.fd_;
    stream_waits_ = other.stream_waits_;
    other.fd_ = -1;
  }
  return *this;
}

FileHandle FileHandle::OpenRead(const std::string& path, OpenFailure* failure) {
  auto fail = [failure](OpenFailure why) {
    if (failure) *failure = why;
    return FileHandle();
  };
  // The path is tested before the open, so that a FIFO or a device is never
  // opened. O_NONBLOCK keeps an entry swapped for a FIFO between the two
  // calls from blocking the open; the descriptor is then tested itself.
  struct stat path_st {};
  if (::stat(path.c_str(), &path_st) != 0) return fail(OpenFailure::CannotOpen);
  if (!S_ISREG(path_st.st_mode)) return fail(OpenFailure::NotRegularFile);
  FileHandle handle(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (!handle) return fail(OpenFailure::CannotOpen);
  struct stat st {};
  if (::fstat(handle.fd_, &st) != 0) return fail(OpenFailure::CannotOpen);
  if (!S_ISREG(st.st_mode)) return fail(OpenFailure::NotRegularFile);
  // Reads block as usual from here on.
  const int flags = ::fcntl(handle.fd_, F_GETFL);
  if (flags < 0 || ::fcntl(handle.fd_, F_SETFL, flags & ~O_NONBLOCK) != 0)
    return fail(OpenFailure::CannotOpen);
  return handle;
}

std::optional<int64_t> FileHandle::SizeBytes() const {
  struct stat st {};
  if (fd_ < 0 || ::fstat(fd_, &st) != 0) return std::nullopt;
  return static_cast<int64_t>(st.st_size);
}

bool FileHandle::Truncate(int64_t bytes) {
  if (fd_ < 0) {
    errno = EBADF;
    return false;
  }
  for (;;) {
    if (::ftruncate(fd_, static_cast<off_t>(bytes)) == 0) return true;
    if (errno != EINTR) return false;
  }
}

FileHandle FileHandle::CreateTruncate(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  return fd < 0 ? FileHandle() : FileHandle(fd);
}

FileHandle FileHandle::CreateExclusive(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  return fd < 0 ? FileHandle() : FileHandle(fd);
}

namespace {

// Non-blocking flock of `operation` (LOCK_EX or LOCK_SH); false with errno
// set when it was not granted.
bool TryFlock(int fd, int operation) {
  while (::flock(fd, operation | LOCK_NB) != 0) {
    if (errno != EINTR) return false;
  }
  return true;
}

// The directory part of `path` as a path to open ("." for a bare name).
std::string DirectoryToOpen(const std::string& path) {
  const std::string dir = ExtractFileDir(path);
  return dir.empty() ? std::string(".") : dir;
}

// A fresh name beside `path` that no listing of "*.wav" shows: a dot, the
// file's name, a random tag and ".part".
std::string HiddenNameBeside(const std::string& path, std::mt19937_64& random) {
  const std::string dir = ExtractFileDir(path);
  char tag[17];
  std::snprintf(tag, sizeof tag, "%016llx", static_cast<unsigned long long>(random()));
  const std::string name = "." + ExtractFileName(path) + "." + tag + ".part";
  if (dir.empty()) return name;
  return dir == "/" ? "/" + name : dir + "/" + name;
}

// Closes a descriptor that no FileHandle owns when it goes out of scope.
struct DescriptorCloser {
  int fd;
  ~DescriptorCloser() { ::close(fd); }
};

bool SameInode(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

}  // namespace

CreateResult FileHandle::CreateWithHead(const std::string& path, FileHandle& file,
                                        const std::function<bool()>& write_head, Staging staging) {
  file.Close();
  // The flock is taken before anyone can open the file. A file system
  // without flock still gets the file whole; only the mark is missing.
  auto start = [&](int fd) {
    file = FileHandle(fd);
    TryFlock(fd, LOCK_EX);
  };

  if (staging == Staging::Unnamed) {
    const int fd = ::open(DirectoryToOpen(path).c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0666);
    if (fd >= 0) {
      start(fd);
      if (!write_head()) {
        file.Close();
        return CreateResult::HeadFailed;
      }
      // Through /proc when it is mounted; by the descriptor itself when the
      // process may do that; otherwise the hidden name below.
      const std::string by_proc = "/proc/self/fd/" + std::to_string(fd);
      int linked = ::linkat(AT_FDCWD, by_proc.c_str(), AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW);
      if (linked != 0 && errno != EEXIST)
        linked = ::linkat(fd, "", AT_FDCWD, path.c_str(), AT_EMPTY_PATH);
      if (linked == 0) return CreateResult::Created;
      const bool taken = errno == EEXIST;
      file.Close();
      if (taken) return CreateResult::NameTaken;
    }
    // No unnamed files here (or no way to name one): the hidden name.
  }

  std::mt19937_64 random(std::random_device{}());
  std::string hidden;
  int fd = -1;
  for (int attempt = 0; fd < 0 && attempt < 16; ++attempt) {
    hidden = HiddenNameBeside(path, random);
    fd = ::open(hidden.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0 && errno != EEXIST) return CreateResult::CannotCreate;
  }
  if (fd < 0) return CreateResult::CannotCreate;
  start(fd);
  if (!write_head()) {
    file.Close();
    ::unlink(hidden.c_str());
    return CreateResult::HeadFailed;
  }
  if (::link(hidden.c_str(), path.c_str()) == 0) {
    ::unlink(hidden.c_str());
    return CreateResult::Created;
  }
  if (errno != EEXIST &&
      ::renameat2(AT_FDCWD, hidden.c_str(), AT_FDCWD, path.c_str(), RENAME_NOREPLACE) == 0)
    return CreateResult::Created;
  const bool taken = errno == EEXIST;
  file.Close();
  ::unlink(hidden.c_str());
  if (taken) return CreateResult::NameTaken;

  // A file system with neither hard links nor a rename that keeps an
  // existing name: the plain exclusive creation, locked and filled at once.
  const int direct = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (direct < 0) return errno == EEXIST ? CreateResult::NameTaken : CreateResult::CannotCreate;
  start(direct);
  if (!write_head()) {
    file.Close();
    ::unlink(path.c_str());
    return CreateResult::HeadFailed;
  }
  return CreateResult::Created;
}

FileHandle FileHandle::CreateUnnamedTemporary(const std::string& dir) {
  const int fd = ::open(dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd >= 0) return FileHandle(fd);
  // EISDIR or EOPNOTSUPP: the kernel or the file system has no unnamed
  // files; any other error is the directory's own.
  if (errno != EISDIR && errno != EOPNOTSUPP) return FileHandle();
  std::string name = dir + "/.pelvane-spool-XXXXXX";
  const int named = ::mkostemp(name.data(), O_CLOEXEC);
  if (named < 0) return FileHandle();
  ::unlink(name.c_str());
  return FileHandle(named);
}

FileHandle FileHandle::OpenStreamForWriting(const std::string& path) {
  // O_NONBLOCK: a FIFO without a reader fails the open with ENXIO instead of
  // blocking it, and is tried again while no stop is requested. The
  // descriptor stays non-blocking: its writes wait in poll (WaitAsStream).
  constexpr int kReaderPollMs = 50;
  for (;;) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd >= 0) {
      FileHandle handle(fd);
      struct stat st {};
      if (::fstat(fd, &st) != 0) return FileHandle();
      if (!S_ISFIFO(st.st_mode) && !S_ISCHR(st.st_mode)) {
        errno = ENOTSUP;
        return FileHandle();
      }
      handle.WaitAsStream();
      return handle;
    }
    // ENXIO of a device is final; of a FIFO it says that no reader is there.
    const int open_errno = errno;
    if (open_errno != ENXIO || KindOfEntry(path, true) != EntryKind::Fifo) {
      errno = open_errno;
      return FileHandle();
    }
    if (WaitForStop(kReaderPollMs)) {
      errno = EINTR;
      return FileHandle();
    }
  }
}

FileHandle FileHandle::OpenStreamForReading(const std::string& path) {
  FileHandle handle(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  handle.WaitAsStream();
  return handle;
}

void FileHandle::WaitAsStream() {
  struct stat st {};
  stream_waits_ = fd_ >= 0 && ::fstat(fd_, &st) == 0 && !S_ISREG(st.st_mode);
}

FileHandle FileHandle::Duplicate(int fd) {
  const int copy = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
  return copy < 0 ? FileHandle() : FileHandle(copy);
}

bool FileHandle::HeldByWriter() const {
  if (fd_ < 0) return false;
  if (!TryFlock(fd_, LOCK_SH)) return errno == EWOULDBLOCK;
  ::flock(fd_, LOCK_UN);
  return false;
}

long FileHandle::Read(void* buffer, size_t bytes) {
  if (fd_ < 0) return -1;
  size_t done = 0;
  auto* out = static_cast<unsigned char*>(buffer);
  while (done < bytes) {
    if (stream_waits_ && WaitForDescriptor(fd_, POLLIN) == WaitResult::Stopped) {
      errno = EINTR;
      return done > 0 ? static_cast<long>(done) : -1;
    }
    const ssize_t n = ::read(fd_, out + done, bytes - done);
    if (n < 0) {
      if (errno == EINTR || (errno == EAGAIN && stream_waits_)) continue;
      return done > 0 ? static_cast<long>(done) : -1;
    }
    if (n == 0) break;
    done += static_cast<size_t>(n);
  }
  return static_cast<long>(done);
}

bool FileHandle::Write(const void* buffer, size_t bytes) {
  if (fd_ < 0) return false;
  size_t done = 0;
  const auto* in = static_cast<const unsigned char*>(buffer);
  while (done < bytes) {
    size_t piece = bytes - done;
    if (stream_waits_) {
      if (WaitForDescriptor(fd_, POLLOUT) == WaitResult::Stopped) {
        errno = EINTR;
        return false;
      }
      piece = std::min<size_t>(piece, PIPE_BUF);
    }
    const ssize_t n = ::write(fd_, in + done, piece);
    if (n < 0) {
      if (errno == EINTR || (errno == EAGAIN && stream_waits_)) continue;
      return false;
    }
    if (n == 0) {
      errno = ENOSPC;  // no progress and no error of its own
      return false;
    }
    done += static_cast<size_t>(n);
  }
  return true;
}

int64_t FileHandle::SeekSet(int64_t offset) {
  return fd_ < 0 ? -1 : static_cast<int64_t>(::lseek(fd_, offset, SEEK_SET));
}

int64_t FileHandle::SeekCur(int64_t offset) {
  return fd_ < 0 ? -1 : static_cast<int64_t>(::lseek(fd_, offset, SEEK_CUR));
}

bool FileHandle::Close() {
  if (fd_ < 0) return true;
  const int rc = ::close(fd_);
  fd_ = -1;
  return rc == 0;
}

bool FileExists(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

bool DirectoryExists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool DeleteFile(const std::string& path) { return ::unlink(path.c_str()) == 0; }

bool IsBeingWritten(const std::string& path) {
  // Non-blocking: a FIFO named like a WAV file must not hold the caller.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  const DescriptorCloser closer{fd};
  if (TryFlock(fd, LOCK_SH)) return false;  // closing drops the shared lock
  return errno == EWOULDBLOCK;
}

EntryKind KindOfEntry(const std::string& path, bool follow_link) {
  struct stat st {};
  const int rc = follow_link ? ::stat(path.c_str(), &st) : ::lstat(path.c_str(), &st);
  if (rc != 0) return EntryKind::Missing;
  if (S_ISREG(st.st_mode)) return EntryKind::RegularFile;
  if (S_ISDIR(st.st_mode)) return EntryKind::Directory;
  if (S_ISLNK(st.st_mode)) return EntryKind::SymbolicLink;
  if (S_ISFIFO(st.st_mode)) return EntryKind::Fifo;
  if (S_ISCHR(st.st_mode)) return EntryKind::CharacterDevice;
  if (S_ISBLK(st.st_mode)) return EntryKind::BlockDevice;
  return EntryKind::Socket;
}

const char* EntryKindText(EntryKind kind) {
  switch (kind) {
    case EntryKind::Missing: return "nothing";
    case EntryKind::RegularFile: return "a regular file";
    case EntryKind::Directory: return "a folder";
    case EntryKind::SymbolicLink: return "a symbolic link";
    case EntryKind::Fifo: return "a FIFO";
    case EntryKind::CharacterDevice: return "a character device";
    case EntryKind::BlockDevice: return "a block device";
    case EntryKind::Socket: return "a socket";
  }
  return "an unknown entry";
}

DeleteResult DeleteUnlessBeingWritten(const std::string& path) {
  struct stat at_path {};
  if (::lstat(path.c_str(), &at_path) != 0) return DeleteResult::Failed;
  if (!S_ISREG(at_path.st_mode)) return DeleteResult::NotRegularFile;
  auto unlink_path = [&] {
    return DeleteFile(path) ? DeleteResult::Deleted : DeleteResult::Failed;
  };
  // A file we can't read is nothing a writer of ours holds. O_NOFOLLOW and
  // O_NONBLOCK: an entry swapped for a link or a FIFO meanwhile is neither
  // followed nor waited for.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return errno == ELOOP ? DeleteResult::NotRegularFile : unlink_path();
  const DescriptorCloser closer{fd};
  struct stat opened {};
  if (::fstat(fd, &opened) != 0) return DeleteResult::Failed;
  if (!S_ISREG(opened.st_mode)) return DeleteResult::NotRegularFile;
  // Another test of this kind holds the flock only for a moment: a few
  // tries tell it apart from a writer, which holds it for the whole file.
  // A file system without flock counts as unheld.
  constexpr int kTries = 3;
  auto held_by_other = [&] { return !TryFlock(fd, LOCK_EX) && errno == EWOULDBLOCK; };
  for (int tries = 1; held_by_other(); ++tries) {
    if (tries == kTries) return DeleteResult::BeingWritten;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // The entry must still be the file just tested: a writer may have put a
  // new one there meanwhile.
  if (::lstat(path.c_str(), &at_path) == 0 && !SameInode(opened, at_path))
    return DeleteResult::BeingWritten;
  return unlink_path();
}

std::string ExtractFileDir(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return std::string();
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string ExtractFileName(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

namespace {

char Lower(char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); }

bool GlobMatch(const char* pattern, const char* name) {
  // Iterative match with one backtrack point for the last '*'.
  const char* star = nullptr;
  const char* resume = nullptr;
  while (*name) {
    if (*pattern == '*') {
      star = pattern++;
      resume = name;
    } else if (*pattern == '?' || (*pattern && Lower(*pattern) == Lower(*name))) {
      ++pattern;
      ++name;
    } else if (star) {
      pattern = star + 1;
      name = ++resume;
    } else {
      return false;
    }
  }
  while (*pattern == '*') ++pattern;
  return *pattern == '\0';
}

}  // namespace

std::optional<std::vector<std::string>> FindFiles(const std::string& dir,
                                                  const std::string& pattern) {
  DIR* handle = ::opendir(dir.empty() ? "." : dir.c_str());
  if (!handle) return std::nullopt;
  std::vector<std::string> names;
  while (const dirent* entry = ::readdir(handle)) {
    if (GlobMatch(pattern.c_str(), entry->d_name)) names.emplace_back(entry->d_name);
  }
  ::closedir(handle);
  return names;
}

}  // namespace platform
