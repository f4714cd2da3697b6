// The headless backend: everything in memory. Message boxes and file dialogs
// are answered by responders that the test or the command line plugs in; each
// box shown is also recorded, so that a caller can print or check it.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/Application.h"

namespace platform {

struct ShownMessageBox {
  std::string text;
  std::string caption;
  MessageButtons buttons;
  ModalResult answer;
};

class HeadlessBackend : public Backend {
 public:
  // Answers a message box. Default: OK.
  std::function<ModalResult(const std::string& text, const std::string& caption,
                            MessageButtons buttons)>
      message_box_responder;
  // Answers a file dialog. Default: cancel.
  std::function<std::optional<std::string>(const FileDialogRequest&)> file_dialog_responder;
  // Sees every box as it is shown (after it was answered).
  std::function<void(const ShownMessageBox&)> on_message_box;
  std::function<void(const std::string&)> on_exception;
  std::function<void(const std::string&)> on_title;

  const std::vector<ShownMessageBox>& Shown() const { return shown_; }
  void ClearShown() { shown_.clear(); }
  const std::vector<std::string>& Exceptions() const { return exceptions_; }

  ModalResult ShowMessageBox(const std::string& text, const std::string& caption,
                             MessageButtons buttons) override;
  std::optional<std::string> ShowFileDialog(const FileDialogRequest& request) override;
  void ShowException(const std::string& message) override;
  void TitleChanged(const std::string& title) override;
  void WaitForEvents(std::unique_lock<std::mutex>& queue_lock,
                     std::condition_variable& queue_changed) override;

 private:
  std::vector<ShownMessageBox> shown_;
  std::vector<std::string> exceptions_;
};

}  // namespace platform
