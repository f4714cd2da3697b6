// The window of the conversion's magnitude response: the current settings
// measured on a sweep (ResponseMeasurement), the level in dB over the
// frequency in kHz. The measurement runs on a thread of its own; the window
// and the main window stay responsive meanwhile.
#pragma once

#include <atomic>
#include <optional>
#include <string>
#include <vector>

#include "app/ResponseMeasurement.h"
#include "app/WindowTexts.h"
#include "platform/Forms.h"

namespace app {

class ResponseWindow : public platform::TForm {
 public:
  // Its texts are in `language`.
  explicit ResponseWindow(platform::TApplication& app,
                          WindowLanguage language = WindowLanguage::kJapanese);
  // Waits for a running measurement (its end touches this window).
  ~ResponseWindow() override;

  // Shows the window and measures `request` off the main thread; while a
  // measurement runs, only shows the window.
  void Measure(MeasureRequest request);
  bool Measuring() const { return running_; }
  // Stops a running measurement at its next step, without a result or a box
  // (the program is ending). Measure does nothing afterwards.
  void StopMeasurement() { stopping_.store(true); }
  // The measurement shown, once one has ended well.
  const std::optional<ConversionMeasurement>& Shown() const { return shown_; }

  platform::TLabel& StatusLabel;   // what is shown, or that it is being measured
  platform::TPlot& ResponsePlot;   // level [dB] over frequency [kHz]
  platform::TButton& CloseButton;  // "閉じる"

 private:
  class MeasureThread;
  const WindowLanguage language_;  // of the texts, fixed at construction
  // Main thread, from the thread's termination handler.
  void MeasurementEnded(std::optional<std::vector<ConversionMeasurement>> result,
                        const std::string& error);

  bool running_ = false;
  // A running measurement stops (read by its thread too).
  std::atomic<bool> stopping_{false};
  std::optional<ConversionMeasurement> shown_;
};

}  // namespace app
