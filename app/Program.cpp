/*
 * Creates and connects the windows, runs the application's loop, and stops outstanding work before
 * the windows are destroyed.
 */
#include "app/Program.h"

namespace app {

Program::Program(platform::TApplication& app, WindowLanguage language) : app_(app) {
  main_window_ = std::make_unique<MainWindow>(app_, language);
  app_.SetMainForm(main_window_.get());
  slot1_log_ = std::make_unique<LogWindow>(app_, 1);
  slot2_log_ = std::make_unique<LogWindow>(app_, 2);
  main_window_->AttachLogWindows(*slot1_log_, *slot2_log_);
  response_window_ = std::make_unique<ResponseWindow>(app_, language);
  main_window_->AttachResponseWindow(*response_window_);
}

Program::~Program() {
  response_window_->StopMeasurement();
  if (main_window_->WorkersRunning() || app_.RunningThreads() > 0)
    main_window_->StopWorkersAndWait();
  // Cleared only while it still points at this window, which is about to be destroyed.
  if (app_.MainForm() == main_window_.get()) app_.SetMainForm(nullptr);
}

void Program::Run() {
  main_window_->Show();
  app_.Run();
}

void Program::RunUntilWorkersEnded() {
  // Workers' reports run on the main thread, so this keeps the loop turning instead of blocking
  // until both conditions hold.
  app_.RunUntil([this] { return !main_window_->WorkersRunning() && app_.RunningThreads() == 0; });
}

}  // namespace app
