// Benchmark probe: on a password space, "Open in a new window" to the note's text in its window
// (the key handed over), against the same window opened without a ticket and unlocked with the
// password (the peer). Prints one JSON line: the two lists of milliseconds.
#include <cstdlib>
#include <filesystem>
#include <iostream>

#include "../tests/page_driver.hpp"

namespace fs = std::filesystem;
using mivo::page_driver::run;

namespace {

// In the new window: armed while its page still starts, it reports the wall-clock moment the note
// stands with no lock; the peer types the password first. A copy evaluated too late stays silent.
constexpr const char* kSettled = R"JS(
(async () => {
  if (window.__benchArmed || !document.querySelector("#root") ) return;
  const early = !document.querySelector("#root > *") || document.querySelector(".boot");
  if (!early) { if (!window.__benchArmed) report({ late: true }); return; }
  window.__benchArmed = true;
  try {
    if (PEER) {
      const field = await until("password", () => document.querySelector('.unlock input[type="password"]'), 30000);
      fill(field, "correct horse battery");
      (await until("open", () => button("Open"))).click();
    }
    await until("the note", () =>
      document.querySelector("#root > *") && !document.querySelector(".boot, .unlock, .first-run"), 30000);
    // The note's text, where the window draws it (a placeholder window has none to wait for).
    await until("the text", () =>
      document.querySelector(".cm-content, [data-slot='NoteWindow']"), 30000);
    report({ at: Date.now() });
  } catch (e) {
    report({ error: String(e && e.message || e) });
  }
})();
)JS";

long long time_one(mivo::App& app, bool peer, int round) {
  const std::string open = peer ? R"JS(
    (async () => {
      (await until("new note", () => button("New note"))).click();
      await sleep(600);
      // The new note's own window: a made-up id would show "this note no longer exists".
      const row = await until("the new note's row", () =>
        document.querySelector(".note-row.selected[data-row-key]"));
      const id = row.getAttribute("data-row-key");
      const t0 = Date.now();
      await host.invoke("plugin:webview|create_webview_window", { options: {
        label: "note-peer-)JS" + std::to_string(round) +
                                      R"JS(", url: "/index.html?note=" + id,
        title: "Mivo", width: 480, height: 640 } });
      report({ t0 });
    })().catch((e) => report({ error: String(e) }));
  )JS"
                                : R"JS(
    (async () => {
      (await until("new note", () => button("New note"))).click();
      await sleep(600);
      const t0 = Date.now();
      await openInWindow();
      report({ t0 });
    })().catch((e) => report({ error: String(e) }));
  )JS";
  const auto before = app.backend().window_labels();
  const auto started = run(app, "main", open);
  if (!started.contains("t0")) {
    std::cerr << "main: " << started.dump() << "\n";
    return -1;
  }
  std::string label;
  mivo::page_driver::turn_until(
      [&] {
        for (const auto& l : app.backend().window_labels()) {
          if (l.starts_with("note-") && std::find(before.begin(), before.end(), l) == before.end())
            label = l;
        }
        return !label.empty();
      },
      20000);
  if (label.empty()) return -1;
  const std::string settled =
      std::string("const PEER = ") + (peer ? "true" : "false") + ";\n" + kSettled;
  const auto done = run(app, label, settled, true, 40);
  if (!done.contains("at")) {
    std::cerr << label << ": " << done.dump() << "\n";
    return -1;
  }
  return done["at"].get<long long>() - started["t0"].get<long long>();
}

}  // namespace

int main() {
  // The host opens the display itself, after choosing how WebKit draws.
  const int rounds = std::getenv("MIVO_BENCH_RUNS") ? std::atoi(std::getenv("MIVO_BENCH_RUNS")) : 5;
  const fs::path dir =
      fs::temp_directory_path() / ("mivo-note-window-bench-" + std::to_string(getpid()));
  auto app = mivo::page_driver::start_host(dir);
  if (!app) {
    std::cerr << app.error() << "\n";
    return 1;
  }
  mivo::App& host = **app;
  mivo::page_driver::turn_until([&] { return host.backend().has_window("main"); }, 20000);
  run(host, "main",
      "until('the page', () => document.querySelector('#root > *'))"
      ".then(() => report({ loaded: true }));",
      true);
  const auto setup = run(host, "main",
                         std::string(mivo::page_driver::kFirstRun) +
                             "firstRun().then(() => report({ ready: true }),"
                             " (e) => report({ error: String(e) }));");
  if (!setup.contains("ready")) {
    std::cerr << "first run: " << setup.dump() << "\n";
    return 1;
  }
  nlohmann::json out{{"handoff_ms", nlohmann::json::array()}, {"peer_ms", nlohmann::json::array()}};
  for (int i = 0; i < rounds; i++) {
    out["handoff_ms"].push_back(time_one(host, false, i));
    out["peer_ms"].push_back(time_one(host, true, i));
  }
  std::cout << out.dump() << std::endl;
  std::error_code ignored;
  fs::remove_all(dir, ignored);
  std::_Exit(0);
}
