// Process entry: prepares the configuration the build was made for, then runs the host.
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>

#include "embedded.hpp"
#include "host.hpp"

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
  const int code = host::run(std::move(options));
  if (code == -1) {
    // A restart: the same executable again, with the lock and socket released by exec.
    execv("/proc/self/exe", argv);
    std::fprintf(stderr, "mivo: restart failed: %s\n", std::strerror(errno));
    return 1;
  }
  return code;
}
