// Log lines of a conversion that stops on a fault of the machine rather than
// of the file: both resamplers write them, the tests look for them.
#pragma once

#include <cerrno>
#include <cstring>
#include <new>
#include <stdexcept>
#include <string>

namespace engine {

// A failed write of the output whose cause the system did not give.
inline constexpr char kWriteFailed[] = " --- error: write failed ";
// A plain output whose data would pass what its header's 32-bit sizes hold.
inline constexpr char kOutputTooLarge[] =
    " --- error: write failed: the output passes the 4 GiB a plain WAV header can describe ";
inline constexpr char kReadFailed[] = " --- error: read of the input failed ";
inline constexpr char kOutOfMemory[] = " --- error: out of memory for the conversion buffers ";

// The log line of a failed output write or seek whose errno is
// `error_number` (0: none given): the system's own reason ("No space left
// on device", "File too large", "Broken pipe"), and for a pipe that its
// reader has gone.
inline std::string WriteFailedLine(int error_number) {
  if (error_number == 0) return kWriteFailed;
  std::string line = " --- error: write failed: ";
  line += std::strerror(error_number);
  if (error_number == EPIPE) line += " (the reader of the output stream has gone)";
  return line + " ";
}

// The log line of a failed read of the input whose errno is `error_number`.
inline std::string ReadFailedLine(int error_number) {
  if (error_number == 0) return kReadFailed;
  return std::string(" --- error: read of the input failed: ") + std::strerror(error_number) + " ";
}

// The log line of a failed write of the metadata chunks behind the data
// (`error_number` its errno); `audio_whole`: every sample is kept.
inline std::string MetadataWriteFailedLine(int error_number, bool audio_whole) {
  return std::string(" --- error: writing the metadata after the audio failed: ") +
         std::strerror(error_number) +
         (audio_whole ? "; the audio is whole, without the metadata "
                      : "; the audio is cut to its last complete block ");
}

// Inside a catch handler: whether the exception being handled says that a
// buffer of the conversion could not be had (std::bad_alloc, or a size the
// library refuses outright, std::length_error).
inline bool IsOutOfMemory() {
  try {
    throw;
  } catch (const std::bad_alloc&) {
    return true;
  } catch (const std::length_error&) {
    return true;
  } catch (...) {
    return false;
  }
}

}  // namespace engine
