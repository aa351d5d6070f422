#pragma once
// The boundary between the framework and the system: everything GTK/WebKit does for us goes
// through Backend. The real backend lives in gtk_backend.cpp; headless_backend.cpp runs the tests.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "acceleration.hpp"
#include "bridge.hpp"
#include "result.hpp"

namespace mivo {

/// How to build one web-view window.
struct WebviewOptions {
  std::string label;
  std::string path = "/index.html";  // under our scheme, query allowed
  std::string title;
  int width = 800;
  int height = 600;
  int min_width = 0;
  int min_height = 0;
  bool visible = true;
  /// Storage folder of the web view; only the first window decides it.
  std::optional<std::filesystem::path> data_dir;
};

/// A file served under our scheme. `headers` is the whole header list the web view sees.
struct SchemeResponse {
  int status = 200;
  std::string mime;
  std::string body;
  std::vector<std::pair<std::string, std::string>> headers;
};

/// The Content-Type of a MIME type as served: text types carry their charset.
std::string content_type_for(std::string_view mime);

/// A response whose header list starts with its Content-Type: the list replaces WebKit's own
/// headers, and with nosniff a style sheet without one is refused.
SchemeResponse make_scheme_response(int status, std::string mime, std::string body);

enum class TrayButton { kLeft, kRight, kMiddle };
enum class ButtonState { kUp, kDown };

/// What the tray icon saw.
struct TrayIconEvent {
  enum class Kind { kClick, kDoubleClick, kEnter, kMove, kLeave };
  Kind kind = Kind::kClick;
  TrayButton button = TrayButton::kLeft;
  ButtonState state = ButtonState::kUp;
};

struct TrayMenuItem {
  std::string id;
  std::string text;
};

struct TraySpec {
  std::string id;
  std::string tooltip;
  std::vector<TrayMenuItem> items;
  bool menu_on_left_click = false;
};

/// Title bar colours as 0xRRGGBB.
struct TitleBarColours {
  uint32_t caption = 0;
  uint32_t border = 0;
  uint32_t text = 0;
};

enum class MessageKind { kInfo, kWarning, kError };

/// What the backend tells the framework; all calls arrive on the main thread.
class BackendEvents {
 public:
  BackendEvents() = default;
  BackendEvents(const BackendEvents&) = delete;
  BackendEvents& operator=(const BackendEvents&) = delete;
  BackendEvents(BackendEvents&&) = delete;
  BackendEvents& operator=(BackendEvents&&) = delete;
  virtual ~BackendEvents() = default;
  /// A bridge message from the web view of window `label`, with what the backend knows of it.
  virtual void on_bridge_message(const Sender& sender, std::string text, Reply reply) = 0;
  /// A file requested under our scheme.
  virtual SchemeResponse on_scheme_request(const std::string& path) = 0;
  /// The person asked to close a window; true prevents the close.
  virtual bool on_close_requested(const std::string& label) = 0;
  /// A window is gone for good.
  virtual void on_window_destroyed(const std::string& label) = 0;
  virtual void on_tray_menu(const std::string& item_id) = 0;
  virtual void on_tray_icon(const TrayIconEvent& event) = 0;
  /// A second start reached this copy.
  virtual void on_second_instance(std::vector<std::string> args, std::string cwd) = 0;
  /// A link the page may not navigate to but that the person followed (http, https, mailto…).
  virtual void on_external_link(const std::string& url) = 0;
  /// The system asks the program to end (log-out, shutdown, kill).
  virtual void on_terminate() = 0;
};

/// Settings the backend needs before the first window.
struct BackendSettings {
  std::string scheme = "mivo";
  std::string identifier;
  std::filesystem::path data_dir;  // web view storage unless a window gives its own
  std::filesystem::path cache_dir;
  std::filesystem::path downloads_dir;
  bool devtools = false;
  std::string version;  // shown to the page as the shell's version
  std::string icon;     // image bytes of the default window and tray icon
};

/// The system side of the framework. Everything but post() runs on the main thread.
class Backend {
 public:
  Backend() = default;
  Backend(const Backend&) = delete;
  Backend& operator=(const Backend&) = delete;
  Backend(Backend&&) = delete;
  Backend& operator=(Backend&&) = delete;
  virtual ~Backend() = default;
  virtual Status init(const BackendSettings& settings, BackendEvents& events) = 0;

  virtual Status create_window(const WebviewOptions& options) = 0;
  virtual bool has_window(const std::string& label) const = 0;
  virtual std::vector<std::string> window_labels() const = 0;
  virtual Result<bool> is_visible(const std::string& label) const = 0;
  virtual Status show(const std::string& label) = 0;
  virtual Status hide(const std::string& label) = 0;
  virtual Status unminimize(const std::string& label) = 0;
  virtual Status focus(const std::string& label) = 0;
  virtual Status set_title(const std::string& label, const std::string& title) = 0;
  virtual Result<std::string> title(const std::string& label) const = 0;
  virtual Status set_always_on_top(const std::string& label, bool on_top) = 0;
  virtual Status start_dragging(const std::string& label) = 0;
  virtual Status toggle_maximize(const std::string& label) = 0;
  /// Closes for good; the page sees pagehide first.
  virtual Status close(const std::string& label) = 0;
  virtual Status paint_title_bar(const std::string& label, const TitleBarColours& colours) = 0;
  /// Runs a script in the page's own world.
  virtual void evaluate_script(const std::string& label, const std::string& script) = 0;

  virtual Status create_tray(const TraySpec& spec) = 0;
  /// Blocks until the person closes the box.
  virtual void message_box(const std::string& title, const std::string& text, MessageKind kind) = 0;
  /// Shows the folder picker; `done` gets the folder or nothing when cancelled.
  virtual void pick_folder(const std::string& title,
                           std::function<void(std::optional<std::filesystem::path>)> done) = 0;
  virtual void read_clipboard(std::function<void(Result<std::string>)> done) = 0;
  virtual Status write_clipboard(const std::string& text) = 0;
  virtual Status open_uri(const std::string& uri) = 0;

  /// Becomes the one running copy for `key`; false when another copy holds it.
  virtual Result<bool> acquire_single_instance(const std::string& key) = 0;
  /// Hands this start's arguments to the running copy.
  virtual Status notify_running_instance(const std::string& key,
                                         const std::vector<std::string>& args,
                                         const std::string& cwd) = 0;

  /// Runs `fn` on the main thread; callable from any thread.
  virtual void post(std::function<void()> fn) = 0;
  /// Closes every web view (each page sees pagehide), then calls `done`.
  virtual void close_all(std::function<void()> done) = 0;
  /// Runs the event loop until quit(); returns the exit code.
  virtual int run() = 0;
  virtual void quit(int code) = 0;
};

/// The real backend on GTK 3 and WebKitGTK.
std::unique_ptr<Backend> make_gtk_backend();

/// The GL devices EGL offers this process, as the real backend sees them.
GlDevices list_gl_devices();

}  // namespace mivo
