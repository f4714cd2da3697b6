// pelvane: the window program. The program's forms under the FLTK backend;
// the message loop runs until the main window has closed and the workers
// have ended.
//
// PELVANE_GUI_STATE=<file> writes the forms' state there after each batch of
// events and at the end (captions, visibility, texts, check states, boxes
// shown): the window tests read the program's texts back through it.
// PELVANE_PLAIN=1 runs the plain reference kernels, PELVANE_THREADS=N sets
// the fast engine's pool size. PELVANE_FILE_DIALOG=fltk shows FLTK's own
// file dialogs even where the desktop's (GTK's) are installed.
#include <signal.h>

#include <cstdlib>
#include <exception>
#include <memory>

#include "app/Program.h"
#include "platform/Application.h"
#include "platform/fltk/FltkBackend.h"
#include "resampling/EngineOptions.h"

namespace {

// The forms stay attached to the backend for the life of this object.
class AttachedForms {
 public:
  AttachedForms(platform::fltk::FltkBackend& fltk, app::Program& program)
      : fltk_(fltk),
        forms_{&program.Window(), &program.LogWindowOf(1), &program.LogWindowOf(2),
               &program.Response()} {
    for (platform::TForm* form : forms_) fltk_.Attach(*form);
  }
  ~AttachedForms() {
    fltk_.WriteStateDump();
    for (platform::TForm* form : forms_) fltk_.Detach(*form);
  }
  AttachedForms(const AttachedForms&) = delete;
  AttachedForms& operator=(const AttachedForms&) = delete;

 private:
  platform::fltk::FltkBackend& fltk_;
  platform::TForm* forms_[4];
};

}  // namespace

int main() {
  // Past a file-size limit (ulimit -f) a write then fails with EFBIG and the
  // output ends as on a full disk, instead of the process being killed.
  ::signal(SIGXFSZ, SIG_IGN);
  auto owned = std::make_unique<platform::fltk::FltkBackend>();
  platform::fltk::FltkBackend& fltk = *owned;
  platform::TApplication app(std::move(owned));
  fltk.SetApplication(&app);
  if (const char* path = std::getenv("PELVANE_GUI_STATE"); path && *path)
    fltk.EnableStateDump(path);

  try {
    // Start-up: the main window (its notice box comes up here, before any
    // window), then the log windows.
    app::Program program(app, app::WindowLanguageFromEnvironment());
    program.Window().WorkerEngineOptions = engine::EngineOptionsFromSwitches(
        std::getenv("PELVANE_PLAIN"), std::getenv("PELVANE_THREADS"),
        std::getenv("PELVANE_SINC_FLIGHT"));
    // A batch's refusals go to the status line and its summary; the run
    // does not wait on a box for each.
    program.Window().BatchRefusalBoxes = false;
    AttachedForms attached(fltk, program);
    program.Run();
    program.RunUntilWorkersEnded();
  } catch (const std::exception& e) {
    app.ShowException(e.what());
    return 1;
  }
  return 0;
}
