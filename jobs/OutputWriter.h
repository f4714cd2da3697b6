// The output side of one conversion after another: the claim on the output
// name (between the workers of a window and against other processes), the
// output file with its header (46-byte RIFF, or RF64 past 4 GiB), the blocks
// behind it with the header's sizes after each, the end with the kept
// metadata, and the cut that leaves a failed output a valid WAV file.
//
// Units: "samples" are single channel values, "bytes" bytes of the file.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "jobs/ConversionRequest.h"
#include "jobs/ExistingOutput.h"
#include "jobs/JobReporter.h"
#include "jobs/OutputClaims.h"
#include "platform/FileIO.h"
#include "wav/OutputFile.h"
#include "wav/WaveReader.h"

namespace engine {

// How the end of a completed conversion went (OutputWriter::Finish): Done,
// or the step that failed. After MetadataFailed every sample is in the file.
enum class FinishStep { Done, PadByteFailed, MetadataFailed, HeaderFailed };

// How a block's write went: written with the header's sizes, beyond what
// the header can describe, or a failed call (errno is its) for the block's
// bytes (a stream's stalled reader may have been interrupted by a stop
// request) or for the sizes after it.
enum class BlockWrite { Written, TooLarge, BytesFailed, SizesFailed };

// What the writer tells the job it writes for, on the writer's thread: its
// log lines, the file's outcome when the claim or the creation ends it, the
// replace question, and the verdict of a check.
class OutputEvents {
 public:
  virtual void LogLine(const std::string& line) = 0;
  virtual void ReportResult(FileResult result, const std::string& reason) = 0;
  virtual ReplaceAnswer AskReplace(const std::string& question) = 0;
  virtual void ReportCheck(const std::string& output_path, const OutputVerdict& verdict) = 0;

 protected:
  ~OutputEvents() = default;
};

// The metadata chunks an output keeps behind its data, read again from the
// open input at the end of the conversion; no chunks: nothing is kept.
struct KeptMetadata {
  platform::FileHandle* input = nullptr;
  std::span<const MetadataChunk> chunks;
  int32_t input_rate_hz = 0;  // their frame positions are moved from this rate
};

class OutputWriter {
 public:
  OutputWriter(OutputEvents& events, OutputClaims& claims);
  OutputWriter(const OutputWriter&) = delete;
  OutputWriter& operator=(const OutputWriter&) = delete;

  // --- the target, set by the front end before the job runs ---------------
  // The file's stream_descriptor, file_descriptor and plain_data_bytes_limit
  // (OutputFile.h); the rest is the writer's own state.
  OutputFile& File() { return file_; }
  const OutputFile& File() const { return file_; }
  // No file is converted: each claim judges the output at its path and
  // reports the verdict (OutputEvents::ReportCheck); nothing is created,
  // replaced or deleted.
  bool check_only = false;
  // The program and the options that shape the conversion, as the line the
  // output's bext coding history gets names them after "T=" ("pelvane-cli
  // 0.1.0; --quality best"); empty: "pelvane".
  std::string coding_history_tool;
  // Every input of the running batch (directory + entry, or the explicit
  // list's input paths), empty outside one: an existing output that is one
  // of them is never replaced.
  std::vector<std::string> batch_entry_paths;

  // --- one conversion -------------------------------------------------------
  // The output's path and sample form, before its claim.
  void Begin(const std::string& path, OutputEncoding encoding, int sample_bytes);
  // The claim on the output name `path`, which `expected` describes, for
  // the conversion of `input_path`. An existing output with SkipComplete:
  // passed over when it holds this whole conversion (Skipped), when another
  // process writes it (Skipped) or when it is not an output of these
  // settings (Refused, kept); replaced without a question when it is shorter
  // (ClaimNote says so). With AskToReplace the replace question decides.
  // With check_only the verdict is reported and nothing is claimed. True
  // when the output may be created; when false, the file has been reported.
  bool Claim(const std::string& path, const std::string& input_path, const ExpectedOutput& expected,
             ExistingOutputPolicy existing);
  // Releases the claim of a conversion that ends before its output exists.
  void GiveUpClaim();
  // The line of an output the claim found incomplete and replaces, for the
  // Converted outcome; empty otherwise.
  const std::string& ClaimNote() const { return claim_note_; }
  // The claimed output created with its provisional header: `channels` at
  // `rate_hz`, RF64 when `expected_samples` (the resampler's estimate, with
  // room for its end) would pass what a plain header's sizes hold. A stream
  // or the front end's open file gets its header. False when the file has
  // been reported (passed over, refused or failed).
  bool Create(int16_t channels, int32_t rate_hz, double expected_samples, bool fft_path);
  // A block behind the last, then the header's sizes for `samples_total`.
  BlockWrite WriteBlock(std::span<const uint8_t> bytes, int64_t samples_total);
  // The end pass's bytes behind the last block; the sizes follow at Finish.
  bool WriteTail(std::span<const uint8_t> bytes);
  // Whether the header's sizes can describe `sample_count` samples.
  bool Holds(int64_t sample_count) const { return file_.Holds(sample_count); }
  // The end of a completed conversion of `sample_count` samples: the pad
  // byte, the kept metadata chunks, the final header; the output closed
  // when it is Done. Otherwise the step that failed, the output left open
  // and errno set by the failed call.
  FinishStep Finish(int64_t sample_count, const KeptMetadata& metadata);
  // After MetadataFailed: the sizes of all `sample_count` samples, the
  // metadata cut off. False when even they could not be written.
  bool DropMetadata(int64_t sample_count);
  // A write or seek failed (or a buffer could not be had): the output made
  // a valid WAV file of its first `committed_samples` samples (bytes of a
  // torn block cut off), then closed; a file of our own that did not even
  // get its header is deleted, the front end's is left empty. Builds no path
  // and allocates nothing before the file is valid.
  void Cut(int64_t committed_samples);
  // Closes the output and drops its open mark in the claims.
  void Close();

 private:
  bool PassOverExisting(const std::string& path, const OutputVerdict& verdict);
  bool ReportCheck(const OutputVerdict& verdict);
  bool IsBatchEntry(const std::string& path) const;
  bool CreateFile(const std::string& path, bool fft_path);
  bool CreateStream(bool fft_path);
  void ChooseWaveLayout(double expected_samples);
  bool AppendMetadata(int64_t sample_count, const KeptMetadata& metadata);

  OutputEvents& events_;
  OutputClaims& claims_;
  OutputFile file_;
  std::string claim_note_;
};

}  // namespace engine
