// The standard streams of pelvane-cli: "-" as the input reads a WAV stream
// from stdin, "-o -" writes the output to stdout as a WAV stream. A file
// named "-" stays reachable as "./-".
#pragma once

#include <iosfwd>
#include <optional>
#include <string>
#include <utility>

#include "platform/FileIO.h"

namespace app {
class MainWindow;
}

namespace cli {

// The names the streams are shown by, in place of a file name.
inline constexpr char kStdinName[] = "stdin";
inline constexpr char kStdoutName[] = "stdout";

// The usage error of a command line whose input or output is a stream
// (as given on the command line: `input` IN, `output` -o's FILE), empty
// when there is none. `batch`: --batch given; `inspect`: --inspect given.
std::string StreamUsageError(const std::string& input, const std::optional<std::string>& output,
                             bool batch, bool inspect);

// All of stdin copied into an unnamed temporary file of $TMPDIR (else
// /tmp) that vanishes by itself with the process: the reader walks and
// seeks a file, which a pipe can't do. While the spool lives, Path() opens
// the file (through /proc/self/fd).
class StdinSpool {
 public:
  // The spool of the whole of stdin; nothing, with `error` saying why, when
  // stdin is a terminal, can't be read, or the spool can't take it all (the
  // system's reason: no space, a file size limit). Never a part of stdin.
  static std::optional<StdinSpool> Make(std::string& error);

  const std::string& Path() const { return path_; }

 private:
  StdinSpool(platform::FileHandle file, std::string path)
      : file_(std::move(file)), path_(std::move(path)) {}
  platform::FileHandle file_;
  std::string path_;
};

// The streams of one run and their hooks into the front end.
class Streams {
 public:
  // `input`, `output`: IN and -o's FILE as given on the command line.
  Streams(const std::string& input, const std::optional<std::string>& output);

  bool InputIsStdin() const { return input_is_stdin_; }
  bool OutputIsStdout() const { return output_is_stdout_; }
  // Once prepared: stdout is an empty regular file at its start, which the
  // output is written to as -o FILE writes (its sizes patched at the end),
  // not as a stream.
  bool OutputIsStdoutFile() const { return output_is_stdout_file_; }

  // True when the output is written as a WAV stream: to stdout (but a
  // regular file), or to the FIFO or character device -o names (/dev/null,
  // a reader's FIFO).
  bool OutputIsStream() const {
    return (output_is_stdout_ && !output_is_stdout_file_) || output_is_device_;
  }

  // Before the window reads the input: spools stdin when the input is "-",
  // and tells the window's workers about the spool and about the output
  // stream (stdout, or the FIFO or device -o names, opened here; SIGPIPE ignored so that a reader
  // gone is a failed write), or about stdout as a file of its own when it is an empty regular file.
  // From here on std::cout writes to stderr when stdout carries the WAV output. False, with
  // `error`, when stdin could not be spooled or stdout is a terminal (binary samples are no text
  // for a screen), or the FIFO or device of -o could not be opened.
  bool Prepare(app::MainWindow& form, std::string& error);

  // The path the window reads for `given` (IN as given, made absolute by
  // the caller): the spool's for stdin.
  std::string InputPath(const std::string& given) const;
  // How an input path of this run is shown: "stdin" for the spool, else
  // `path` itself.
  std::string ShownInput(const std::string& path) const;
  // How the output path is shown: "stdout" when the output streams, else
  // `path` itself.
  std::string ShownOutput(const std::string& path) const;
  // A log line with the spool's path (and its directory) shown as "stdin".
  std::string ShownLine(const std::string& line) const;

  // Restores std::cout.
  ~Streams();
  Streams(const Streams&) = delete;
  Streams& operator=(const Streams&) = delete;

 private:
  // Opens the FIFO or character device of -o; false with `error`.
  bool OpenOutputDevice(std::string& error);

  bool input_is_stdin_ = false;
  bool output_is_stdout_ = false;
  bool output_is_stdout_file_ = false;
  bool output_is_device_ = false;  // -o names a FIFO or character device
  std::string output_path_;        // -o's FILE as given
  platform::FileHandle output_device_;
  std::optional<StdinSpool> spool_;
  std::streambuf* cout_buffer_ = nullptr;  // std::cout's own, while redirected
};

}  // namespace cli
