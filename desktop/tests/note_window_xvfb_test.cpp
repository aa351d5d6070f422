// Floating note windows with the real embedded page on a display: the opener hands its unlocked
// key to the new window, so a password space opens there without asking; a window whose offer is
// gone shows the lock screen. Keys typed as a note opens, in its own window or in the main one,
// land in that note.
#include <gtest/gtest.h>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include <nlohmann/json.hpp>

#include "app/embedded.hpp"
#include "app/host.hpp"
#include "page_driver.hpp"
#include "temp_dir.hpp"
#include "x_keys.hpp"

namespace mivo {
namespace {

// What a note window shows once its hand-off has settled.
constexpr const char* kWindowScript = R"JS(
(async () => {
  try {
    await until("a settled screen", () =>
      document.querySelector("#root > *") && !document.querySelector(".boot"), 40000);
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
    auto app = page_driver::start_host(m_dir.path);
    EXPECT_TRUE(app.ok()) << app.error();
    return app ? std::move(*app) : nullptr;
  }

  static nlohmann::json run(App& app, const std::string& label, const std::string& script,
                            bool again = false) {
    auto answer = page_driver::run(app, label, script, again);
    if (answer.is_null()) ADD_FAILURE() << label << " never reported";
    return answer;
  }

  static std::vector<std::string> note_windows(App& app) {
    std::vector<std::string> out;
    for (const auto& l : app.backend().window_labels()) {
      if (l.starts_with("note-")) out.push_back(l);
    }
    return out;
  }

  // Whether the main window has drawn its page; false after a failure already reported.
  static bool main_loaded(App& app) {
    if (!page_driver::turn_until([&] { return app.backend().has_window("main"); }, 20000)) {
      ADD_FAILURE() << "no main window";
      return false;
    }
    const auto loaded = run(app, "main",
                            "until('the page', () => document.querySelector('#root > *'))"
                            ".then(() => report({ loaded: true }));",
                            true);
    if (loaded["loaded"] != true) ADD_FAILURE() << loaded;
    return loaded["loaded"] == true;
  }

  // Runs `script` in the loaded main window, which opens one note window; answers its label, or
  // an empty one after a failure already reported.
  static std::string open_note_window(App& app, const std::string& script) {
    if (!main_loaded(app)) return {};
    const auto main = run(app, "main", script);
    if (main["opened"] != true) {
      ADD_FAILURE() << main;
      return {};
    }
    if (!page_driver::turn_until([&] { return note_windows(app).size() == 1; }, 20000)) {
      ADD_FAILURE() << "no note window";
      return {};
    }
    return note_windows(app).front();
  }

  testing::TempDir m_dir;
};

// A local first run with a password, one note, and that note opened in a window of its own.
const std::string kMainScript = std::string(page_driver::kFirstRun) + R"JS(
(async () => {
  try {
    await firstRun();
    await openInWindow();
    report({ opened: true });
  } catch (e) {
    report({ error: String(e && e.message || e) });
  }
})();
)JS";

TEST_F(NoteWindows, APasswordSpaceOpensInItsWindowWithoutAskingAndASecondPressFocusesIt) {
  auto app = start();
  ASSERT_TRUE(app);
  const std::string label = open_note_window(*app, kMainScript);
  ASSERT_FALSE(label.empty());
  const auto shown = run(*app, label, kWindowScript, true);
  page_driver::save_screen("note-window-handed-over");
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

  // A window whose ticket nobody offers waits as long as an offer lives, then shows the lock
  // screen.
  const auto opened = run(*app, "main", R"JS(
    host.invoke("plugin:webview|create_webview_window", { options: { label: "note-expired",
      url: "/index.html?note=gone&noteSession=00000000-0000-4000-8000-000000000000",
      title: "Mivo", width: 480, height: 640 } })
      .then(() => report({ created: true }), (e) => report({ error: String(e) }));
  )JS");
  ASSERT_EQ(opened["created"], true) << opened;
  const auto expired = run(*app, "note-expired", kWindowScript, true);
  page_driver::save_screen("note-window-expired");
  EXPECT_EQ(expired["locked"], true) << expired;
}

// A note, a PIN, and the note opened in a window of its own: its page starts under the PIN screen.
const std::string kPinScript = std::string(page_driver::kFirstRun) + R"JS(
(async () => {
  try {
    await firstRun();
    const editor = await until("editor", () => document.querySelector(".panel-editor .cm-content"));
    editor.focus();
    document.execCommand("insertText", false, "Salary talk on Friday");
    await until("title", () => document.querySelector(".note-row.selected")?.textContent
      .includes("Salary talk on Friday"));
    const salt = "8899aabbccddeeff";
    const digest = await crypto.subtle.digest("SHA-256", new TextEncoder().encode(salt + ":2468"));
    const hash = [...new Uint8Array(digest)].map((b) => b.toString(16).padStart(2, "0")).join("");
    localStorage.setItem("mivo:appPin", JSON.stringify({ salt, hash }));
    await openInWindow();
    report({ opened: true });
  } catch (e) {
    report({ error: String(e && e.message || e) });
  }
})();
)JS";

// Gives the PIN on the window's PIN screen; reports the native title once it is the note's, or
// whatever it is when that never comes. The note shows before its title reaches the title bar, and
// the PIN screen's "Mivo" may still be on its way there. A window that asked for its key after the
// offer was gone (a machine too busy to start it in time) stands at the password screen instead:
// the password comes first there, then the PIN. Asked again while a slow page still loads, one copy
// in the loaded page does it all.
constexpr const char* kGivePinScript = R"JS(
(async () => {
  if (window.__givingPin) return;
  window.__givingPin = true;
  try {
    const field = await until("the PIN or the password screen", () =>
      document.querySelector('.unlock input[type="password"]'));
    const handedOver = field.getAttribute("aria-label") === "PIN";
    if (!handedOver) {
      fill(field, "correct horse battery");
      (await until("open", () => button("Open"))).click();
    }
    fill(await until("the PIN screen", () => document.querySelector('input[aria-label="PIN"]')),
      "2468");
    await until("the note", () => document.querySelector(".note-window"));
    const end = Date.now() + 60000;
    let title = await host.invoke("plugin:window|title");
    while (title !== "Salary talk on Friday" && Date.now() < end) {
      await sleep(50);
      title = await host.invoke("plugin:window|title");
    }
    report({ title, handedOver });
  } catch (e) {
    report({ error: String(e && e.message || e), screen: document.body.innerText.slice(0, 200) });
  }
})();
)JS";

TEST_F(NoteWindows, ThePinScreenOverANoteWindowHidesTheNoteTitleFromItsTitleBar) {
  auto app = start();
  ASSERT_TRUE(app);
  const std::string label = open_note_window(*app, kPinScript);
  ASSERT_FALSE(label.empty());

  // Opened under the note's title; the lock over the note takes it away: the PIN screen, or the
  // password screen before it when the key came too late.
  const auto title = [&] {
    auto t = app->backend().title(label);
    return t ? *t : std::string();
  };
  EXPECT_TRUE(page_driver::turn_until([&] { return title() == "Mivo"; }, 60000)) << title();
  page_driver::save_screen("note-window-pin");
  const auto opened = run(*app, label, kGivePinScript, true);
  page_driver::save_screen("note-window-pin-given");
  EXPECT_EQ(opened["title"], "Salary talk on Friday") << opened;
}

// A note opened in its window while the opener is slow to hand over the key: the grant is held
// until the test lets it go, once the new window has been given every key.
const std::string kSlowHandOffScript = std::string(page_driver::kFirstRun) + R"JS(
(async () => {
  try {
    await firstRun();
    const post = BroadcastChannel.prototype.postMessage;
    const close = BroadcastChannel.prototype.close;
    const held = new Map();
    let released = false;
    BroadcastChannel.prototype.postMessage = function (message) {
      if (released || !message || message.type !== "grant") return post.call(this, message);
      held.set(this, { message, closed: false });
    };
    // The offer closes its channel right after the grant: the grant must still go out first.
    BroadcastChannel.prototype.close = function () {
      const h = held.get(this);
      if (h) h.closed = true;
      else close.call(this);
    };
    window.testReleaseGrant = () => {
      released = true;
      for (const [channel, h] of held) {
        post.call(channel, h.message);
        if (h.closed) close.call(channel);
      }
      held.clear();
    };
    // What the note window's editor shows, passed on through this window's title.
    new BroadcastChannel("test:note-text").onmessage = (e) => report(e.data);
    await openInWindow();
    report({ opened: true });
  } catch (e) {
    report({ error: String(e && e.message || e) });
  }
})();
)JS";

// The text an editor shows: its lines without what it draws in them (the placeholder of an empty
// note).
constexpr const char* kEditorText = R"JS(
const editorText = (content) =>
  [...content.querySelectorAll(".cm-line")].map((line) => {
    const copy = line.cloneNode(true);
    for (const widget of copy.querySelectorAll("[contenteditable=false], .cm-placeholder"))
      widget.remove();
    return copy.textContent;
  }).join("\n");
)JS";

// Once the note's editor stands in the new window: what it shows, sent to the opener.
const std::string kNoteTextScript = std::string(kEditorText) + R"JS(
(async () => {
  let text;
  try {
    const content = await until("the editor", () =>
      document.querySelector(".note-window .cm-content"));
    text = { text: editorText(content) };
  } catch (e) {
    text = { error: String(e && e.message || e), screen: document.body.innerText.slice(0, 200) };
  }
  new BroadcastChannel("test:note-text").postMessage(text);
})();
)JS";

// How many key presses the page in `window` has been handed, as the host counts them for a
// close; -1 while it cannot tell.
double keys_seen(GtkWindow* window) {
  struct Answer {
    double keys = -1;
    bool done = false;
  } answer;
  webkit_web_view_evaluate_javascript(
      WEBKIT_WEB_VIEW(gtk_bin_get_child(GTK_BIN(window))), "mivoKeysSeen()", -1, "mivo-bridge",
      nullptr, nullptr,
      [](GObject* view, GAsyncResult* result, gpointer data) {
        auto* a = static_cast<Answer*>(data);
        JSCValue* v =
            webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, nullptr);
        if (v && jsc_value_is_number(v)) a->keys = jsc_value_to_double(v);
        if (v) g_object_unref(v);
        a->done = true;
      },
      &answer);
  page_driver::turn_until([&] { return answer.done; }, 60000);
  return answer.keys;
}

TEST_F(NoteWindows, KeysTypedWhileANoteWindowOpensLandInItsNoteInOrder) {
  struct Case {
    const char* name;
    bool once_loading;  // typed once the window says "Loading…", or as soon as it has the keyboard
  };
  for (const Case& c : {Case{"typed once it says Loading…", true},
                        Case{"typed as the window appears, before its page", false}}) {
    SCOPED_TRACE(c.name);
    auto started = page_driver::start_host(m_dir.path / (c.once_loading ? "loading" : "appears"));
    ASSERT_TRUE(started.ok()) << started.error();
    auto app = std::move(*started);
    const std::string label = open_note_window(*app, kSlowHandOffScript);
    ASSERT_FALSE(label.empty());
    const std::string typed = "quick brown fox jumps";
    GtkWindow* note = nullptr;
    ASSERT_TRUE(page_driver::turn_until(
        [&] { return (note = page_driver::window_showing("note=")) != nullptr; }, 20000));
    if (c.once_loading) {
      const auto loading = run(*app, label,
                               "until('the loading screen', () => document.querySelector('.boot'))"
                               ".then(() => report({ loading: true }));",
                               true);
      ASSERT_EQ(loading["loading"], true) << loading;
    }
    // The window has the keyboard, as a new window does under a window manager.
    ASSERT_TRUE(testing::focus_window(note, 20000));
    ASSERT_TRUE(testing::type_on_display(typed));
    ASSERT_TRUE(page_driver::turn_until(
        [&] { return keys_seen(note) >= static_cast<double>(typed.size()); }, 120000))
        << "the page was handed " << keys_seen(note) << " of " << typed.size() << " keys";
    app->backend().evaluate_script("main", "window.testReleaseGrant()");

    (void)app->backend().set_title("main", "");
    app->backend().evaluate_script(
        label, std::string("{") + page_driver::kPrelude + kNoteTextScript + "\n}");
    nlohmann::json shown;
    ASSERT_TRUE(page_driver::turn_until(
        [&] {
          const auto t = app->backend().title("main");
          if (!t || !t->starts_with("done:")) return false;
          shown = nlohmann::json::parse(t->substr(5), nullptr, false);
          return shown.contains("text") || shown.contains("error");
        },
        180000));
    page_driver::save_screen(std::string("note-window-typed-") +
                             (c.once_loading ? "while-loading" : "as-it-appears"));
    ASSERT_FALSE(shown.contains("error")) << shown;
    EXPECT_EQ(shown["text"], typed) << shown;
  }
}

// In the main window: more notes than bodies rest open, so the first one's body is read from the
// disk again when it is clicked, and that read waits behind a write held on its database until the
// test lets it go.
const std::string kHeldBodyScript = std::string(page_driver::kFirstRun) + R"JS(
(async () => {
  try {
    await firstRun();
    const editor = () => document.querySelector(".panel-editor .cm-content");
    const rows = () => [...document.querySelectorAll(".note-row")];
    for (let i = 1; i <= 5; i++) {
      button("New note").click();
      await until("note " + i, () => rows().length === i + 1 && editor());
    }
    const first = rows().at(-1);
    const id = first.getAttribute("data-row-key");
    const name = (await indexedDB.databases()).map((d) => d.name)
      .find((n) => n.endsWith(":note:" + id));
    const db = await new Promise((resolve, reject) => {
      const open = indexedDB.open(name);
      open.onsuccess = () => resolve(open.result);
      open.onerror = () => reject(open.error);
    });
    const tx = db.transaction("updates", "readwrite");
    const store = tx.objectStore("updates");
    let stop = false;
    const spin = () => { if (!stop) store.count().onsuccess = spin; };
    spin();
    const done = new Promise((resolve) => (tx.oncomplete = resolve));
    window.testReleaseBody = () => { stop = true; return done.then(() => db.close()); };
    window.testFirstId = id;
    // As a pointer press does: the row takes the focus, then the click opens its note.
    first.focus();
    first.click();
    await until("the row selected", () => first.classList.contains("selected"));
    report({ waiting: !editor(), notes: rows().length });
  } catch (e) {
    report({ error: String(e && e.message || e) });
  }
})();
)JS";

const std::string kHeldBodyTextScript = std::string(kEditorText) + R"JS(
(async () => {
  try {
    const stillWaiting = !document.querySelector(".panel-editor .cm-content");
    await window.testReleaseBody();
    const content = await until("the editor", () =>
      document.querySelector(".panel-editor .cm-content"));
    report({
      stillWaiting,
      text: editorText(content),
      shown: document.querySelector(".note-row.selected")?.getAttribute("data-row-key") ===
        window.testFirstId,
      notes: document.querySelectorAll(".note-row").length,
    });
  } catch (e) {
    report({ error: String(e && e.message || e) });
  }
})();
)JS";

TEST_F(NoteWindows, KeysTypedInTheMainWindowWhileAClickedNoteIsReadLandInIt) {
  auto app = start();
  ASSERT_TRUE(app);
  ASSERT_TRUE(main_loaded(*app));
  const auto clicked = run(*app, "main", kHeldBodyScript);
  ASSERT_EQ(clicked["waiting"], true) << clicked;
  GtkWindow* main = page_driver::window_showing("mivo:");
  ASSERT_NE(main, nullptr);
  ASSERT_TRUE(testing::focus_window(main, 20000));
  const double before = keys_seen(main);
  const std::string typed = "quick brown fox";
  ASSERT_TRUE(testing::type_on_display(typed));
  ASSERT_TRUE(page_driver::turn_until(
      [&] { return keys_seen(main) >= before + static_cast<double>(typed.size()); }, 120000));
  const auto shown = run(*app, "main", kHeldBodyTextScript);
  page_driver::save_screen("main-window-typed-while-body-read");
  ASSERT_FALSE(shown.contains("error")) << shown;
  // Typed while the note's body was still being read, not into an editor already there.
  EXPECT_EQ(shown["stillWaiting"], true) << shown;
  EXPECT_EQ(shown["text"], typed) << shown;
  EXPECT_EQ(shown["shown"], true) << shown;
  EXPECT_EQ(shown["notes"], clicked["notes"]) << shown;
}

}  // namespace
}  // namespace mivo
