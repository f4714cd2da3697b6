// pelvane: the window program. The program's forms under the FLTK backend;
// the message loop runs until the main form has closed.
//
// PELVANE_GUI_STATE=<file> writes the forms' state there after each batch of
// events and at the end (captions, visibility, texts, check states, boxes
// shown): the window tests read the program's texts back through it.
#include <cstdlib>
#include <exception>
#include <memory>

#include "gui/StandInForms.h"
#include "platform/Application.h"
#include "platform/fltk/FltkBackend.h"

int main() {
  auto owned = std::make_unique<platform::fltk::FltkBackend>();
  platform::fltk::FltkBackend& fltk = *owned;
  platform::TApplication app(std::move(owned));
  fltk.SetApplication(&app);
  if (const char* path = std::getenv("PELVANE_GUI_STATE"); path && *path)
    fltk.EnableStateDump(path);

  int status = 0;
  try {
    gui::StandInProgram program(app);
    platform::TForm* forms[] = {program.form1.get(), program.form2.get(), program.form3.get()};
    for (platform::TForm* form : forms) fltk.Attach(*form);
    program.form1->Show();
    app.Run();
    fltk.WriteStateDump();
    for (platform::TForm* form : forms) fltk.Detach(*form);
  } catch (const std::exception& e) {
    app.ShowException(e.what());
    status = 1;
  }
  return status;
}
