// The stream's set-up (facts, low-pass, sum, encoder) and the steps both
// passes of the SINC converter share.
#include "resampling/SincStream.h"

#include <algorithm>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "dsp/KaiserLowPass.h"
#include "dsp/MinimumPhase.h"
#include "platform/Convert.h"

namespace engine {

namespace {

using platform::IntToStr;

// Samples one block's output may hold at most (8 GiB of 24-bit output).
constexpr double kMaxOutBlockSamples = 1 << 30;

// A new design, linear phase or made approximately minimum phase.
std::shared_ptr<const LowPassDesign> MakeLowPass(const LowPassKey& key, float cutoff_ratio) {
  auto made = std::make_shared<LowPassDesign>();
  std::vector<double>& coefficients = made->coefficients;
  int32_t taps = 0;
  {
    dsp::KaiserLowPass design(
        [&made](const std::string& line) { made->log_lines.push_back(line); });
    taps = design.DesignLowPass(key.attenuation_db, key.transition_ratio, cutoff_ratio);
    // No design: a length the budget refuses long before (unless lifted).
    if (taps < 1) throw std::length_error("low-pass filter too long");
    coefficients.assign(static_cast<size_t>(taps) + 2, 0.0);
    std::copy_n(design.taps.begin(), taps, coefficients.begin());
  }
  if (key.minimum_phase) {
    auto hilbert = std::make_unique<dsp::MinimumPhase>();
    if (!hilbert->MakeMinimumPhase(key.input_rate_hz, taps, coefficients.data()))
      throw std::bad_alloc();
    std::vector<double> min_phase_taps(static_cast<size_t>(taps) + 2, 0.0);
    for (int32_t i = 0; i < taps; ++i) min_phase_taps[static_cast<size_t>(i)] = hilbert->Tap(i);
    coefficients = std::move(min_phase_taps);
    made->log_lines.push_back("LPF change to approximately min phase FIR by FFT");
  }
  made->taps = taps;
  return made;
}

}  // namespace

SinTableView SinTableOf(const ConversionJob& job) {
  SinTableView view;
  view.use_table = job.settings.UseSinTable && !job.tables.sin_table.empty();
  view.table = job.tables.sin_table;
  view.size = job.settings.SinTableSize;
  view.step = job.tables.sin_step;
  return view;
}

void SincStream::Prepare() {
  TakeFileFacts();
  DesignLowPass();
  ChooseBlockSize();
  ChooseSum();
  ChooseOutBlockCapacity();
}

void SincStream::TakeFileFacts() {
  input_rate_hz = job.source.rate_hz;
  target_rate_hz = job.settings.target_rate_hz;
  out_channels = job.output_format.channels;
  in_channels = job.source.channels;
  in_sample_bytes = job.source.sample_bytes;
  in_encoding = job.source.encoding;
  out_sample_bytes = job.output_format.sample_bytes;
  frame_bytes = static_cast<int64_t>(in_channels) * in_sample_bytes;
  out_frame_bytes = static_cast<int64_t>(out_channels) * out_sample_bytes;
  mono_mix = job.settings.ToMono && in_channels == 2;
  quantizer = OutputQuantizer(job.output_format.encoding, out_sample_bytes, out_channels,
                              job.settings.VolumeGain, job.settings.Dither, job.engine.Isa(),
                              Rounding24Of(job.settings), job.settings.DitherKeysOf);
  exact_length = job.settings.ExactLength;
}

// The cut-off scales with a lower target rate. The design's lines go to
// slot 1, also when the design was made before for another file.
void SincStream::DesignLowPass() {
  const float cutoff_ratio = target_rate_hz < input_rate_hz ? static_cast<float>(target_rate_hz) /
                                                                  static_cast<float>(input_rate_hz)
                                                            : 1.0f;
  job.log->ShowCutoffRatio(cutoff_ratio);
  filter_active = !job.settings.LowPassOff;
  filling_history = filter_active;
  if (!filter_active) return;
  const LowPassKey key{input_rate_hz, target_rate_hz, job.settings.AttenuationDb,
                       job.settings.TransitionRatio, job.settings.PseudoMinPhase};
  const auto make = [&] { return MakeLowPass(key, cutoff_ratio); };
  low_pass = job.engine.low_pass_designs ? job.engine.low_pass_designs->Get(key, make) : make();
  for (const std::string& line : low_pass->log_lines) job.log->LogDesignLine(line);
  filter_taps = low_pass->taps;
  filter_delay_frames = filter_taps / 2;
  // The filter's response past the file's last frame, which only the
  // exact length keeps.
  if (exact_length) filter_tail_frames = filter_taps - 1 - filter_delay_frames;
}

// Samples per block read: a whole number of frames. The output does not
// depend on it (every output frame is summed once its window is complete,
// from the same filtered stream); only tests shorten it.
void SincStream::ChooseBlockSize() {
  block_samples = job.engine.block_samples > 0 && job.engine.block_samples < kSincBlockSamples
                      ? std::max<int64_t>(job.engine.block_samples / in_channels, 1) * in_channels
                      : kSincBlockSamples;
}

// The taps, the weights' shape, and the table path only where the tables
// fit this file's ratio; the fast engine's pool (same bytes as the
// reference kernels, see SincKernelsFast.h) unless the plain path is asked
// for.
void SincStream::ChooseSum() {
  skip_sinc = job.settings.SkipSincSameRate && target_rate_hz == input_rate_hz;
  taps_per_side = job.SincTapsPerSide();
  sin_view = SinTableOf(job);
  window = skip_sinc ? SincWindow{}
                     : MakeSincWindow(
                           job.settings.SincWindowBeta,
                           SincScale(job.settings.SincCutoffRatio, input_rate_hz, target_rate_hz),
                           taps_per_side);
  // The tables hold unshaped weights only.
  table_path = window.Neutral() && job.exact_upsample_factor > 0 && job.SincTablesHeld() &&
               static_cast<int64_t>(job.exact_upsample_factor) * input_rate_hz == target_rate_hz &&
               taps_per_side <= job.settings.SumRange;
  rate_factor = target_rate_hz / input_rate_hz;
  if (job.engine.plain) return;
  pool = job.engine.pool
             ? job.engine.pool
             : std::make_shared<ConversionPool>(ConversionPool::DefaultThreads(job.engine.threads));
}

void SincStream::ChooseOutBlockCapacity() {
  const double capacity =
      static_cast<double>(target_rate_hz) * static_cast<double>(block_samples) / input_rate_hz;
  if (capacity > kMaxOutBlockSamples) throw std::bad_alloc();  // refused by the budget
  out_block_capacity_samples = static_cast<int32_t>(capacity) + 16;
  if (skip_sinc) job.log->LogLine("set as sinc calculation omitted, set nstep0 as 1. ");
}

int64_t SincStream::BlockFrames(int64_t v_first, int64_t stream_end, int64_t cap) const {
  const int64_t last_center = stream_end - taps_per_side - 2;
  int64_t v_last = last_center < 0 ? -1 : ((last_center + 1) * target_rate_hz - 1) / input_rate_hz;
  if (out_frame_limit) v_last = std::min(v_last, *out_frame_limit - 1);
  return std::clamp<int64_t>(v_last - v_first + 1, 0, std::max<int64_t>(cap, 0));
}

int64_t SincStream::EndPassFrames() {
  const int64_t v_first = next_out_frame;
  const int64_t end_frames = out_frame_limit ? std::max<int64_t>(*out_frame_limit - v_first, 0)
                                             : static_cast<int64_t>(taps_per_side) + 1;
  for (int64_t t = 0; t < end_frames; ++t) {
    window_center = CentreOf(v_first + t);
    if (window_center > stream_frames - 1) {
      job.log->LogLine("(last)v1=" + IntToStr(v_first + t) + " m_center=" +
                       IntToStr(window_center) + " n_count0=" + IntToStr(stream_frames));
      return t;
    }
  }
  return end_frames;
}

void SincStream::LogEndPass() const {
  job.log->LogLine("v1=" + IntToStr(next_out_frame) + " n_count0=" + IntToStr(stream_frames));
}

// The quotient and remainder keep the products inside 64 bits.
void SincStream::FixOutFrameLimit() {
  if (!exact_length || out_frame_limit) return;
  const int64_t f1 = input_rate_hz;
  const int64_t f2 = target_rate_hz;
  const int64_t whole = decoded_frames / f1;
  const int64_t rest = decoded_frames % f1;
  out_frame_limit = whole * f2 + (2 * rest * f2 + f1) / (2 * f1);
}

void SincStream::DecodeFrame(const uint8_t* src, double* dst) const {
  if (mono_mix) {
    dst[0] =
        (DecodeSample(in_encoding, src) + DecodeSample(in_encoding, src + in_sample_bytes)) * 0.5;
    return;
  }
  for (int c = 0; c < in_channels; ++c)
    dst[c] = DecodeSample(in_encoding, src + in_sample_bytes * c);
}

void SincStream::MakeFastEngine(std::optional<FastSinc>& engine,
                                std::shared_ptr<ConversionPool> on_pool,
                                std::shared_ptr<WeightRowStore> rows, bool zeros_below_start,
                                std::shared_ptr<ConversionPool> row_pool) const {
  FastSinc::Options options;
  options.zeros_below_start = zeros_below_start;
  options.row_pool = std::move(row_pool);
  options.isa = job.engine.Isa();
  options.work_floors = job.engine.work_floors;
  options.pool = std::move(on_pool);
  options.row_store = std::move(rows);
  engine.emplace(out_channels, input_rate_hz, target_rate_hz, taps_per_side, sin_view, options);
  if (!window.Neutral()) engine->UseWindow(window);
  if (table_path)
    engine->UseTables(job.exact_upsample_factor, job.tables.quarter, job.tables.half,
                      job.tables.three_quarter, job.settings.SumRange);
}

}  // namespace engine
