// Process entry: prepares the configuration the build was made for, then runs the host.
#include <unistd.h>

#ifdef MIVO_TEST_UPDATES
#include <glib.h>
#endif

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "embedded.hpp"
#include "host.hpp"

#ifdef MIVO_PORTABLE
namespace mivo::generated {
// The public roots the portable build trusts, built in: it may run where the system has none.
extern const std::string_view kCaRoots;
}  // namespace mivo::generated
#endif

#ifdef MIVO_TEST_UPDATES
namespace mivo::generated {
extern const AssetEntry kFixtureAssets[];
extern const size_t kFixtureAssetCount;
extern const char* const kFixtureScriptHashes[];
extern const size_t kFixtureScriptHashCount;
}  // namespace mivo::generated
namespace mivo::testing {
AssetTable fixture_assets() {
  return AssetTable(std::span(generated::kFixtureAssets, generated::kFixtureAssetCount),
                    std::span(generated::kFixtureScriptHashes, generated::kFixtureScriptHashCount));
}
}  // namespace mivo::testing
#endif

namespace {

#ifdef MIVO_TEST_UPDATES
// The test build alone points its updater at the fake update site.
void use_test_update_site(mivo::host::UpdateSettings& updates) {
  if (const char* ca = std::getenv("MIVO_TEST_UPDATE_CA")) {
    std::ifstream in(ca, std::ios::binary);
    std::stringstream pem;
    pem << in.rdbuf();
    updates.roots.pem = pem.str();
  }
  if (const char* endpoint = std::getenv("MIVO_TEST_UPDATE_ENDPOINT")) updates.endpoint = endpoint;
  if (const char* key = std::getenv("MIVO_TEST_UPDATE_KEY")) updates.public_key = key;
}

// The test build may show the host's fixture page in place of the product, opened with a query.
void use_test_page(mivo::host::RunOptions& options) {
  const char* query = std::getenv("MIVO_TEST_PAGE_QUERY");
  if (!query) return;
  static std::string app_json(options.app_json);
  const std::string from = R"("url": "index.html")";
  if (const size_t at = app_json.find(from); at != std::string::npos) {
    app_json.replace(at, from.size(), R"("url": "index.html?)" + std::string(query) + "\"");
  }
  options.app_json = app_json;
  options.assets = mivo::testing::fixture_assets();
}

// The test build may drive its real page with a script: evaluated in the main window every second,
// so each page load, the one after a restart too, runs it; the script itself runs once per page.
void use_test_driver(mivo::host::RunOptions& options) {
  const char* path = std::getenv("MIVO_TEST_PAGE_SCRIPT");
  if (!path) return;
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  options.before_run = [script = text.str()](mivo::App& app) {
    struct Driver {
      mivo::App* app;
      std::string script;
    };
    g_timeout_add_seconds_full(
        G_PRIORITY_DEFAULT, 1,
        [](gpointer data) -> gboolean {
          auto* d = static_cast<Driver*>(data);
          if (d->app->backend().has_window("main"))
            d->app->backend().evaluate_script("main", d->script);
          return G_SOURCE_CONTINUE;
        },
        new Driver{&app, script}, [](gpointer data) { delete static_cast<Driver*>(data); });
  };
}
#endif

}  // namespace

int main(int argc, char** argv) {
  namespace fs = std::filesystem;
  using namespace mivo;
  std::error_code ec;
  const fs::path exe = fs::read_symlink("/proc/self/exe", ec);

  host::RunOptions options;
  options.app_json = generated::kAppJson;
  options.capabilities_json = generated::kCapabilitiesJson;
  options.assets = generated::page_assets();
  options.args.assign(argv, argv + argc);
  options.make_backend = make_gtk_backend;
  options.services.executable = exe;
#ifdef MIVO_PORTABLE
  options.updates.roots.pem = std::string(generated::kCaRoots);
  auto [info, capture] = host::prepare_portable(exe.parent_path());
  options.portable = info;
  options.capture = capture;
  if (capture.data_dir) {
    options.settings.data_dir = *capture.data_dir / "WebView2";
#ifndef NDEBUG
    options.settings.devtools = true;
#endif
  }
#endif
#ifdef MIVO_TEST_UPDATES
  use_test_update_site(options.updates);
  use_test_page(options);
  use_test_driver(options);
#endif
  const int code = host::run(std::move(options));
  if (code == -1) {
    // A restart runs whatever is at the launch path now: after a self-update that is the new
    // build, while /proc/self/exe would name the parked old one. The lock and socket go with exec.
    execv(exe.c_str(), argv);
    std::fprintf(stderr, "mivo: restart failed: %s\n", std::strerror(errno));
    return 1;
  }
  return code;
}
