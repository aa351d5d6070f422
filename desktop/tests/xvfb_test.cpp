// The real backend on a display (run under Xvfb): the scheme, the policy, the bridge, note windows
// and the single running copy, with small fixture pages of our own.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <gtk/gtk.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/statvfs.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>
#include <webkit2/webkit2.h>
#include "temp_dir.hpp"

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <thread>

#include <nlohmann/json.hpp>

#include "app/embedded.hpp"
#include "app/host.hpp"
#include "framework/plugins.hpp"
#include "page_driver.hpp"
#include "x_keys.hpp"

namespace mivo::generated {
extern const AssetEntry kFixtureAssets[];
extern const size_t kFixtureAssetCount;
extern const char* const kFixtureScriptHashes[];
extern const size_t kFixtureScriptHashCount;
}  // namespace mivo::generated

namespace mivo {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

AssetTable fixture_assets() {
  return AssetTable(std::span(generated::kFixtureAssets, generated::kFixtureAssetCount),
                    std::span(generated::kFixtureScriptHashes, generated::kFixtureScriptHashCount));
}

// Turns the main loop until `done` holds or the time is up; generous, since a page on a loaded
// machine can take tens of seconds to answer.
bool pump_until(const std::function<bool()>& done, int timeout_ms = 60000) {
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
                             fs::path downloads = {}, AssetTable assets = fixture_assets()) {
    m_app_json = std::move(app_json);
    host::RunOptions o;
    o.make_backend = make_gtk_backend;
    o.settings.data_dir = data_dir ? *data_dir : m_dir.path / "data";
    o.settings.downloads_dir = downloads.empty() ? m_dir.path / "downloads" : downloads;
    auto ctx = build_context(m_app_json, generated::kCapabilitiesJson, std::move(assets));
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

// What WebKit writes of the page's console while the real page runs: its web process inherits
// standard error, so the test points that at a file for the start.
class ConsoleCapture {
 public:
  explicit ConsoleCapture(const fs::path& file) : m_file(file) {
    std::fflush(stderr);
    m_saved = ::dup(STDERR_FILENO);
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ::dup2(fd, STDERR_FILENO);
    ::close(fd);
    ::setenv("MIVO_WEBKIT_CONSOLE", "1", 1);
  }
  ConsoleCapture(const ConsoleCapture&) = delete;
  ConsoleCapture& operator=(const ConsoleCapture&) = delete;
  ConsoleCapture(ConsoleCapture&&) = delete;
  ConsoleCapture& operator=(ConsoleCapture&&) = delete;
  ~ConsoleCapture() { restore(); }

  /// Gives standard error back; returns the console's error lines.
  std::vector<std::string> errors() {
    restore();
    std::vector<std::string> out;
    std::ifstream in(m_file);
    for (std::string line; std::getline(in, line);) {
      // WebKitGTK does not know the viewport key the mobile host relies on; it says so and
      // carries on.
      if (line.find("\"interactive-widget\" not recognized") != std::string::npos) continue;
      if (line.find("CONSOLE") != std::string::npos && line.find("ERROR") != std::string::npos)
        out.push_back(line);
    }
    return out;
  }

 private:
  void restore() {
    if (m_saved < 0) return;
    std::fflush(stderr);
    ::dup2(m_saved, STDERR_FILENO);
    ::close(m_saved);
    m_saved = -1;
    ::unsetenv("MIVO_WEBKIT_CONSOLE");
  }
  fs::path m_file;
  int m_saved = -1;
};

// Asks the real page, once it shows its first screen, what its styles made of it.
constexpr const char* kStyleProbe = R"JS((() => {
  if (location.protocol !== "mivo:" || window.__styleProbe) return;
  const card = document.querySelector(".first-run-card");
  if (!card) return;
  window.__styleProbe = true;
  const body = getComputedStyle(document.body);
  const links = [...document.querySelectorAll('link[rel="stylesheet"]')];
  const report = {
    bodyMargin: body.marginTop,
    bodyBackground: body.backgroundColor,
    cardDisplay: getComputedStyle(card).display,
    cardMaxWidth: getComputedStyle(card).maxWidth,
    sheets: links.length,
    sheetsWithRules: links.filter((l) => l.sheet && l.sheet.cssRules.length > 0).length,
  };
  window.__MIVO_INTERNALS__.invoke("plugin:window|set_title",
    { value: "done:" + JSON.stringify(report) });
})();)JS";

TEST_F(Display, TheRealPageIsStyledAndItsConsoleStaysClean) {
  ConsoleCapture console(m_dir.path / "console.txt");
  auto app = start(std::string(generated::kAppJson), std::nullopt, {}, generated::page_assets());
  ASSERT_TRUE(app);
  nlohmann::json r;
  std::string title;
  const bool shown = pump_until([&] {
    app->backend().evaluate_script("main", kStyleProbe);
    title = app->backend().title("main").value_or("");
    return title.starts_with("done:");
  });
  screenshot("real-page");
  pump_for(500);  // what the page logs while it settles counts too
  const auto errors = console.errors();
  ASSERT_TRUE(shown) << "the first screen never showed; title is '" << title << "'";
  r = nlohmann::json::parse(title.substr(5), nullptr, false);
  EXPECT_EQ(r["bodyMargin"], "0px") << r;
  EXPECT_EQ(r["bodyBackground"], "rgb(251, 250, 249)") << r;
  EXPECT_EQ(r["cardDisplay"], "flex") << r;
  EXPECT_EQ(r["cardMaxWidth"], "460px") << r;
  EXPECT_GE(r["sheets"].get<int>(), 1) << r;
  EXPECT_EQ(r["sheetsWithRules"], r["sheets"]) << r;
  EXPECT_EQ(errors, std::vector<std::string>{});
}

// The hardware acceleration policy the main window's web view draws with, once it exists.
std::optional<WebKitHardwareAccelerationPolicy> shown_policy() {
  std::optional<WebKitHardwareAccelerationPolicy> found;
  pump_until([&] {
    GList* windows = gtk_window_list_toplevels();
    for (GList* l = windows; l && !found; l = l->next) {
      GtkWidget* child = GTK_IS_BIN(l->data) ? gtk_bin_get_child(GTK_BIN(l->data)) : nullptr;
      if (child && WEBKIT_IS_WEB_VIEW(child))
        found = webkit_settings_get_hardware_acceleration_policy(
            webkit_web_view_get_settings(WEBKIT_WEB_VIEW(child)));
    }
    g_list_free(windows);
    return found.has_value();
  });
  return found;
}

// Whether the main window's web view composites frames only where they changed.
bool composites_damage_only() {
  bool on = false;
  GList* windows = gtk_window_list_toplevels();
  for (GList* l = windows; l; l = l->next) {
    GtkWidget* child = GTK_IS_BIN(l->data) ? gtk_bin_get_child(GTK_BIN(l->data)) : nullptr;
    if (!child || !WEBKIT_IS_WEB_VIEW(child)) continue;
    WebKitSettings* settings = webkit_web_view_get_settings(WEBKIT_WEB_VIEW(child));
    WebKitFeatureList* features = webkit_settings_get_all_features();
    for (gsize i = 0; i < webkit_feature_list_get_length(features); ++i) {
      WebKitFeature* f = webkit_feature_list_get(features, i);
      if (std::strcmp(webkit_feature_get_identifier(f), kDamageOnlyFeature) == 0)
        on = webkit_settings_get_feature_enabled(settings, f);
    }
    webkit_feature_list_unref(features);
  }
  g_list_free(windows);
  return on;
}

// The processes descended from `root` whose name is `comm`.
std::vector<pid_t> descendants_named(pid_t root, const std::string& comm) {
  std::map<pid_t, pid_t> parent;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator("/proc", ec)) {
    const std::string name = entry.path().filename();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream stat(entry.path() / "stat");
    std::string line;
    if (!std::getline(stat, line) || line.rfind(')') == std::string::npos) continue;
    // "pid (comm) state ppid": the name may hold spaces and parentheses.
    std::istringstream rest(line.substr(line.rfind(')') + 1));
    char state = 0;
    pid_t ppid = 0;
    if (rest >> state >> ppid) parent[std::stoi(name)] = ppid;
  }
  std::vector<pid_t> found;
  for (const auto& [pid, ppid] : parent) {
    bool below = false;
    for (pid_t up = ppid; up > 1 && !below; up = parent.contains(up) ? parent[up] : 0)
      below = up == root;
    std::ifstream name_file("/proc/" + std::to_string(pid) + "/comm");
    std::string name;
    if (below && std::getline(name_file, name) && name == comm) found.push_back(pid);
  }
  return found;
}

// The value of `name` in the environment process `pid` started with.
std::optional<std::string> environment_of(pid_t pid, const std::string& name) {
  std::ifstream environ_file("/proc/" + std::to_string(pid) + "/environ");
  std::string entry;
  while (std::getline(environ_file, entry, '\0'))
    if (entry.starts_with(name + "=")) return entry.substr(name.size() + 1);
  return std::nullopt;
}

// The names of process `pid`'s threads holding `part`: Linux keeps a name's last 15 characters.
std::vector<std::string> threads_named(pid_t pid, const std::string& part) {
  std::vector<std::string> found;
  std::error_code ec;
  for (const auto& task : fs::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec)) {
    std::ifstream name_file(task.path() / "comm");
    std::string name;
    if (std::getline(name_file, name) && name.find(part) != std::string::npos)
      found.push_back(name);
  }
  return found;
}

// A display GTK opened with GL before the host (as this test process's own) keeps that GL, and
// WebKit composites on it: there the host still has its tiles painted by the CPU and composited
// only where they changed, and leaves WebKit's buffers and render node to WebKit.
TEST_F(Display, OnADisplayOpenedWithSoftwareGlWebKitCompositesWhereItChangedPaintingWithTheCpu) {
  const GlDevices devices = list_gl_devices();
  ASSERT_TRUE(devices.listed) << "EGL did not list its devices";
  ASSERT_GT(devices.hardware + devices.software, 0);
  if (devices.hardware > 0) GTEST_SKIP() << "this machine has a GPU";
  GError* error = nullptr;
  GdkGLContext* gl = gdk_window_create_gl_context(gdk_get_default_root_window(), &error);
  ASSERT_TRUE(gl) << "this process opened its display without GL: " << error->message;
  g_object_unref(gl);
  ::unsetenv("WEBKIT_SKIA_ENABLE_CPU_RENDERING");
  auto app = start();
  ASSERT_TRUE(app);
  EXPECT_EQ(shown_policy(), WEBKIT_HARDWARE_ACCELERATION_POLICY_ALWAYS);
  // What WebKit's processes inherit.
  EXPECT_STREQ(std::getenv("WEBKIT_SKIA_ENABLE_CPU_RENDERING"), "1");
  EXPECT_EQ(std::getenv("WEBKIT_DISABLE_DMABUF_RENDERER"), nullptr);
  EXPECT_EQ(std::getenv("WEBKIT_WEB_RENDER_DEVICE_FILE"), nullptr);
  EXPECT_TRUE(composites_damage_only());
  ASSERT_TRUE(report(*app, "main").is_object());
  size_t compositing = 0;
  for (pid_t page : descendants_named(::getpid(), "WebKitWebProces"))
    compositing += !threads_named(page, "Compositor").empty();
  EXPECT_GT(compositing, 0u) << "no page process composites";
}

// Whether process `pid` has a library loaded whose file name holds one of `names`.
bool loaded_any(pid_t pid, const std::vector<std::string>& names) {
  std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
  std::string line;
  while (std::getline(maps, line)) {
    for (const std::string& name : names)
      if (line.find(name) != std::string::npos) return true;
  }
  return false;
}

// The real program, started on a data folder of its own under `dir` as a person starts it: what
// an earlier host in this process set for WebKit is not inherited. Ended as a session ends it.
class RealStart {
 public:
  explicit RealStart(const fs::path& dir) : m_data_home(dir / "xdg-data") {
    m_pid = fork();
    if (m_pid != 0) return;
    for (const char* name : {"GDK_GL", "WEBKIT_SKIA_ENABLE_CPU_RENDERING",
                             "WEBKIT_DISABLE_DMABUF_RENDERER", "WEBKIT_WEB_RENDER_DEVICE_FILE"})
      ::unsetenv(name);
    ::setenv("XDG_DATA_HOME", m_data_home.c_str(), 1);
    ::setenv("XDG_CACHE_HOME", (dir / "xdg-cache").c_str(), 1);
    execl(MIVO_BINARY, MIVO_BINARY, nullptr);
    _exit(127);
  }
  RealStart(const RealStart&) = delete;
  RealStart& operator=(const RealStart&) = delete;
  ~RealStart() { stop(); }

  pid_t pid() const { return m_pid; }

  // Whether its page came to run: the page's first script opens a database.
  bool page_runs() const {
    const fs::path databases = m_data_home / "app.mivo.desktop" / "databases" / "indexeddb";
    std::error_code ec;
    return pump_until([&] { return fs::exists(databases, ec); });
  }

  // Whether it ended of itself when asked; if not, it is killed.
  bool stop() {
    if (m_pid <= 0) return true;
    ::kill(m_pid, SIGTERM);
    int status = -1;
    const bool ended = pump_until([&] { return waitpid(m_pid, &status, WNOHANG) == m_pid; }, 30000);
    if (!ended) {
      ::kill(m_pid, SIGKILL);
      waitpid(m_pid, &status, 0);
    }
    m_pid = -1;
    return ended;
  }

 private:
  fs::path m_data_home;
  pid_t m_pid = -1;
};

// A start loads nothing its page does not need before that page runs. The real program, since
// this test process opened the display with GTK's GL.
TEST_F(Display, AStartLoadsNoLibraryThePageDoesNotNeed) {
  const GlDevices devices = list_gl_devices();
  ASSERT_TRUE(devices.listed) << "EGL did not list its devices";
  struct Unneeded {
    const char* what;
    std::vector<std::string> files;
    bool applies;
  };
  const Unneeded unneeded[] = {
      // Without GTK's GL (a software rasteriser alone) WebKit never composites, so its GL
      // display would tell it nothing; Mesa's software driver pulls in LLVM.
      {"a GL driver", {"_dri.so", "libgallium", "libLLVM"}, devices.hardware == 0},
      // Only an update's download uses it.
      {"the HTTP client", {"libcurl"}, true},
  };
  RealStart real(m_dir.path);
  ASSERT_GT(real.pid(), 0);
  const bool running = real.page_runs();
  std::vector<std::string> loaded;
  for (const Unneeded& u : unneeded)
    if (u.applies && loaded_any(real.pid(), u.files)) loaded.emplace_back(u.what);
  EXPECT_TRUE(real.stop());
  ASSERT_TRUE(running) << "the page never opened its storage";
  EXPECT_EQ(loaded, std::vector<std::string>{});
}

// How many colours the middle of the window of process `pid` shows on screen, away from its
// title bar (0 while it shows none).
size_t colours_shown_by(pid_t pid) {
  const std::optional<GdkRectangle> box = testing::raise_window_of(pid);
  if (!box || box->width < 4 || box->height < 4) return 0;
  GdkPixbuf* pix =
      gdk_pixbuf_get_from_window(gdk_get_default_root_window(), box->x + box->width / 4,
                                 box->y + box->height / 4, box->width / 2, box->height / 2);
  if (!pix) return 0;
  std::set<uint32_t> seen;
  const guchar* p = gdk_pixbuf_read_pixels(pix);
  const int stride = gdk_pixbuf_get_rowstride(pix), step = gdk_pixbuf_get_n_channels(pix);
  for (int row = 0; row < gdk_pixbuf_get_height(pix); ++row)
    for (int col = 0; col < gdk_pixbuf_get_width(pix); ++col) {
      const guchar* c = p + row * stride + col * step;
      seen.insert(uint32_t{c[0]} << 16 | uint32_t{c[1]} << 8 | c[2]);
    }
  g_object_unref(pix);
  return seen.size();
}

// Where GL is Mesa's software rasteriser alone, a person's start opens the display without GTK's
// GL, and WebKit then draws the page with the processor without compositing it: its page
// process runs no compositor, and the host loads no GL driver to show what it drew.
TEST_F(Display, OnSoftwareGlAloneAStartDrawsThePageWithTheCpuWithoutCompositing) {
  const GlDevices devices = list_gl_devices();
  ASSERT_TRUE(devices.listed) << "EGL did not list its devices";
  ASSERT_GT(devices.hardware + devices.software, 0);
  if (devices.hardware > 0) GTEST_SKIP() << "this machine has a GPU";
  RealStart real(m_dir.path);
  ASSERT_GT(real.pid(), 0);
  ASSERT_TRUE(real.page_runs()) << "the page never opened its storage";
  // The first screen is drawn: text on the page's background, not a window of one colour.
  size_t colours = 0;
  const bool drawn = pump_until([&] { return (colours = colours_shown_by(real.pid())) > 16; });
  screenshot("software-gl-start");
  EXPECT_TRUE(drawn) << "the window shows " << colours << " colours";
  const std::vector<pid_t> pages = descendants_named(real.pid(), "WebKitWebProces");
  ASSERT_FALSE(pages.empty()) << "no page process";
  for (pid_t page : pages) {
    EXPECT_EQ(environment_of(page, "WEBKIT_SKIA_ENABLE_CPU_RENDERING").value_or("unset"), "1");
    EXPECT_EQ(environment_of(page, "GDK_GL").value_or("unset"), "disable");
    EXPECT_EQ(threads_named(page, "Compositor"), std::vector<std::string>{});
  }
  EXPECT_FALSE(loaded_any(real.pid(), {"_dri.so", "libgallium", "libLLVM"}));
  EXPECT_EQ(threads_named(real.pid(), "llvmpipe"), std::vector<std::string>{});
  EXPECT_TRUE(real.stop());
}

// The colour the screen shows at a point of the main window's page (the widest view: the fixture
// opens a note window too), read back from the display: what was composited and presented, not
// what the page holds.
std::optional<std::string> shown_colour(int x, int y) {
  GtkWidget* view = nullptr;
  GList* windows = gtk_window_list_toplevels();
  for (GList* l = windows; l; l = l->next) {
    GtkWidget* child = GTK_IS_BIN(l->data) ? gtk_bin_get_child(GTK_BIN(l->data)) : nullptr;
    if (child && WEBKIT_IS_WEB_VIEW(child) && gtk_widget_get_mapped(child) &&
        (!view || gtk_widget_get_allocated_width(child) > gtk_widget_get_allocated_width(view)))
      view = child;
  }
  g_list_free(windows);
  GdkWindow* window = view ? gtk_widget_get_window(view) : nullptr;
  if (!window) return std::nullopt;
  int ox = 0, oy = 0;
  gdk_window_get_origin(window, &ox, &oy);
  GtkAllocation box;
  gtk_widget_get_allocation(view, &box);
  if (gtk_widget_get_has_window(view)) box.x = box.y = 0;
  GdkPixbuf* pix = gdk_pixbuf_get_from_window(gdk_get_default_root_window(), ox + box.x + x,
                                              oy + box.y + y, 1, 1);
  if (!pix) return std::nullopt;
  const guchar* p = gdk_pixbuf_read_pixels(pix);
  std::string colour = "rgb(" + std::to_string(p[0]) + ", " + std::to_string(p[1]) + ", " +
                       std::to_string(p[2]) + ")";
  g_object_unref(pix);
  return colour;
}

// Puts a spot of `colour` at `left` on a white page over the fixture's own.
constexpr const char* kSpotScript = R"js(((left, colour) => {
  let spot = document.getElementById("spot");
  if (!spot) {
    const cover = document.createElement("div");
    cover.style.cssText = "position: fixed; inset: 0; z-index: 10; background: rgb(255, 255, 255)";
    spot = document.createElement("div");
    spot.id = "spot";
    spot.style.cssText = "position: absolute; top: 300px; width: 40px; height: 40px";
    cover.append(spot);
    document.body.append(cover);
  }
  spot.style.left = left + "px";
  spot.style.background = colour;
}))js";

// Composited only where a frame changed, the window still shows each change whole: a small spot
// that changes colour and then moves leaves nothing of its last look behind, including where it
// was.
TEST_F(Display, AWindowCompositedWhereItChangedShowsEachChangeWhole) {
  auto app = start();
  ASSERT_TRUE(app);
  ASSERT_TRUE(report(*app, "main").is_object());
  const std::string white = "rgb(255, 255, 255)";
  struct Step {
    const char* colour;
    int left;
  };
  const Step steps[] = {
      {"rgb(0, 0, 255)", 600}, {"rgb(255, 0, 0)", 600}, {"rgb(255, 0, 0)", 800},
      {"rgb(0, 128, 0)", 800}, {"rgb(0, 128, 0)", 700}, {"rgb(0, 0, 255)", 600},
  };
  int last_left = -1;
  for (const Step& step : steps) {
    app->backend().evaluate_script(
        "main",
        std::string(kSpotScript) + "(" + std::to_string(step.left) + ", \"" + step.colour + "\")");
    std::string at, was;
    const bool shown = pump_until([&] {
      at = shown_colour(step.left + 20, 320).value_or("none");
      was = last_left < 0 || last_left == step.left
                ? white
                : shown_colour(last_left + 20, 320).value_or("none");
      return at == step.colour && was == white;
    });
    if (!shown) screenshot("composited-" + std::to_string(step.left));
    EXPECT_TRUE(shown) << step.colour << " at " << step.left << ": the screen shows " << at
                       << " there and " << was << " where the spot was";
    last_left = step.left;
  }
}

TEST_F(Display, TheAccelerationPolicyCanBeForcedForDiagnosis) {
  ::setenv("MIVO_WEBKIT_ACCELERATION", "never", 1);
  auto app = start();
  ::unsetenv("MIVO_WEBKIT_ACCELERATION");
  ASSERT_TRUE(app);
  EXPECT_EQ(shown_policy(), WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  EXPECT_FALSE(composites_damage_only());
}

TEST_F(Display, TheWindowCarriesTheIcon) {
  auto app = start(std::string(generated::kAppJson), std::nullopt, {}, generated::page_assets());
  ASSERT_TRUE(app);
  // What the window manager and the task bar read: the window's icon property.
  GdkAtom type = nullptr;
  gint format = 0, length = 0;
  guchar* data = nullptr;
  ASSERT_TRUE(pump_until(
      [&] {
        for (GList* l = gtk_window_list_toplevels(); l && !data; l = l->next) {
          GdkWindow* w = gtk_widget_get_window(GTK_WIDGET(l->data));
          if (!w || std::strcmp(gtk_window_get_title(GTK_WINDOW(l->data)) ?: "", "Mivo") != 0)
            continue;
          if (!gdk_property_get(w, gdk_atom_intern_static_string("_NET_WM_ICON"),
                                gdk_atom_intern_static_string("CARDINAL"), 0, G_MAXLONG, FALSE,
                                &type, &format, &length, &data))
            data = nullptr;
        }
        return data != nullptr;
      },
      5000))
      << "the main window has no icon";
  ASSERT_GE(length, static_cast<gint>(2 * sizeof(long)));
  const auto* words = reinterpret_cast<const long*>(data);
  EXPECT_EQ(words[0], 64);  // width and height of favicon.png
  EXPECT_EQ(words[1], 64);
  g_free(data);
}

// Opens `count` databases one after another, each written once and closed, as note bodies are.
constexpr const char* kManyDatabases = R"JS((async (count) => {
  const report = (v) => window.__MIVO_INTERNALS__.invoke("plugin:window|set_title", { value: "done:" + JSON.stringify(v) });
  try {
    for (let i = 0; i < count; i++) {
      await new Promise((resolve, reject) => {
        const open = indexedDB.open("many:" + i, 1);
        open.onupgradeneeded = () => open.result.createObjectStore("s");
        open.onerror = () => reject(open.error);
        open.onsuccess = () => {
          const db = open.result;
          const tx = db.transaction("s", "readwrite");
          tx.objectStore("s").put("x", 1);
          tx.oncomplete = () => { db.close(); resolve(); };
          tx.onerror = () => reject(tx.error);
        };
      });
    }
    report("opened " + count);
  } catch (e) {
    report(String(e));
  }
})(150);)JS";

TEST_F(Display, ThePageOpensMoreDatabasesThanTheInheritedFileLimitHolds) {
  // Below a desktop session's usual soft limit of 1,024 files, to stay quick: 150 databases
  // hold three each.
  rlimit limit{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &limit), 0);
  ASSERT_GE(limit.rlim_max, rlim_t{2048}) << "the hard limit leaves nothing to raise";
  const rlim_t inherited = limit.rlim_cur;
  limit.rlim_cur = 256;
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &limit), 0);
  auto app = start();
  ASSERT_TRUE(app);
  (void)report(*app, "main");
  ASSERT_TRUE(app->backend().set_title("main", "opening"));
  app->backend().evaluate_script("main", kManyDatabases);
  EXPECT_EQ(report(*app, "main"), "opened 150");
  limit.rlim_cur = inherited;
  (void)::setrlimit(RLIMIT_NOFILE, &limit);
}

TEST_F(Display, TheOriginMayFillMostOfTheDataVolume) {
  auto app = start();
  ASSERT_TRUE(app);
  (void)report(*app, "main");
  ASSERT_TRUE(app->backend().set_title("main", "estimating"));
  app->backend().evaluate_script("main", R"JS(navigator.storage.estimate().then((e) =>
    window.__MIVO_INTERNALS__.invoke("plugin:window|set_title",
      { value: "done:" + JSON.stringify(e.quota) }));)JS");
  const auto quota = report(*app, "main");
  ASSERT_TRUE(quota.is_number()) << quota;
  struct statvfs volume {};
  ASSERT_EQ(::statvfs((m_dir.path / "data").c_str(), &volume), 0);
  const double capacity = static_cast<double>(volume.f_blocks) * volume.f_frsize;
  constexpr double kGiB = 1024.0 * 1024 * 1024;
  if (capacity < 4 * kGiB) GTEST_SKIP() << "the volume is too small to tell the quotas apart";
  // Not WebKit's default of 1 GiB per origin, which a few thousand notes fill.
  EXPECT_GT(quota.get<double>(), 2 * kGiB) << quota;
  EXPECT_LE(quota.get<double>(), 0.6 * capacity + 1) << quota;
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

// A key press as the display would deliver it to `view`, queued behind any before it.
void press_key(GtkWidget* view, gunichar c, guint32 time) {
  GdkDisplay* display = gtk_widget_get_display(view);
  const guint keyval = gdk_unicode_to_keyval(c);
  GdkKeymapKey* entries = nullptr;
  gint count = 0;
  ASSERT_TRUE(gdk_keymap_get_entries_for_keyval(gdk_keymap_get_for_display(display), keyval,
                                                &entries, &count));
  for (GdkEventType type : {GDK_KEY_PRESS, GDK_KEY_RELEASE}) {
    GdkEvent* ev = gdk_event_new(type);
    ev->key.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(view)));
    ev->key.time = time;
    ev->key.keyval = keyval;
    ev->key.hardware_keycode = static_cast<guint16>(entries[0].keycode);
    ev->key.group = static_cast<guint8>(entries[0].group);
    gdk_event_set_device(ev, gdk_seat_get_keyboard(gdk_display_get_default_seat(display)));
    gtk_widget_event(view, ev);
    gdk_event_free(ev);
  }
  g_free(entries);
}

TEST_F(Display, ClosingANoteWindowRightAfterTypingLetsThePageTakeEveryKey) {
  auto app = start();
  ASSERT_TRUE(app);
  ASSERT_EQ(report(*app, "main")["opened"], true);
  (void)report(*app, "note-t");
  GtkWidget* note = nullptr;
  for (GList* l = gtk_window_list_toplevels(); l; l = l->next) {
    const char* t = gtk_window_get_title(GTK_WINDOW(l->data));
    if (t && app->backend().title("note-t").value() == t) note = GTK_WIDGET(l->data);
  }
  ASSERT_NE(note, nullptr);
  GtkWidget* view = gtk_bin_get_child(GTK_BIN(note));
  ASSERT_TRUE(WEBKIT_IS_WEB_VIEW(view));
  gtk_widget_grab_focus(view);
  pump_for(200);

  // The keys reach WebKit one after another while the page takes the first: the close comes
  // while most still wait.
  const std::string typed = "closethreequickly";
  guint32 time = 1000;
  for (char c : typed) press_key(view, static_cast<gunichar>(c), time += 7);
  gtk_window_close(GTK_WINDOW(note));
  ASSERT_TRUE(pump_until([&] { return !app->backend().has_window("note-t"); }));

  app->backend().evaluate_script("main", R"JS(window.__MIVO_INTERNALS__.invoke(
    "plugin:window|set_title",
    { value: "done:" + JSON.stringify({ keys: localStorage.getItem("mivo:fixture-keys") }) }))JS");
  nlohmann::json got;
  ASSERT_TRUE(pump_until([&] {
    const auto t = app->backend().title("main");
    if (!t || !t->starts_with("done:")) return false;
    got = nlohmann::json::parse(t->substr(5), nullptr, false);
    return got.contains("keys");
  }));
  EXPECT_EQ(got["keys"], typed);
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

// A client of the running copy's second-start socket.
class SecondStartClient {
 public:
  explicit SecondStartClient(const fs::path& data_dir) {
    const fs::path path = fs::path(g_get_user_runtime_dir()) / "app.mivo.desktop" /
                          (plugins::instance_key("app.mivo.desktop", data_dir) + ".sock");
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
    m_fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (::connect(m_fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
      ::close(std::exchange(m_fd, -1));
    }
  }
  SecondStartClient(const SecondStartClient&) = delete;
  SecondStartClient& operator=(const SecondStartClient&) = delete;
  SecondStartClient(SecondStartClient&&) = delete;
  SecondStartClient& operator=(SecondStartClient&&) = delete;
  ~SecondStartClient() {
    if (m_fd >= 0) ::close(m_fd);
  }
  bool connected() const { return m_fd >= 0; }
  bool send(const std::string& text) {
    return ::send(m_fd, text.data(), text.size(), MSG_NOSIGNAL) ==
           static_cast<ssize_t>(text.size());
  }

 private:
  int m_fd = -1;
};

TEST_F(Display, ASecondStartThatTricklesLeavesTheWindowAnswering) {
  auto app = start();
  ASSERT_TRUE(app);
  (void)report(*app, "main");
  SecondStartClient slow(m_dir.path / "data");
  ASSERT_TRUE(slow.connected());
  std::atomic<bool> trickling = true;
  std::thread trickle([&] {
    for (int i = 0; i < 30 && slow.send(" "); ++i) std::this_thread::sleep_for(50ms);
    trickling = false;
  });
  int answered = 0;
  for (int n = 1; trickling; ++n) {
    const std::string pong = "pong:" + std::to_string(n);
    app->backend().evaluate_script(
        "main",
        "window.__MIVO_INTERNALS__.invoke('plugin:window|set_title', {value: '" + pong + "'});");
    const bool got =
        pump_until([&] { return app->backend().title("main").value_or("") == pong; }, 1000);
    if (got && trickling) ++answered;
  }
  trickle.join();
  EXPECT_GE(answered, 3) << "bridge calls answered while a second start trickled";
}

TEST_F(Display, ASecondStartNestedTooDeepIsRefusedAndTheNextOneServed) {
  auto app = start();
  ASSERT_TRUE(app);
  (void)report(*app, "main");
  ASSERT_TRUE(app->backend().hide("main"));
  {
    SecondStartClient deep(m_dir.path / "data");
    ASSERT_TRUE(deep.connected());
    ASSERT_TRUE(deep.send(R"({"cwd":"/","args":)" + std::string(300'000, '[')));
  }
  pump_for(500);
  EXPECT_EQ(app->backend().is_visible("main").value(), false);
  {
    SecondStartClient next(m_dir.path / "data");
    ASSERT_TRUE(next.connected());
    ASSERT_TRUE(next.send(R"({"cwd":"/","args":["mivo"]})"));
  }
  EXPECT_TRUE(pump_until([&] { return app->backend().is_visible("main").value_or(false); }, 5000));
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

// What each page writes to IndexedDB as its window goes reaches the disk: a word typed just
// before the close is written then, and a write that first waits for other work is waited for
// too. Both pages write to one database.
TEST_F(Display, WhatAPageWritesAsItsWindowGoesIsKept) {
  struct Case {
    const char* name;
    bool close_note_first;
  };
  for (const Case& c : {Case{"the note window closed, then a quit from the tray", true},
                        Case{"a quit from the tray with the note window open", false}}) {
    SCOPED_TRACE(c.name);
    const fs::path data = m_dir.path / (c.close_note_first ? "closed" : "quit");
    auto app = start(std::string(generated::kAppJson), data);
    ASSERT_TRUE(app);
    ASSERT_EQ(report(*app, "main")["opened"], true);
    ASSERT_EQ(report(*app, "note-t")["storage"], "shared");
    if (c.close_note_first) {
      // As its title bar's close button does.
      GtkWindow* note = page_driver::window_showing("note=t");
      ASSERT_NE(note, nullptr);
      gtk_window_close(note);
      ASSERT_TRUE(pump_until([&] { return !app->backend().has_window("note-t"); }));
    }
    host::handle_tray_menu_event(*app, "quit");
    ASSERT_TRUE(pump_until([&] { return app->backend().window_labels().empty(); }));
    EXPECT_EQ(app->run(), 0);
    app.reset();

    std::string json(generated::kAppJson);
    const std::string from = R"("url": "index.html")";
    json.replace(json.find(from), from.size(), R"("url": "index.html?role=check")");
    auto again = start(json, data);
    ASSERT_TRUE(again);
    EXPECT_EQ(report(*again, "main")["stored"],
              (nlohmann::json{"main", "main late", "note", "note late"}));
  }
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
