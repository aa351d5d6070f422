#pragma once
// A backend without a display: it keeps windows, tray and dialogs as plain state so the framework
// and the host's handlers can be tested anywhere.

#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>

#include "platform.hpp"

namespace mivo {

/// State of one headless window, open for tests to read.
struct HeadlessWindow {
  WebviewOptions options;
  std::string title;
  bool visible = true;
  bool minimized = false;
  bool focused = false;
  bool always_on_top = false;
  bool maximized = false;
  int drags = 0;
  std::optional<TitleBarColours> title_bar;
  std::vector<std::string> scripts;
};

/// The headless backend. Tests hold a pointer to it after handing it to the builder.
class HeadlessBackend final : public Backend {
 public:
  Status init(const BackendSettings& settings, BackendEvents& events) override;
  Status create_window(const WebviewOptions& options) override;
  bool has_window(const std::string& label) const override;
  std::vector<std::string> window_labels() const override;
  Result<bool> is_visible(const std::string& label) const override;
  Status show(const std::string& label) override;
  Status hide(const std::string& label) override;
  Status unminimize(const std::string& label) override;
  Status focus(const std::string& label) override;
  Status set_title(const std::string& label, const std::string& title) override;
  Result<std::string> title(const std::string& label) const override;
  Status set_always_on_top(const std::string& label, bool on_top) override;
  Status start_dragging(const std::string& label) override;
  Status toggle_maximize(const std::string& label) override;
  Status close(const std::string& label) override;
  Status paint_title_bar(const std::string& label, const TitleBarColours& colours) override;
  void evaluate_script(const std::string& label, const std::string& script) override;
  Status create_tray(const TraySpec& spec) override;
  void message_box(const std::string& title, const std::string& text, MessageKind kind) override;
  void pick_folder(const std::string& title,
                   std::function<void(std::optional<std::filesystem::path>)> done) override;
  void read_clipboard(std::function<void(Result<std::string>)> done) override;
  Status write_clipboard(const std::string& text) override;
  Status open_uri(const std::string& uri) override;
  Result<bool> acquire_single_instance(const std::string& key) override;
  Status notify_running_instance(const std::string& key, const std::vector<std::string>& args,
                                 const std::string& cwd) override;
  void post(std::function<void()> fn) override;
  void close_all(std::function<void()> done) override;
  int run() override;
  void quit(int code) override;

  /// Runs posted work until none is left (or the loop was quit).
  void drain();
  /// Runs posted work until `done` holds or `timeout_ms` passes; true when it held.
  bool drain_until(const std::function<bool()>& done, int timeout_ms = 5000);
  /// The person presses a window's close button.
  void request_close(const std::string& label);
  /// A bridge message arriving from a window's top frame of our own page.
  void send(const std::string& label, std::string text, Reply::Sink sink, bool own_origin = true,
            bool top_frame = true);

  std::map<std::string, HeadlessWindow> windows;
  std::optional<TraySpec> tray;
  struct Box {
    std::string title;
    std::string text;
    MessageKind kind;
  };
  std::vector<Box> message_boxes;
  std::vector<std::string> opened_uris;
  std::string clipboard;
  std::optional<std::filesystem::path> next_folder_pick;
  std::vector<std::string> folder_pick_titles;
  std::vector<std::string> closed;  // labels closed for good, in order
  bool instance_held_elsewhere = false;
  std::vector<std::vector<std::string>> notified_args;
  std::optional<int> exit_code;
  BackendSettings settings;
  BackendEvents* events = nullptr;

 private:
  std::mutex m_mutex;
  std::deque<std::function<void()>> m_posted;
  std::condition_variable m_posted_cv;
};

}  // namespace mivo
