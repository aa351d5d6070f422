// Benchmark probe: starts the host with the built page and prints one JSON line.
//   mivo_bench                         when the page's load event ended (wall-clock epoch ms) and
//                                      the proportional memory of this process and its WebKit
//                                      processes once the page has settled
//   mivo_bench seed <data> <script>    runs <script> once in the page of a host on folder <data>,
//                                      waits for it to report, then quits so that all is on disk
//   mivo_bench probe <data> <script>   runs <script> in the page every few milliseconds until it
//                                      reports, and takes the memory at that moment
// A script reports by setting the window title to "done:" followed by its figures.
#include <gtk/gtk.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <thread>

#include "bench_host.hpp"

namespace fs = std::filesystem;

namespace {

using namespace mivo::bench;

void pump_for(int ms) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (std::chrono::steady_clock::now() < end) {
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

// Evaluates `script` every `every_ms` until the page titles its window "done:…"; the title or "".
std::string until_done(mivo::App& app, const std::string& script, int every_ms, int limit_s) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(limit_s);
  std::string title;
  while (!title.starts_with("done:") && std::chrono::steady_clock::now() < deadline) {
    if (!script.empty()) app.backend().evaluate_script("main", script);
    pump_for(every_ms);
    title = app.backend().title("main").value_or("");
  }
  return title.starts_with("done:") ? title.substr(5) : std::string();
}

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

int load_event() {
  std::string tmpl = (fs::temp_directory_path() / "mivo-bench-XXXXXX").string();
  const fs::path data = mkdtemp(tmpl.data());
  auto app = start_host(data);
  if (!app) return 1;
  const std::string probe = R"JS((() => {
    if (location.protocol !== "mivo:" || window.__benchDone) return;
    const n = performance.getEntriesByType("navigation")[0];
    if (!n || !(n.loadEventEnd > 0)) return;
    window.__benchDone = true;
    window.__MIVO_INTERNALS__.invoke("plugin:window|set_title",
      { value: "done:" + (performance.timeOrigin + n.loadEventEnd) });
  })();)JS";
  const std::string loaded = until_done(*app, probe, 3, 30);
  if (loaded.empty()) {
    std::cerr << "the page never finished loading\n";
    return 1;
  }
  pump_for(1500);
  size_t processes = 0;
  const long pss = family_pss_kib(&processes);
  std::cout << "{\"load_epoch_ms\":" << loaded << ",\"pss_kib\":" << pss
            << ",\"processes\":" << processes << "}" << std::endl;
  app.reset();
  fs::remove_all(data);
  return 0;
}

int seed(const fs::path& data, const std::string& script) {
  auto app = start_host(data);
  if (!app) return 1;
  const std::string ready = R"JS((() => {
    if (location.protocol !== "mivo:" || document.readyState !== "complete" || window.__ready)
      return;
    window.__ready = true;
    window.__MIVO_INTERNALS__.invoke("plugin:window|set_title", { value: "done:ready" });
  })();)JS";
  if (until_done(*app, ready, 20, 30).empty()) {
    std::cerr << "the page never finished loading\n";
    return 1;
  }
  (void)app->backend().set_title("main", "seeding");
  app->backend().evaluate_script("main", script);
  const std::string result = until_done(*app, "", 50, 1800);
  std::cout << "{\"seeded\":" << (result.empty() ? "\"no report\"" : result) << "}" << std::endl;
  // Quitting as the tray does: the page unloads and the storage process has it all on disk.
  app->backend().post([&app] { app->exit(0); });
  app->run();
  return result.find("\"ok\":true") != std::string::npos ? 0 : 1;
}

// Saves the screen to the file MIVO_SCREENSHOT names, to look at what the probe saw.
void screenshot() {
  const char* file = std::getenv("MIVO_SCREENSHOT");
  if (!file) return;
  pump_for(500);
  GdkWindow* root = gdk_get_default_root_window();
  GdkPixbuf* pix = gdk_pixbuf_get_from_window(root, 0, 0, gdk_window_get_width(root),
                                              gdk_window_get_height(root));
  if (!pix) return;
  gdk_pixbuf_save(pix, file, "png", nullptr, nullptr);
  g_object_unref(pix);
}

int probe(const fs::path& data, const std::string& script) {
  auto app = start_host(data);
  if (!app) return 1;
  const std::string result = until_done(*app, script, 4, 120);
  size_t processes = 0;
  std::string split;
  std::string anon;
  const long pss = family_pss_kib(&processes, &split, &anon);
  keep_memory_maps();
  if (result.empty()) {
    std::cerr << "the probe never reported\n";
    return 1;
  }
  screenshot();
  std::cout << "{\"result\":" << result << ",\"pss_kib\":" << pss << ",\"processes\":" << processes
            << ",\"pss_split_kib\":" << split << ",\"anon_split_kib\":" << anon << "}" << std::endl;
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // The host opens the display itself, after choosing how WebKit draws.
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode.empty()) return load_event();
  if (argc != 4 || (mode != "seed" && mode != "probe")) {
    std::cerr << "usage: mivo_bench [seed|probe <data folder> <script file>]\n";
    return 2;
  }
  const std::string script = read_file(argv[3]);
  return mode == "seed" ? seed(argv[2], script) : probe(argv[2], script);
}
