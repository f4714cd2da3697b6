#include "app/Program.h"

namespace app {

Program::Program(platform::TApplication& app) : app_(app) {
  form1_ = std::make_unique<MainWindow>(app_);
  app_.SetMainForm(form1_.get());
  form2_ = std::make_unique<TForm2>(app_);
  form3_ = std::make_unique<TForm3>(app_);
  form1_->AttachLogWindows(*form2_, *form3_);
}

Program::~Program() {
  if (form1_->WorkersRunning() || app_.RunningThreads() > 0) form1_->StopWorkersAndWait();
  if (app_.MainForm() == form1_.get()) app_.SetMainForm(nullptr);
}

void Program::Run() {
  form1_->Show();
  app_.Run();
}

void Program::RunUntilWorkersEnded() {
  app_.RunUntil([this] { return !form1_->WorkersRunning() && app_.RunningThreads() == 0; });
}

}  // namespace app
