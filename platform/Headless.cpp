/*
 * Answers boxes and file dialogs through plugged-in callbacks instead of showing anything, and
 * records boxes and exceptions before their listeners run.
 */
#include "platform/Headless.h"

namespace platform {

ModalResult HeadlessBackend::ShowMessageBox(const std::string& text, const std::string& caption,
                                            MessageButtons buttons) {
  ModalResult answer =
      message_box_responder ? message_box_responder(text, caption, buttons) : ModalResult::Ok;
  // A box with only an OK button yields Ok even if the responder said Cancel.
  if (buttons == MessageButtons::Ok) answer = ModalResult::Ok;
  shown_.push_back({text, caption, buttons, answer});
  if (on_message_box) on_message_box(shown_.back());
  return answer;
}

std::optional<std::string> HeadlessBackend::ShowFileDialog(const FileDialogRequest& request) {
  if (!file_dialog_responder) return std::nullopt;
  return file_dialog_responder(request);
}

void HeadlessBackend::ShowException(const std::string& message) {
  exceptions_.push_back(message);
  if (on_exception) on_exception(message);
}

void HeadlessBackend::TitleChanged(const std::string& title) {
  if (on_title) on_title(title);
}

void HeadlessBackend::WaitForEvents(std::unique_lock<std::mutex>& queue_lock,
                                    std::condition_variable& queue_changed) {
  // The lock is released during the sleep and held again on return; a wake-up may be spurious, so
  // the caller must check its queue again.
  queue_changed.wait(queue_lock);
}

}  // namespace platform
