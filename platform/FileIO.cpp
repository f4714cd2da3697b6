#include "platform/FileIO.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>

namespace platform {

FileHandle& FileHandle::operator=(FileHandle&& other) noexcept {
  if (this != &other) {
    Close();
    fd_ = other.fd_;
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

FileHandle FileHandle::CreateTruncate(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  return fd < 0 ? FileHandle() : FileHandle(fd);
}

FileHandle FileHandle::CreateExclusive(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  return fd < 0 ? FileHandle() : FileHandle(fd);
}

long FileHandle::Read(void* buffer, size_t bytes) {
  if (fd_ < 0) return -1;
  size_t done = 0;
  auto* out = static_cast<unsigned char*>(buffer);
  while (done < bytes) {
    const ssize_t n = ::read(fd_, out + done, bytes - done);
    if (n < 0) {
      if (errno == EINTR) continue;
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
    const ssize_t n = ::write(fd_, in + done, bytes - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (n == 0) return false;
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

bool DeleteFile(const std::string& path) { return ::unlink(path.c_str()) == 0; }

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
