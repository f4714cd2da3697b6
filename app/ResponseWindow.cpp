/*
 * Shows the measured response of a set of conversion settings without blocking the window. Measure
 * starts a thread that runs the whole measurement; its termination handler passes the result or an
 * error text to MeasurementEnded, which fills the status line and the plot. running_ allows one
 * measurement at a time and is touched on the main thread, while stopping_ is also read by the
 * measuring thread.
 */
#include "app/ResponseWindow.h"

#include <utility>

#include "app/Icons.h"
#include "app/ResponsePlot.h"
#include "platform/Application.h"
#include "platform/Convert.h"
#include "platform/Thread.h"

namespace app {

namespace {

std::string RatesText(double input_rate_hz, const std::string& output_rate_text) {
  return platform::IntToStr(static_cast<int64_t>(input_rate_hz)) + " Hz → " + output_rate_text +
         " Hz";
}

// The target rate as the settings hold it.
std::string TargetRateText(const ConversionSettingsCopy& settings) {
  for (const auto& [field, text] : settings.texts)
    if (field == app::TextField::TargetRate) return text;
  return "?";
}

}  // namespace

// Runs one measurement; FreeOnTerminate. Its termination handler hands the
// result to the window on the main thread.
class ResponseWindow::MeasureThread : public platform::TThread {
 public:
  MeasureThread(platform::TApplication& app, ResponseWindow& window, MeasureRequest request)
      : platform::TThread(app), request_(std::move(request)) {
    FreeOnTerminate = true;
    // The window is captured by reference, which holds because its destructor waits for this
    // handler. After an exception result_ was never assigned, so the exception's message is handed
    // over instead.
    OnTerminate = [this, &window](platform::TThread&) {
      if (EndedByException())
        window.MeasurementEnded(std::nullopt, FatalMessage());
      else
        window.MeasurementEnded(std::move(result_), error_);
    };
  }

 protected:
  void Execute() override { result_ = MeasureConversion(request_, error_); }

 private:
  const MeasureRequest request_;
  std::optional<std::vector<ConversionMeasurement>> result_;
  std::string error_;
};

ResponseWindow::ResponseWindow(platform::TApplication& app, WindowLanguage language)
    : platform::TForm(app, "ResponseWindow", app::Text(WindowText::kResponseCaption, language),
                      {200, 140, 640, 440}),
      StatusLabel(Add<platform::TLabel>("StatusLabel", platform::Bounds{8, 8, 0, 0}, "")),
      ResponsePlot(Add<platform::TPlot>("ResponsePlot", platform::Bounds{8, 28, 624, 372})),
      CloseButton(Add<platform::TButton>("CloseButton", platform::Bounds{552, 408, 80, 25},
                                         app::Text(WindowText::kResponseCloseButton, language))),
      language_(language) {
  SetFont("ＭＳ Ｐゴシック", 12);
  SetIcon(PelvaneIcon('1'));
  CloseButton.OnClick = [this] { Close(); };
}

ResponseWindow::~ResponseWindow() {
  StopMeasurement();
  // The handler arrives through the message loop, so the loop has to run until it has cleared
  // running_.
  if (running_) Application().RunUntil([this] { return !running_; });
}

void ResponseWindow::Measure(MeasureRequest request) {
  Show();
  // A request during a measurement only brings the window up and is dropped.
  if (running_ || stopping_.load()) return;
  running_ = true;
  // Called on the measuring thread.
  request.stop_requested = [this] { return stopping_.load(); };
  // Reads the request before it is moved into the thread below.
  StatusLabel.SetText(RatesText(request.input_rate_hz, TargetRateText(request.settings)) +
                      app::Text(WindowText::kResponseMeasuring, language_));
  auto* thread = new MeasureThread(Application(), *this, std::move(request));
  // The thread frees itself, so the pointer must not be used after this.
  thread->Resume();
}

void ResponseWindow::MeasurementEnded(std::optional<std::vector<ConversionMeasurement>> result,
                                      const std::string& error) {
  // Cleared before any return, as the destructor waits for it even when the result is discarded.
  running_ = false;
  if (stopping_.load()) return;  // the program is ending
  if (!result || result->empty()) {
    StatusLabel.SetText(app::Text(WindowText::kResponseMeasureFailed, language_));
    Application().MessageBox(error, app::Text(WindowText::kErrorCaption, language_),
                             platform::MessageButtons::Ok);
    return;
  }
  // The last requested format is shown; with the default list, that is float.
  shown_ = result->back();
  StatusLabel.SetText(RatesText(shown_->input_rate_hz,
                                platform::IntToStr(static_cast<int64_t>(shown_->output_rate_hz))) +
                      app::Text(WindowText::kResponseOutputBefore, language_) + shown_->format +
                      app::Text(WindowText::kResponseOutputAfter, language_));
  ResponsePlot.SetData(ResponsePlotFrame(*shown_));
}

}  // namespace app
