/*
 * Assembles the application and routes what the backend reports to plugins and handlers. Parsed
 * configuration, capabilities and assets form a Context; the builder turns it into an App by
 * starting the backend, then plugins, then windows, then setup. Afterwards the backend calls the
 * on_* methods: page messages are parsed and go through dispatch, which answers through the Reply,
 * while asset requests are served from the Context. Events travel the other way, as scripts
 * evaluated in the windows that listen. Exit closes the windows before it quits the backend.
 */
#include "app.hpp"

#include <algorithm>
#include <cstdio>
#include <exception>

namespace mivo {

Result<Context> build_context(std::string_view app_json, std::string_view capabilities_json,
                              AssetTable assets) {
  auto config = parse_app_config(app_json);
  if (!config) return Error{"app.json: " + config.error()};
  auto caps = Capabilities::parse(capabilities_json);
  if (!caps) return Error{caps.error()};
  if (!assets.contains("/index.html")) return fail("the embedded page has no /index.html");
  // Rendered before the moves below, since it reads both the config and the script hashes of the
  // assets.
  std::string csp = render_csp(config->csp, assets.script_hashes());
  return Context{std::move(*config), std::move(*caps), std::move(assets), std::move(csp)};
}

AppBuilder& AppBuilder::plugin(Plugin plugin) {
  m_plugins.push_back(std::move(plugin));
  return *this;
}
AppBuilder& AppBuilder::invoke_handler(InvokeHandler handler) {
  m_invoke = std::move(handler);
  return *this;
}
AppBuilder& AppBuilder::on_window_event(WindowEventHandler handler) {
  m_window_event = std::move(handler);
  return *this;
}
AppBuilder& AppBuilder::setup(SetupFn setup) {
  m_setup = std::move(setup);
  return *this;
}

// Moves the state, handlers and plugins out of the builder, so a builder serves for one build. The
// first step that fails ends the build with its error, and the partly built App is destroyed on
// return.
Result<std::unique_ptr<App>> AppBuilder::build(Context context, std::unique_ptr<Backend> backend,
                                               BackendSettings settings) {
  MIVO_CHECK(backend != nullptr);
  std::unique_ptr<App> app(new App(std::move(context), std::move(backend), std::move(settings)));
  app->m_state = std::move(m_state);
  app->m_invoke = std::move(m_invoke);
  app->m_window_event = std::move(m_window_event);
  if (Status s = app->m_backend->init(app->m_settings, *app); !s) return Error{s.error()};
  for (auto& p : m_plugins) {
    // The name and init function are copied first because the plugin itself is moved into the map,
    // where it is registered before its init runs.
    const std::string name = p.name;
    auto init = p.init;
    app->m_plugins.emplace(name, std::move(p));
    if (init) {
      if (Status s = init(*app); !s) return Error{"plugin " + name + ": " + s.error()};
      // A plugin that called exit_before_run stops the build here: later plugins, windows and
      // setup are skipped, and run() returns the stored code without entering the backend.
      if (app->m_early_exit) return app;
    }
  }
  // Entries marked `create` open with the application; the others wait for setup to build them.
  for (const WindowConfig& entry : app->m_context.config.windows) {
    if (!entry.create) continue;
    if (Status s = app->create_window(entry); !s) return Error{s.error()};
  }
  if (m_setup) {
    if (Status s = m_setup(*app); !s) return Error{s.error()};
  }
  return app;
}

App::App(Context context, std::unique_ptr<Backend> backend, BackendSettings settings)
    : m_context(std::move(context)),
      m_settings(std::move(settings)),
      m_backend(std::move(backend)),
      m_pool(std::make_unique<Pool>(std::max(2U, std::thread::hardware_concurrency() / 2))) {}

App::~App() {
  // The pool goes first, while the other members still exist, whatever order they are declared in.
  m_pool.reset();
}

Status App::create_window(const WindowConfig& entry,
                          std::optional<std::filesystem::path> data_dir) {
  WebviewOptions o;
  o.label = entry.label;
  // Paths are rooted: "index.html" becomes "/index.html", and one that already starts with a slash
  // is kept.
  o.path = entry.url.starts_with('/') ? entry.url : "/" + entry.url;
  o.title = entry.title;
  o.width = entry.width;
  o.height = entry.height;
  o.min_width = entry.min_width;
  o.min_height = entry.min_height;
  o.data_dir = std::move(data_dir);
  return create_window(o);
}

Status App::create_window(const WebviewOptions& options) {
  if (options.label.empty()) return fail("a window needs a label");
  // Labels must be unique because events, listeners and window callbacks are all addressed by
  // label.
  if (m_backend->has_window(options.label)) {
    return fail("a window labelled " + options.label + " already exists");
  }
  return m_backend->create_window(options);
}

Status App::create_tray(const TraySpec& spec, TrayMenuHandler on_menu, TrayIconHandler on_icon) {
  // Handlers are stored before the tray exists, so its first event already finds them.
  m_tray_menu = std::move(on_menu);
  m_tray_icon = std::move(on_icon);
  return m_backend->create_tray(spec);
}

void App::set_second_instance_handler(SecondInstanceHandler handler) {
  m_second_instance = std::move(handler);
}

void App::emit(const std::string& event, const Json& payload,
               const std::optional<std::string>& target) {
  // Grouping by window sends one script per window however many listeners it has. With listeners 1
  // and 3 in "main" and 2 in "other", "main" gets one message carrying ids 1 and 3. Without a
  // target, all windows listening for the event are served.
  std::map<std::string, std::vector<int64_t>> by_window;
  for (const auto& [id, l] : m_listeners) {
    if (l.event == event && (!target || *target == l.label)) by_window[l.label].push_back(id);
  }
  for (const auto& [label, ids] : by_window) {
    const Json message{{"event", event}, {"payload", payload}, {"ids", ids}};
    // The leading test makes the script do nothing in a page where the internals object is not set
    // up.
    m_backend->evaluate_script(label,
                               "window.__MIVO_INTERNALS__ && window.__MIVO_INTERNALS__.deliver(" +
                                   dump_json(message) + ");");
  }
}

int64_t App::listen(const std::string& label, const std::string& event) {
  const int64_t id = m_next_listener++;
  m_listeners.emplace(id, Listener{label, event});
  return id;
}

void App::unlisten(const std::string& label, int64_t id) {
  const auto it = m_listeners.find(id);
  // A window may only remove its own listeners.
  if (it != m_listeners.end() && it->second.label == label) m_listeners.erase(it);
}

void App::exit(int code) {
  // Only the first call counts, so a later one cannot change the code. The flag also makes
  // on_close_requested stop asking the handler, which could otherwise keep a window open during
  // the exit.
  if (m_exiting) return;
  m_exiting = true;
  m_backend->close_all([this, code] { m_backend->quit(code); });
}

void App::restart() {
  // Set before exit(), which returns at once when an exit is already under way.
  m_restart = true;
  exit(0);
}

void App::exit_before_run(int code) {
  m_early_exit = code;
}

int App::run() {
  if (m_early_exit) return *m_early_exit;
  return m_backend->run();
}

void App::on_bridge_message(const Sender& sender, std::string text, Reply reply) {
  auto message = parse_bridge_message(text);
  if (!message) {
    reply.reject(message.error());
    return;
  }
  // Given to the reply before the command is moved into the invocation below.
  reply.set_command(message->command);
  dispatch(
      Invocation{std::move(message->command), std::move(message->args), sender, std::move(reply)});
}

// Checks the sender first, then splits by prefix: "plugin:" commands also need a capability and go
// to the plugin's own table, all others go to the invoke handler. An unknown command is rejected,
// so the page gets an answer.
void App::dispatch(Invocation inv) {
  try {
    // Every command, the host's own included, answers only our own page in a window of ours.
    if (!sender_is_trusted(inv.sender)) {
      inv.reply.reject(command_not_allowed(inv.command, inv.sender));
      return;
    }
    if (inv.command.starts_with("plugin:")) {
      if (!m_context.capabilities.allows(inv.command, inv.sender)) {
        inv.reply.reject(command_not_allowed(inv.command, inv.sender));
        return;
      }
      // Skips the 7 characters of "plugin:" and splits at the first bar: "plugin:store|get" looks
      // up command "get" in plugin "store". Without a bar it is rejected as not found.
      const std::string_view rest = std::string_view(inv.command).substr(7);
      const auto bar = rest.find('|');
      if (bar != std::string_view::npos) {
        const auto plugin = m_plugins.find(rest.substr(0, bar));
        if (plugin != m_plugins.end()) {
          const auto cmd = plugin->second.commands.find(rest.substr(bar + 1));
          if (cmd != plugin->second.commands.end()) {
            cmd->second(*this, inv);
            return;
          }
        }
      }
      inv.reply.reject(command_not_found(inv.command));
      return;
    }
    // The handler returns true when it has taken the command; false falls through to the
    // rejection.
    if (m_invoke && m_invoke(*this, inv)) return;
    inv.reply.reject(command_not_found(inv.command));
  } catch (const std::exception& e) {
    // A handler may throw after it has replied, and a second answer must not follow the first.
    if (!inv.reply.answered()) inv.reply.reject(std::string("command failed: ") + e.what());
  }
}

SchemeResponse App::on_scheme_request(const std::string& raw_path) {
  auto path = normalize_asset_path(raw_path);
  // A path that cannot be normalized gives 400, a well-formed one with no asset gives 404. Only
  // the 200 response carries the policy headers added below.
  if (!path) return make_scheme_response(400, "text/plain", path.error());
  auto asset = m_context.assets.get(*path);
  if (!asset) return make_scheme_response(404, "text/plain", asset.error());
  SchemeResponse r = make_scheme_response(200, std::move(asset->mime), std::move(asset->bytes));
  r.headers.emplace_back("Content-Security-Policy", m_context.csp);
  r.headers.emplace_back("X-Content-Type-Options", "nosniff");
  return r;
}

bool App::on_close_requested(const std::string& label) {
  // Returning false lets the window close, which is the result during an exit or without a
  // handler; true means the handler prevented it.
  if (m_exiting || !m_window_event) return false;
  WindowEvent ev{WindowEvent::Kind::kCloseRequested, label};
  m_window_event(*this, ev);
  return ev.prevented;
}

void App::on_window_destroyed(const std::string& label) {
  // Listeners are dropped before the handler runs, so an event it emits is no longer sent to the
  // destroyed window.
  std::erase_if(m_listeners, [&](const auto& kv) { return kv.second.label == label; });
  if (!m_window_event) return;
  WindowEvent ev{WindowEvent::Kind::kDestroyed, label};
  m_window_event(*this, ev);
}

void App::on_tray_menu(const std::string& item_id) {
  if (m_tray_menu) m_tray_menu(*this, item_id);
}

void App::on_tray_icon(const TrayIconEvent& event) {
  if (m_tray_icon) m_tray_icon(*this, event);
}

void App::on_second_instance(std::vector<std::string> args, std::string cwd) {
  if (m_second_instance) m_second_instance(*this, args, cwd);
}

void App::on_external_link(const std::string& url) {
  if (Status s = open_external_url(*m_backend, url); !s) {
    std::fprintf(stderr, "mivo: link not opened: %s\n", s.error().c_str());
  }
}

void App::on_terminate() {
  exit(0);
}

std::string content_type_for(std::string_view mime) {
  // Text types get a charset, others stay bare: "application/json" becomes "application/json;
  // charset=utf-8", "image/png" is unchanged. "image/svg+xml" counts as text through its ending.
  const bool text = mime.starts_with("text/") || mime.ends_with("json") || mime.ends_with("xml");
  return std::string(mime) + (text ? "; charset=utf-8" : "");
}

SchemeResponse make_scheme_response(int status, std::string mime, std::string body) {
  SchemeResponse r{status, std::move(mime), std::move(body), {}};
  // Reads r.mime because the parameter has already been moved from.
  r.headers.emplace_back("Content-Type", content_type_for(r.mime));
  return r;
}

Status open_external_url(Backend& backend, const std::string& url) {
  const auto colon = url.find(':');
  if (colon == std::string::npos || colon == 0) return fail("not an absolute URL: " + url);
  std::string scheme = url.substr(0, colon);
  // Lowercased for the comparison only; the backend receives the address as it was written.
  std::transform(scheme.begin(), scheme.end(), scheme.begin(),
                 [](unsigned char c) { return std::tolower(c); });
  static const std::vector<std::string> kAllowed{"http", "https", "mailto", "tel", "zotero"};
  if (std::find(kAllowed.begin(), kAllowed.end(), scheme) == kAllowed.end()) {
    return fail("URL scheme not allowed: " + scheme);
  }
  if (std::any_of(url.begin(), url.end(), [](unsigned char c) { return c <= 0x20 || c == 0x7f; })) {
    return fail("URL contains spaces or control characters");
  }
  if ((scheme == "http" || scheme == "https") &&
      (url.compare(colon, 3, "://") != 0 || url.size() <= colon + 3 || url[colon + 3] == '/')) {
    return fail("not an absolute URL: " + url);
  }
  // Catches a bare scheme such as "mailto:", which the web check above does not cover.
  if (url.size() == colon + 1) return fail("not an absolute URL: " + url);
  return backend.open_uri(url);
}

}  // namespace mivo
