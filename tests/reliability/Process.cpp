#include "reliability/Process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

namespace reliability {

namespace {

std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string TempName(const char* what) {
  char name[] = "/tmp/pelvane-proc-XXXXXX";
  const int fd = ::mkstemp(name);
  if (fd >= 0) ::close(fd);
  return std::string(name) + "." + what;
}

// In the child: limits, redirections, exec. Never returns.
// Only async-signal-safe calls: the parent may have threads.
[[noreturn]] void Exec(char* const* args, const RunOptions& options, const std::string& out,
                       const std::string& err) {
  ::signal(SIGXFSZ, SIG_IGN);
  ::signal(SIGPIPE, SIG_DFL);
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  if (options.file_size_limit >= 0) {
    rlimit limit{};
    limit.rlim_cur = limit.rlim_max = static_cast<rlim_t>(options.file_size_limit);
    ::setrlimit(RLIMIT_FSIZE, &limit);
  }
  if (!options.working_dir.empty() && ::chdir(options.working_dir.c_str()) != 0) ::_exit(126);
  const int in_fd = ::open("/dev/null", O_RDONLY);
  const int out_fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  const int err_fd = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (in_fd < 0 || out_fd < 0 || err_fd < 0) ::_exit(126);
  ::dup2(in_fd, 0);
  ::dup2(out_fd, 1);
  ::dup2(err_fd, 2);
  // No controlling terminal: the program must not ask questions.
  ::setsid();
  ::execv(args[0], args);
  ::_exit(127);
}

RunResult Collect(int status, const std::string& out, const std::string& err) {
  RunResult r;
  if (WIFEXITED(status)) r.exit_code = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) r.signal = WTERMSIG(status);
  r.out = Slurp(out);
  r.err = Slurp(err);
  std::remove(out.c_str());
  std::remove(err.c_str());
  return r;
}

uint32_t LoadU32(const std::string& b, size_t at) {
  return static_cast<uint32_t>(static_cast<uint8_t>(b[at])) |
         static_cast<uint32_t>(static_cast<uint8_t>(b[at + 1])) << 8 |
         static_cast<uint32_t>(static_cast<uint8_t>(b[at + 2])) << 16 |
         static_cast<uint32_t>(static_cast<uint8_t>(b[at + 3])) << 24;
}
uint32_t LoadU16(const std::string& b, size_t at) {
  return static_cast<uint32_t>(static_cast<uint8_t>(b[at])) |
         static_cast<uint32_t>(static_cast<uint8_t>(b[at + 1])) << 8;
}

}  // namespace

bool RunResult::SanitizerReport() const {
  for (const char* mark : {"ERROR: AddressSanitizer", "ERROR: LeakSanitizer", "runtime error:",
                           "WARNING: ThreadSanitizer", "ERROR: ThreadSanitizer",
                           "UndefinedBehaviorSanitizer"})
    if (err.find(mark) != std::string::npos) return true;
  return false;
}

std::string RunResult::Describe() const {
  std::string s = signal ? "signal " + std::to_string(signal) : "exit " + std::to_string(exit_code);
  return s + "\n--- stdout:\n" + out + "--- stderr:\n" + err;
}

RunResult Run(const std::vector<std::string>& argv, const RunOptions& options) {
  Background child(argv, options);
  return child.Wait(300000);
}

Background::Background(const std::vector<std::string>& argv, const RunOptions& options)
    : out_path_(TempName("out")), err_path_(TempName("err")) {
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  std::fflush(nullptr);
  pid_ = ::fork();
  if (pid_ == 0) Exec(args.data(), options, out_path_, err_path_);
}

Background::~Background() {
  if (pid_ > 0 && !reaped_) {
    ::kill(pid_, SIGKILL);
    int status = 0;
    ::waitpid(pid_, &status, 0);
  }
  std::remove(out_path_.c_str());
  std::remove(err_path_.c_str());
  // mkstemp's own names (without the suffix).
  for (const std::string* p : {&out_path_, &err_path_})
    std::remove(p->substr(0, p->rfind('.')).c_str());
}

void Background::Signal(int signo) const {
  if (pid_ > 0 && !reaped_) ::kill(pid_, signo);
}

RunResult Background::Wait(int timeout_ms) {
  RunResult r;
  if (pid_ <= 0 || reaped_) return r;
  int status = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  for (;;) {
    const pid_t done = ::waitpid(pid_, &status, WNOHANG);
    if (done == pid_) break;
    if (std::chrono::steady_clock::now() > deadline) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, &status, 0);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  reaped_ = true;
  return Collect(status, out_path_, err_path_);
}

std::string Background::OutputSoFar() const { return Slurp(out_path_); }

Snapshot Take(const std::string& path) {
  Snapshot s;
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return s;
  s.exists = true;
  s.mode = st.st_mode;
  s.size = st.st_size;
  uint64_t h = 1469598103934665603ull;
  auto mix = [&h](const void* data, size_t n) {
    const auto* p = static_cast<const uint8_t*>(data);
    for (size_t i = 0; i < n; ++i) {
      h ^= p[i];
      h *= 1099511628211ull;
    }
  };
  if (S_ISLNK(st.st_mode)) {
    std::error_code ec;
    s.link = std::filesystem::read_symlink(path, ec).string();
  } else if (S_ISDIR(st.st_mode)) {
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(path, ec)) {
      const std::string name = e.path().filename().string();
      mix(name.data(), name.size());
    }
  } else if (S_ISREG(st.st_mode)) {
    const int fd = ::open(path.c_str(), O_RDONLY);
    if (fd >= 0) {
      char buffer[65536];
      ssize_t n;
      while ((n = ::read(fd, buffer, sizeof buffer)) > 0) mix(buffer, static_cast<size_t>(n));
      ::close(fd);
    }
  }
  s.digest = h;
  return s;
}

std::string InvalidOutputReason(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return "missing";
  const std::string b = Slurp(path);
  if (b.size() != static_cast<size_t>(st.st_size)) return "unreadable";
  if (b.size() < 46) return "shorter than its 46-byte header (" + std::to_string(b.size()) + " bytes)";
  if (b.compare(0, 4, "RIFF") || b.compare(8, 4, "WAVE") || b.compare(12, 4, "fmt ") ||
      b.compare(38, 4, "data"))
    return "ids are not RIFF/WAVE/fmt /data";
  const uint32_t riff = LoadU32(b, 4), fmt = LoadU32(b, 16), data = LoadU32(b, 42);
  if (fmt != 18) return "fmt size " + std::to_string(fmt);
  const uint32_t tag = LoadU16(b, 20), channels = LoadU16(b, 22), rate = LoadU32(b, 24),
                 avg = LoadU32(b, 28), block = LoadU16(b, 32), bits = LoadU16(b, 34);
  if (tag != 1) return "format tag " + std::to_string(tag);
  if (channels != 1 && channels != 2) return std::to_string(channels) + " channels";
  if (bits != 16 && bits != 24) return std::to_string(bits) + " bits";
  if (rate == 0) return "rate 0";
  if (block != channels * bits / 8) return "block align " + std::to_string(block);
  if (avg != rate * block) return "byte rate " + std::to_string(avg);
  if (data != b.size() - 46) return "data size " + std::to_string(data) + " for " +
                                    std::to_string(b.size() - 46) + " data bytes";
  if (riff != b.size() - 8) return "RIFF size " + std::to_string(riff);
  if (data % block) return "data size not a whole number of frames";
  return std::string();
}

int64_t OutputFrames(const std::string& path) {
  const std::string b = Slurp(path);
  if (b.size() < 46) return -1;
  const uint32_t block = LoadU16(b, 32);
  return block ? static_cast<int64_t>(LoadU32(b, 42) / block) : -1;
}

}  // namespace reliability
