/*
 * Turns numpy arrays into plain frames for the stream, and the stream's output back into numpy
 * arrays. FramesOf checks dtype and shape and yields contiguous native samples. OutputFrames
 * gathers output: the writer asks Reserve for room, commits what it wrote, and Release makes the
 * array at the end. Reserve touches no Python object and may run without the GIL; the code that
 * handles arrays and dtypes needs it.
 */
#include "python/SampleArrays.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <vector>

namespace pelvane_python {

namespace {

py::value_error NotConverted(const py::dtype& d) {
  const std::string name = py::str(py::handle(d)).cast<std::string>();
  return py::value_error("dtype " + name + " is not converted: int16, float32 or float64");
}

}  // namespace

// Equality includes byte order: on a little-endian machine ">f4" is refused here, although
// FramesOf accepts an array of that dtype and converts it.
SampleType SampleTypeOf(const py::object& dtype) {
  const py::dtype d = py::dtype::from_args(dtype);
  if (d.equal(py::dtype::of<int16_t>())) return SampleType::Int16;
  if (d.equal(py::dtype::of<float>())) return SampleType::Float32;
  if (d.equal(py::dtype::of<double>())) return SampleType::Float64;
  throw NotConverted(d);
}

py::dtype DtypeOf(SampleType type) {
  switch (type) {
    case SampleType::Int16: return py::dtype::of<int16_t>();
    case SampleType::Float32: return py::dtype::of<float>();
    case SampleType::Float64: return py::dtype::of<double>();
  }
  throw std::logic_error("unknown sample type");
}

int SampleBytes(SampleType type) {
  switch (type) {
    case SampleType::Int16: return 2;
    case SampleType::Float32: return 4;
    case SampleType::Float64: return 8;
  }
  throw std::logic_error("unknown sample type");
}

namespace {

// The kind of the input's elements, by its dtype alone: byte order is
// mended below, by numpy, with the layout.
SampleType ElementTypeOf(const py::array& a) {
  // Kind and size are both needed: uint16 has the size of int16 but kind 'u', and float16 has kind
  // 'f' but 2 bytes. Both are refused.
  const py::dtype d = a.dtype();
  const char kind = d.kind();
  const auto size = d.itemsize();
  if (kind == 'i' && size == 2) return SampleType::Int16;
  if (kind == 'f' && size == 4) return SampleType::Float32;
  if (kind == 'f' && size == 8) return SampleType::Float64;
  throw NotConverted(d);
}

// `a` itself when numpy says it is C-contiguous in native order, else
// numpy's contiguous native copy of it.
py::array InPlaceOrCopy(const py::array& a, SampleType type) {
  const bool native = a.dtype().equal(DtypeOf(type));
  if (native && (a.flags() & py::array::c_style)) return a;
  py::module_ numpy = py::module_::import("numpy");
  return numpy.attr("ascontiguousarray")(a, DtypeOf(type)).cast<py::array>();
}

}  // namespace

InputFrames FramesOf(const py::handle& x) {
  py::module_ numpy = py::module_::import("numpy");
  // Lists work too: [0.5, 0.25] becomes a float64 array.
  const py::array given = numpy.attr("asarray")(x).cast<py::array>();
  if (given.ndim() != 1 && given.ndim() != 2)
    throw py::value_error("an array of " + std::to_string(given.ndim()) +
                          " dimensions: frames (1-D) or frames x channels (2-D)");
  InputFrames in;
  in.type = ElementTypeOf(given);
  in.one_dimensional = given.ndim() == 1;
  in.frames = static_cast<int64_t>(given.shape(0));
  const py::ssize_t channels = in.one_dimensional ? 1 : given.shape(1);
  // No frames is allowed, no channels is not: shape (0, 2) passes, shape (5, 0) raises.
  if (channels < 1 || channels > 65535)
    throw py::value_error("an array of " + std::to_string(channels) +
                          " channels: 1 to 65535 channels (the second dimension)");
  in.channels = static_cast<int>(channels);
  in.array = InPlaceOrCopy(given, in.type);
  return in;
}

// Returns where the next frame goes, without counting it. With 100 stereo int16 frames held in 400
// bytes, asking for 50 more wants 600; the buffer grows to max(600, 800) = 800 and the result
// points at byte 400. Growth moves the buffer, so earlier pointers become invalid.
void* OutputFrames::Reserve(int64_t frames) {
  const size_t frame_bytes = static_cast<size_t>(channels_) * SampleBytes(type_);
  const size_t used = static_cast<size_t>(frames_) * frame_bytes;
  const size_t wanted = used + static_cast<size_t>(frames) * frame_bytes;
  if (wanted > capacity_bytes_) {
    // Doubling keeps a long stream's appends linear in its length.
    const size_t capacity = std::max(wanted, capacity_bytes_ * 2);
    auto grown = std::make_unique_for_overwrite<unsigned char[]>(capacity);
    // Before the first growth bytes_ may be null, which memcpy must not be given even for zero
    // bytes.
    if (used > 0) std::memcpy(grown.get(), bytes_.get(), used);
    bytes_ = std::move(grown);
    capacity_bytes_ = capacity;
  }
  return bytes_.get() + used;
}

// Call it last, as it gives the buffer away, and ask for one dimension only with one channel. 480
// stereo float32 frames get shape (480, 2) and strides (8, 4).
py::array OutputFrames::Release(bool one_dimensional) {
  const size_t sample_bytes = static_cast<size_t>(SampleBytes(type_));
  std::vector<py::ssize_t> shape{static_cast<py::ssize_t>(frames_)};
  std::vector<py::ssize_t> strides{static_cast<py::ssize_t>(channels_ * sample_bytes)};
  if (!one_dimensional) {
    shape.push_back(channels_);
    strides.push_back(static_cast<py::ssize_t>(sample_bytes));
  }
  // There may be no buffer here, and a capsule cannot hold a null pointer.
  if (frames_ == 0) return py::array(DtypeOf(type_), shape, strides);
  // The buffer is handed over as it is, without a copy; the array frees it.
  unsigned char* owned = bytes_.release();
  capacity_bytes_ = 0;
  // The array keeps the capsule as its base, so the memory lives until the last view of it is
  // gone. delete[] matches the array form of make_unique in Reserve.
  py::capsule owner(owned, [](void* p) { delete[] static_cast<unsigned char*>(p); });
  return py::array(DtypeOf(type_), shape, strides, owned, owner);
}

}  // namespace pelvane_python
