// Benchmark probe: starts the host with the built page, reports when the page's load event ended
// (as wall-clock epoch milliseconds) and the proportional memory of this process and its WebKit
// processes once the page has settled. Prints one JSON line.
#include <gtk/gtk.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <set>
#include <sstream>
#include <thread>

#include "app/embedded.hpp"
#include "app/host.hpp"

namespace fs = std::filesystem;

namespace {

long pss_kib(int pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/smaps_rollup");
  std::string key;
  long value = 0;
  while (in >> key) {
    if (key == "Pss:") {
      in >> value;
      return value;
    }
    in.ignore(1 << 20, '\n');
  }
  return 0;
}

int parent_of(int pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  std::getline(in, line);
  const auto close = line.rfind(')');
  if (close == std::string::npos) return -1;
  std::istringstream rest(line.substr(close + 2));
  char state;
  int ppid = -1;
  rest >> state >> ppid;
  return ppid;
}

// This process and every process below it (WebKit's, through the sandbox launcher).
std::set<int> family(int root) {
  std::set<int> out{root};
  for (bool grew = true; grew;) {
    grew = false;
    for (const auto& e : fs::directory_iterator("/proc")) {
      const std::string name = e.path().filename();
      if (name.find_first_not_of("0123456789") != std::string::npos) continue;
      const int pid = std::stoi(name);
      if (!out.contains(pid) && out.contains(parent_of(pid))) grew = out.insert(pid).second;
    }
  }
  return out;
}

void pump_for(int ms) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (std::chrono::steady_clock::now() < end) {
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

}  // namespace

int main(int argc, char** argv) {
  using namespace mivo;
  if (!gtk_init_check(&argc, &argv)) {
    std::cerr << "no display\n";
    return 1;
  }
  std::string tmpl = (fs::temp_directory_path() / "mivo-bench-XXXXXX").string();
  const fs::path data = mkdtemp(tmpl.data());
  host::RunOptions o;
  o.make_backend = make_gtk_backend;
  o.settings.data_dir = data;
  auto ctx =
      build_context(generated::kAppJson, generated::kCapabilitiesJson, generated::page_assets());
  if (!ctx) return 1;
  auto app = host::build(std::move(o), std::move(*ctx));
  if (!app) {
    std::cerr << app.error() << "\n";
    return 1;
  }
  const std::string probe = R"JS((() => {
    if (location.protocol !== "mivo:" || window.__benchDone) return;
    const n = performance.getEntriesByType("navigation")[0];
    if (!n || !(n.loadEventEnd > 0)) return;
    window.__benchDone = true;
    window.__MIVO_INTERNALS__.invoke("plugin:window|set_title",
      { value: "loaded:" + (performance.timeOrigin + n.loadEventEnd) });
  })();)JS";
  std::string title;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!title.starts_with("loaded:") && std::chrono::steady_clock::now() < deadline) {
    (*app)->backend().evaluate_script("main", probe);
    pump_for(3);
    title = (*app)->backend().title("main").value_or("");
  }
  if (!title.starts_with("loaded:")) {
    std::cerr << "the page never finished loading\n";
    return 1;
  }
  pump_for(1500);
  long pss = 0;
  const auto procs = family(getpid());
  for (int pid : procs) pss += pss_kib(pid);
  std::cout << "{\"load_epoch_ms\":" << title.substr(7) << ",\"pss_kib\":" << pss
            << ",\"processes\":" << procs.size() << "}" << std::endl;
  app->reset();
  fs::remove_all(data);
  return 0;
}
