/*
 * Runs the program's message loop over a queue of calls guarded by one mutex, and passes boxes,
 * dialogs and title changes on to the backend. Worker threads add calls through Post, directly or
 * by way of Queue and Synchronize; the main thread takes them out in batches and runs them in
 * order. Between batches the backend does the waiting.
 */
#include "platform/Application.h"

#include <exception>

#include "platform/Forms.h"

namespace platform {

TApplication::TApplication(std::unique_ptr<Backend> backend)
    : backend_(std::move(backend)), main_thread_(std::this_thread::get_id()) {}

TApplication::~TApplication() = default;

void TApplication::SetTitle(std::string title) {
  title_ = std::move(title);
  backend_->TitleChanged(title_);
}

ModalResult TApplication::MessageBox(const std::string& text, const std::string& caption,
                                     MessageButtons buttons) {
  return backend_->ShowMessageBox(text, caption, buttons);
}

std::optional<std::string> TApplication::FileDialog(const FileDialogRequest& request) {
  return backend_->ShowFileDialog(request);
}

void TApplication::ShowException(const std::string& message) { backend_->ShowException(message); }

void TApplication::Run() {
  RunUntil([this] { return terminated_; });
}

void TApplication::RunUntil(const std::function<bool()>& done) {
  for (;;) {
    ProcessMessages();
    if (done()) return;
    std::unique_lock<std::mutex> lock(queue_mutex_);
    // Post adds to the queue under this same mutex, so a call arriving after the batch is either
    // seen here or wakes the wait; it cannot slip in between.
    if (queue_.empty()) backend_->WaitForEvents(lock, queue_changed_);
  }
}

int TApplication::ProcessMessages() {
  std::deque<std::function<void()>> calls;
  {
    std::lock_guard<std::mutex> lock(queue_mutex_);
    // Taking the whole queue lets the calls run without the mutex, so they may call Post
    // themselves. What they post waits for the next batch and is not in the returned count.
    calls.swap(queue_);
  }
  for (auto& call : calls) {
    // A handler's exception stops at the loop: the exception box shows it and
    // the program goes on.
    try {
      call();
    } catch (const std::exception& e) {
      ShowException(e.what());
    } catch (...) {
      ShowException("unknown exception");
    }
  }
  return static_cast<int>(calls.size());
}

void TApplication::Post(std::function<void()> call) {
  {
    std::lock_guard<std::mutex> lock(queue_mutex_);
    queue_.push_back(std::move(call));
  }
  // A backend may be waiting on the condition variable or on its own event source, so both are
  // signalled.
  queue_changed_.notify_all();
  backend_->Wake();
}

void TApplication::Queue(std::function<void()> call) {
  if (OnMainThread()) {
    call();
    return;
  }
  Post(std::move(call));
}

void TApplication::Synchronize(const std::function<void()>& call) {
  // Waiting here on the main thread would block the very thread that has to run the call.
  if (OnMainThread()) {
    call();
    return;
  }
  std::mutex done_mutex;
  std::condition_variable done_changed;
  bool done = false;
  std::exception_ptr error;
  // Capturing locals by reference works because this frame stays until done is set. The exception
  // is caught here so that it reaches the caller instead of ProcessMessages' exception box.
  Post([&] {
    try {
      call();
    } catch (...) {
      error = std::current_exception();
    }
    // Notify under the lock: the waiting thread may return and destroy
    // done_changed as soon as it sees `done`.
    std::lock_guard<std::mutex> lock(done_mutex);
    done = true;
    done_changed.notify_one();
  });
  std::unique_lock<std::mutex> lock(done_mutex);
  // Returns only after the main thread has processed the queue, so a loop must still be running
  // there. The predicate covers a call that finished before the wait began.
  done_changed.wait(lock, [&] { return done; });
  if (error) std::rethrow_exception(error);
}

}  // namespace platform
