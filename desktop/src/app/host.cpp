/*
 * Assembles the desktop application, runs its event loop and turns the outcome into an exit code.
 * run first builds the context on a thread of its own, then build fills in what the options leave
 * unset and wires plugins, managed state and handlers into one App; setup is handed over as a
 * callback that makes the window, the Backups grant and the tray. Services is the shared state:
 * build completes it, setup takes the folders from it, and run takes cancel_updates from it after
 * the loop. Closing the main window hides it, and the tray menu brings it back or quits.
 */
#include "host.hpp"

#include <pthread.h>

#include <cstdio>
#include <cstdlib>

#include "framework/plugins.hpp"

namespace mivo::host {

namespace fs = std::filesystem;

std::string startup_error_text(const std::string& error) {
  return "Mivo cannot create its data folder next to the exe:\n" + error +
         "\n\nMove Mivo to a folder you can write to and start it again.";
}

TitleBarColours title_bar_colours(bool dark) {
  return dark ? TitleBarColours{0x191817, 0x302E2C, 0xA5A09B}
              : TitleBarColours{0xFBFAF9, 0xE5E1DC, 0x6B6764};
}

void show_main_window(App& app) {
  if (!app.backend().has_window("main")) return;
  (void)app.backend().unminimize("main");
  (void)app.backend().show("main");
  (void)app.backend().focus("main");
}

void on_second_instance(App& app, const std::vector<std::string>&, const std::string&) {
  show_main_window(app);
}

void on_window_event(App& app, WindowEvent& event) {
  if (event.kind == WindowEvent::Kind::kCloseRequested && event.label == "main") {
    // Without this the window would be destroyed, and show_main_window would find no "main" to
    // bring back.
    event.prevent_close();
    (void)app.backend().hide("main");
  }
}

void handle_tray_menu_event(App& app, const std::string& id) {
  if (id == "open") {
    show_main_window(app);
  } else if (id == "quit") {
    // Closing the views first lets each page see pagehide and write what it keeps on leaving.
    app.exit(0);
  }
}

void handle_tray_icon_event(App& app, const TrayIconEvent& event) {
  // Acting on the release alone gives one show per click, not one for the press and another for
  // the release.
  if (event.kind == TrayIconEvent::Kind::kClick && event.button == TrayButton::kLeft &&
      event.state == ButtonState::kUp) {
    show_main_window(app);
  }
}

Status setup(App& app, const StartupCapture& capture) {
  // Success is returned although no window or tray was made: the box has told the person, and exit
  // code 2 carries the failure on.
  if (capture.startup_error) {
    app.backend().message_box("Mivo", startup_error_text(*capture.startup_error),
                              MessageKind::kError);
    app.exit_before_run(2);
    return {};
  }
  const WindowConfig* entry = app.context().config.window("main");
  if (!entry) return fail("в конфиге нет окна main");
  std::optional<fs::path> web_data;
  if (capture.data_dir) web_data = *capture.data_dir / "WebView2";
  if (Status s = app.create_window(*entry, web_data); !s) return s;
  (void)app.backend().paint_title_bar("main", title_bar_colours(false));
  if (capture.data_dir) {
    const auto& services = app.state<Services>();
    const fs::path backups = *capture.data_dir / "Backups";
    std::error_code ec;
    // The folder has to exist before fs::canonical can resolve it, and the list and the scope both
    // take the canonical form. A folder that is already there is no error.
    fs::create_directories(backups, ec);
    if (ec) return fail("cannot create " + backups.string() + ": " + ec.message());
    const fs::path canonical = fs::canonical(backups, ec);
    if (ec) return fail("cannot resolve " + backups.string() + ": " + ec.message());
    // A list that cannot be written must not keep the person from their notes: Backups is
    // granted for this run all the same.
    if (Status s = services.folders->approve_backup_folder(canonical); !s) {
      std::fprintf(stderr, "mivo: the Backups folder was not added to the approved list: %s\n",
                   s.error().c_str());
    }
    // Unlike a failed list write, a failed grant ends the setup step.
    if (Status s = services.folders->grant(canonical); !s) return s;
  }
  TraySpec tray{"mivo", "Mivo", {{"open", "Open Mivo"}, {"quit", "Quit Mivo"}}, false};
  return app.create_tray(tray, handle_tray_menu_event, handle_tray_icon_event);
}

Plugin updater_plugin(std::shared_ptr<InstallerUpdater> installer) {
  Plugin p{"updater", {}, {}};
  p.commands["check"] = [installer](App& app, Invocation& inv) {
    // inv belongs to the caller, and this handler may return before the job ends. Moving it into a
    // shared_ptr owned by the job keeps the reply alive until it is settled.
    auto task = std::make_shared<Invocation>(std::move(inv));
    app.pool().spawn([installer, task] {
      auto found = installer->check();
      if (!found) return task->reply.reject(found.error());
      task->reply.resolve(*found);
    });
  };
  p.commands["download_and_install"] = [installer](App& app, Invocation& inv) {
    // Nothing in the invocation picks the file: the installer uses the address and signature that
    // its last check stored.
    auto task = std::make_shared<Invocation>(std::move(inv));
    app.pool().spawn([installer, task] { task->reply.settle(installer->download_and_install()); });
  };
  return p;
}

Result<std::unique_ptr<App>> build(RunOptions options, Context context) {
  // An empty data_dir means the caller left the folders open. The three values are then replaced
  // together, so a cache_dir or devtools set without a data_dir is overwritten.
  if (options.settings.data_dir.empty()) {
    const BackendSettings installed = installed_settings(context.config.identifier);
    options.settings.data_dir = installed.data_dir;
    options.settings.cache_dir = installed.cache_dir;
    options.settings.devtools = installed.devtools;
  }
  // Reached with an empty cache_dir when the caller chose only data_dir: "/p/WebView2" gives
  // "/p/WebView2/cache".
  if (options.settings.cache_dir.empty())
    options.settings.cache_dir = options.settings.data_dir / "cache";
  options.settings.identifier = context.config.identifier;
  options.settings.version = context.config.version;
  if (auto icon = context.assets.get("/favicon.png"))
    options.settings.icon = std::move(icon->bytes);
  // The path goes in together with its possible error: without a configuration folder the build
  // still succeeds, and FolderAccess reports the reason when the list is needed.
  if (!options.services.folders) {
    options.services.folders =
        std::make_shared<FolderAccess>(approved_folders_path(context.config.identifier));
  }
  // A reference into context, which the last line moves away, so nothing may use it after that.
  const AppConfig& config = context.config;
  // An endpoint from the options wins, then the first one configured. With neither the text is
  // empty, and InstallerUpdater::check refuses to run.
  const std::string endpoint = options.updates.endpoint.value_or(
      config.updater_endpoints.empty() ? std::string() : config.updater_endpoints.front());
  const fs::path& exe = options.services.executable;
  // The new file is staged where the rename into place cannot cross file systems in the
  // installed build; the portable build stages in its data folder.
  const fs::path staging =
      options.portable ? fs::path(options.portable->data_dir) : exe.parent_path();
  // One SelfUpdater serves the installer and the default callbacks below, so its lock and its
  // cancel flag cover both ways of starting an update. Each callback holds a share, which keeps it
  // alive as long as they are.
  auto self = std::make_shared<SelfUpdater>(
      options.updates.roots, options.updates.public_key.value_or(config.updater_pubkey), staging,
      exe);
  auto installer =
      std::make_shared<InstallerUpdater>(endpoint, config.version, self, options.updates.roots);
  if (!options.services.updater) {
    options.services.updater = [self](const std::string& url, const std::string& signature) {
      return self->update(url, signature);
    };
  }
  if (!options.services.cancel_updates)
    options.services.cancel_updates = [self] { self->cancel(); };
  // The fs plugin gets the same scope object that FolderAccess grants into, so grants made in
  // setup or later reach it. For this reason folders must be filled in before this point.
  AppBuilder builder;
  builder.plugin(plugins::single_instance(options.args, on_second_instance))
      .plugin(plugins::dialog())
      .plugin(plugins::fs(options.services.folders->scope()))
      .plugin(plugins::opener())
      .plugin(plugins::clipboard())
      .plugin(plugins::process())
      .plugin(updater_plugin(installer))
      .plugin(plugins::window())
      .plugin(plugins::webview())
      .plugin(plugins::event())
      .manage(PortableState{options.portable})
      .manage(options.services)
      .invoke_handler(invoke_handler)
      .on_window_event(on_window_event)
      .setup([capture = options.capture](App& app) { return setup(app, capture); });
  return builder.build(std::move(context), options.make_backend(), options.settings);
}

namespace {
// Carries the input to the thread and the result back. It lives on the starter's stack, which is
// valid because the starter joins the thread before it returns.
struct ContextJob {
  const RunOptions* options = nullptr;
  std::optional<Result<Context>> result;
};
}  // namespace

Result<Context> build_context_on_big_stack(const RunOptions& options) {
  constexpr size_t kStack = size_t{8} * 1024 * 1024;
  ContextJob job{&options, std::nullopt};
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_t thread;
  // Both steps must succeed. When either fails no thread exists, and joining the unset handle
  // would be undefined.
  const bool started = pthread_attr_setstacksize(&attr, kStack) == 0 &&
                       pthread_create(
                           &thread, &attr,
                           [](void* p) -> void* {
                             auto* j = static_cast<ContextJob*>(p);
                             // An exception that left the thread's start function would end the
                             // process, so it is turned into an error result here.
                             try {
                               j->result =
                                   build_context(j->options->app_json,
                                                 j->options->capabilities_json, j->options->assets);
                             } catch (const std::exception& e) {
                               j->result = Result<Context>(fail(e.what()));
                             }
                             return nullptr;
                           },
                           &job) == 0;
  pthread_attr_destroy(&attr);
  if (!started) return fail("no thread with an 8 MiB stack was available to build the context");
  pthread_join(thread, nullptr);
  MIVO_CHECK(job.result.has_value());
  return std::move(*job.result);
}

int run(RunOptions options) {
  auto context = build_context_on_big_stack(options);
  if (!context) {
    std::fprintf(stderr, "mivo: building the application context failed: %s\n",
                 context.error().c_str());
    return 101;
  }
  // Taken out first, because the next line moves the options away.
  auto before_run = std::move(options.before_run);
  auto app = build(std::move(options), std::move(*context));
  if (!app) {
    std::fprintf(stderr, "не удалось запустить приложение: %s\n", app.error().c_str());
    return 101;
  }
  if (before_run) before_run(**app);
  const int code = (*app)->run();
  // Before the pool joins: a download in flight would hold the exit for as long as it runs.
  if (const auto& cancel = (*app)->state<Services>().cancel_updates) cancel();
  // -1 is a signal to main, which answers it with execv; a failed start gives 101. A requested
  // restart takes precedence over the loop's own code.
  if ((*app)->restart_requested()) return -1;
  return code;
}

BackendSettings installed_settings(const std::string& identifier) {
  // An absolute value of the variable wins, then HOME plus the fallback, then /tmp plus the
  // fallback. With XDG_DATA_HOME unset and HOME=/home/u, data_dir becomes
  // /home/u/.local/share/<identifier>.
  auto xdg = [](const char* var, const char* fallback) {
    const char* v = std::getenv(var);
    if (v && *v == '/') return fs::path(v);
    const char* home = std::getenv("HOME");
    return fs::path(home ? home : "/tmp") / fallback;
  };
  BackendSettings s;
  s.identifier = identifier;
  s.data_dir = xdg("XDG_DATA_HOME", ".local/share") / identifier;
  s.cache_dir = xdg("XDG_CACHE_HOME", ".cache") / identifier;
#ifndef NDEBUG
  s.devtools = true;
#endif
  return s;
}

std::pair<std::optional<PortableInfo>, StartupCapture> prepare_portable(const fs::path& exe_dir) {
  const fs::path data = exe_dir / "Mivo Data";
  std::error_code ec;
  fs::create_directories(data, ec);
  fs::path canonical;
  // Skipped after a failed creation, so ec keeps the first error and the one test below covers
  // both steps.
  if (!ec) canonical = fs::canonical(data, ec);
  if (ec) return {std::nullopt, StartupCapture{data.string() + ": " + ec.message(), std::nullopt}};
  // Backups is only named here; setup creates it.
  PortableInfo info{canonical.string(), (canonical / "Backups").string()};
  return {info, StartupCapture{std::nullopt, canonical}};
}

}  // namespace mivo::host
