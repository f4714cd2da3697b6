// One run of the program: the main window and the two log windows, built in
// start-up order on a given application, and owned together. Both front
// ends (the window program and the command line) build one.
#pragma once

#include <memory>

#include "app/LogWindow.h"
#include "app/MainWindow.h"
#include "app/ResponseWindow.h"
#include "platform/Application.h"

namespace app {

class Program {
 public:
  // Start-up: the main window (its constructor sets the title and shows the
  // notice box), then the log windows of slot 1 and slot 2 and the response
  // window, all hidden. The main window becomes the application's main form;
  // nothing is shown yet.
  // The main window's texts are in `language`.
  explicit Program(platform::TApplication& app,
                   WindowLanguage language = WindowLanguage::kJapanese);
  // Stops the response window's measurement and the running workers, and
  // waits for them before the forms go.
  ~Program();
  Program(const Program&) = delete;
  Program& operator=(const Program&) = delete;

  platform::TApplication& Application() const { return app_; }
  MainWindow& Window() const { return *main_window_; }
  // The log window of worker slot 1 or 2 (any other number: slot 1's).
  LogWindow& LogWindowOf(int slot) const { return slot == 2 ? *slot2_log_ : *slot1_log_; }
  // The window of the settings' magnitude response, hidden until asked for.
  ResponseWindow& Response() const { return *response_window_; }

  // Shows the main window and runs the message loop until it has closed
  // (closing waits for running workers, see MainWindow).
  void Run();
  // Runs the loop until no worker of the window runs and every thread has
  // been reaped.
  void RunUntilWorkersEnded();

 private:
  platform::TApplication& app_;
  std::unique_ptr<MainWindow> main_window_;
  std::unique_ptr<LogWindow> slot1_log_;
  std::unique_ptr<LogWindow> slot2_log_;
  std::unique_ptr<ResponseWindow> response_window_;
};

}  // namespace app
