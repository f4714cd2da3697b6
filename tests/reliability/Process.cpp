/*
 * Runs child programs for the tests and inspects the files they leave. RunProgram is a Background
 * that is started and waited for at once: the constructor builds argument and environment arrays,
 * forks, and lets Exec set up the child, while reader threads gather its pipes into strings
 * guarded by a mutex. Wait reaps the child, joins the readers and only then hands out the text.
 * The file helpers stand apart from this: Take records an entry for comparison before and after a
 * run, and InvalidOutputReason and OutputFrames decode WAV headers by fixed byte offsets.
 */
#include "reliability/Process.h"

#include "support/TestSupport.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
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

// In the child: limits, redirections, exec. Never returns.
// Only async-signal-safe calls: the parent may have threads.
[[noreturn]] void Exec(char* const* args, char* const* envp, const RunOptions& options, int out_fd,
                       int err_fd) {
  ::signal(SIGXFSZ, options.ignore_sigxfsz ? SIG_IGN : SIG_DFL);
  ::signal(SIGPIPE, SIG_DFL);
  // The signal mask survives both fork and exec, so a signal blocked in the calling thread would
  // stay blocked in the program unless it is cleared here.
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  // Set after the fork, so the limit binds the child alone. Soft and hard limit are equal, so an
  // unprivileged program cannot raise it again.
  if (options.file_size_limit >= 0) {
    rlimit limit{};
    limit.rlim_cur = limit.rlim_max = static_cast<rlim_t>(options.file_size_limit);
    ::setrlimit(RLIMIT_FSIZE, &limit);
  }
  if (options.address_space_limit >= 0) {
    rlimit limit{};
    limit.rlim_cur = limit.rlim_max = static_cast<rlim_t>(options.address_space_limit);
    ::setrlimit(RLIMIT_AS, &limit);
  }
  // The folder changes before execve, so a relative args[0] is looked up from working_dir, not
  // from the test's folder.
  if (!options.working_dir.empty() && ::chdir(options.working_dir.c_str()) != 0) ::_exit(126);
  const int in_fd = ::open("/dev/null", O_RDONLY);
  // Setup failures surface as ordinary exit codes: 126 for the folder or stdin, 127 when execve
  // returns, which it does only on failure.
  if (in_fd < 0) ::_exit(126);
  ::dup2(in_fd, 0);
  ::dup2(out_fd, 1);
  ::dup2(err_fd, 2);
  // No controlling terminal: the program must not ask questions.
  ::setsid();
  ::execve(args[0], args, envp);
  ::_exit(127);
}

// Little-endian: the bytes 28 00 00 00 (hex) give 40. Each char goes through uint8_t first, since
// a signed char of 0x80 or more would otherwise spread its sign over the upper bits. The caller
// makes sure that at + 3 lies inside the string.
uint32_t LoadU32(const std::string& b, size_t at) {
  return static_cast<uint32_t>(static_cast<uint8_t>(b[at])) |
         static_cast<uint32_t>(static_cast<uint8_t>(b[at + 1])) << 8 |
         static_cast<uint32_t>(static_cast<uint8_t>(b[at + 2])) << 16 |
         static_cast<uint32_t>(static_cast<uint8_t>(b[at + 3])) << 24;
}
uint64_t LoadU64(const std::string& b, size_t at) {
  return LoadU32(b, at) | static_cast<uint64_t>(LoadU32(b, at + 4)) << 32;
}
uint32_t LoadU16(const std::string& b, size_t at) {
  return static_cast<uint32_t>(static_cast<uint8_t>(b[at])) |
         static_cast<uint32_t>(static_cast<uint8_t>(b[at + 1])) << 8;
}

}  // namespace

// Searched for apart from Crashed(), because a sanitizer's report may come with a normal exit
// instead of a signal.
bool RunResult::SanitizerReport() const {
  for (const char* mark : {"ERROR: AddressSanitizer", "ERROR: LeakSanitizer",
                           "runtime error:", "WARNING: ThreadSanitizer", "ERROR: ThreadSanitizer",
                           "UndefinedBehaviorSanitizer"})
    if (err.find(mark) != std::string::npos) return true;
  return false;
}

std::string RunResult::Describe() const {
  std::string s = signal ? "signal " + std::to_string(signal) : "exit " + std::to_string(exit_code);
  return s + "\n--- stdout:\n" + out + "--- stderr:\n" + err;
}

RunResult RunProgram(const std::vector<std::string>& argv, const RunOptions& options) {
  Background child(argv, options);
  return child.Wait(300000);
}

Background::Background(const std::vector<std::string>& argv, const RunOptions& options) {
  std::vector<char*> args;
  // The pointers borrow from argv, which outlives the fork; from then on the child has its own
  // copy of the memory.
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  // The environment: ours, with the given entries in place of their names.
  for (char** e = environ; *e; ++e) {
    const std::string entry(*e);
    // Names are compared up to the "=", so an extra "A=2" drops an inherited "A=1" but leaves
    // "AB=1" alone.
    const std::string name = entry.substr(0, entry.find('='));
    bool replaced = false;
    for (const std::string& extra : options.env)
      if (extra.substr(0, extra.find('=')) == name) replaced = true;
    if (!replaced) env_.push_back(entry);
  }
  for (const std::string& extra : options.env) env_.push_back(extra);
  std::vector<char*> envp;
  // Pointers are taken only once env_ is complete: a later push_back could move the strings and
  // leave them dangling.
  for (std::string& e : env_) envp.push_back(e.data());
  envp.push_back(nullptr);
  int out_pipe[2], err_pipe[2];
  // Close-on-exec keeps these descriptors out of the program, and out of other children started
  // meanwhile; the copies that dup2 puts on 1 and 2 do not carry the flag. On failure pid_ stays
  // -1, and Wait then returns a result with exit code -1.
  if (::pipe2(out_pipe, O_CLOEXEC) != 0) return;
  if (::pipe2(err_pipe, O_CLOEXEC) != 0) {
    ::close(out_pipe[0]);
    ::close(out_pipe[1]);
    return;
  }
  std::fflush(nullptr);
  pid_ = ::fork();
  // The child never comes back from Exec. The parent must close its writing ends right after, or
  // the readers would never see the end of the stream.
  if (pid_ == 0) Exec(args.data(), envp.data(), options, out_pipe[1], err_pipe[1]);
  ::close(out_pipe[1]);
  ::close(err_pipe[1]);
  // Pipes, not files: a file-size limit of the child must not cut its text.
  auto drain = [](std::mutex* mutex, int fd, std::string* into) {
    char buffer[4096];
    for (;;) {
      const ssize_t n = ::read(fd, buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      // Locked for the append only, not for the blocking read, so OutputSoFar and ErrorSoFar can
      // look in while the child is silent.
      std::lock_guard<std::mutex> lock(*mutex);
      into->append(buffer, static_cast<size_t>(n));
    }
    ::close(fd);
  };
  // A held stdout gets no reader thread, so the child blocks once the pipe is full, until
  // ReadOutput makes room.
  if (options.hold_stdout)
    held_out_fd_ = out_pipe[0];
  else
    out_reader_ = std::thread(drain, &mutex_, out_pipe[0], &out_);
  err_reader_ = std::thread(drain, &mutex_, err_pipe[0], &err_);
}

size_t Background::ReadOutput(size_t bytes) {
  size_t done = 0;
  char buffer[65536];
  while (held_out_fd_ >= 0 && done < bytes) {
    // Never asks for more than is still wanted, so the rest stays in the pipe and the child feels
    // the slow reader.
    const ssize_t n = ::read(held_out_fd_, buffer, std::min(sizeof buffer, bytes - done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    std::lock_guard<std::mutex> lock(mutex_);
    out_.append(buffer, static_cast<size_t>(n));
    done += static_cast<size_t>(n);
  }
  return done;
}

void Background::CloseOutput() {
  if (held_out_fd_ >= 0) ::close(held_out_fd_);
  // The -1 makes a second call harmless; Wait and the destructor both call this, perhaps after the
  // test did.
  held_out_fd_ = -1;
}

Background::~Background() {
  CloseOutput();
  // The child is killed before the joins below, since the readers finish only when the writing
  // ends are closed. A thread still joinable at its destruction would end the test process.
  if (pid_ > 0 && !reaped_) {
    ::kill(pid_, SIGKILL);
    int status = 0;
    ::waitpid(pid_, &status, 0);
  }
  if (out_reader_.joinable()) out_reader_.join();
  if (err_reader_.joinable()) err_reader_.join();
}

void Background::Signal(int signo) const {
  // Once reaped, the pid may belong to another process, so no signal is sent to it.
  if (pid_ > 0 && !reaped_) ::kill(pid_, signo);
}

RunResult Background::Wait(int timeout_ms) {
  RunResult r;
  // A child that never started, or a second Wait, gives the default result: exit code -1, signal 0
  // and no text.
  if (pid_ <= 0 || reaped_) return r;
  // A held stdout still open is read to its end meanwhile, so that the
  // child is never left blocked on it.
  if (held_out_fd_ >= 0) {
    out_reader_ = std::thread([this] {
      while (ReadOutput(size_t{1} << 20) > 0) {
      }
    });
  }
  int status = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  for (;;) {
    // Polled rather than blocking, so that the deadline can be checked between looks.
    const pid_t done = ::waitpid(pid_, &status, WNOHANG);
    if (done == pid_) break;
    if (std::chrono::steady_clock::now() > deadline) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, &status, 0);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  reaped_ = true;
  // The reader is joined before CloseOutput, because for a held stdout that thread still reads
  // held_out_fd_.
  if (out_reader_.joinable()) out_reader_.join();
  CloseOutput();
  if (err_reader_.joinable()) err_reader_.join();
  if (WIFEXITED(status)) r.exit_code = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) r.signal = WTERMSIG(status);
  // No lock is needed: both readers have been joined.
  r.out = out_;
  r.err = err_;
  return r;
}

std::string Background::OutputSoFar() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return out_;
}

std::string Background::ErrorSoFar() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return err_;
}

Snapshot Take(const std::string& path) {
  Snapshot s;
  struct stat st {};
  // A missing entry gives the default Snapshot, so two looks at a path that stays absent compare
  // equal.
  if (::lstat(path.c_str(), &st) != 0) return s;
  s.exists = true;
  s.mode = st.st_mode;
  s.size = st.st_size;
  uint64_t h = 1469598103934665603ull;
  // Works byte by byte and carries h along, so the digest does not depend on how read splits the
  // contents.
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
    // Only regular files are opened. Opening a FIFO here would wait for a writer, so FIFOs and
    // devices are compared by mode and size alone.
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
  // Slurp returns an empty string for a file it cannot open, which shows up here as a length
  // mismatch.
  if (b.size() != static_cast<size_t>(st.st_size)) return "unreadable";
  const bool rf64 = b.compare(0, 4, "RF64") == 0;
  // The RIFF header takes 12 bytes; in RF64 a ds64 chunk of 8 + 28 bytes comes before fmt, hence
  // 48.
  const size_t fmt_at = rf64 ? 48 : 12;
  // An extensible fmt chunk (40 bytes, of outputs of more than two
  // channels or of inputs with a speaker mask) moves the data 22 bytes on.
  const bool extensible = b.size() >= fmt_at + 8 && LoadU32(b, fmt_at + 4) == 40;
  const size_t fmt_extra = extensible ? 22 : 0;
  // 46 is 12 + (8 + 18) for fmt + 8 for the data chunk's id and size; the ds64 chunk's 36 bytes
  // make it 82. With an extensible fmt these become 68 and 104. The data size is therefore always
  // the last four bytes of the header.
  const size_t header = (rf64 ? 82 : 46) + fmt_extra;
  if (b.size() < header)
    return "shorter than its " + std::to_string(header) + "-byte header (" +
           std::to_string(b.size()) + " bytes)";
  // compare returns nonzero on a difference, so one wrong id is enough. The data id follows fmt's
  // 8 + 18 bytes: at 38 in a plain file, at 60 in an extensible one.
  if (b.compare(0, 4, rf64 ? "RF64" : "RIFF") || b.compare(8, 4, "WAVE") ||
      b.compare(fmt_at, 4, "fmt ") || b.compare(fmt_at + 26 + fmt_extra, 4, "data"))
    return "ids are not RIFF/WAVE/fmt /data or RF64/WAVE/ds64/fmt /data";
  uint64_t riff = LoadU32(b, 4), data = LoadU32(b, header - 4), frames = 0;
  if (rf64) {
    if (b.compare(12, 4, "ds64") || LoadU32(b, 16) != 28) return "no 28-byte ds64 chunk";
    if (LoadU32(b, 4) != 0xFFFFFFFFu || LoadU32(b, header - 4) != 0xFFFFFFFFu)
      return "RF64 sizes outside the ds64 chunk are not 0xFFFFFFFF";
    if (LoadU32(b, 44) != 0) return "ds64 table length " + std::to_string(LoadU32(b, 44));
    // The 64-bit sizes replace the 32-bit placeholders, so the checks below serve both forms.
    riff = LoadU64(b, 20);
    data = LoadU64(b, 28);
    frames = LoadU64(b, 36);
  }
  const uint32_t fmt = LoadU32(b, fmt_at + 4);
  if (fmt != 18 && fmt != 40) return "fmt size " + std::to_string(fmt);
  const uint32_t tag = LoadU16(b, fmt_at + 8), channels = LoadU16(b, fmt_at + 10),
                 rate = LoadU32(b, fmt_at + 12), avg = LoadU32(b, fmt_at + 16),
                 block = LoadU16(b, fmt_at + 20), bits = LoadU16(b, fmt_at + 22);
  if (extensible) {
    if (tag != 0xFFFE) return "a 40-byte fmt chunk of format tag " + std::to_string(tag);
    if (LoadU16(b, fmt_at + 24) != 22)
      return "extensible cbSize " + std::to_string(LoadU16(b, fmt_at + 24));
    if (LoadU16(b, fmt_at + 26) != bits) return "extensible valid bits not the container's";
    if (LoadU16(b, fmt_at + 32) != 1) return "extensible sub-format not PCM";
  } else {
    if (tag != 1) return "format tag " + std::to_string(tag);
    if (channels != 1 && channels != 2)
      return std::to_string(channels) + " channels, not extensible";
  }
  if (channels < 1) return "0 channels";
  if (bits != 16 && bits != 24) return std::to_string(bits) + " bits";
  if (rate == 0) return "rate 0";
  // For 2 channels of 24 bits the block is 6 bytes, and at 48000 Hz the byte rate is 288000. As
  // channels and bits are already checked, a matching block is never 0, which the divisions below
  // rely on.
  if (block != channels * bits / 8) return "block align " + std::to_string(block);
  if (avg != rate * block) return "byte rate " + std::to_string(avg);
  // An odd data size is followed by a pad byte (0) that the data size leaves out.
  // Whole chunks (kept metadata) may follow it.
  const uint64_t pad = data % 2;
  if (data + pad > b.size() - header)
    return "data size " + std::to_string(data) + " for " + std::to_string(b.size() - header) +
           " bytes after the header";
  if (pad && b[header + data] != 0) return "pad byte not 0";
  // Steps over 8 header bytes, the body and its pad: a body of 5 bytes moves on by 14. The loop
  // must land exactly on the end of the file.
  for (uint64_t at = header + data + pad; at < b.size();) {
    if (b.size() - at < 8) return "a cut chunk after the data";
    const uint64_t body = LoadU32(b, at + 4);
    if (body + body % 2 > b.size() - at - 8) return "a chunk after the data runs past the end";
    at += 8 + body + body % 2;
  }
  // The RIFF size leaves out its own id and size field: 100 data bytes behind a 46-byte header
  // make a 146-byte file and a RIFF size of 138.
  if (riff != b.size() - 8) return "RIFF size " + std::to_string(riff);
  if (data % block) return "data size not a whole number of frames";
  if (rf64 && frames != data / block) return "ds64 frame count " + std::to_string(frames);
  return std::string();
}

int64_t OutputFrames(const std::string& path) {
  const std::string b = Slurp(path);
  const bool rf64 = b.compare(0, 4, "RF64") == 0;
  const size_t fmt_extra = b.size() >= 20 && LoadU32(b, rf64 ? 52 : 16) == 40 ? 22 : 0;
  if (b.size() < (rf64 ? 82u : 46u) + fmt_extra) return -1;
  // Block align lies 20 bytes after the start of fmt: 12 + 20 or 48 + 20. With a block of 4,
  // 176400 data bytes are 44100 frames.
  const uint32_t block = LoadU16(b, rf64 ? 68 : 32);
  const uint64_t data = rf64 ? LoadU64(b, 28) : LoadU32(b, 42 + fmt_extra);
  return block ? static_cast<int64_t>(data / block) : -1;
}

bool MakeSweep(const std::string& path, double seconds) {
  const RunResult r = RunProgram({testing_support::BuiltProgram("pelvane-wavgen"), "--seconds",
                                  std::to_string(seconds), "--sweep", "20:20000", path});
  return r.Exited() && r.exit_code == 0;
}

int64_t FileSize(const std::string& path) {
  struct stat st {};
  // Follows links, unlike Take: a link gives its target's size, and a dangling one gives -1.
  return ::stat(path.c_str(), &st) == 0 ? st.st_size : -1;
}

bool WaitUntil(const std::function<bool()>& done) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

bool KillRightAfterCreatingTheOutput(const std::vector<std::string>& argv) {
  RunOptions options;
  options.env = {"PELVANE_TEST_STOP_AFTER_CREATE=1"};
  Background child(argv, options);
  // The child's stderr is watched while it runs. If the line never comes, the destructor kills the
  // child on return.
  if (!WaitUntil([&] { return Contains(child.ErrorSoFar(), "stopped after creating the output"); }))
    return false;
  child.Signal(SIGKILL);
  return child.Wait().signal == SIGKILL;
}

std::string OutputName(const std::string& input) {
  // Cuts the last four characters without looking at them: "a.wav" becomes "a_b.wav". The input
  // must have at least four.
  return input.substr(0, input.size() - 4) + "_b.wav";
}

std::set<std::string> Listing(const std::string& dir) {
  // A set, so listings compare equal whatever order the folder is read in. Subfolders are named
  // but not entered, and a folder that cannot be opened throws.
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir))
    names.insert(entry.path().filename().string());
  return names;
}

}  // namespace reliability
