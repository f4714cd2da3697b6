// The recording reporter, the test job thread and the inspection on it
// (TestSupport.h).
#include <string>
#include <utility>

#include "platform/Convert.h"
#include "support/TestSupport.h"

namespace testing_support {

engine::ConversionRequest RecordingReporter::Request(int slot, engine::JobKind kind) {
  // The parsed value is dropped: only the exception for unreadable text matters, and it leaves
  // before a request is built.
  if (unreadable_number) (void)platform::StrToFloat(*unreadable_number);
  engine::ConversionRequest r = request;
  // A batch's files give their own rates and bits by their headers.
  if (kind == engine::JobKind::ConvertList) {
    r.inspected_rate_hz.reset();
    r.inspected_bits.reset();
  }
  // Taken after the resets above, so the texts match the numbers this request really carries.
  r.typed = engine::TypedTextsOf(r);
  // Slot() turns every number but 2 into 1, which keeps the index inside the arrays.
  r.input_path = input_path[Slot(slot)];
  r.output_path = output_path[Slot(slot)];
  return r;
}

void RecordingReporter::FormatRead(int32_t rate_hz, int channels, int bits_per_sample) {
  format_read = FormatFacts{rate_hz, channels, bits_per_sample};
  request.inspected_rate_hz = rate_hz;
  request.inspected_bits = bits_per_sample;
}

void RecordingReporter::Plan(engine::ConversionWorker& job) const {
  job.inspect_path = inspect_path;
  job.batch = batch;
}

TestWorker::TestWorker(platform::TApplication& app, RecordingReporter& reporter,
                       engine::OutputClaims& claims)
    : TestJobContextHolder(app),
      engine::ConversionWorker(context, reporter, claims),
      recording_(&reporter) {}

void TestWorker::Run() {
  // Planning overwrites the job's inspect_path and batch, so values a test set on the worker
  // itself before Run() are lost.
  if (recording_) recording_->Plan(*this);
  engine::ConversionWorker::Run();
}

TestJobThread::TestJobThread(platform::TApplication& app, engine::JobReporter& reporter,
                             engine::OutputClaims& claims,
                             std::function<void(TestJobThread&, bool by_exception)> ended)
    : platform::TThread(app), worker_(app, reporter, claims), ended_(std::move(ended)) {
  worker_.RunsOn(*this);
  // The files are closed before `ended_` runs, so the callback sees the job's output after that
  // cleanup.
  OnTerminate = [this](platform::TThread&) {
    worker_.CloseFilesLeftOpen();
    if (ended_) ended_(*this, EndedByException());
  };
}

std::unique_ptr<TestJobThread> InspectOnThread(platform::TApplication& app,
                                               RecordingReporter& reporter,
                                               engine::OutputClaims& claims,
                                               const std::string& path) {
  auto thread = MakeJobThread(app, reporter, claims);
  thread->Job().kind = engine::JobKind::Inspect;
  thread->Job().slot = 1;
  reporter.inspect_path = path;
  // MakeJobThread passes the reporter on as a plain JobReporter, so the worker is built by the
  // constructor that leaves `recording_` null and its Run() plans nothing. The plan is therefore
  // handed over here, after inspect_path is set and before Resume() lets the job read it.
  reporter.Plan(thread->Job());
  thread->Resume();
  thread->WaitFor();
  return thread;
}

}  // namespace testing_support
