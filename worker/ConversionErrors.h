// Log lines of a conversion that stops on a fault of the machine rather than
// of the file: both resamplers write them, the tests look for them.
#pragma once

#include <cerrno>
#include <new>
#include <stdexcept>

namespace worker {

inline constexpr char kWriteFailed[] = " --- error: write failed (disk full?) ";
// A write to a pipe whose reader has closed it (EPIPE).
inline constexpr char kStreamReaderGone[] =
    " --- error: write failed: the reader of the output stream has gone (broken pipe) ";
// A plain output whose data would pass what its header's 32-bit sizes hold.
inline constexpr char kOutputTooLarge[] =
    " --- error: write failed: the output passes the 4 GiB a plain WAV header can describe ";
inline constexpr char kReadFailed[] = " --- error: read of the input failed ";
inline constexpr char kOutOfMemory[] = " --- error: out of memory for the conversion buffers ";

// The log line of a failed output write whose error is `error_number`.
inline const char* WriteFailedLine(int error_number) {
  return error_number == EPIPE ? kStreamReaderGone : kWriteFailed;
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

}  // namespace worker
