#include "x_keys.hpp"

#include <chrono>

#include "page_driver.hpp"

#include <X11/Xatom.h>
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

std::optional<GdkRectangle> raise_window_of(pid_t pid) {
  Display* x = gdk_x11_get_default_xdisplay();
  const Atom wm_pid = XInternAtom(x, "_NET_WM_PID", False);
  Window root = 0, parent = 0, *children = nullptr;
  unsigned count = 0;
  if (!XQueryTree(x, DefaultRootWindow(x), &root, &parent, &children, &count)) return std::nullopt;
  std::optional<GdkRectangle> box;
  for (unsigned i = 0; i < count && !box; ++i) {
    Atom type = 0;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    // A window of another program may go while it is asked about.
    gdk_x11_display_error_trap_push(gdk_display_get_default());
    const bool ours = XGetWindowProperty(x, children[i], wm_pid, 0, 1, False, XA_CARDINAL, &type,
                                         &format, &items, &after, &data) == Success &&
                      data && format == 32 && items == 1 &&
                      static_cast<pid_t>(*reinterpret_cast<unsigned long*>(data)) == pid;
    if (data) XFree(data);
    XWindowAttributes at;
    if (ours && XGetWindowAttributes(x, children[i], &at) && at.map_state == IsViewable) {
      XRaiseWindow(x, children[i]);
      XSync(x, False);
      box = GdkRectangle{at.x, at.y, at.width, at.height};
    }
    if (gdk_x11_display_error_trap_pop(gdk_display_get_default())) box.reset();
  }
  if (children) XFree(children);
  return box;
}

}  // namespace mivo::testing
