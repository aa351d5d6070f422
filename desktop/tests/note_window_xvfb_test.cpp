// Floating note windows with the real embedded page on a display: the opener hands its unlocked
// key to the new window, so a password space opens there without asking; a window whose offer is
// gone shows the lock screen.
#include <gtest/gtest.h>

#include <gtk/gtk.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include <nlohmann/json.hpp>

#include "app/embedded.hpp"
#include "app/host.hpp"
#include "temp_dir.hpp"

namespace mivo {
namespace {

bool turn_until(const std::function<bool()>& done, int timeout_ms) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

// With MIVO_SCREENSHOTS naming a folder, the screen is saved there to look at.
void save_screen(const std::string& name) {
  const char* dir = std::getenv("MIVO_SCREENSHOTS");
  if (!dir) return;
  turn_until([] { return false; }, 800);
  GdkWindow* root = gdk_get_default_root_window();
  GdkPixbuf* pix = gdk_pixbuf_get_from_window(root, 0, 0, gdk_window_get_width(root),
                                              gdk_window_get_height(root));
  if (!pix) return;
  gdk_pixbuf_save(pix, (std::string(dir) + "/" + name + ".png").c_str(), "png", nullptr, nullptr);
  g_object_unref(pix);
}

// The page's own helpers for driving it, and its report: "done:" + JSON in the window's title.
constexpr const char* kPrelude = R"JS(
const host = window.__MIVO_INTERNALS__;
const report = (v) => host.invoke("plugin:window|set_title", { value: "done:" + JSON.stringify(v) });
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const until = async (what, f, ms = 20000) => {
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
  const row = await until("note row", () => document.querySelector(".note-row"));
  const box = row.getBoundingClientRect();
  row.dispatchEvent(new MouseEvent("contextmenu", { bubbles: true, cancelable: true,
    clientX: box.left + 20, clientY: box.top + 5 }));
  (await until("menu item", () => button("Open in a new window"))).click();
};
)JS";

// A local first run with a password, one note, and that note opened in a window of its own.
constexpr const char* kMainScript = R"JS(
(async () => {
  try {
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
    await openInWindow();
    report({ opened: true });
  } catch (e) {
    report({ error: String(e && e.message || e) });
  }
})();
)JS";

// What a note window shows once its hand-off has settled.
constexpr const char* kWindowScript = R"JS(
(async () => {
  try {
    await until("a settled screen", () =>
      document.querySelector("#root > *") && !document.querySelector(".boot"), 15000);
    await sleep(300);
    report({
      locked: document.querySelector(".unlock, .first-run") !== null,
      noteWindow: document.querySelector(".app") === null,
      search: location.search,
      // A style sheet served without its type is dropped by the engine: every screen raw.
      styled: [...document.styleSheets].some((sheet) => sheet.cssRules.length > 0),
    });
  } catch (e) {
    report({ error: String(e && e.message || e) });
  }
})();
)JS";

class NoteWindows : public ::testing::Test {
 protected:
  std::unique_ptr<App> start() {
    host::RunOptions o;
    o.make_backend = make_gtk_backend;
    o.settings.data_dir = m_dir.path / "data";
    o.settings.downloads_dir = m_dir.path / "downloads";
    auto ctx = build_context(std::string(generated::kAppJson), generated::kCapabilitiesJson,
                             generated::page_assets());
    EXPECT_TRUE(ctx.ok()) << ctx.error();
    if (!ctx) return nullptr;
    auto app = host::build(std::move(o), std::move(*ctx));
    EXPECT_TRUE(app.ok()) << app.error();
    return app ? std::move(*app) : nullptr;
  }

  // Runs the script in the window until it reports. A script that may run twice is asked again
  // while the page still loads (a script evaluated before the page's document is lost).
  static nlohmann::json run(App& app, const std::string& label, const std::string& script,
                            bool again = false) {
    std::string title;
    (void)app.backend().set_title(label, "");
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(90);
    while (std::chrono::steady_clock::now() < deadline) {
      // A block of its own: asking again must not declare the helpers twice.
      app.backend().evaluate_script(label, "{" + std::string(kPrelude) + script + "\n}");
      if (turn_until(
              [&] {
                auto t = app.backend().title(label);
                title = t ? *t : "";
                return title.starts_with("done:");
              },
              again ? 5000 : 90000)) {
        return nlohmann::json::parse(title.substr(5), nullptr, false);
      }
    }
    ADD_FAILURE() << label << " never reported; title is '" << title << "'";
    return nullptr;
  }

  static std::vector<std::string> note_windows(App& app) {
    std::vector<std::string> out;
    for (const auto& l : app.backend().window_labels()) {
      if (l.starts_with("note-")) out.push_back(l);
    }
    return out;
  }

  testing::TempDir m_dir;
};

TEST_F(NoteWindows, APasswordSpaceOpensInItsWindowWithoutAskingAndASecondPressFocusesIt) {
  auto app = start();
  ASSERT_TRUE(app);
  ASSERT_TRUE(turn_until([&] { return app->backend().has_window("main"); }, 20000));
  const auto loaded = run(*app, "main",
                          "until('the page', () => document.querySelector('#root > *'))"
                          ".then(() => report({ loaded: true }));",
                          true);
  ASSERT_EQ(loaded["loaded"], true) << loaded;
  const auto main = run(*app, "main", kMainScript);
  ASSERT_EQ(main["opened"], true) << main;
  ASSERT_TRUE(turn_until([&] { return note_windows(*app).size() == 1; }, 20000));
  const std::string label = note_windows(*app).front();
  const auto shown = run(*app, label, kWindowScript, true);
  save_screen("note-window-handed-over");
  ASSERT_FALSE(shown.contains("error")) << shown;
  EXPECT_EQ(shown["locked"], false) << shown;
  EXPECT_EQ(shown["noteWindow"], true) << shown;
  EXPECT_EQ(shown["styled"], true) << shown;
  // The ticket is gone from the address, so a reload never asks with it again.
  EXPECT_EQ(shown["search"].get<std::string>().find("noteSession"), std::string::npos) << shown;

  const auto again = run(*app, "main",
                         "(async () => { await openInWindow(); await sleep(1500);"
                         " report({ again: true }); })();");
  ASSERT_EQ(again["again"], true) << again;
  EXPECT_EQ(note_windows(*app).size(), 1u);

  // A window whose ticket nobody offers waits its 2.5 s, then shows the lock screen.
  const auto opened = run(*app, "main", R"JS(
    host.invoke("plugin:webview|create_webview_window", { options: { label: "note-expired",
      url: "/index.html?note=gone&noteSession=00000000-0000-4000-8000-000000000000",
      title: "Mivo", width: 480, height: 640 } })
      .then(() => report({ created: true }), (e) => report({ error: String(e) }));
  )JS");
  ASSERT_EQ(opened["created"], true) << opened;
  const auto expired = run(*app, "note-expired", kWindowScript, true);
  save_screen("note-window-expired");
  EXPECT_EQ(expired["locked"], true) << expired;
}

}  // namespace
}  // namespace mivo
