// Log lines of a conversion that stops on a fault of the machine rather than
// of the file: both resamplers write them, the tests look for them.
#pragma once

namespace worker {

inline constexpr char kWriteFailed[] = " --- error: write failed (disk full?) ";
inline constexpr char kReadFailed[] = " --- error: read of the input failed ";
inline constexpr char kOutOfMemory[] = " --- error: out of memory for the conversion buffers ";

}  // namespace worker
