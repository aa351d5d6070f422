// Real input for the benchmarks: pointer and keys through the X server's test extension, as a
// person's devices would send them, so that the engine under test receives them the way it
// receives any input. Reads one command a line from stdin and answers each with the wall-clock
// moment it was sent, in milliseconds since the epoch (fractional):
//   move X Y       the pointer to screen point X,Y
//   down | up      the first button pressed or released where the pointer is
//   key NAME       a key pressed and released, by its X key name ("a", "End", "space", …)
// Unknown commands are answered "error …".
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include <chrono>
#include <cstdio>
#include <iostream>
#include <sstream>
#include <string>

namespace {

double now_ms() {
  using namespace std::chrono;
  return duration<double, std::milli>(system_clock::now().time_since_epoch()).count();
}

void answer(double at) {
  std::printf("%.3f\n", at);
  std::fflush(stdout);
}

}  // namespace

int main() {
  Display* display = XOpenDisplay(nullptr);
  if (!display) {
    std::fprintf(stderr, "no display\n");
    return 1;
  }
  int event_base = 0, error_base = 0, major = 0, minor = 0;
  if (!XTestQueryExtension(display, &event_base, &error_base, &major, &minor)) {
    std::fprintf(stderr, "the display has no test extension\n");
    return 1;
  }
  std::string line;
  while (std::getline(std::cin, line)) {
    std::istringstream in(line);
    std::string command;
    in >> command;
    double at = 0;
    if (command == "move") {
      int x = 0, y = 0;
      in >> x >> y;
      at = now_ms();
      XTestFakeMotionEvent(display, -1, x, y, CurrentTime);
    } else if (command == "down" || command == "up") {
      at = now_ms();
      XTestFakeButtonEvent(display, 1, command == "down", CurrentTime);
    } else if (command == "key") {
      std::string name;
      in >> name;
      const KeySym sym = XStringToKeysym(name.c_str());
      const KeyCode code = sym == NoSymbol ? 0 : XKeysymToKeycode(display, sym);
      if (code == 0) {
        std::printf("error no key %s\n", name.c_str());
        std::fflush(stdout);
        continue;
      }
      at = now_ms();
      XTestFakeKeyEvent(display, code, True, CurrentTime);
      XTestFakeKeyEvent(display, code, False, CurrentTime);
    } else {
      std::printf("error unknown command %s\n", command.c_str());
      std::fflush(stdout);
      continue;
    }
    XSync(display, False);
    answer(at);
  }
  XCloseDisplay(display);
  return 0;
}
