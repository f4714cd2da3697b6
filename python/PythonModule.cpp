// The module `pelvane`: numpy arrays resampled by the library's streaming
// converter (resample, Resampler) and WAV files converted as pelvane-cli
// converts them (convert_file). The GIL is released while samples are
// converted; a C-contiguous input of native byte order is read in place.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>
#include <pybind11/stl/filesystem.h>

#include <cstdint>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>

#include "pelvane/pelvane.h"
#include "python/FileConversion.h"
#include "python/FrameStream.h"
#include "python/ModuleSettings.h"
#include "python/SampleArrays.h"

namespace py = pybind11;
using namespace pybind11::literals;

namespace pelvane_python {

namespace {

// A rate argument in Hz, checked against the library's range.
int32_t RateHz(int64_t rate_hz, const char* name) {
  // The comparison is made in 64 bits, before the cast. Narrowed first, a rate of 4294967296 +
  // 44100 would wrap to 44100 and pass as a valid one.
  if (rate_hz < pelvane::kLowestRateHz || rate_hz > pelvane::kHighestRateHz)
    throw py::value_error(std::string(name) + " " + std::to_string(rate_hz) +
                          " Hz: " + std::to_string(pelvane::kLowestRateHz) + " to " +
                          std::to_string(pelvane::kHighestRateHz) + " Hz");
  return static_cast<int32_t>(rate_hz);
}

// Gathers the keyword values into one checked struct for both resample() and Resampler. The first
// bad value raises, in the order in_rate, out_rate, channels, quality. The library can still
// refuse what passes here, which MakeStream reports.
StreamSettings SettingsOf(int64_t in_rate, int64_t out_rate, int64_t channels,
                          const std::string& quality, SampleType type, bool exact_length,
                          bool dither) {
  StreamSettings s;
  s.input_rate_hz = RateHz(in_rate, "in_rate");
  s.output_rate_hz = RateHz(out_rate, "out_rate");
  // The same bounds as FramesOf sets for arrays. resample() passes a count already checked there,
  // so this test matters for Resampler, whose count comes straight from the caller.
  if (channels < 1 || channels > 65535)
    throw py::value_error("channels " + std::to_string(channels) + ": 1 to 65535");
  s.channels = static_cast<int>(channels);
  s.quality = QualityByName(quality);
  s.type = type;
  s.exact_length = exact_length;
  s.dither = dither;
  return s;
}

// A stream made from settings the library may refuse: ValueError then.
std::unique_ptr<FrameStream> MakeStream(const StreamSettings& settings) {
  try {
    return std::make_unique<FrameStream>(settings);
  } catch (const std::invalid_argument& e) {
    throw py::value_error(e.what());
  }
}

// Names for error messages and repr, spelled as numpy spells the dtypes. A value outside the enum
// gives "?" here, where DtypeOf throws.
const char* SampleTypeName(SampleType type) {
  switch (type) {
    case SampleType::Int16: return "int16";
    case SampleType::Float32: return "float32";
    case SampleType::Float64: return "float64";
  }
  return "?";
}

// Runs a whole stream in one call: Process and Flush append to the same OutputFrames, so the
// result is one array holding the tail too. The array is checked before the settings, because the
// channel count and sample type are taken from it.
py::array Resample(const py::handle& x, int64_t in_rate, int64_t out_rate,
                   const std::string& quality, bool exact_length, bool dither) {
  const InputFrames in = FramesOf(x);
  const StreamSettings settings =
      SettingsOf(in_rate, out_rate, in.channels, quality, in.type, exact_length, dither);
  std::unique_ptr<FrameStream> stream = MakeStream(settings);
  OutputFrames out(in.type, in.channels);
  {
    // Python objects are made and read outside this block only: FramesOf runs before it, and
    // Release, which builds the numpy array, after it. The GIL is taken again at the closing
    // brace, also when an exception leaves the block.
    py::gil_scoped_release unlocked;
    stream->Process(in.data(), in.frames, out);
    stream->Flush(out);
  }
  return out.Release(in.one_dimensional);
}

// A stream of chunks: each process() call converts what it can and keeps
// the rest; flush() ends the stream. The settings are fixed at creation.
class Resampler {
 public:
  // Without a chunk there is no shape to copy, so one_dimensional_ starts from the channel count:
  // a one-channel stream flushed at once gives a 1-D array, a stereo one a 2-D array.
  Resampler(int64_t in_rate, int64_t out_rate, int64_t channels, const std::string& quality,
            const py::object& dtype, bool exact_length, bool dither)
      : settings_(SettingsOf(in_rate, out_rate, channels, quality, SampleTypeOf(dtype),
                             exact_length, dither)),
        quality_name_(quality),
        stream_(MakeStream(settings_)),
        one_dimensional_(settings_.channels == 1) {}

  // The chunk is checked in full before the stream is touched, so a refused chunk changes nothing
  // and the caller can go on with a correct one. The result holds this call's frames only and may
  // have none, when the chunk completes no output frame.
  py::array Process(const py::handle& chunk) {
    const InputFrames in = FramesOf(chunk);
    if (in.type != settings_.type)
      throw py::value_error(std::string("a chunk of ") + SampleTypeName(in.type) +
                            " samples: this stream takes " + SampleTypeName(settings_.type));
    // FramesOf counts a 1-D array as one channel, so it fits a one-channel stream only. An N x 1
    // chunk fits that stream as well and gets a 2-D result.
    if (in.channels != settings_.channels || (in.one_dimensional && settings_.channels != 1))
      throw py::value_error("a chunk of " + std::to_string(in.channels) +
                            " channels: this stream takes frames x " +
                            std::to_string(settings_.channels) + " channels");
    // This field is read and written with the GIL held, outside mutex_; the mutex covers stream_
    // and flushed_.
    one_dimensional_ = in.one_dimensional;
    OutputFrames out(settings_.type, settings_.channels);
    {
      // The GIL must be released before the mutex is taken. Destructors run in reverse, so the
      // mutex is freed before the GIL is awaited. In the other order, one thread could hold the
      // mutex while waiting for the GIL and another hold the GIL while waiting for the mutex, and
      // both would hang.
      py::gil_scoped_release unlocked;
      std::lock_guard<std::mutex> one_call_at_a_time(mutex_);
      // Checked under the lock, because another thread's flush() may have ended the stream while
      // this call waited.
      EnsureOpen();
      stream_->Process(in.data(), in.frames, out);
    }
    return out.Release(in.one_dimensional);
  }

  // Takes the GIL and the mutex in the same order as Process. The flag is set once the library has
  // delivered its last frames; after that both process() and a second flush() raise ValueError.
  py::array Flush() {
    OutputFrames out(settings_.type, settings_.channels);
    {
      py::gil_scoped_release unlocked;
      std::lock_guard<std::mutex> one_call_at_a_time(mutex_);
      EnsureOpen();
      stream_->Flush(out);
      flushed_ = true;
    }
    return out.Release(one_dimensional_);
  }

  // The settings and the quality name are const after construction, so the Python properties read
  // them without the mutex, even while another thread converts.
  const StreamSettings& Settings() const { return settings_; }
  const std::string& QualityName() const { return quality_name_; }

 private:
  // Call with mutex_ held, since flushed_ changes under it.
  void EnsureOpen() const {
    // A C++ exception: raised as ValueError once the GIL is back.
    if (flushed_) throw py::value_error("the stream ended with flush(): make a new Resampler");
  }

  // Must stay declared before stream_ and one_dimensional_: members are initialised in the order
  // of declaration, and both of those read settings_.
  const StreamSettings settings_;
  const std::string quality_name_;
  std::unique_ptr<FrameStream> stream_;
  std::mutex mutex_;  // one process() or flush() at a time, the GIL released
  bool flushed_ = false;
  bool one_dimensional_;  // the shape of the last chunk, for flush()'s output
};

// Text for Python's help(). The signature on its first line is written by hand, so its names and
// defaults must be kept equal to those bound in PYBIND11_MODULE; the same holds for the three
// texts below.
constexpr const char* kResampleDoc =
    R"(resample(x, in_rate, out_rate, quality="best", *, exact_length=True, dither=False)

Converts the samples `x` from `in_rate` to `out_rate` (Hz, whole numbers).

`x` is a 1-D array of one channel or a 2-D array of frames x channels, of
int16, float32 or float64; the result has the same dtype, the same number
of dimensions and of channels. Float samples have full scale 1.0 and are
never clipped; float64 results hold the float32 values of pelvane-cli's
--float output. int16 results are rounded (and clipped) as pelvane-cli's
16-bit output, with TPDF dither before the rounding when `dither` is true.
Each channel is converted as if alone.

quality: "standard", "high" or "best", as pelvane-cli's --quality.
exact_length: the result has round(frames x out_rate / in_rate) frames; when
false, the end runs on with the filter's response (as --no-exact-length).

The samples equal pelvane-cli's conversion of the same samples written as a
WAV file with the same options. A C-contiguous array is read in place, any
other layout is first copied. The GIL is released while converting.
Raises ValueError for settings or arrays it cannot convert.)";

constexpr const char* kResamplerDoc =
    R"(Resampler(in_rate, out_rate, channels, quality="best", dtype="float32", *, exact_length=True, dither=False)

A stream converted chunk by chunk: process() each chunk of frames in turn,
then flush() once. The concatenated results equal resample() of the whole
input with the same settings, however the input is cut into chunks. The
settings are those of resample(); dtype is the chunks' (int16, float32 or
float64), fixed with the rest at creation.)";

constexpr const char* kProcessDoc = R"(process(chunk) -> numpy.ndarray

Converts the frames of `chunk` (frames x channels, or 1-D for a stream of
one channel, of the stream's dtype) and returns the output frames they
complete; the frames the filter still needs from later chunks come with a
later call. Raises ValueError for a chunk of another dtype or channel count,
or after flush().)";

constexpr const char* kFlushDoc = R"(flush() -> numpy.ndarray

Ends the stream: returns the output frames still held (shaped as the last
chunk, 2-D when none came and the stream has several channels). Nothing may
follow it.)";

}  // namespace

}  // namespace pelvane_python

// Runs when Python imports the module. The name given here must match the extension file's name,
// or the import finds no init function.
PYBIND11_MODULE(pelvane, m) {
  using namespace pelvane_python;
  // Each docstring opens with its own signature, in Python's terms.
  py::options options;
  // The setting lasts as long as `options` lives, to the end of this function, so it also covers
  // what BindFileConversion adds.
  options.disable_function_signatures();
  m.doc() = R"(Pelvane's sample-rate converter for numpy arrays and WAV files.

resample(x, in_rate, out_rate): one array converted at once.
Resampler(in_rate, out_rate, channels): a stream converted chunk by chunk.
convert_file(in_path, out_path, rate): a WAV file converted as pelvane-cli does.)";
  m.attr("__version__") = std::to_string(pelvane::kVersionMajor) + "." +
                          std::to_string(pelvane::kVersionMinor) + "." +
                          std::to_string(pelvane::kVersionPatch);

  // `x` is bound as a plain handle, so pybind11 converts nothing and FramesOf sees the caller's
  // own object.
  m.def("resample", &Resample, kResampleDoc, "x"_a, "in_rate"_a, "out_rate"_a, "quality"_a = "best",
        py::kw_only(), "exact_length"_a = true, "dither"_a = false);

  // The numbers are bound as int64_t so that one beyond int32 still reaches the range checks and
  // gets their ValueError. A float such as 44100.5 is refused by pybind11 itself, with TypeError.
  // `dtype` is a plain object because SampleTypeOf accepts a name, a numpy type or a dtype.
  py::class_<Resampler>(m, "Resampler", kResamplerDoc)
      .def(py::init<int64_t, int64_t, int64_t, const std::string&, const py::object&, bool, bool>(),
           "in_rate"_a, "out_rate"_a, "channels"_a, "quality"_a = "best",
           "dtype"_a = py::str("float32"), py::kw_only(), "exact_length"_a = true,
           "dither"_a = false)
      .def("process", &Resampler::Process, kProcessDoc, "chunk"_a)
      .def("flush", &Resampler::Flush, kFlushDoc)
      .def_property_readonly(
          "in_rate", [](const Resampler& r) { return r.Settings().input_rate_hz; },
          "the input's rate, Hz")
      .def_property_readonly(
          "out_rate", [](const Resampler& r) { return r.Settings().output_rate_hz; },
          "the output's rate, Hz")
      .def_property_readonly(
          "channels", [](const Resampler& r) { return r.Settings().channels; }, "samples per frame")
      .def_property_readonly("quality", &Resampler::QualityName,
                             "the preset: \"standard\", \"high\" or \"best\"")
      .def_property_readonly(
          "dtype", [](const Resampler& r) { return DtypeOf(r.Settings().type); },
          "the numpy dtype of the chunks and of the output")
      .def("__repr__", [](const Resampler& r) {
        // For example pelvane.Resampler(44100, 48000, 2, quality='best', dtype='float32').
        // exact_length and dither are not shown.
        const StreamSettings& s = r.Settings();
        return "pelvane.Resampler(" + std::to_string(s.input_rate_hz) + ", " +
               std::to_string(s.output_rate_hz) + ", " + std::to_string(s.channels) +
               ", quality='" + r.QualityName() + "', dtype='" + SampleTypeName(s.type) + "')";
      });

  BindFileConversion(m);
}
