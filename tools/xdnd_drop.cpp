// pelvane-xdnd-drop WINDOW PATH...: drops files on an X window as a desktop's
// file manager does, through the XDND protocol (version 5): enter with the
// text/uri-list type, a position at the window's centre, the drop, then the
// selection's data on request, until the target says it has finished. For
// the window tests: the dropped paths reach the program as a user's drop.
//
// WINDOW is the target's X window id (decimal or 0x hex). Exit 0 when the
// target took the drop and finished, 1 when it refused or timed out, 2 on
// bad arguments or no display.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <poll.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

constexpr long kXdndVersion = 5;
constexpr auto kTimeout = std::chrono::seconds(10);

struct Atoms {
  Atom aware, enter, position, status, drop, finished, leave, selection, action_copy, uri_list;
  explicit Atoms(Display* display) {
    auto atom = [display](const char* name) { return XInternAtom(display, name, False); };
    aware = atom("XdndAware");
    enter = atom("XdndEnter");
    position = atom("XdndPosition");
    status = atom("XdndStatus");
    drop = atom("XdndDrop");
    finished = atom("XdndFinished");
    leave = atom("XdndLeave");
    selection = atom("XdndSelection");
    action_copy = atom("XdndActionCopy");
    uri_list = atom("text/uri-list");
  }
};

// "file://" + the path with every byte outside the unreserved set escaped.
std::string FileUri(const std::string& path) {
  std::string uri = "file://";
  for (unsigned char c : path) {
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                       c == '/' || c == '-' || c == '_' || c == '.' || c == '~';
    if (plain) {
      uri += static_cast<char>(c);
    } else {
      char escaped[4];
      std::snprintf(escaped, sizeof escaped, "%%%02X", c);
      uri += escaped;
    }
  }
  return uri;
}

void SendMessage(Display* display, Window target, Atom type, const long (&data)[5]) {
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.display = display;
  event.xclient.window = target;
  event.xclient.message_type = type;
  event.xclient.format = 32;
  for (int i = 0; i < 5; ++i) event.xclient.data.l[i] = data[i];
  XSendEvent(display, target, False, NoEventMask, &event);
  XFlush(display);
}

// The next event, or false when none came before `deadline`.
bool NextEvent(Display* display, std::chrono::steady_clock::time_point deadline, XEvent& event) {
  while (!XPending(display)) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd fd{ConnectionNumber(display), POLLIN, 0};
    poll(&fd, 1, static_cast<int>(left.count()));
  }
  XNextEvent(display, &event);
  return true;
}

// Gives the selection's data to whoever asks for it.
void AnswerSelectionRequest(Display* display, const XSelectionRequestEvent& request,
                            const Atoms& atoms, const std::string& data) {
  XEvent reply{};
  reply.xselection.type = SelectionNotify;
  reply.xselection.display = display;
  reply.xselection.requestor = request.requestor;
  reply.xselection.selection = request.selection;
  reply.xselection.target = request.target;
  reply.xselection.time = request.time;
  reply.xselection.property = None;
  if (request.target == atoms.uri_list || request.target == XA_STRING) {
    const Atom property = request.property != None ? request.property : request.target;
    XChangeProperty(display, request.requestor, property, request.target, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(data.data()),
                    static_cast<int>(data.size()));
    reply.xselection.property = property;
  }
  XSendEvent(display, request.requestor, False, NoEventMask, &reply);
  XFlush(display);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: pelvane-xdnd-drop WINDOW PATH...\n");
    return 2;
  }
  Display* display = XOpenDisplay(nullptr);
  if (!display) {
    std::fprintf(stderr, "pelvane-xdnd-drop: no X display\n");
    return 2;
  }
  const Window target = static_cast<Window>(std::strtoul(argv[1], nullptr, 0));
  std::string data;
  for (int i = 2; i < argc; ++i) data += FileUri(argv[i]) + "\r\n";

  const Atoms atoms(display);
  const Window root = DefaultRootWindow(display);
  const Window source = XCreateSimpleWindow(display, root, 0, 0, 1, 1, 0, 0, 0);
  XSetSelectionOwner(display, atoms.selection, source, CurrentTime);

  XWindowAttributes attributes{};
  XGetWindowAttributes(display, target, &attributes);
  int x = 0, y = 0;
  Window child = 0;
  XTranslateCoordinates(display, target, root, attributes.width / 2, attributes.height / 2, &x, &y,
                        &child);

  const long source_id = static_cast<long>(source);
  SendMessage(display, target, atoms.enter,
              {source_id, kXdndVersion << 24, static_cast<long>(atoms.uri_list), 0, 0});
  SendMessage(display, target, atoms.position,
              {source_id, 0, (static_cast<long>(x) << 16) | y, CurrentTime,
               static_cast<long>(atoms.action_copy)});

  const auto deadline = std::chrono::steady_clock::now() + kTimeout;
  enum class Stage { AwaitStatus, AwaitFinished } stage = Stage::AwaitStatus;
  XEvent event;
  while (NextEvent(display, deadline, event)) {
    if (event.type == SelectionRequest) {
      AnswerSelectionRequest(display, event.xselectionrequest, atoms, data);
      continue;
    }
    if (event.type != ClientMessage) continue;
    const XClientMessageEvent& message = event.xclient;
    if (stage == Stage::AwaitStatus && message.message_type == atoms.status) {
      if (!(message.data.l[1] & 1)) {
        SendMessage(display, target, atoms.leave, {source_id, 0, 0, 0, 0});
        std::fprintf(stderr, "pelvane-xdnd-drop: the window does not take the drop\n");
        return 1;
      }
      SendMessage(display, target, atoms.drop, {source_id, 0, CurrentTime, 0, 0});
      stage = Stage::AwaitFinished;
    } else if (stage == Stage::AwaitFinished && message.message_type == atoms.finished) {
      XDestroyWindow(display, source);
      XCloseDisplay(display);
      return 0;
    }
  }
  std::fprintf(stderr, "pelvane-xdnd-drop: no answer from the window\n");
  return 1;
}
