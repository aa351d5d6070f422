#include "x_keys.hpp"

#include <chrono>

#include "page_driver.hpp"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <gdk/gdkx.h>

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

// Without a window manager nothing focuses a new window, and a present before the window is
// mapped only shows it: ask until it holds. A plain present stamps the request with the last
// input this process saw, which the server ignores once another program on the shared display
// took the focus later: ask with the server's own time.
bool focus_window(GtkWindow* window, int timeout_ms) {
  auto asked = std::chrono::steady_clock::time_point{};
  return page_driver::turn_until(
      [&] {
        if (gtk_window_is_active(window)) return true;
        const auto now = std::chrono::steady_clock::now();
        GdkWindow* shown = gtk_widget_get_window(GTK_WIDGET(window));
        if (gtk_widget_get_mapped(GTK_WIDGET(window)) && GDK_IS_X11_WINDOW(shown) &&
            now - asked > std::chrono::milliseconds(250)) {
          gtk_window_present_with_time(window, gdk_x11_get_server_time(shown));
          asked = now;
        }
        return false;
      },
      timeout_ms);
}

}  // namespace mivo::testing
