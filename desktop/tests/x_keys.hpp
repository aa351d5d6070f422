// Keys through the X server's test extension, as a person's keyboard sends them: they reach
// whatever window and widget hold the keyboard, by way of the display and the toolkit. Kept apart
// from the tests, whose GTK and gtest names Xlib's macros would otherwise clash with. Also the
// windows of another program on the display.
#pragma once

#include <gtk/gtk.h>
#include <sys/types.h>

#include <optional>
#include <string>

namespace mivo::testing {

/// Presses and releases a key for each character of `text` (lower-case letters, digits and
/// blanks), then waits until the display has them. False when the display or a key is missing.
bool type_on_display(const std::string& text);

/// Gives `window` the keyboard, as a window manager gives a new window; false when it never
/// holds it within `timeout_ms`.
bool focus_window(GtkWindow* window, int timeout_ms);

/// Raises the shown top-level window of process `pid` over the others of the display (which the
/// tests of a parallel run share) and answers where it is; nothing while it has none.
std::optional<GdkRectangle> raise_window_of(pid_t pid);

}  // namespace mivo::testing
