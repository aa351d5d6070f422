#pragma once
// The application framework: a builder with plugins, managed state, the command bridge with its
// capability check, window events, a setup step, windows by label, events to the page and a pool.

#include <any>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <typeindex>
#include <vector>

#include "assets.hpp"
#include "bridge.hpp"
#include "capabilities.hpp"
#include "check.hpp"
#include "config.hpp"
#include "platform.hpp"
#include "pool.hpp"

namespace mivo {

/// Everything built from the embedded data before the application starts.
struct Context {
  AppConfig config;
  Capabilities capabilities;
  AssetTable assets;
  std::string csp;
};

/// Parses the built-in configuration and manifest and renders the policy.
Result<Context> build_context(std::string_view app_json, std::string_view capabilities_json,
                              AssetTable assets);

class App;

/// A command body: answers `inv.reply`, now or later.
using CommandFn = std::function<void(App&, Invocation&)>;

/// A plugin: commands under "plugin:<name>|…" and an optional step run when the app is built.
struct Plugin {
  std::string name;
  std::map<std::string, CommandFn, std::less<>> commands;
  std::function<Status(App&)> init;
};

/// A window event handed to the listener.
struct WindowEvent {
  enum class Kind { kCloseRequested, kDestroyed };
  Kind kind;
  std::string label;
  bool prevented = false;
  /// Keeps the window open after a close request.
  void prevent_close() { prevented = true; }
};

using InvokeHandler = std::function<bool(App&, Invocation&)>;
using WindowEventHandler = std::function<void(App&, WindowEvent&)>;
using SetupFn = std::function<Status(App&)>;
using TrayMenuHandler = std::function<void(App&, const std::string&)>;
using TrayIconHandler = std::function<void(App&, const TrayIconEvent&)>;
using SecondInstanceHandler =
    std::function<void(App&, const std::vector<std::string>&, const std::string&)>;

/// Collects plugins, state and handlers, then builds the App.
class AppBuilder {
 public:
  AppBuilder& plugin(Plugin plugin);
  template <class T>
  AppBuilder& manage(T value) {
    m_state[std::type_index(typeid(T))] = std::make_shared<T>(std::move(value));
    return *this;
  }
  AppBuilder& invoke_handler(InvokeHandler handler);
  AppBuilder& on_window_event(WindowEventHandler handler);
  AppBuilder& setup(SetupFn setup);
  /// Builds the application: backend, plugins, then setup. A failing setup is an error.
  Result<std::unique_ptr<App>> build(Context context, std::unique_ptr<Backend> backend,
                                     BackendSettings settings);

 private:
  std::vector<Plugin> m_plugins;
  std::map<std::type_index, std::shared_ptr<void>> m_state;
  InvokeHandler m_invoke;
  WindowEventHandler m_window_event;
  SetupFn m_setup;
};

/// The running application. Lives on the main thread.
class App final : public BackendEvents {
 public:
  App(const App&) = delete;
  App& operator=(const App&) = delete;
  App(App&&) = delete;
  App& operator=(App&&) = delete;
  ~App() override;

  Backend& backend() { return *m_backend; }
  const Context& context() const { return m_context; }
  const BackendSettings& settings() const { return m_settings; }
  Pool& pool() { return *m_pool; }

  /// Managed state registered with the builder; asking for unregistered state is a bug.
  template <class T>
  const T& state() const {
    const auto it = m_state.find(std::type_index(typeid(T)));
    MIVO_CHECK(it != m_state.end());
    return *static_cast<const T*>(it->second.get());
  }

  /// Builds a window from a configuration entry, with an optional storage folder.
  Status create_window(const WindowConfig& entry,
                       std::optional<std::filesystem::path> data_dir = std::nullopt);
  /// Builds a window from explicit options.
  Status create_window(const WebviewOptions& options);

  /// Builds the tray icon with its two handlers.
  Status create_tray(const TraySpec& spec, TrayMenuHandler on_menu, TrayIconHandler on_icon);
  /// Handler for a second start, set by the single-copy plugin.
  void set_second_instance_handler(SecondInstanceHandler handler);

  /// Sends an event to the windows listening for it (one window when `target` is given).
  void emit(const std::string& event, const Json& payload,
            const std::optional<std::string>& target = std::nullopt);
  /// Registers a listener of window `label`; returns its id.
  int64_t listen(const std::string& label, const std::string& event);
  void unlisten(const std::string& label, int64_t id);

  /// Closes the web views (each page sees pagehide), then ends the loop with `code`.
  void exit(int code);
  /// Like exit(0), then starts the program again.
  void restart();
  /// Ends the application before its loop starts (setup may call it).
  void exit_before_run(int code);

  /// Runs the event loop; returns the exit code.
  int run();
  bool restart_requested() const { return m_restart; }
  std::optional<int> early_exit() const { return m_early_exit; }

  /// Routes a call as the bridge does; public so the headless tests can drive it.
  void dispatch(Invocation inv);

  // BackendEvents
  void on_bridge_message(const Sender& sender, std::string text, Reply reply) override;
  SchemeResponse on_scheme_request(const std::string& path) override;
  bool on_close_requested(const std::string& label) override;
  void on_window_destroyed(const std::string& label) override;
  void on_tray_menu(const std::string& item_id) override;
  void on_tray_icon(const TrayIconEvent& event) override;
  void on_second_instance(std::vector<std::string> args, std::string cwd) override;
  void on_external_link(const std::string& url) override;
  void on_terminate() override;

 private:
  friend class AppBuilder;
  App(Context context, std::unique_ptr<Backend> backend, BackendSettings settings);

  Context m_context;
  BackendSettings m_settings;
  std::unique_ptr<Backend> m_backend;
  std::map<std::type_index, std::shared_ptr<void>> m_state;
  std::map<std::string, Plugin, std::less<>> m_plugins;
  InvokeHandler m_invoke;
  WindowEventHandler m_window_event;
  TrayMenuHandler m_tray_menu;
  TrayIconHandler m_tray_icon;
  SecondInstanceHandler m_second_instance;
  struct Listener {
    std::string label;
    std::string event;
  };
  std::map<int64_t, Listener> m_listeners;
  int64_t m_next_listener = 1;
  bool m_exiting = false;
  bool m_restart = false;
  std::optional<int> m_early_exit;
  std::unique_ptr<Pool> m_pool;  // last: joined first, before anything its tasks may touch
};

/// Opens http, https, mailto, tel and zotero URLs through the system; refuses anything else.
Status open_external_url(Backend& backend, const std::string& url);

}  // namespace mivo
