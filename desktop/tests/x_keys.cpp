#include "x_keys.hpp"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

namespace mivo::testing {

bool type_on_display(const std::string& text) {
  Display* display = XOpenDisplay(nullptr);
  if (!display) return false;
  int event_base = 0, error_base = 0, major = 0, minor = 0;
  bool ok = XTestQueryExtension(display, &event_base, &error_base, &major, &minor);
  for (const char c : text) {
    if (!ok) break;
    const std::string name = c == ' ' ? "space" : std::string(1, c);
    const KeySym sym = XStringToKeysym(name.c_str());
    const KeyCode code = sym == NoSymbol ? 0 : XKeysymToKeycode(display, sym);
    ok = code != 0;
    if (!ok) break;
    XTestFakeKeyEvent(display, code, True, CurrentTime);
    XTestFakeKeyEvent(display, code, False, CurrentTime);
  }
  XSync(display, False);
  XCloseDisplay(display);
  return ok;
}

}  // namespace mivo::testing
