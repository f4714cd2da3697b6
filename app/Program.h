// One run of the program: the three forms, built in start-up order on a
// given application, and owned together. Both front ends (the window program
// and the command line) build one.
#pragma once

#include <memory>

#include "app/Unit2.h"
#include "app/Unit3.h"
#include "app/MainWindow.h"
#include "platform/Application.h"

namespace app {

class Program {
 public:
  // Start-up: the main window (its constructor sets the title and shows the
  // notice box), then the log windows TForm2 and TForm3, both hidden. The
  // main window becomes the application's main form; nothing is shown yet.
  explicit Program(platform::TApplication& app);
  // Stops and waits for running workers before the forms go.
  ~Program();
  Program(const Program&) = delete;
  Program& operator=(const Program&) = delete;

  platform::TApplication& Application() const { return app_; }
  MainWindow& Form1() const { return *form1_; }
  TForm2& Form2() const { return *form2_; }
  TForm3& Form3() const { return *form3_; }

  // Shows the main window and runs the message loop until it has closed
  // (closing waits for running workers, see MainWindow).
  void Run();
  // Runs the loop until no worker of the window runs and every thread has
  // been reaped.
  void RunUntilWorkersEnded();

 private:
  platform::TApplication& app_;
  std::unique_ptr<MainWindow> form1_;
  std::unique_ptr<TForm2> form2_;
  std::unique_ptr<TForm3> form3_;
};

}  // namespace app
