// Benchmark: a 50 MiB backup text written through the scoped file system's bridge command against
// write_file_atomic of the same bytes (floor), and a 64 MiB update fetched and verified against
// curl fetching it (peer). Medians of a few runs; prints one line per figure.
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <mutex>
#include <vector>

#include "../tests/temp_dir.hpp"
#include "../tests/update_site.hpp"
#include "app/embedded.hpp"
#include "app/host.hpp"
#include "framework/files.hpp"
#include "framework/headless_backend.hpp"

namespace fs = std::filesystem;
using namespace mivo;
using Clock = std::chrono::steady_clock;

namespace {

// Uses the steady clock, so a change of the system time during a run cannot distort a figure.
double ms_since(Clock::time_point t0) {
  return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

// Sorts its own copy, so the caller's list keeps its order. The list must not be empty; five runs
// give index 2, the true middle, while an even count would give the upper of the two middle
// values.
double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// The goal is only printed beside the ratio and does not affect the exit code: 120 ms against 80
// ms reads as ratio 1.50.
void report(const char* what, double ours, double floor, const char* against, double goal) {
  std::printf("%-44s %8.1f ms  %s %8.1f ms  ratio %.2f (goal <= %.1f)\n", what, ours, against,
              floor, ours / floor, goal);
}

}  // namespace

int main() {
  constexpr int kRuns = 5;
  testing::TempDir dir;
  const fs::path folder = fs::canonical(dir.path);

  // The backup text as a backup is: note records whose bodies are base64 updates.
  std::string update(2700, 'A');
  for (size_t i = 0; i < update.size(); ++i) {
    // 7919 % 64 is 47, which shares no factor with 64, so the text steps through all 64 letters
    // before repeating: A, v, e and so on.
    update[i] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/"[(i * 7919) % 64];
  }
  std::string text = R"({"format":"mivo-backup","version":2,"notes":[)";
  // The loop stops at the first record past 50 MiB and a record is under 3 KB, so 51 MiB spares
  // any regrowth.
  text.reserve(size_t{51} << 20);
  while (text.size() < (size_t{50} << 20)) {
    text +=
        R"({"id":"01HV0000000000000000000000","title":"Заметка","update":")" + update + R"("},)";
  }
  // Every record ends in a comma; the empty object after the last one keeps the JSON valid.
  text += "{}]}";

  host::RunOptions options;
  auto backend = std::make_unique<HeadlessBackend>();
  // Ownership moves on to the host below; this pointer stays behind to drive the backend.
  HeadlessBackend* raw = backend.get();
  // A lambda holding a unique_ptr could not be copied, one holding a shared_ptr to it can. The
  // backend can be handed out only once.
  auto holder = std::make_shared<std::unique_ptr<Backend>>(std::move(backend));
  options.make_backend = [holder] { return std::move(*holder); };
  options.settings.data_dir = folder / "data";
  options.services.folders = std::make_shared<host::FolderAccess>(folder / "list.json");
  auto context =
      build_context(generated::kAppJson, generated::kCapabilitiesJson, generated::page_assets());
  auto app = host::build(std::move(options), std::move(*context));
  if (!app) {
    std::cerr << app.error() << "\n";
    return 1;
  }
  (*app)->state<host::Services>().folders->grant(folder);
  // Built once, outside the timing; the copy made for each send is inside it.
  const std::string message =
      nlohmann::json{{"cmd", "plugin:fs|write_text_file"},
                     {"args", {{"path", (folder / "bridge.mivo").string()}, {"contents", text}}}}
          .dump();
  std::vector<double> bridge, floor;
  for (int i = 0; i < kRuns; ++i) {
    auto t0 = Clock::now();
    if (!write_file_atomic(folder / "floor.mivo", text)) return 1;
    floor.push_back(ms_since(t0));
    std::mutex m;
    bool done = false;
    t0 = Clock::now();
    raw->send("main", std::string(message), [&](Outcome) {
      std::lock_guard lock(m);
      done = true;
      // Posted after the flag is set, to give the draining loop a turn in which to see it.
      raw->post([] {});
    });
    raw->drain_until(
        [&] {
          std::lock_guard lock(m);
          return done;
        },
        120000);
    bridge.push_back(ms_since(t0));
  }
  report("50 MiB through plugin:fs|write_text_file", median(bridge), median(floor),
         "write_file_atomic", 2.0);

  // The update: 64 MiB signed by the fake site, fetched over TLS and verified.
  const fs::path build = folder / "build.bin";
  {
    // The inner block closes the stream, so the whole file is written before the site process is
    // given its path.
    std::ofstream out(build, std::ios::binary);
    std::string chunk(1 << 20, '\0');
    for (int i = 0; i < 64; ++i) {
      std::fill(chunk.begin(), chunk.end(), static_cast<char>(i));
      out << chunk;
    }
  }
  testing::UpdateSiteProcess site({build.string()});
  if (!site.ok()) {
    std::cerr << "the fake update site did not start\n";
    return 1;
  }
  const std::string url = site.info()["files"]["build.bin"]["url"];
  const std::string signature = site.info()["files"]["build.bin"]["signature"];
  const fs::path ca = folder / "ca.pem";
  // The temporary stream closes at the end of this statement, so curl finds the complete
  // certificate.
  std::ofstream(ca) << site.info()["caPem"].get<std::string>();
  host::SelfUpdater updater({site.info()["caPem"].get<std::string>()},
                            site.info()["publicKeyBase64"].get<std::string>(), folder,
                            folder / "exe");
  std::vector<double> ours, curl;
  for (int i = 0; i < kRuns; ++i) {
    // The whole update but the swap.
    auto t0 = Clock::now();
    auto bytes = updater.fetch_verified(url, signature);
    ours.push_back(ms_since(t0));
    if (!bytes) {
      std::cerr << "the update failed: " << bytes.error() << "\n";
      return 1;
    }
    t0 = Clock::now();
    // The peer keeps the bytes as an update must: in a file beside ours.
    const std::string cmd =
        "curl -s -o " + (folder / "curl.bin").string() + " --cacert " + ca.string() + " " + url;
    // Starting the shell and curl counts towards the peer's time.
    if (std::system(cmd.c_str()) != 0) return 1;
    curl.push_back(ms_since(t0));
  }
  report("64 MiB update fetched and verified", median(ours), median(curl), "curl fetch", 1.2);
  return 0;
}
