// The application object of our framework layer: title, message loop,
// modal message boxes, file dialogs, the exception box and the queue of calls
// that worker threads hand to the main thread.
//
// There is one TApplication per program (or per test); it is passed by
// reference, never reached through a global. The thread that constructs it is
// the main thread.
#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace platform {

class TForm;

enum class MessageButtons { Ok, OkCancel };
enum class ModalResult { Ok, Cancel };
enum class FileDialogKind { Open, Save };

struct FileDialogRequest {
  FileDialogKind kind = FileDialogKind::Open;
  std::string title;
  std::string filter;       // "*.wav|*.wav": description, then pattern
  std::string default_ext;  // "*.wav"
  std::string file_name;    // initial file name (save dialog)
  std::string directory;    // folder the dialog opens in; empty: the working folder
};

// What shows boxes and dialogs, and how the loop waits. The headless backend
// answers from pluggable responders; the FLTK backend shows real windows.
class Backend {
 public:
  virtual ~Backend() = default;
  virtual ModalResult ShowMessageBox(const std::string& text, const std::string& caption,
                                     MessageButtons buttons) = 0;
  // The chosen path, or nothing when the user cancelled.
  virtual std::optional<std::string> ShowFileDialog(const FileDialogRequest& request) = 0;
  virtual void ShowException(const std::string& message) = 0;
  virtual void TitleChanged(const std::string& /*title*/) {}
  // The caption of the cancel button of the boxes shown from now on.
  virtual void CancelButtonTextChanged(const std::string& /*text*/) {}
  // Blocks until there may be something to do: a queued call, or (FLTK) a
  // window event. Called with `queue_lock` held and the queue empty; returns
  // with it held.
  virtual void WaitForEvents(std::unique_lock<std::mutex>& queue_lock,
                             std::condition_variable& queue_changed) = 0;
  // A call was queued from another thread: wake WaitForEvents.
  virtual void Wake() {}
};

class TApplication {
 public:
  explicit TApplication(std::unique_ptr<Backend> backend);
  TApplication(const TApplication&) = delete;
  TApplication& operator=(const TApplication&) = delete;
  ~TApplication();

  Backend& GetBackend() const { return *backend_; }
  bool OnMainThread() const { return std::this_thread::get_id() == main_thread_; }

  // The program's task-bar text.
  const std::string& Title() const { return title_; }
  void SetTitle(std::string title);

  // The caption of the boxes' cancel button, in the language of the
  // program's texts ("キャンセル" until set).
  void SetCancelButtonText(const std::string& text) { backend_->CancelButtonTextChanged(text); }

  // Modal; main thread only.
  ModalResult MessageBox(const std::string& text, const std::string& caption,
                         MessageButtons buttons);
  std::optional<std::string> FileDialog(const FileDialogRequest& request);
  // The standard exception box for an exception that reached the loop.
  void ShowException(const std::string& message);

  // The main form: closing it ends Run().
  void SetMainForm(TForm* form) { main_form_ = form; }
  TForm* MainForm() const { return main_form_; }
  void MainFormClosed() { terminated_ = true; }
  bool Terminated() const { return terminated_; }

  // Runs the message loop until the main form has closed.
  void Run();
  // Runs queued calls and waits for more until `done` holds; `done` is
  // evaluated on the main thread after every batch of calls.
  void RunUntil(const std::function<bool()>& done);
  // Runs the calls queued so far, without waiting. Returns how many ran.
  int ProcessMessages();

  // Any thread: queue `call` for the main thread and return at once.
  void Post(std::function<void()> call);
  // Any thread: run `call` on the main thread and wait for it; on the main
  // thread it runs at once. An exception thrown by `call` is rethrown here.
  void Synchronize(const std::function<void()>& call);
  // Any thread: run `call` on the main thread without waiting for it; on
  // the main thread it runs at once. Calls from one thread, queued or
  // synchronized, run in the order they were made. What `call` captures
  // must outlive it: copies, or what lives as long as the loop.
  void Queue(std::function<void()> call);

  // Threads started and not yet reaped: their body, termination handler or
  // the main thread's join (and, with FreeOnTerminate, delete) is still to
  // come. A loop that must outlive every worker waits for 0.
  int RunningThreads() const { return running_threads_.load(); }

 private:
  friend class TThread;
  std::atomic<int> running_threads_{0};

  std::unique_ptr<Backend> backend_;
  std::thread::id main_thread_;
  std::string title_;
  TForm* main_form_ = nullptr;
  bool terminated_ = false;

  std::mutex queue_mutex_;
  std::condition_variable queue_changed_;
  std::deque<std::function<void()>> queue_;
};

}  // namespace platform
