// The numpy side of the module: the sample types it converts, an input
// array seen as interleaved frames without a copy where its layout allows,
// and output frames handed to numpy without a copy.
#pragma once

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <cstdint>
#include <memory>
#include <string>

namespace pelvane_python {

namespace py = pybind11;

// The element types of the arrays the module converts.
enum class SampleType { Int16, Float32, Float64 };

// The sample type of numpy dtype `dtype` (anything numpy.dtype() takes);
// ValueError naming the dtype for any other.
SampleType SampleTypeOf(const py::object& dtype);
// numpy's dtype for `type`.
py::dtype DtypeOf(SampleType type);
// Bytes of one sample of `type`: 2, 4 or 8.
int SampleBytes(SampleType type);

// An input array as `frames` interleaved frames of `channels` samples of
// `type` in native byte order, C order. `array` keeps the samples alive:
// the caller's own array when it was C-contiguous and of native order (read
// in place), else a contiguous copy numpy made of it.
struct InputFrames {
  py::array array;
  SampleType type = SampleType::Float32;
  int64_t frames = 0;
  int channels = 1;  // 1 for a 1-D array
  bool one_dimensional = true;
  const void* data() const { return array.data(); }
};

// `x` (anything numpy.asarray() takes) as frames: a 1-D array is one
// channel, a 2-D array frames x channels (at least one channel). ValueError
// for other shapes and for dtypes other than int16, float32 and float64.
InputFrames FramesOf(const py::handle& x);

// Output samples gathered on the C++ side, then handed to numpy.
class OutputFrames {
 public:
  OutputFrames(SampleType type, int channels) : type_(type), channels_(channels) {}
  // Room for `frames` more frames at the end; returns where they start.
  // The frames are counted once Commit says how many were written.
  void* Reserve(int64_t frames);
  void Commit(int64_t frames) { frames_ += frames; }
  int64_t Frames() const { return frames_; }
  // The frames as a numpy array owning this buffer (no copy): 1-D when
  // `one_dimensional`, else frames x channels. Call once, with the GIL.
  py::array Release(bool one_dimensional);

 private:
  SampleType type_;
  int channels_;
  int64_t frames_ = 0;
  // capacity_bytes_ of room, the committed frames' bytes first, the rest
  // not yet written (and not initialised).
  std::unique_ptr<unsigned char[]> bytes_;
  size_t capacity_bytes_ = 0;
};

}  // namespace pelvane_python
