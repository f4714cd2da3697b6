// A program run on the headless backend, for the app tests.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/Program.h"
#include "platform/Headless.h"
#include "support/TestSupport.h"

namespace app_test {

class ProgramTest : public ::testing::Test {
 protected:
  // The program's window in `language` (Japanese, as it starts where no
  // language is set, unless a test asks for another).
  explicit ProgramTest(app::WindowLanguage language = app::WindowLanguage::kJapanese) {
    auto owned = std::make_unique<platform::HeadlessBackend>();
    backend = owned.get();
    backend->file_dialog_responder = [this](const platform::FileDialogRequest& request) {
      dialogs.push_back(request);
      return dialog_answer;
    };
    app = std::make_unique<platform::TApplication>(std::move(owned));
    program = std::make_unique<app::Program>(*app, language);
    program->Window().WorkerEngineOptions = testing_support::EngineOptionsFromEnvironment();
  }
  ~ProgramTest() override {
    program.reset();
    app.reset();
  }

  app::MainWindow& Window() { return program->Window(); }
  // Reads `path` through the read button, as a user would, to the
  // inspection's end.
  void Inspect(const std::string& path) {
    dialog_answer = path;
    Window().ReadButton.UserClick();
    program->RunUntilWorkersEnded();
    dialog_answer.reset();
  }
  // Presses the convert button and waits for the job's end.
  void Convert() {
    Window().ConvertButton.UserClick();
    program->RunUntilWorkersEnded();
  }
  // Lines of a slot's log without the memo's initial empty line.
  std::vector<std::string> Log(int slot) {
    const auto& lines = program->LogWindowOf(slot).LogMemo.Lines();
    return std::vector<std::string>(lines.begin() + (lines.empty() ? 0 : 1), lines.end());
  }
  // Boxes shown after start-up (the notice is the first).
  std::vector<platform::ShownMessageBox> BoxesAfterNotice() {
    const auto& shown = backend->Shown();
    return std::vector<platform::ShownMessageBox>(shown.begin() + 1, shown.end());
  }

  platform::HeadlessBackend* backend = nullptr;
  std::unique_ptr<platform::TApplication> app;
  std::unique_ptr<app::Program> program;
  std::optional<std::string> dialog_answer;
  std::vector<platform::FileDialogRequest> dialogs;
};

}  // namespace app_test
