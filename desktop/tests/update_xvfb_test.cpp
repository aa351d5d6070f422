// The portable self-update end to end on a display: the test build, copied into a folder of its
// own, downloads a signed new build from the fake update site, swaps it in, restarts into it, and
// the old executable is removed once the new start confirms.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "temp_dir.hpp"
#include "update_site.hpp"

namespace mivo {
namespace {

namespace fs = std::filesystem;

std::string read_all(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

bool wait_for(const std::function<bool()>& done, int timeout_ms) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return true;
}

std::string query_escape(const std::string& s) {
  static const char* kHex = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : s) {
    if (std::isalnum(c) || c == '-' || c == '.' || c == '_') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

TEST(PortableUpdate, RestartsIntoTheNewBuildWhichThenDropsTheOldOne) {
  testing::TempDir dir;
  const fs::path exe = dir.path / "mivo";
  fs::copy_file(MIVO_PORTABLE_TEST_BINARY, exe);
  // The "new build": a script that records it ran, then hands over to the parked executable so
  // the page can confirm the start.
  const fs::path script = dir.path / "new-build.sh";
  std::ofstream(script) << "#!/bin/sh\nhere=$(dirname \"$0\")\necho ran > \"$here/new-build-ran\"\n"
                           "MIVO_TEST_PAGE_QUERY=role=started exec \"$here/mivo.old.exe\"\n";
  testing::UpdateSiteProcess site({script.string()});
  ASSERT_TRUE(site.ok()) << "the fake update site did not start";
  const auto& file = site.info()["files"]["new-build.sh"];
  const fs::path ca = dir.path / "ca.pem";
  std::ofstream(ca) << site.info()["caPem"].get<std::string>();
  const std::string query = "role=update&url=" + query_escape(file["url"].get<std::string>()) +
                            "&signature=" + query_escape(file["signature"].get<std::string>());

  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    setenv("MIVO_TEST_UPDATE_CA", ca.c_str(), 1);
    setenv("MIVO_TEST_UPDATE_KEY", site.info()["publicKeyBase64"].get<std::string>().c_str(), 1);
    setenv("MIVO_TEST_PAGE_QUERY", query.c_str(), 1);
    execl(exe.c_str(), exe.c_str(), nullptr);
    _exit(127);
  }
  const fs::path backups = dir.path / "Mivo Data" / "Backups";
  const bool started = wait_for([&] { return fs::exists(backups / "started.txt"); }, 60000);
  kill(child, SIGTERM);
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_EQ(read_all(backups / "updated.txt"), "ok");
  ASSERT_TRUE(started) << "the new start never confirmed";
  EXPECT_TRUE(fs::exists(dir.path / "new-build-ran"));
  EXPECT_EQ(read_all(exe), read_all(script));
  EXPECT_FALSE(fs::exists(dir.path / "mivo.old.exe"));
}

}  // namespace
}  // namespace mivo
