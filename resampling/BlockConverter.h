// What the conversion driver (jobs/ConversionDriver.cpp) asks of a
// resampler: the checks and facts it needs before the output exists, then
// prepare, convert one read block after the other, and flush the end.
//
// The driver owns the sequence every conversion shares: the claim on the
// output, the input read again, the output created with its provisional
// header, the stop request, the reads, the header sizes after each block, the
// progress and title, the closing lines and the result. A converter owns its
// filter state and its block buffers, and hands its encoded output to a
// BlockOutput.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "wav/OutputQuantizer.h"

namespace engine {

// Where a converter's encoded output goes: behind what the output file holds.
class BlockOutput {
 public:
  virtual ~BlockOutput() = default;
  // Writes `bytes`, after which the output holds `samples_total` samples, and
  // sets the header's sizes to them. False when the file failed, or a stop
  // was requested before the block (the converter returns at once; the
  // driver ends the file). Any thread of the converter's pool may call it,
  // one at a time.
  virtual bool AppendBlock(std::span<const uint8_t> bytes, int64_t samples_total) = 0;
  // Writes the end pass's `bytes`; the final header gives their sizes.
  virtual bool AppendTail(std::span<const uint8_t> bytes) = 0;
  // Records that the file failed, with the log line `line`; the driver ends
  // the file once the converter has returned.
  virtual void Fail(const std::string& line) = 0;
};

// How a converted block leaves the conversion.
enum class BlockStep {
  More,    // the next read follows
  Last,    // the block met the end of the data: the end pass follows
  Failed,  // the file failed, or stops (recorded by BlockOutput)
};

// Which header log line the output's creation writes.
enum class ConverterKind { Sinc, Fft };

class BlockConverter {
 public:
  virtual ~BlockConverter() = default;

  virtual ConverterKind Kind() const = 0;
  // The beginning of the sample-width line.
  virtual const char* WidthLabel() const = 0;
  // After the input was read again: the budget's reason to refuse the file
  // with its own facts, or empty.
  virtual std::string BudgetRefusal() const = 0;
  virtual int OutputChannels() const = 0;
  // Output frames the file is expected to give, with room for the end.
  virtual double ExpectedOutputFrames() = 0;
  // The exact output frames of the conversion of the input open at its
  // first sample byte, known before anything is converted.
  virtual int64_t OutputFrames() const = 0;

  // Once the output exists: filter design and buffers. False when the file
  // is refused (PrepareRefusal says why). May throw std::bad_alloc.
  virtual bool Prepare() = 0;
  // After a Prepare that returned false: the one-line reason.
  virtual std::string PrepareRefusal() const { return {}; }
  // Bytes the next read asks for, with `data_bytes_read` bytes of the data
  // chunk read so far, and the buffer it reads into.
  virtual int64_t ReadRequestBytes(int64_t data_bytes_read) const = 0;
  virtual std::span<uint8_t> ReadBuffer() = 0;
  // Whether a read of `got_bytes` ends the blocks with nothing to convert.
  virtual bool NothingToConvert(int64_t got_bytes) const = 0;
  // Converts the read in ReadBuffer(): `got_bytes` of the `request_bytes`
  // asked for; `data_bytes_read` counts them.
  virtual BlockStep ConvertBlock(int64_t got_bytes, int64_t request_bytes, int64_t data_bytes_read,
                                 BlockOutput& output) = 0;
  // After the last block: the end pass. False when the file failed.
  virtual bool Flush(BlockOutput& output) = 0;
  // Samples of the whole output after Flush.
  virtual int64_t OutputSamples() const = 0;
  // Frees the block buffers.
  virtual void ReleaseBuffers() = 0;
  // What the encoder clipped over the whole output, after Flush.
  virtual ClipFigures Clipping() const { return {}; }
};

struct ConversionJob;

// The converter of `job`'s path (set up by SetUpConversion, ConversionJob.h):
// the FFT path when the set-up made its FFT object, else the SINC path. The
// converter reads `job` (which must outlive it) and writes to nothing but the
// BlockOutput it is handed.
std::unique_ptr<BlockConverter> MakeSincConverter(ConversionJob& job);
std::unique_ptr<BlockConverter> MakeFftConverter(ConversionJob& job);
std::unique_ptr<BlockConverter> MakeBlockConverter(ConversionJob& job);
// `whole` (made for `job`) where the input has one or two channels and the
// settings pick none; else, decided once the input's facts are read again,
// a converter of each output channel as the mono file of that input
// channel's samples would be converted (ChannelConverter.cpp), with the
// path `whole` has.
std::unique_ptr<BlockConverter> MakeChannelConverter(ConversionJob& job,
                                                     std::unique_ptr<BlockConverter> whole);

}  // namespace engine
