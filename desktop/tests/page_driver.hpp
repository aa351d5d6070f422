// Drives the real embedded page in the desktop host from C++ (tests and benchmarks): helpers
// evaluated in a window, and its report, "done:" + JSON in the window's title.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

#include "app/embedded.hpp"
#include "app/host.hpp"

namespace mivo::page_driver {

/// Turns the main loop until `done` holds or the time is up.
inline bool turn_until(const std::function<bool()>& done, int timeout_ms) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

/// The toplevel whose view shows a page whose address holds `uri_part`, or null.
inline GtkWindow* window_showing(const char* uri_part) {
  GtkWindow* found = nullptr;
  GList* all = gtk_window_list_toplevels();
  for (GList* l = all; l && !found; l = l->next) {
    if (!GTK_IS_BIN(l->data)) continue;
    GtkWidget* child = gtk_bin_get_child(GTK_BIN(l->data));
    if (!child || !WEBKIT_IS_WEB_VIEW(child)) continue;
    const char* uri = webkit_web_view_get_uri(WEBKIT_WEB_VIEW(child));
    if (uri && std::string(uri).find(uri_part) != std::string::npos) found = GTK_WINDOW(l->data);
  }
  g_list_free(all);
  return found;
}

/// With MIVO_SCREENSHOTS naming a folder, saves the whole display there to look at, once the
/// window has had time to paint.
inline void save_screen(const std::string& name) {
  const char* dir = std::getenv("MIVO_SCREENSHOTS");
  if (!dir) return;
  turn_until([] { return false; }, 3000);
  GdkWindow* root = gdk_get_default_root_window();
  GdkPixbuf* pix = gdk_pixbuf_get_from_window(root, 0, 0, gdk_window_get_width(root),
                                              gdk_window_get_height(root));
  if (!pix) return;
  gdk_pixbuf_save(pix, (std::string(dir) + "/" + name + ".png").c_str(), "png", nullptr, nullptr);
  g_object_unref(pix);
}

/// The host on the real backend with the embedded page, its data under `dir`; a portable one keeps
/// it in "Mivo Data" beside an executable in `dir` as the portable build does.
inline Result<std::unique_ptr<App>> start_host(const std::filesystem::path& dir,
                                               bool portable = false) {
  host::RunOptions o;
  o.make_backend = make_gtk_backend;
  o.settings.data_dir = dir / "data";
  o.settings.downloads_dir = dir / "downloads";
  if (portable) {
    auto [info, capture] = host::prepare_portable(dir);
    if (!info) return fail("no portable data folder in " + dir.string());
    o.portable = info;
    o.capture = capture;
    o.settings.data_dir = *capture.data_dir / "WebView2";
    o.services.folders = std::make_shared<host::FolderAccess>(dir / "backup-folders.json");
  }
  auto ctx = build_context(std::string(generated::kAppJson), generated::kCapabilitiesJson,
                           generated::page_assets());
  if (!ctx) return fail(ctx.error());
  return host::build(std::move(o), std::move(*ctx));
}

// The helpers every script starts with.
constexpr const char* kPrelude = R"JS(
const host = window.__MIVO_INTERNALS__;
const report = (v) => host.invoke("plugin:window|set_title", { value: "done:" + JSON.stringify(v) });
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
// Patient: on a loaded machine a first run alone can take most of a minute.
const until = async (what, f, ms = 60000) => {
  const end = Date.now() + ms;
  for (;;) {
    const v = f();
    if (v) return v;
    if (Date.now() > end) throw new Error("no " + what);
    await sleep(50);
  }
};
const button = (name) =>
  [...document.querySelectorAll("button")].find(
    (b) => b.textContent.trim() === name || b.getAttribute("aria-label") === name,
  );
const fill = (input, value) => {
  const proto = input instanceof HTMLTextAreaElement ? HTMLTextAreaElement : HTMLInputElement;
  Object.getOwnPropertyDescriptor(proto.prototype, "value").set.call(input, value);
  input.dispatchEvent(new Event("input", { bubbles: true }));
};
const openInWindow = async () => {
  const row = await until("note row", () =>
    document.querySelector(".note-row.selected") ?? document.querySelector(".note-row"));
  const box = row.getBoundingClientRect();
  row.dispatchEvent(new MouseEvent("contextmenu", { bubbles: true, cancelable: true,
    clientX: box.left + 20, clientY: box.top + 5 }));
  (await until("menu item", () => button("Open in a new window"))).click();
};
)JS";

// A local first run with a password, then one new note.
constexpr const char* kFirstRun = R"JS(
const firstRun = async () => {
    (await until("first run", () => button("Start on this device only"))).click();
    const pw = await until("passwords", () => {
      const l = document.querySelectorAll('input[type="password"]');
      return l.length >= 2 && l;
    });
    fill(pw[0], "correct horse battery");
    fill(pw[1], "correct horse battery");
    (await until("start", () => button("Start Mivo"))).click();
    const phrase = (await until("phrase", () => document.querySelector(".recovery-phrase")))
      .textContent.trim();
    fill(await until("repeat", () => document.querySelector('[aria-label="Repeat the recovery code"]')), phrase);
    (await until("finish", () => button("Finish setup"))).click();
    (await until("new note", () => button("New note"))).click();
    await sleep(800);
};
)JS";

/// Runs the script in the window until it reports; null when it never does. A script that may
/// run twice is asked again while the page still loads (one evaluated before the page's document
/// is lost).
inline nlohmann::json run(App& app, const std::string& label, const std::string& script,
                          bool again = false, int poll_ms = 5000) {
  std::string title;
  (void)app.backend().set_title(label, "");
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(180);
  while (std::chrono::steady_clock::now() < deadline) {
    // A block of its own: asking again must not declare the helpers twice.
    app.backend().evaluate_script(label, "{" + std::string(kPrelude) + script + "\n}");
    const bool got = turn_until(
        [&] {
          auto t = app.backend().title(label);
          title = t ? *t : "";
          return title.starts_with("done:");
        },
        again ? poll_ms : 180000);
    if (got) return nlohmann::json::parse(title.substr(5), nullptr, false);
  }
  return nullptr;
}

}  // namespace mivo::page_driver
