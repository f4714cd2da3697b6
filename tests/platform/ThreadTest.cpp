// The thread class: window work carried out on the main thread while the
// body waits, the termination handler on the main thread after the body
// (also after it threw), self-deletion, the terminate request.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <stdexcept>
#include <thread>

#include "platform/Application.h"
#include "platform/Headless.h"
#include "platform/Thread.h"

namespace {

using platform::TApplication;

class ThreadedTest : public ::testing::Test {
 protected:
  ThreadedTest() : app(std::make_unique<platform::HeadlessBackend>()) {}
  // Runs the main loop until the last thread is reaped. Threads with FreeOnTerminate need this, as
  // the test can't call WaitFor on an object that deletes itself.
  void RunUntilReaped() {
    app.RunUntil([this] { return app.RunningThreads() == 0; });
  }
  TApplication app;
};

// A thread whose body is a function; records where things ran.
class FunctionThread : public platform::TThread {
 public:
  // deleted may be null; otherwise it must outlive the thread object, whose destructor writes to
  // it.
  FunctionThread(TApplication& app, std::function<void(FunctionThread&)> body, bool* deleted)
      : platform::TThread(app), body_(std::move(body)), deleted_(deleted) {}
  ~FunctionThread() override {
    if (deleted_) *deleted_ = true;
  }
  using platform::TThread::Queue;
  using platform::TThread::Synchronize;

 protected:
  void Execute() override { body_(*this); }

 private:
  std::function<void(FunctionThread&)> body_;
  bool* deleted_;
};

// The main thread sits in WaitFor while the body sits in Synchronize, so WaitFor has to carry out
// the synchronized calls itself; otherwise each would wait for the other forever. The shared
// variables need no lock, because the two threads take turns.
TEST_F(ThreadedTest, SynchronizedCallsRunOnTheMainThreadWhileTheBodyWaits) {
  const std::thread::id main_id = std::this_thread::get_id();
  // "Window" state that only the main thread may touch.
  int control_value = 7;
  std::vector<int> log;
  std::thread::id update_thread, read_thread, body_thread;
  int read_back = 0;
  bool body_saw_update_done = false;

  FunctionThread worker(
      app,
      [&](FunctionThread& self) {
        body_thread = std::this_thread::get_id();
        self.Synchronize([&] {
          update_thread = std::this_thread::get_id();
          // The delay exposes a Synchronize that returns too early: the body would then find log
          // still empty.
          std::this_thread::sleep_for(std::chrono::milliseconds(20));
          log.push_back(1);
          control_value = 42;
        });
        // Synchronize returned: the update is complete.
        body_saw_update_done = log.size() == 1;
        self.Synchronize([&] {
          read_thread = std::this_thread::get_id();
          read_back = control_value;
        });
      },
      nullptr);
  worker.Resume();
  worker.WaitFor();

  EXPECT_NE(body_thread, main_id);
  EXPECT_EQ(update_thread, main_id);
  EXPECT_EQ(read_thread, main_id);
  EXPECT_TRUE(body_saw_update_done);
  EXPECT_EQ(read_back, 42);
}

// Queued calls run on the main thread in the order the body made them, the
// synchronized ones among them: a synchronized read sees every write queued
// before it. On the main thread a queued call runs at once.
TEST_F(ThreadedTest, QueuedCallsRunInOrderWithTheSynchronizedOnes) {
  const std::thread::id main_id = std::this_thread::get_id();
  std::vector<int> order;
  bool all_on_main = true;
  std::vector<size_t> seen_by_reads;  // calls that had run at each read
  FunctionThread worker(
      app,
      [&](FunctionThread& self) {
        for (int i = 0; i < 200; ++i) {
          // Turns 49, 99, 149 and 199 are reads and the other 196 are queued writes. At turn 99,
          // for example, 98 writes were queued before the read. As the last turn is a read, no
          // write is still waiting when the body ends.
          if (i % 50 == 49) {
            self.Synchronize([&] { seen_by_reads.push_back(order.size()); });
          } else {
            // i is captured by value, since the loop may have moved on by the time the call runs.
            self.Queue([&, i] {
              all_on_main = all_on_main && std::this_thread::get_id() == main_id;
              order.push_back(i);
            });
          }
        }
      },
      nullptr);
  worker.Resume();
  worker.WaitFor();
  std::vector<int> want;
  for (int i = 0; i < 200; ++i)
    if (i % 50 != 49) want.push_back(i);
  EXPECT_EQ(order, want);
  EXPECT_TRUE(all_on_main);
  // Every call queued before each read: 49, 98, 147, 196.
  EXPECT_EQ(seen_by_reads, (std::vector<size_t>{49, 98, 147, 196}));

  bool ran = false;
  // Nothing processes messages between this call and the check, so the flag can only be set if the
  // call ran inside Queue.
  app.Queue([&] { ran = true; });
  EXPECT_TRUE(ran);
}

TEST_F(ThreadedTest, SynchronizedExceptionIsRethrownInTheBody) {
  bool caught = false;
  FunctionThread worker(
      app,
      [&](FunctionThread& self) {
        try {
          // The exception is thrown on the main thread and has to cross to the worker, where the
          // catch checks that its type and text survived.
          self.Synchronize([] { throw std::runtime_error("no such control"); });
        } catch (const std::runtime_error& e) {
          caught = std::string(e.what()) == "no such control";
        }
      },
      nullptr);
  worker.Resume();
  worker.WaitFor();
  EXPECT_TRUE(caught);
}

// Only body_done is atomic: the worker sets it and the handler reads it. The other fields are
// written by the handler and read by the test, both on the main thread.
struct TerminationRecord {
  std::atomic<bool> body_done{false};
  bool handler_ran = false;
  bool handler_after_body = false;
  bool handler_on_main = false;
  bool by_exception = false;
  std::string message;
};

// The body and the handler hold references to these locals. That works because the function does
// not return before the loop below has seen the thread reaped.
void ExpectHandlerAfterBody(TApplication& app, bool throw_in_body) {
  TerminationRecord record;
  bool deleted = false;
  const std::thread::id main_id = std::this_thread::get_id();
  // Allocated with new because FreeOnTerminate makes the thread delete itself; the pointer must
  // not be used after the loop has reaped it.
  auto* worker = new FunctionThread(
      app,
      [&](FunctionThread&) {
        // Gives a handler that does not wait for the body time to run first and be caught by
        // body_done still being false.
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        record.body_done = true;
        if (throw_in_body) throw std::runtime_error("'abc' is not a valid integer value");
      },
      &deleted);
  worker->FreeOnTerminate = true;
  worker->OnTerminate = [&](platform::TThread& t) {
    record.handler_ran = true;
    record.handler_after_body = record.body_done.load();
    record.handler_on_main = std::this_thread::get_id() == main_id;
    record.by_exception = t.EndedByException();
    record.message = t.FatalMessage();
  };
  worker->Resume();
  // Still 1 even if the body has already ended, because reaping is left to the main thread, which
  // has not run its loop yet.
  EXPECT_EQ(app.RunningThreads(), 1);
  app.RunUntil([&] { return app.RunningThreads() == 0; });

  EXPECT_TRUE(record.handler_ran);
  EXPECT_TRUE(record.handler_after_body);
  EXPECT_TRUE(record.handler_on_main);
  EXPECT_EQ(record.by_exception, throw_in_body);
  EXPECT_EQ(record.message, throw_in_body ? "'abc' is not a valid integer value" : "");
  EXPECT_TRUE(deleted) << "FreeOnTerminate deletes the object once it is reaped";
}

TEST_F(ThreadedTest, TerminationHandlerRunsOnMainThreadAfterTheBodyAndTheObjectIsFreed) {
  ExpectHandlerAfterBody(app, false);
}

TEST_F(ThreadedTest, TerminationHandlerRunsAlsoWhenTheBodyThrew) {
  ExpectHandlerAfterBody(app, true);
}

TEST_F(ThreadedTest, TerminateRequestIsSeenByTheBody) {
  std::atomic<bool> started{false};
  bool stopped_by_request = false;
  FunctionThread worker(
      app,
      [&](FunctionThread& self) {
        started = true;
        // The limit of 10000 sleeps of at least 1 ms makes a lost request fail the test after some
        // ten seconds or more instead of hanging it.
        for (int i = 0; i < 10000 && !self.Terminated(); ++i)
          std::this_thread::sleep_for(std::chrono::milliseconds(1));
        stopped_by_request = self.Terminated();
      },
      nullptr);
  EXPECT_FALSE(worker.Terminated());
  worker.Resume();
  while (!started) std::this_thread::yield();
  // Sent only after started is set, so the request reaches a body that is already running and not
  // one yet to begin.
  worker.Terminate();
  worker.WaitFor();
  EXPECT_TRUE(stopped_by_request);
}

TEST_F(ThreadedTest, RunningThreadsCountsEveryThreadUntilItIsReaped) {
  std::atomic<int> done{0};
  for (int i = 0; i < 4; ++i) {
    auto* worker = new FunctionThread(
        app, [&](FunctionThread&) { ++done; }, nullptr);
    worker->FreeOnTerminate = true;
    worker->Resume();
  }
  // Bodies may have finished by now, yet all four count until the main loop reaps them.
  EXPECT_EQ(app.RunningThreads(), 4);
  RunUntilReaped();
  EXPECT_EQ(done.load(), 4);
  EXPECT_EQ(app.RunningThreads(), 0);
}

}  // namespace
