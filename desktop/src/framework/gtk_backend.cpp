// The real backend: GTK 3 windows holding WebKitGTK web views, a GtkStatusIcon tray (it reports
// which button was pressed and released, which an app indicator does not), and a POSIX single copy.
#include <fcntl.h>
#include <glib-unix.h>
#include <gtk/gtk.h>
#include <libsoup/soup.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <webkit2/webkit2.h>
// After WebKit's headers: epoxy must not see another GL header first.
#include <epoxy/egl.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <exception>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "acceleration.hpp"
#include "bridge_script.hpp"
#include "check.hpp"
#include "files.hpp"
#include "gobject.hpp"
#include "platform.hpp"
#include "second_start.hpp"

namespace mivo {
namespace {

constexpr const char* kBridgeWorld = "mivo-bridge";
// The share of the data folder's volume our origin may fill, as browsers allow one origin.
constexpr double kOriginStorageRatio = 0.6;
// The storage process opens and closes one database per note a person visits, and the C heap it
// leaves behind is only handed back when WebKit thinks memory is short: these limits make it think
// so once the process has grown well past its start (~15 MB of its own), and never kill it.
constexpr unsigned kNetworkMemoryLimitMb = 100;
constexpr double kNetworkConservativeShare = 0.2;
constexpr double kNetworkStrictShare = 0.3;
constexpr double kNetworkPollSeconds = 10;
// How long a closing window waits for the page to take the keys typed just before, and how often
// it asks.
constexpr gint64 kKeyDrainLimitUs = 1'000'000;
constexpr guint kKeyDrainPollMs = 10;
// Presses and releases held for a view whose page has not yet started: a burst typed as a window
// opens, not a key held down on a page that never comes.
constexpr std::size_t kKeysBeforePageLimit = 512;
// A path that names no DRM node, as WebKit finds none where the rasteriser is the only GL.
constexpr const char* kNoRenderNode = "/dev/dri/none";
// How long a second start has to send its whole message.
constexpr std::chrono::milliseconds kSecondStartDeadline{2000};

// Runs a callback from GTK and keeps any exception from crossing into C.
template <class F>
auto guarded(const char* where, F&& f) noexcept -> decltype(f()) {
  try {
    return f();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "mivo: %s failed: %s\n", where, e.what());
  } catch (...) {
    std::fprintf(stderr, "mivo: %s failed\n", where);
  }
  if constexpr (!std::is_void_v<decltype(f())>) return decltype(f()){};
}

gboolean run_posted(gpointer data) {
  guarded("posted task", [&] { (*static_cast<std::function<void()>*>(data))(); });
  return G_SOURCE_REMOVE;
}
void drop_posted(gpointer data) {
  delete static_cast<std::function<void()>*>(data);
}

// WebKit's network process keeps every IndexedDB database the page opened in a session open,
// three files each, and the page keeps one database per note: under the usual soft limit of 1,024
// files, storage fails after a few hundred notes. Its processes inherit the limit from ours.
void raise_open_file_limit() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur >= limit.rlim_max) return;
  limit.rlim_cur = limit.rlim_max;
  if (::setrlimit(RLIMIT_NOFILE, &limit) != 0) {
    std::fprintf(stderr, "mivo: cannot raise the limit on open files: %s\n", std::strerror(errno));
  }
}

WebKitHardwareAccelerationPolicy webkit_policy(AccelerationPolicy a) {
  switch (a) {
    case AccelerationPolicy::Always:
      return WEBKIT_HARDWARE_ACCELERATION_POLICY_ALWAYS;
    case AccelerationPolicy::OnDemand:
      return WEBKIT_HARDWARE_ACCELERATION_POLICY_ON_DEMAND;
    case AccelerationPolicy::Never:
      return WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER;
  }
  return WEBKIT_HARDWARE_ACCELERATION_POLICY_ALWAYS;
}

// The script reply is a boxed type, not a GObject, so it gets its own owner.
class ScriptReply {
 public:
  ScriptReply(WebKitScriptMessageReply* reply, JSCContext* context)
      : m_reply(webkit_script_message_reply_ref(reply)), m_context(add_ref(context)) {}
  ScriptReply(const ScriptReply&) = delete;
  ScriptReply& operator=(const ScriptReply&) = delete;
  ScriptReply(ScriptReply&&) = delete;
  ScriptReply& operator=(ScriptReply&&) = delete;
  ~ScriptReply() { webkit_script_message_reply_unref(m_reply); }
  void answer(const std::string& text) {
    GRef<JSCValue> value(jsc_value_new_string(m_context.get(), text.c_str()));
    webkit_script_message_reply_return_value(m_reply, value.get());
  }

 private:
  WebKitScriptMessageReply* m_reply;
  GRef<JSCContext> m_context;
};

std::string css_hex(uint32_t rgb) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "#%06X", rgb & 0xFFFFFFU);
  return buf;
}

class GtkBackend;

struct WindowState {
  GtkBackend* backend = nullptr;
  std::string label;
  std::string css_name;
  GtkWidget* window = nullptr;  // owned by GTK's toplevel list until destroyed
  WebKitWebView* view = nullptr;
  GtkWidget* header = nullptr;
  GRef<GtkCssProvider> css;
  GRef<WebKitUserContentManager> ucm;
  bool closing = false;
  bool own_page = false;    // the committed page is served from our scheme
  guint close_timeout = 0;  // a page that never unloads is destroyed anyway
  int reloads = 0;          // after a crash of the page's process
  // Key presses handed to the view, for a close that must not outrun them. WebKit hands a key
  // the page left alone back through the view once more; those are known by their stamp.
  std::uint64_t keys_sent = 0;
  std::array<std::pair<guint32, guint16>, 16> recent_keys{};
  std::size_t next_recent = 0;
  guint drain_retry = 0;
  GRef<GCancellable> drain;
  // Keys pressed before the view's first page of ours committed: the document they would reach
  // is the blank one before it, and they would be lost. Handed to the page once it commits.
  bool page_started = false;
  std::vector<std::unique_ptr<GdkEvent, decltype(&gdk_event_free)>> keys_before_page;
};

class GtkBackend final : public Backend {
 public:
  GtkBackend() = default;
  GtkBackend(const GtkBackend&) = delete;
  GtkBackend& operator=(const GtkBackend&) = delete;
  GtkBackend(GtkBackend&&) = delete;
  GtkBackend& operator=(GtkBackend&&) = delete;
  ~GtkBackend() override {
    // Windows outlive nothing of ours: cut their signals before their state goes away.
    while (!m_windows.empty()) {
      auto node = m_windows.extract(m_windows.begin());
      WindowState& w = *node.mapped();
      release(w);
      gtk_widget_destroy(w.window);
    }
    if (m_tray) g_signal_handlers_disconnect_by_data(m_tray.get(), this);
    for (guint source : m_signal_sources) g_source_remove(source);
    if (m_close_timeout) g_source_remove(m_close_timeout);
    if (m_storage_sync) g_cancellable_cancel(m_storage_sync.get());
    if (m_second_starts) {
      m_second_starts.reset();
      ::unlink(m_socket_path.c_str());
    }
    if (m_lock_fd >= 0) ::close(m_lock_fd);
  }

  Status init(const BackendSettings& settings, BackendEvents& events) override {
    m_settings = settings;
    m_events = &events;
    std::string warning;
    m_acceleration =
        acceleration_for(list_gl_devices(), g_getenv("MIVO_WEBKIT_ACCELERATION"), &warning);
    if (!warning.empty()) std::fprintf(stderr, "mivo: %s\n", warning.c_str());
    // WebKit's processes read this once and inherit our environment; it is set before any thread
    // that reads the environment runs, and a value the person set stays.
    if (m_acceleration.cpu_painting) {
      g_setenv("WEBKIT_SKIA_ENABLE_CPU_RENDERING", "1", FALSE);
      // GTK's display opening tries GL visuals, which on a software rasteriser builds its whole
      // pipeline, hundreds of milliseconds before the first window; nothing here draws with it.
      g_setenv("GDK_GL", "disable", FALSE);
      // Without GTK's GL WebKit never composites, yet it would open a GL display of its own on
      // the rasteriser, to choose DMA-BUF buffers and a render node for the page's process: that
      // loads the driver and LLVM into this process, ~100 ms before the page's process starts and
      // ~17 MiB kept, to learn there are none. It is told so. A display GTK opened before us kept
      // the GL it had then, and WebKit may composite on it.
      if (!gdk_display_get_default() && gtk_gl_disabled(g_getenv("GDK_GL"))) {
        g_setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "1", FALSE);
        g_setenv("WEBKIT_WEB_RENDER_DEVICE_FILE", kNoRenderNode, FALSE);
      }
    }
    if (!gtk_init_check(nullptr, nullptr)) return fail("no display to open windows on");
    raise_open_file_limit();
    // Ending the session closes the pages properly too, so each sees pagehide.
    for (int sig : {SIGTERM, SIGINT, SIGHUP})
      m_signal_sources.push_back(g_unix_signal_add(sig, on_signal, this));
    if (!m_settings.icon.empty()) {
      GRef<GdkPixbufLoader> loader(gdk_pixbuf_loader_new());
      const auto* bytes = reinterpret_cast<const guchar*>(m_settings.icon.data());
      if (gdk_pixbuf_loader_write(loader.get(), bytes, m_settings.icon.size(), nullptr) &&
          gdk_pixbuf_loader_close(loader.get(), nullptr)) {
        if (GdkPixbuf* pix = gdk_pixbuf_loader_get_pixbuf(loader.get())) {
          m_icon.reset(add_ref(pix));
          gtk_window_set_default_icon(pix);
        }
      } else {
        gdk_pixbuf_loader_close(loader.get(), nullptr);
      }
    }
    return {};
  }

  Status create_window(const WebviewOptions& o) override {
    if (m_windows.contains(o.label))
      return fail("a window labelled " + o.label + " already exists");
    if (Status s = ensure_context(o.data_dir); !s) return s;
    auto state = std::make_unique<WindowState>();
    WindowState* w = state.get();
    w->backend = this;
    w->label = o.label;
    w->css_name = "mivo-titlebar-" + std::to_string(++m_window_serial);

    w->ucm.reset(webkit_user_content_manager_new());
    WebKitUserContentManager* ucm = w->ucm.get();
    add_script(ucm, page_world_script(o.label, m_settings.version), nullptr);
    add_script(ucm, bridge_world_script(), kBridgeWorld);
    g_signal_connect(ucm, "script-message-with-reply-received::mivo", G_CALLBACK(on_script_message),
                     w);
    webkit_user_content_manager_register_script_message_handler_with_reply(ucm, "mivo",
                                                                           kBridgeWorld);
    // Note windows are related views: one web process family and one context, so storage and
    // BroadcastChannel are shared with the main window.
    WebKitWebView* related = m_windows.empty() ? nullptr : m_windows.begin()->second->view;
    if (related) {
      w->view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", related,
                                             "user-content-manager", ucm, "settings",
                                             m_web_settings.get(), nullptr));
    } else {
      w->view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", m_context.get(),
                                             "user-content-manager", ucm, "settings",
                                             m_web_settings.get(), nullptr));
    }
    g_signal_connect(w->view, "decide-policy", G_CALLBACK(on_decide_policy), w);
    g_signal_connect(w->view, "create", G_CALLBACK(on_create), w);
    g_signal_connect(w->view, "close", G_CALLBACK(on_view_close), w);
    g_signal_connect(w->view, "load-changed", G_CALLBACK(on_load_changed), w);
    g_signal_connect(w->view, "load-failed", G_CALLBACK(on_load_failed), w);
    g_signal_connect(w->view, "web-process-terminated", G_CALLBACK(on_process_gone), w);
    g_signal_connect(w->view, "key-press-event", G_CALLBACK(on_view_key), w);
    g_signal_connect(w->view, "key-release-event", G_CALLBACK(on_view_key_release), w);

    w->window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(w->window), o.title.c_str());
    gtk_window_set_default_size(GTK_WINDOW(w->window), o.width, o.height);
    if (o.min_width > 0 || o.min_height > 0) {
      GdkGeometry geo{};
      geo.min_width = o.min_width;
      geo.min_height = o.min_height;
      gtk_window_set_geometry_hints(GTK_WINDOW(w->window), nullptr, &geo, GDK_HINT_MIN_SIZE);
    }
    w->header = gtk_header_bar_new();
    gtk_header_bar_set_show_close_button(GTK_HEADER_BAR(w->header), TRUE);
    gtk_header_bar_set_title(GTK_HEADER_BAR(w->header), o.title.c_str());
    gtk_widget_set_name(w->header, w->css_name.c_str());
    gtk_window_set_titlebar(GTK_WINDOW(w->window), w->header);
    gtk_container_add(GTK_CONTAINER(w->window), GTK_WIDGET(w->view));
    g_signal_connect(w->window, "delete-event", G_CALLBACK(on_delete), w);
    g_signal_connect(w->window, "destroy", G_CALLBACK(on_destroy), w);
    w->css.reset(gtk_css_provider_new());
    gtk_style_context_add_provider_for_screen(gdk_screen_get_default(),
                                              GTK_STYLE_PROVIDER(w->css.get()),
                                              GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    m_windows.emplace(o.label, std::move(state));

    const std::string uri = m_settings.scheme + "://localhost" + o.path;
    webkit_web_view_load_uri(w->view, uri.c_str());
    gtk_widget_show_all(w->header);
    gtk_widget_show(GTK_WIDGET(w->view));
    if (o.visible) gtk_window_present(GTK_WINDOW(w->window));
    return {};
  }

  bool has_window(const std::string& label) const override { return m_windows.contains(label); }

  std::vector<std::string> window_labels() const override {
    std::vector<std::string> out;
    for (const auto& [l, w] : m_windows) {
      if (!w->closing) out.push_back(l);
    }
    return out;
  }

  Result<bool> is_visible(const std::string& label) const override {
    const auto it = m_windows.find(label);
    if (it == m_windows.end() || it->second->closing) return fail("window not found: " + label);
    return static_cast<bool>(gtk_widget_get_visible(it->second->window));
  }
  Status show(const std::string& label) override {
    return with(label, [](WindowState& w) { gtk_widget_show(w.window); });
  }
  Status hide(const std::string& label) override {
    return with(label, [](WindowState& w) { gtk_widget_hide(w.window); });
  }
  Status unminimize(const std::string& label) override {
    return with(label, [](WindowState& w) { gtk_window_deiconify(GTK_WINDOW(w.window)); });
  }
  Status focus(const std::string& label) override {
    return with(label, [](WindowState& w) {
      gtk_window_present_with_time(GTK_WINDOW(w.window), gtk_get_current_event_time());
    });
  }
  Status set_title(const std::string& label, const std::string& title) override {
    return with(label, [&](WindowState& w) {
      gtk_window_set_title(GTK_WINDOW(w.window), title.c_str());
      gtk_header_bar_set_title(GTK_HEADER_BAR(w.header), title.c_str());
    });
  }
  Result<std::string> title(const std::string& label) const override {
    const auto it = m_windows.find(label);
    if (it == m_windows.end()) return fail("window not found: " + label);
    const char* t = gtk_window_get_title(GTK_WINDOW(it->second->window));
    return std::string(t ? t : "");
  }
  Status set_always_on_top(const std::string& label, bool on_top) override {
    return with(label,
                [&](WindowState& w) { gtk_window_set_keep_above(GTK_WINDOW(w.window), on_top); });
  }
  Status start_dragging(const std::string& label) override {
    return with(label, [](WindowState& w) {
      GdkSeat* seat = gdk_display_get_default_seat(gtk_widget_get_display(w.window));
      GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
      if (!pointer) return;
      int x = 0, y = 0;
      gdk_device_get_position(pointer, nullptr, &x, &y);
      gtk_window_begin_move_drag(GTK_WINDOW(w.window), 1, x, y, gtk_get_current_event_time());
    });
  }
  Status toggle_maximize(const std::string& label) override {
    return with(label, [](WindowState& w) {
      if (gtk_window_is_maximized(GTK_WINDOW(w.window))) {
        gtk_window_unmaximize(GTK_WINDOW(w.window));
      } else {
        gtk_window_maximize(GTK_WINDOW(w.window));
      }
    });
  }
  Status close(const std::string& label) override {
    return with(label, [](WindowState& w) { begin_close(w); });
  }
  Status paint_title_bar(const std::string& label, const TitleBarColours& c) override {
    return with(label, [&](WindowState& w) {
      const std::string css = "#" + w.css_name + " { background: " + css_hex(c.caption) +
                              "; border-bottom: 1px solid " + css_hex(c.border) +
                              "; box-shadow: none; } #" + w.css_name + " .title, #" + w.css_name +
                              " button { color: " + css_hex(c.text) + "; }";
      gtk_css_provider_load_from_data(w.css.get(), css.c_str(), -1, nullptr);
    });
  }
  void evaluate_script(const std::string& label, const std::string& script) override {
    const auto it = m_windows.find(label);
    if (it == m_windows.end() || it->second->closing) return;
    webkit_web_view_evaluate_javascript(it->second->view, script.c_str(), -1, nullptr, nullptr,
                                        nullptr, nullptr, nullptr);
  }

  Status create_tray(const TraySpec& spec) override {
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    m_tray.reset(m_icon ? gtk_status_icon_new_from_pixbuf(m_icon.get())
                        : gtk_status_icon_new_from_icon_name("application-x-executable"));
    gtk_status_icon_set_tooltip_text(m_tray.get(), spec.tooltip.c_str());
    gtk_status_icon_set_title(m_tray.get(), spec.tooltip.c_str());
    gtk_status_icon_set_name(m_tray.get(), spec.id.c_str());
    G_GNUC_END_IGNORE_DEPRECATIONS
    GtkWidget* menu = gtk_menu_new();
    m_tray_item_ids.clear();
    for (const auto& item : spec.items) m_tray_item_ids.push_back(item.id);
    for (size_t i = 0; i < spec.items.size(); ++i) {
      GtkWidget* mi = gtk_menu_item_new_with_label(spec.items[i].text.c_str());
      g_object_set_data(G_OBJECT(mi), "mivo-index", GSIZE_TO_POINTER(i));
      g_signal_connect(mi, "activate", G_CALLBACK(on_tray_item), this);
      gtk_menu_shell_append(GTK_MENU_SHELL(menu), mi);
    }
    gtk_widget_show_all(menu);
    m_tray_menu.reset(GTK_MENU(g_object_ref_sink(menu)));
    m_menu_on_left = spec.menu_on_left_click;
    g_signal_connect(m_tray.get(), "button-press-event", G_CALLBACK(on_tray_button), this);
    g_signal_connect(m_tray.get(), "button-release-event", G_CALLBACK(on_tray_button), this);
    g_signal_connect(m_tray.get(), "popup-menu", G_CALLBACK(on_tray_popup), this);
    return {};
  }

  void message_box(const std::string& title, const std::string& text, MessageKind kind) override {
    const GtkMessageType type = kind == MessageKind::kError     ? GTK_MESSAGE_ERROR
                                : kind == MessageKind::kWarning ? GTK_MESSAGE_WARNING
                                                                : GTK_MESSAGE_INFO;
    GtkWidget* dialog =
        gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, type, GTK_BUTTONS_OK, "%s", text.c_str());
    gtk_window_set_title(GTK_WINDOW(dialog), title.c_str());
    gtk_dialog_run(GTK_DIALOG(dialog));
    gtk_widget_destroy(dialog);
  }

  void pick_folder(const std::string& title,
                   std::function<void(std::optional<std::filesystem::path>)> done) override {
    GtkFileChooserNative* chooser = gtk_file_chooser_native_new(
        title.c_str(), nullptr, GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, nullptr, nullptr);
    auto* cb = new std::function<void(std::optional<std::filesystem::path>)>(std::move(done));
    g_object_set_data_full(G_OBJECT(chooser), "mivo-done", cb, [](gpointer p) {
      delete static_cast<std::function<void(std::optional<std::filesystem::path>)>*>(p);
    });
    g_signal_connect(chooser, "response", G_CALLBACK(on_folder_response), nullptr);
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(chooser));
  }

  void read_clipboard(std::function<void(Result<std::string>)> done) override {
    auto* cb = new std::function<void(Result<std::string>)>(std::move(done));
    gtk_clipboard_request_text(
        gtk_clipboard_get(GDK_SELECTION_CLIPBOARD),
        [](GtkClipboard*, const gchar* text, gpointer data) {
          std::unique_ptr<std::function<void(Result<std::string>)>> f(
              static_cast<std::function<void(Result<std::string>)>*>(data));
          guarded("clipboard read", [&] { (*f)(std::string(text ? text : "")); });
        },
        cb);
  }

  Status write_clipboard(const std::string& text) override {
    GtkClipboard* cb = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
    gtk_clipboard_set_text(cb, text.c_str(), static_cast<gint>(text.size()));
    gtk_clipboard_store(cb);
    return {};
  }

  Status open_uri(const std::string& uri) override {
    GErrorHolder err;
    if (!g_app_info_launch_default_for_uri(uri.c_str(), nullptr, err.out())) {
      return fail(std::string("cannot open ") + uri + ": " + err.message());
    }
    return {};
  }

  Result<bool> acquire_single_instance(const std::string& key) override {
    const std::filesystem::path dir = runtime_dir();
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    const std::string lock_path = (dir / (key + ".lock")).string();
    m_socket_path = (dir / (key + ".sock")).string();
    if (m_socket_path.size() >= sizeof(sockaddr_un::sun_path)) return fail("socket path too long");
    m_lock_fd = ::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (m_lock_fd < 0) return fail("cannot open " + lock_path + ": " + std::strerror(errno));
    // The lock, not the socket, decides: the kernel drops it when this process ends, so a crash
    // never leaves a stale claim behind.
    if (flock(m_lock_fd, LOCK_EX | LOCK_NB) != 0) {
      ::close(m_lock_fd);
      m_lock_fd = -1;
      if (errno == EWOULDBLOCK) return false;
      return fail(std::string("cannot lock the running copy: ") + std::strerror(errno));
    }
    ::unlink(m_socket_path.c_str());
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, m_socket_path.c_str(), sizeof addr.sun_path - 1);
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(fd, 8) != 0) {
      const std::string why = std::strerror(errno);
      if (fd >= 0) ::close(fd);
      return fail("cannot listen for a second start: " + why);
    }
    ::chmod(m_socket_path.c_str(), 0600);
    // Read off the main thread: a client that trickles its message must not freeze the window.
    auto listener = SecondStartListener::start(
        fd, kSecondStartDeadline, [this, alive = std::weak_ptr<int>(m_alive)](auto start) {
          post([this, alive, start = std::move(start)]() mutable {
            if (alive.expired()) return;
            if (!start) {
              std::fprintf(stderr, "mivo: %s\n", start.error().c_str());
              return;
            }
            m_events->on_second_instance(std::move(start->args), std::move(start->cwd));
          });
        });
    if (!listener) return Error{listener.error()};
    m_second_starts = std::move(*listener);
    return true;
  }

  Status notify_running_instance(const std::string& key, const std::vector<std::string>& args,
                                 const std::string& cwd) override {
    const std::string path = (runtime_dir() / (key + ".sock")).string();
    const std::string text = encode_second_start({args, cwd});
    // The running copy may still be between taking the lock and listening: retry briefly.
    for (int attempt = 0; attempt < 40; ++attempt) {
      const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
      sockaddr_un addr{};
      addr.sun_family = AF_UNIX;
      std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
      if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
        const bool sent =
            ::send(fd, text.data(), text.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(text.size());
        ::close(fd);
        if (sent) return {};
        return fail("the running copy did not take the message");
      }
      if (fd >= 0) ::close(fd);
      g_usleep(50000);
    }
    return fail("the running copy does not answer");
  }

  void post(std::function<void()> fn) override {
    g_idle_add_full(G_PRIORITY_DEFAULT, run_posted, new std::function<void()>(std::move(fn)),
                    drop_posted);
  }

  void close_all(std::function<void()> done) override {
    m_after_close = std::move(done);
    close_next();
  }

  // One window after another: pages that write to one database as they go would otherwise wait
  // on each other's writes, and the later ones were torn down before theirs began.
  void close_next() {
    if (m_close_timeout) g_source_remove(std::exchange(m_close_timeout, 0));
    if (m_windows.empty()) return finish_close_all();
    bool one_closing = false;
    for (auto& [_, w] : m_windows) one_closing = one_closing || w->closing;
    if (!one_closing) begin_close(*m_windows.begin()->second);
    // A page that never finishes unloading must not keep the program alive, also one whose own
    // close began before the quit.
    m_close_timeout = g_timeout_add(
        3000,
        [](gpointer self) -> gboolean {
          auto* b = static_cast<GtkBackend*>(self);
          b->m_close_timeout = 0;
          if (!b->m_windows.empty())
            std::fprintf(stderr, "mivo: quitting with windows that did not unload in 3 s\n");
          while (!b->m_windows.empty()) gtk_widget_destroy(b->m_windows.begin()->second->window);
          b->finish_close_all();
          return G_SOURCE_REMOVE;
        },
        this);
  }

  int run() override {
    if (!m_quit_early) {
      m_running = true;
      gtk_main();
      m_running = false;
    }
    return m_exit_code;
  }

  void quit(int code) override {
    m_exit_code = code;
    if (m_running) {
      gtk_main_quit();
    } else {
      m_quit_early = true;
    }
  }

 private:
  template <class F>
  Status with(const std::string& label, F&& f) {
    const auto it = m_windows.find(label);
    if (it == m_windows.end() || it->second->closing) return fail("window not found: " + label);
    f(*it->second);
    return {};
  }

  std::filesystem::path runtime_dir() const {
    const char* rt = g_get_user_runtime_dir();
    return std::filesystem::path(rt && *rt ? rt : g_get_user_cache_dir()) / m_settings.identifier;
  }

  void finish_close_all() {
    if (m_close_timeout) g_source_remove(std::exchange(m_close_timeout, 0));
    if (!m_after_close) return;
    if (!m_context) return std::exchange(m_after_close, nullptr)();
    WebKitWebsiteDataManager* manager =
        webkit_web_context_get_website_data_manager(m_context.get());
    // One round trip through the storage process, so what the pages wrote while unloading has
    // reached it before the loop ends.
    m_storage_sync.reset(g_cancellable_new());
    webkit_website_data_manager_fetch(
        manager,
        static_cast<WebKitWebsiteDataTypes>(WEBKIT_WEBSITE_DATA_LOCAL_STORAGE |
                                            WEBKIT_WEBSITE_DATA_INDEXEDDB_DATABASES),
        m_storage_sync.get(),
        [](GObject* source, GAsyncResult* result, gpointer self) {
          GErrorHolder err;
          GList* list = webkit_website_data_manager_fetch_finish(
              WEBKIT_WEBSITE_DATA_MANAGER(source), result, err.out());
          g_list_free_full(list, reinterpret_cast<GDestroyNotify>(webkit_website_data_unref));
          if (g_error_matches(*err.out(), G_IO_ERROR, G_IO_ERROR_CANCELLED)) return;
          auto* b = static_cast<GtkBackend*>(self);
          if (auto done = std::exchange(b->m_after_close, nullptr)) done();
        },
        this);
  }

  static void add_script(WebKitUserContentManager* ucm, const std::string& source,
                         const char* world) {
    WebKitUserScript* s =
        world
            ? webkit_user_script_new_for_world(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, world,
                                               nullptr, nullptr)
            : webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                     WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(ucm, s);
    webkit_user_script_unref(s);
  }

  Status ensure_context(const std::optional<std::filesystem::path>& data_dir) {
    if (m_context) return {};
    const std::filesystem::path data = data_dir ? *data_dir : m_settings.data_dir;
    const std::filesystem::path cache = data_dir ? *data_dir / "cache" : m_settings.cache_dir;
    std::error_code ec;
    std::filesystem::create_directories(data, ec);
    if (ec) return fail("cannot create " + data.string() + ": " + ec.message());
    // Applies to the storage process started for this context; it must be set before it starts.
    WebKitMemoryPressureSettings* pressure = webkit_memory_pressure_settings_new();
    webkit_memory_pressure_settings_set_memory_limit(pressure, kNetworkMemoryLimitMb);
    // The conservative share must stay below the strict one at every step.
    webkit_memory_pressure_settings_set_conservative_threshold(pressure, kNetworkConservativeShare);
    webkit_memory_pressure_settings_set_strict_threshold(pressure, kNetworkStrictShare);
    webkit_memory_pressure_settings_set_kill_threshold(pressure, 0);
    webkit_memory_pressure_settings_set_poll_interval(pressure, kNetworkPollSeconds);
    webkit_website_data_manager_set_memory_pressure_settings(pressure);
    webkit_memory_pressure_settings_free(pressure);
    // Everything the person keeps lives in our one origin, one database per note: WebKit's
    // default quota of 1 GiB per origin refuses writes after a few thousand notes.
    GRef<WebKitWebsiteDataManager> manager(webkit_website_data_manager_new(
        "base-data-directory", data.c_str(), "base-cache-directory", cache.c_str(),
        "origin-storage-ratio", kOriginStorageRatio, nullptr));
    m_context.reset(webkit_web_context_new_with_website_data_manager(manager.get()));
    webkit_web_context_set_sandbox_enabled(m_context.get(), TRUE);
    webkit_web_context_set_cache_model(m_context.get(), WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
    webkit_web_context_register_uri_scheme(m_context.get(), m_settings.scheme.c_str(), on_scheme,
                                           this, nullptr);
    WebKitSecurityManager* sec = webkit_web_context_get_security_manager(m_context.get());
    webkit_security_manager_register_uri_scheme_as_secure(sec, m_settings.scheme.c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(sec, m_settings.scheme.c_str());
    g_signal_connect(m_context.get(), "download-started", G_CALLBACK(on_download), this);

    m_web_settings.reset(webkit_settings_new());
    WebKitSettings* s = m_web_settings.get();
    webkit_settings_set_enable_developer_extras(s, m_settings.devtools);
    webkit_settings_set_javascript_can_open_windows_automatically(s, FALSE);
    webkit_settings_set_javascript_can_access_clipboard(s, FALSE);
    webkit_settings_set_enable_back_forward_navigation_gestures(s, FALSE);
    if (m_acceleration.policy)
      webkit_settings_set_hardware_acceleration_policy(s, webkit_policy(*m_acceleration.policy));
    if (g_getenv("MIVO_WEBKIT_CONSOLE"))
      webkit_settings_set_enable_write_console_messages_to_stdout(s, TRUE);
    // Composited on the software rasteriser, a frame costs tens of milliseconds of the processor
    // however little changed in it (a caret, a scrollbar fading out after a note switch, one line
    // typed): composited only where it changed, it costs about one.
    bool damage_only = !m_acceleration.cpu_painting;
    WebKitFeatureList* features = webkit_settings_get_all_features();
    for (gsize i = 0; i < webkit_feature_list_get_length(features); ++i) {
      WebKitFeature* f = webkit_feature_list_get(features, i);
      const char* id = webkit_feature_get_identifier(f);
      if (std::strcmp(id, "StorageAPI") == 0 || std::strcmp(id, "StorageAPIEstimate") == 0) {
        webkit_settings_set_feature_enabled(s, f, TRUE);
      } else if (m_acceleration.cpu_painting && std::strcmp(id, kDamageOnlyFeature) == 0) {
        webkit_settings_set_feature_enabled(s, f, TRUE);
        damage_only = true;
      }
    }
    webkit_feature_list_unref(features);
    if (!damage_only)
      std::fprintf(stderr, "mivo: this WebKit has no %s; every frame is composited whole\n",
                   kDamageOnlyFeature);
    return {};
  }

  bool own_uri(const char* uri) const {
    const std::string prefix = m_settings.scheme + "://localhost/";
    return uri && std::strncmp(uri, prefix.c_str(), prefix.size()) == 0;
  }

  // Disconnects every handler that carries this window's state.
  static void release(WindowState& w) {
    if (w.close_timeout) g_source_remove(std::exchange(w.close_timeout, 0));
    if (w.drain_retry) g_source_remove(std::exchange(w.drain_retry, 0));
    if (w.drain) g_cancellable_cancel(w.drain.get());
    g_signal_handlers_disconnect_by_data(w.view, &w);
    g_signal_handlers_disconnect_by_data(w.ucm.get(), &w);
    g_signal_handlers_disconnect_by_data(w.window, &w);
    gtk_style_context_remove_provider_for_screen(gdk_screen_get_default(),
                                                 GTK_STYLE_PROVIDER(w.css.get()));
  }

  // Hides the window, then unloads the page by loading a blank one: once that load finishes, the
  // page has seen itself hidden and then pagehide, and only then is the window destroyed. Keys typed
  // just before the close may still wait in WebKit's queue, and a load drops them: the page is
  // first asked whether it has had every key the view was handed.
  static void begin_close(WindowState& w) {
    if (w.closing) return;
    w.closing = true;
    w.close_timeout = g_timeout_add(
        3000,
        [](gpointer data) -> gboolean {
          auto* win = static_cast<WindowState*>(data);
          win->close_timeout = 0;
          std::fprintf(stderr,
                       "mivo: %s did not unload in 3 s; what its page was writing may be lost\n",
                       win->label.c_str());
          gtk_widget_destroy(win->window);
          return G_SOURCE_REMOVE;
        },
        &w);
    w.drain.reset(g_cancellable_new());
    unload_after_keys(w, g_get_monotonic_time() + kKeyDrainLimitUs);
  }

  struct KeyDrain {
    WindowState* window;
    gint64 deadline;
  };

  // WebKit sends a page's IndexedDB requests a task after they are made, and a page torn down
  // first never sends them: what the page writes in pagehide is lost. Hidden, the page hears
  // visibilitychange and writes what it keeps then; the blank page loads once those requests
  // have had turns of its event loop to leave and our page says its writes are done. A view that
  // never says it is hidden is not waited for long.
  static constexpr const char* kAfterHiding = R"JS(
    if (document.visibilityState !== "hidden") {
      await new Promise((r) => {
        document.addEventListener("visibilitychange", r, { once: true });
        setTimeout(r, 500);
      });
    }
    await new Promise((r) => setTimeout(r));
    await new Promise((r) => setTimeout(r));
    await new Promise((r) => {
      window.addEventListener("mivo-writes-done", r, { once: true });
      if (window.dispatchEvent(new Event("mivo-writes-wait", { cancelable: true }))) r();
    });
  )JS";
  static void unload(WindowState& w) {
    gtk_widget_hide(w.window);
    webkit_web_view_call_async_javascript_function(
        w.view, kAfterHiding, -1, nullptr, kBridgeWorld, nullptr, w.drain.get(),
        [](GObject* source, GAsyncResult* result, gpointer data) {
          GErrorHolder err;
          JSCValue* done = webkit_web_view_call_async_javascript_function_finish(
              WEBKIT_WEB_VIEW(source), result, err.out());
          if (done) g_object_unref(done);
          if (g_error_matches(*err.out(), G_IO_ERROR, G_IO_ERROR_CANCELLED)) return;
          webkit_web_view_load_uri(static_cast<WindowState*>(data)->view, "about:blank");
        },
        &w);
  }

  static void unload_after_keys(WindowState& w, gint64 deadline) {
    if (w.keys_sent == 0 || g_get_monotonic_time() >= deadline) return unload(w);
    webkit_web_view_evaluate_javascript(
        w.view, "mivoKeysSeen()", -1, kBridgeWorld, nullptr, w.drain.get(),
        [](GObject* source, GAsyncResult* result, gpointer data) {
          std::unique_ptr<KeyDrain> d(static_cast<KeyDrain*>(data));
          GErrorHolder err;
          JSCValue* seen = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source),
                                                                      result, err.out());
          if (g_error_matches(*err.out(), G_IO_ERROR, G_IO_ERROR_CANCELLED)) {
            if (seen) g_object_unref(seen);
            return;
          }
          WindowState& win = *d->window;
          // A page without the counter (not ours, or gone) has nothing to wait for.
          const bool done = !seen || !jsc_value_is_number(seen) ||
                            jsc_value_to_double(seen) >= static_cast<double>(win.keys_sent);
          if (seen) g_object_unref(seen);
          if (done) return unload(win);
          // Owned by the source, so that a window destroyed before it fires frees it too.
          win.drain_retry = g_timeout_add_full(
              G_PRIORITY_DEFAULT, kKeyDrainPollMs,
              [](gpointer p) -> gboolean {
                const auto* again = static_cast<KeyDrain*>(p);
                again->window->drain_retry = 0;
                unload_after_keys(*again->window, again->deadline);
                return G_SOURCE_REMOVE;
              },
              d.release(), [](gpointer p) { delete static_cast<KeyDrain*>(p); });
        },
        new KeyDrain{&w, deadline});
  }

  // Holds a key back until the view's page has started; true when held.
  static bool held_before_page(WindowState& w, GdkEventKey* ev) {
    if (w.page_started || w.keys_before_page.size() >= kKeysBeforePageLimit) return false;
    w.keys_before_page.emplace_back(gdk_event_copy(reinterpret_cast<GdkEvent*>(ev)),
                                    &gdk_event_free);
    return true;
  }

  static gboolean on_view_key_release(GtkWidget*, GdkEventKey* ev, gpointer data) {
    return held_before_page(*static_cast<WindowState*>(data), ev);
  }

  static gboolean on_view_key(GtkWidget*, GdkEventKey* ev, gpointer data) {
    auto* w = static_cast<WindowState*>(data);
    if (held_before_page(*w, ev)) return TRUE;
    const std::pair<guint32, guint16> stamp{ev->time, ev->hardware_keycode};
    const auto seen_end = w->recent_keys.begin() + static_cast<std::ptrdiff_t>(std::min(
                                                       w->next_recent, w->recent_keys.size()));
    if (std::find(w->recent_keys.begin(), seen_end, stamp) == seen_end) {
      w->recent_keys[w->next_recent++ % w->recent_keys.size()] = stamp;
      ++w->keys_sent;
    }
    return FALSE;
  }

  static void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
    guarded("load", [&] {
      auto* w = static_cast<WindowState*>(data);
      const char* uri = webkit_web_view_get_uri(view);
      if (event == WEBKIT_LOAD_COMMITTED) {
        w->own_page = w->backend->own_uri(uri);
        // A new page counts its keys from nothing.
        w->keys_sent = 0;
        if (w->own_page && !w->page_started) {
          w->page_started = true;
          // In the order they came; the view counts them as it takes them.
          for (auto& key : std::exchange(w->keys_before_page, {}))
            gtk_widget_event(GTK_WIDGET(view), key.get());
        }
      }
      if (event == WEBKIT_LOAD_FINISHED && w->closing && uri &&
          std::strcmp(uri, "about:blank") == 0) {
        gtk_widget_destroy(w->window);
      }
    });
  }

  static gboolean on_load_failed(WebKitWebView*, WebKitLoadEvent, gchar*, GError*, gpointer data) {
    auto* w = static_cast<WindowState*>(data);
    if (w->closing) gtk_widget_destroy(w->window);
    return FALSE;
  }

  // --- signal handlers ---

  static void on_scheme(WebKitURISchemeRequest* request, gpointer self) {
    guarded("scheme request", [&] {
      auto* b = static_cast<GtkBackend*>(self);
      const std::string uri = webkit_uri_scheme_request_get_uri(request);
      const std::string prefix = b->m_settings.scheme + "://localhost/";
      SchemeResponse r =
          uri.starts_with(prefix)
              ? b->m_events->on_scheme_request(webkit_uri_scheme_request_get_path(request))
              : make_scheme_response(404, "text/plain", "unknown host");
      GBytes* bytes = g_bytes_new(r.body.data(), r.body.size());
      GRef<GInputStream> stream(g_memory_input_stream_new_from_bytes(bytes));
      g_bytes_unref(bytes);
      GRef<WebKitURISchemeResponse> response(
          webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(r.body.size())));
      webkit_uri_scheme_response_set_status(response.get(), r.status, nullptr);
      webkit_uri_scheme_response_set_content_type(response.get(), content_type_for(r.mime).c_str());
      // This list replaces the response's headers, the content type set just above included.
      SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
      for (const auto& [k, v] : r.headers)
        soup_message_headers_append(headers, k.c_str(), v.c_str());
      webkit_uri_scheme_response_set_http_headers(response.get(), headers);  // takes ownership
      webkit_uri_scheme_request_finish_with_response(request, response.get());
    });
  }

  static gboolean on_script_message(WebKitUserContentManager*, JSCValue* value,
                                    WebKitScriptMessageReply* reply, gpointer data) {
    return guarded("bridge message", [&]() -> gboolean {
      auto* w = static_cast<WindowState*>(data);
      auto holder = std::make_shared<ScriptReply>(reply, jsc_value_get_context(value));
      GtkBackend* b = w->backend;
      Reply::Sink sink = [b, holder](const Outcome& outcome) {
        // Answers may come from pool threads; WebKit is touched only on the main thread.
        b->post([holder, text = encode_outcome(outcome)] { holder->answer(text); });
      };
      // Who sent it is what the host knows of this web view, never what the message says.
      // The committed page, tracked by load events: a message sent while the page unloads still
      // comes from it, since WebKit delivers it before the next page commits.
      Sender sender{w->label, w->own_page, true};
      std::string text;
      if (jsc_value_is_string(value)) {
        GCharPtr s(jsc_value_to_string(value));
        text = s.get();
      }
      // The app reads the message once and names the reply's command then.
      b->m_events->on_bridge_message(sender, std::move(text), Reply("?", std::move(sink)));
      return TRUE;
    });
  }

  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                   WebKitPolicyDecisionType type, gpointer data) {
    return guarded("navigation policy", [&]() -> gboolean {
      auto* w = static_cast<WindowState*>(data);
      if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
        auto* rd = WEBKIT_RESPONSE_POLICY_DECISION(decision);
        if (!webkit_response_policy_decision_is_mime_type_supported(rd)) {
          webkit_policy_decision_download(decision);
        } else {
          webkit_policy_decision_use(decision);
        }
        return TRUE;
      }
      auto* nd = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
      WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(nd);
      const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
      const std::string target = uri ? uri : "";
      if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
          (w->backend->own_uri(uri) || target.starts_with("blob:") ||
           (w->closing && target == "about:blank"))) {
        webkit_policy_decision_use(decision);
        return TRUE;
      }
      // Links the person followed leave for the system; nothing else leaves our page, and no
      // page ever gets a window of its own this way.
      if (webkit_navigation_action_is_user_gesture(action) && !w->backend->own_uri(uri)) {
        w->backend->m_events->on_external_link(target);
      }
      webkit_policy_decision_ignore(decision);
      return TRUE;
    });
  }

  static GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction*, gpointer) { return nullptr; }

  // window.close() from the page is a close request like the close button.
  static void on_view_close(WebKitWebView*, gpointer data) {
    guarded("close", [&] {
      auto* w = static_cast<WindowState*>(data);
      if (w->closing || w->backend->m_events->on_close_requested(w->label)) return;
      begin_close(*w);
    });
  }

  static void on_process_gone(WebKitWebView* view, WebKitWebProcessTerminationReason reason,
                              gpointer data) {
    auto* w = static_cast<WindowState*>(data);
    // A crashed page comes back rather than leaving a blank window, but a page that keeps
    // crashing is not restarted for ever.
    constexpr int kMaxReloads = 3;
    if (w->closing || reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API ||
        ++w->reloads > kMaxReloads) {
      return;
    }
    webkit_web_view_reload(view);
  }

  static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer data) {
    return guarded("close request", [&]() -> gboolean {
      auto* w = static_cast<WindowState*>(data);
      if (w->closing) return TRUE;
      if (w->backend->m_events->on_close_requested(w->label)) return TRUE;
      begin_close(*w);
      return TRUE;
    });
  }

  static void on_destroy(GtkWidget*, gpointer data) {
    guarded("window destroyed", [&] {
      auto* w = static_cast<WindowState*>(data);
      GtkBackend* b = w->backend;
      const std::string label = w->label;
      release(*w);
      b->m_windows.erase(label);  // frees w
      b->m_events->on_window_destroyed(label);
      if (b->m_after_close) b->close_next();
    });
  }

  static void on_tray_item(GtkMenuItem* item, gpointer self) {
    guarded("tray menu", [&] {
      auto* b = static_cast<GtkBackend*>(self);
      const auto i = GPOINTER_TO_SIZE(g_object_get_data(G_OBJECT(item), "mivo-index"));
      if (i < b->m_tray_item_ids.size()) b->m_events->on_tray_menu(b->m_tray_item_ids[i]);
    });
  }

  static gboolean on_tray_button(GtkStatusIcon*, GdkEventButton* ev, gpointer self) {
    return guarded("tray icon", [&]() -> gboolean {
      auto* b = static_cast<GtkBackend*>(self);
      TrayIconEvent e;
      e.kind = ev->type == GDK_2BUTTON_PRESS || ev->type == GDK_3BUTTON_PRESS
                   ? TrayIconEvent::Kind::kDoubleClick
                   : TrayIconEvent::Kind::kClick;
      e.button = ev->button == 1   ? TrayButton::kLeft
                 : ev->button == 3 ? TrayButton::kRight
                                   : TrayButton::kMiddle;
      e.state = ev->type == GDK_BUTTON_RELEASE ? ButtonState::kUp : ButtonState::kDown;
      b->m_events->on_tray_icon(e);
      if (b->m_menu_on_left && e.button == TrayButton::kLeft && e.state == ButtonState::kUp) {
        gtk_menu_popup_at_pointer(b->m_tray_menu.get(), reinterpret_cast<GdkEvent*>(ev));
      }
      return FALSE;
    });
  }

  static void on_tray_popup(GtkStatusIcon*, guint, guint, gpointer self) {
    auto* b = static_cast<GtkBackend*>(self);
    if (b->m_tray_menu) gtk_menu_popup_at_pointer(b->m_tray_menu.get(), nullptr);
  }

  static void on_folder_response(GtkNativeDialog* dialog, gint response, gpointer) {
    guarded("folder picker", [&] {
      auto* done = static_cast<std::function<void(std::optional<std::filesystem::path>)>*>(
          g_object_get_data(G_OBJECT(dialog), "mivo-done"));
      std::optional<std::filesystem::path> picked;
      if (response == GTK_RESPONSE_ACCEPT) {
        GCharPtr path(gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog)));
        if (path.get()) picked = path.get();
      }
      if (done) (*done)(picked);
    });
    g_object_unref(dialog);
  }

  static gboolean on_signal(gpointer self) {
    guarded("signal", [&] { static_cast<GtkBackend*>(self)->m_events->on_terminate(); });
    return G_SOURCE_CONTINUE;
  }

  static void on_download(WebKitWebContext*, WebKitDownload* download, gpointer self) {
    g_signal_connect(download, "decide-destination", G_CALLBACK(on_download_destination), self);
    g_signal_connect(download, "failed", G_CALLBACK(on_download_failed), self);
    g_signal_connect(download, "finished", G_CALLBACK(on_download_finished), self);
  }

  // The page waits for a download's end before anything destructive (a restore saves a safety
  // copy first), so each end is told to the page that started it, under its suggested name.
  static void report_download(WebKitDownload* download, bool ok, const std::string& error) {
    WebKitWebView* view = webkit_download_get_web_view(download);
    if (!view) return;
    const auto* name = static_cast<const char*>(g_object_get_data(G_OBJECT(download), "mivo-file"));
    Json detail{{"file", name ? name : ""}, {"ok", ok}};
    if (!ok) detail["error"] = error;
    const std::string script =
        "window.dispatchEvent(new CustomEvent(\"mivo-download\",{detail:" + dump_json(detail) +
        "}));";
    webkit_web_view_evaluate_javascript(view, script.c_str(), -1, nullptr, nullptr, nullptr,
                                        nullptr, nullptr);
  }

  static void on_download_failed(WebKitDownload* download, GError* error, gpointer) {
    guarded("download", [&] {
      g_object_set_data(G_OBJECT(download), "mivo-failed", GINT_TO_POINTER(1));
      report_download(download, false, error && error->message ? error->message : "");
    });
  }

  static void on_download_finished(WebKitDownload* download, gpointer) {
    guarded("download", [&] {
      // A failure is followed by "finished" too; it was reported already.
      if (g_object_get_data(G_OBJECT(download), "mivo-failed")) return;
      report_download(download, true, "");
    });
  }

  static gboolean on_download_destination(WebKitDownload* download, const gchar* suggested,
                                          gpointer self) {
    return guarded("download", [&]() -> gboolean {
      auto* b = static_cast<GtkBackend*>(self);
      std::filesystem::path dir = b->m_settings.downloads_dir;
      if (dir.empty()) {
        const char* d = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD);
        dir = d ? std::filesystem::path(d) : std::filesystem::path(g_get_home_dir()) / "Downloads";
      }
      std::error_code ec;
      std::filesystem::create_directories(dir, ec);
      const auto dest = unique_download_path(dir, suggested ? suggested : "");
      g_object_set_data_full(G_OBJECT(download), "mivo-file", g_strdup(suggested ? suggested : ""),
                             g_free);
      webkit_download_set_allow_overwrite(download, FALSE);
      webkit_download_set_destination(download, dest.c_str());
      return TRUE;
    });
  }

  BackendSettings m_settings;
  Acceleration m_acceleration;
  BackendEvents* m_events = nullptr;
  GRef<WebKitWebContext> m_context;
  GRef<WebKitSettings> m_web_settings;
  GRef<GdkPixbuf> m_icon;
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  GRef<GtkStatusIcon> m_tray;
  G_GNUC_END_IGNORE_DEPRECATIONS
  GRef<GtkMenu> m_tray_menu;
  std::vector<std::string> m_tray_item_ids;
  bool m_menu_on_left = false;
  std::map<std::string, std::unique_ptr<WindowState>> m_windows;
  int m_window_serial = 0;
  std::function<void()> m_after_close;
  bool m_running = false;
  bool m_quit_early = false;
  int m_exit_code = 0;
  int m_lock_fd = -1;
  std::unique_ptr<SecondStartListener> m_second_starts;
  // What work posted from other threads checks before touching this backend.
  std::shared_ptr<int> m_alive = std::make_shared<int>(0);
  std::vector<guint> m_signal_sources;
  guint m_close_timeout = 0;
  GRef<GCancellable> m_storage_sync;
  std::string m_socket_path;
};

}  // namespace

GlDevices list_gl_devices() {
  // Listing devices loads no driver: it costs a few milliseconds where creating a context would
  // cost a few hundred and keep the driver's pages.
  const char* client = eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS);
  if (!client || !has_extension(client, "EGL_EXT_device_enumeration") ||
      !has_extension(client, "EGL_EXT_device_query"))
    return {};
  EGLint count = 0;
  if (!eglQueryDevicesEXT(0, nullptr, &count) || count < 0) return {};
  std::vector<EGLDeviceEXT> devices(static_cast<size_t>(count));
  if (count > 0 && !eglQueryDevicesEXT(count, devices.data(), &count)) return {};
  std::vector<std::string> extensions;
  for (EGLint i = 0; i < count; ++i) {
    const char* e = eglQueryDeviceStringEXT(devices[static_cast<size_t>(i)], EGL_EXTENSIONS);
    extensions.emplace_back(e ? e : "");
  }
  return classify_gl_devices(extensions);
}

std::unique_ptr<Backend> make_gtk_backend() {
  return std::make_unique<GtkBackend>();
}

}  // namespace mivo
