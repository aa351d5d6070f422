// The real backend on a display (run under Xvfb): the scheme, the policy, the bridge, note windows
// and the single running copy, with small fixture pages of our own.
#include <gtest/gtest.h>

#include <gtk/gtk.h>
#include <sys/wait.h>
#include <unistd.h>
#include "temp_dir.hpp"

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <thread>

#include <nlohmann/json.hpp>

#include "app/embedded.hpp"
#include "app/host.hpp"

namespace mivo::generated {
extern const AssetEntry kFixtureAssets[];
extern const size_t kFixtureAssetCount;
extern const char* const kFixtureScriptHashes[];
extern const size_t kFixtureScriptHashCount;
}  // namespace mivo::generated

namespace mivo {
namespace {

namespace fs = std::filesystem;

AssetTable fixture_assets() {
  return AssetTable(std::span(generated::kFixtureAssets, generated::kFixtureAssetCount),
                    std::span(generated::kFixtureScriptHashes, generated::kFixtureScriptHashCount));
}

// Turns the main loop until `done` holds or the time is up.
bool pump_until(const std::function<bool()>& done, int timeout_ms = 20000) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

void pump_for(int ms) {
  pump_until([] { return false; }, ms);
}

// Saves the screen when MIVO_SCREENSHOTS names a folder, to look at what the window shows.
void screenshot(const std::string& name) {
  const char* dir = std::getenv("MIVO_SCREENSHOTS");
  if (!dir) return;
  pump_for(1000);
  GdkWindow* root = gdk_get_default_root_window();
  GdkPixbuf* pix = gdk_pixbuf_get_from_window(root, 0, 0, gdk_window_get_width(root),
                                              gdk_window_get_height(root));
  if (!pix) return;
  gdk_pixbuf_save(pix, (fs::path(dir) / (name + ".png")).c_str(), "png", nullptr, nullptr);
  g_object_unref(pix);
}

class Display : public ::testing::Test {
 protected:
  std::unique_ptr<App> start(std::string app_json = std::string(generated::kAppJson),
                             std::optional<fs::path> data_dir = std::nullopt,
                             fs::path downloads = {}) {
    m_app_json = std::move(app_json);
    host::RunOptions o;
    o.make_backend = make_gtk_backend;
    o.settings.data_dir = data_dir ? *data_dir : m_dir.path / "data";
    o.settings.downloads_dir = downloads.empty() ? m_dir.path / "downloads" : downloads;
    auto ctx = build_context(m_app_json, generated::kCapabilitiesJson, fixture_assets());
    EXPECT_TRUE(ctx.ok()) << ctx.error();
    if (!ctx) return nullptr;
    auto app = host::build(std::move(o), std::move(*ctx));
    EXPECT_TRUE(app.ok()) << app.error();
    return app ? std::move(*app) : nullptr;
  }

  // Waits for a window's report ("done:" + JSON in its title).
  static nlohmann::json report(App& app, const std::string& label) {
    std::string title;
    const bool got = pump_until([&] {
      auto t = app.backend().title(label);
      title = t ? *t : "";
      return title.starts_with("done:");
    });
    EXPECT_TRUE(got) << label << " never reported; title is '" << title << "'";
    if (!got) return nullptr;
    return nlohmann::json::parse(title.substr(5), nullptr, false);
  }

  testing::TempDir m_dir;
  std::string m_app_json;
};

TEST_F(Display, PageLoadsSecureWithItsPolicyAndTheBridgeAnswers) {
  auto app = start();
  ASSERT_TRUE(app);
  const auto r = report(*app, "main");
  screenshot("main-window");
  ASSERT_TRUE(r.is_object()) << r;
  ASSERT_FALSE(r.contains("error")) << r["error"];
  EXPECT_EQ(r["protocol"], "mivo:");
  EXPECT_EQ(r["secure"], true);
  EXPECT_EQ(r["shell"], "linux");
  EXPECT_EQ(r["digestBytes"], 32);
  EXPECT_EQ(r["keyType"], "secret");
  EXPECT_EQ(r["storageEstimate"], true);
  EXPECT_EQ(r["indexedDB"], true);
  EXPECT_EQ(r["inlineRan"], false);
  EXPECT_GE(r["violations"].get<int>(), 1);
  EXPECT_EQ(r["inlineStyle"], "rgb(1, 2, 3)");
  EXPECT_EQ(r["nativePaste"], false);
  EXPECT_EQ(r["unknown"], "command no_such_command not found");
  EXPECT_EQ(r["badArgs"],
            "invalid args `dark` for command `paint_title_bar`: expected a boolean, got string");
  EXPECT_EQ(r["uncloneable"], "string");
}

TEST_F(Display, NoteWindowSharesStorageAndReceivesACryptoKey) {
  auto app = start();
  ASSERT_TRUE(app);
  const auto main = report(*app, "main");
  ASSERT_EQ(main["opened"], true) << main;
  const auto note = report(*app, "note-t");
  screenshot("note-window");
  ASSERT_TRUE(note.is_object()) << note;
  ASSERT_FALSE(note.contains("error")) << note["error"];
  EXPECT_EQ(note["storage"], "shared");
  EXPECT_EQ(note["isCryptoKey"], true);
  EXPECT_EQ(note["extractable"], false);
  EXPECT_EQ(note["sealedBytes"], 3 + 16);
}

TEST_F(Display, ClosingMainHidesItAndNoteWindowsCloseForGood) {
  auto app = start();
  ASSERT_TRUE(app);
  ASSERT_EQ(report(*app, "main")["opened"], true);
  ASSERT_TRUE(pump_until([&] { return app->backend().has_window("note-t"); }));
  (void)report(*app, "note-t");
  GtkWidget* note = nullptr;
  for (GList* l = gtk_window_list_toplevels(); l; l = l->next) {
    const char* t = gtk_window_get_title(GTK_WINDOW(l->data));
    if (t && std::string(t).starts_with("done:") && gtk_widget_get_visible(GTK_WIDGET(l->data))) {
      if (app->backend().title("note-t").value() == t) note = GTK_WIDGET(l->data);
    }
  }
  ASSERT_NE(note, nullptr);
  gtk_window_close(GTK_WINDOW(note));
  EXPECT_TRUE(pump_until([&] { return !app->backend().has_window("note-t"); }));
  for (GList* l = gtk_window_list_toplevels(); l; l = l->next) {
    if (gtk_widget_get_visible(GTK_WIDGET(l->data))) gtk_window_close(GTK_WINDOW(l->data));
  }
  pump_for(300);
  ASSERT_TRUE(app->backend().has_window("main"));
  EXPECT_EQ(app->backend().is_visible("main").value(), false);
}

TEST_F(Display, APageCannotLeaveOrLendTheBridge) {
  std::string json(generated::kAppJson);
  const std::string from = R"("url": "index.html")";
  json.replace(json.find(from), from.size(), R"("url": "index.html?role=escape")");
  auto app = start(json);
  ASSERT_TRUE(app);
  const auto r = report(*app, "main");
  ASSERT_TRUE(r.is_object()) << r;
  EXPECT_EQ(r["stayed"], true);
  EXPECT_EQ(r["topHandler"], "undefined");  // only the host's isolated world holds it
  EXPECT_NE(r["frame"], "handler");
  EXPECT_NE(r["frame"], "parent");
  EXPECT_EQ(app->backend().window_labels(), std::vector<std::string>{"main"});
}

TEST_F(Display, DownloadsGetAFreshNameInTheDownloadsFolder) {
  std::string json(generated::kAppJson);
  const std::string from = R"("url": "index.html")";
  json.replace(json.find(from), from.size(), R"("url": "index.html?role=download")");
  const fs::path downloads = m_dir.path / "downloads";
  fs::create_directories(downloads);
  std::ofstream(downloads / "notes.md") << "kept";
  auto app = start(json, std::nullopt, downloads);
  ASSERT_TRUE(app);
  const auto r = report(*app, "main");
  EXPECT_EQ(r["stayed"], true);
  // The page hears of the end only once the file is whole on disk, under the name it asked for.
  EXPECT_EQ(r["ended"], (nlohmann::json{{"file", "notes.md"}, {"ok", true}}));
  const fs::path saved = downloads / "notes (1).md";
  ASSERT_TRUE(fs::exists(saved) && fs::file_size(saved) == 7);
  std::ifstream kept(downloads / "notes.md");
  std::string text;
  std::getline(kept, text);
  EXPECT_EQ(text, "kept");
}

TEST_F(Display, ASecondStartExitsAndShowsTheFirstWindow) {
  // The binary finds this copy by the same per-user data folder.
  const fs::path data = host::installed_settings("app.mivo.desktop").data_dir;
  auto app = start(std::string(generated::kAppJson), data);
  ASSERT_TRUE(app);
  (void)report(*app, "main");
  ASSERT_TRUE(app->backend().hide("main"));
  ASSERT_EQ(app->backend().is_visible("main").value(), false);

  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    execl(MIVO_BINARY, MIVO_BINARY, "--ignored", nullptr);
    _exit(127);
  }
  int status = -1;
  ASSERT_TRUE(pump_until([&] { return waitpid(child, &status, WNOHANG) == child; }, 30000));
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_TRUE(pump_until([&] { return app->backend().is_visible("main").value_or(false); }, 5000));
  // The fixture's own note window, and nothing opened by the second start.
  EXPECT_EQ(app->backend().window_labels(), (std::vector<std::string>{"main", "note-t"}));
}

TEST_F(Display, QuitLetsEveryPageSeePagehideBeforeTheLoopEnds) {
  auto app = start();
  ASSERT_TRUE(app);
  ASSERT_EQ(report(*app, "main")["opened"], true);
  (void)report(*app, "note-t");
  host::handle_tray_menu_event(*app, "quit");
  EXPECT_TRUE(pump_until([&] { return app->backend().window_labels().empty(); }, 5000));
  EXPECT_EQ(app->run(), 0);
  app.reset();
  pump_for(500);

  std::string json(generated::kAppJson);
  const std::string from = R"("url": "index.html")";
  json.replace(json.find(from), from.size(), R"("url": "index.html?role=check")");
  auto again = start(json, m_dir.path / "data");
  ASSERT_TRUE(again);
  const auto r = report(*again, "main");
  EXPECT_TRUE(r["left"] == "main" || r["left"] == "note") << r;
}

}  // namespace
}  // namespace mivo

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  if (!gtk_init_check(&argc, &argv)) {
    std::fprintf(stderr, "no display: run under xvfb-run\n");
    return 1;
  }
  return RUN_ALL_TESTS();
}
