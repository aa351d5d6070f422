// Portable snapshots with the real embedded page on a display: after a local first run, leaving the
// window writes an encrypted snapshot into "Mivo Data/Backups", and so does leaving it right after
// typing in a note's body, before the note's title or time have changed; the data section then
// names the last snapshot.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include <nlohmann/json.hpp>

#include "page_driver.hpp"
#include "temp_dir.hpp"

namespace mivo {
namespace {

namespace fs = std::filesystem;

// The `savedAt` of every snapshot in the folder: a second snapshot in the same second keeps the
// name and changes only this.
std::set<std::string> snapshots_in(const fs::path& folder) {
  std::set<std::string> out;
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (!name.starts_with("mivo-snapshot-") || !name.ends_with(".mivox")) continue;
    std::ifstream in(it->path());
    std::stringstream text;
    text << in.rdbuf();
    const auto json = nlohmann::json::parse(text.str(), nullptr, false);
    // A file still being written reads as no snapshot yet.
    if (json.is_object() && json.value("format", "") == "mivo-portable-snapshot" &&
        json.contains("payload") && json["vault"].is_object()) {
      out.insert(json.value("savedAt", ""));
    }
  }
  return out;
}

const std::string kFirstNote = std::string(page_driver::kFirstRun) + R"JS(
(async () => {
  try {
    await firstRun();
    const editor = await until("editor", () => document.querySelector(".cm-content"));
    editor.focus();
    document.execCommand("insertText", false, "Words worth keeping");
    await until("the title in the list", () =>
      [...document.querySelectorAll(".note-row")].some((r) => r.textContent.includes("Words worth")));
    report({ typed: true });
  } catch (e) {
    report({ error: String(e && e.message || e) });
  }
})();
)JS";

// The attempt in flight has ended once its outcome is recorded.
constexpr const char* kLastAttempt = R"JS(
until("a recorded attempt", () => localStorage.getItem("mivo:portableSnapshot:last"))
  .then((last) => report({ last: JSON.parse(last) }), (e) => report({ error: String(e) }));
)JS";

// A line more in the body: the note's title and list entry stay as they were.
constexpr const char* kBodyEdit = R"JS(
(async () => {
  const editor = document.querySelector(".cm-content");
  editor.focus();
  document.execCommand("insertText", false, " and a few more");
  report({ typed: true });
})();
)JS";

constexpr const char* kDataSection = R"JS(
(async () => {
  try {
    (await until("settings", () => document.querySelector(".settings-trigger"))).click();
    (await until("data", () => [...document.querySelectorAll(".settings-nav-item")]
      .find((b) => b.textContent.includes("Data")))).click();
    const line = await until("the snapshot line", () =>
      [...document.querySelectorAll(".settings-hint")].find((p) =>
        p.textContent.startsWith("Last snapshot:")));
    await sleep(300);
    report({ line: line.textContent });
  } catch (e) {
    report({ error: String(e && e.message || e) });
  }
})();
)JS";

TEST(PortableSnapshots, LeavingTheWindowWritesOneAfterTypingAndTheDataSectionSaysWhen) {
  testing::TempDir dir;
  auto made = page_driver::start_host(dir.path, true);
  ASSERT_TRUE(made.ok()) << made.error();
  App& app = **made;
  ASSERT_TRUE(page_driver::turn_until([&] { return app.backend().has_window("main"); }, 20000));
  const auto loaded =
      page_driver::run(app, "main",
                       "until('the page', () => document.querySelector('#root > *'))"
                       ".then(() => report({ loaded: true }));",
                       true);
  ASSERT_EQ(loaded["loaded"], true) << loaded;
  const auto typed = page_driver::run(app, "main", kFirstNote);
  ASSERT_EQ(typed["typed"], true) << typed;
  const fs::path backups = dir.path / "Mivo Data" / "Backups";
  ASSERT_TRUE(snapshots_in(backups).empty());

  (void)app.backend().hide("main");
  ASSERT_TRUE(page_driver::turn_until([&] { return !snapshots_in(backups).empty(); }, 120000))
      << "leaving the window wrote no snapshot";
  (void)app.backend().show("main");
  const auto first = page_driver::run(app, "main", kLastAttempt);
  ASSERT_EQ(first["last"]["ok"], true) << first;
  const auto before = snapshots_in(backups);

  const auto edited = page_driver::run(app, "main", kBodyEdit);
  ASSERT_EQ(edited["typed"], true) << edited;
  (void)app.backend().hide("main");
  EXPECT_TRUE(page_driver::turn_until([&] { return snapshots_in(backups) != before; }, 120000))
      << "typing in a note's body and leaving wrote no second snapshot";
  (void)app.backend().show("main");

  const auto shown = page_driver::run(app, "main", kDataSection);
  page_driver::save_screen("portable-snapshot-data-section");
  ASSERT_FALSE(shown.contains("error")) << shown;
  EXPECT_TRUE(shown["line"].get<std::string>().starts_with("Last snapshot: ")) << shown;
}

}  // namespace
}  // namespace mivo
