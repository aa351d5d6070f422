// The portable self-update end to end on a display: the test build, copied into a folder of its
// own, downloads a signed new build from the fake update site, swaps it in, restarts into it, and
// the old executable is removed once the new start confirms. Once driven by the host's own test
// page, once through the real page's Updates section.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "page_driver.hpp"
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

// The files the portable folder holds and what the driver's screen notes say, for a failure.
std::string steps(const fs::path& dir) {
  std::string out;
  std::error_code ec;
  for (const auto& e : fs::recursive_directory_iterator(dir, ec)) {
    const std::string name = e.path().filename().string();
    if (!e.is_regular_file() || e.path().string().find("WebView2") != std::string::npos) continue;
    out += name + (name.starts_with("screen-") ? ": " + read_all(e.path()) : "") + "\n";
  }
  return out;
}

// The test build copied to `dir`/mivo, and the "new build" it is to update to: a script that
// records it ran, then hands over to another copy of the test build (`env` set) so the page can
// confirm the start. Not to the parked "mivo.old.exe": that one, started, is the way back, which a
// start keeps.
fs::path install(const fs::path& dir, const std::string& env) {
  fs::copy_file(MIVO_PORTABLE_TEST_BINARY, dir / "mivo");
  fs::copy_file(MIVO_PORTABLE_TEST_BINARY, dir / "next-build");
  const fs::path script = dir / "new-build.sh";
  std::ofstream(script) << "#!/bin/sh\nhere=$(dirname \"$0\")\necho ran > \"$here/new-build-ran\"\n"
                        << env << "exec \"$here/next-build\"\n";
  return script;
}

// Starts the test build at `exe` trusting the site's CA (written to `ca`) and its signing key, with
// one more variable set for its page.
pid_t start_trusting(const fs::path& exe, const testing::UpdateSiteProcess& site,
                     const fs::path& ca, const char* name, const std::string& value) {
  const pid_t child = fork();
  if (child != 0) return child;
  setenv("MIVO_TEST_UPDATE_CA", ca.c_str(), 1);
  setenv("MIVO_TEST_UPDATE_KEY", site.info()["publicKeyBase64"].get<std::string>().c_str(), 1);
  setenv(name, value.c_str(), 1);
  execl(exe.c_str(), exe.c_str(), nullptr);
  _exit(127);
}

TEST(PortableUpdate, RestartsIntoTheNewBuildWhichThenDropsTheOldOne) {
  testing::TempDir dir;
  const fs::path exe = dir.path / "mivo";
  const fs::path script = install(dir.path, "MIVO_TEST_PAGE_QUERY=role=started ");
  testing::UpdateSiteProcess site({script.string()});
  ASSERT_TRUE(site.ok()) << "the fake update site did not start";
  const auto& file = site.info()["files"]["new-build.sh"];
  const fs::path ca = dir.path / "ca.pem";
  std::ofstream(ca) << site.info()["caPem"].get<std::string>();
  const std::string query = "role=update&url=" + query_escape(file["url"].get<std::string>()) +
                            "&signature=" + query_escape(file["signature"].get<std::string>());

  const pid_t child = start_trusting(exe, site, ca, "MIVO_TEST_PAGE_QUERY", query);
  ASSERT_GE(child, 0);
  const fs::path backups = dir.path / "Mivo Data" / "Backups";
  const bool started = wait_for([&] { return fs::exists(backups / "started.txt"); }, 150000);
  kill(child, SIGTERM);
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_EQ(read_all(backups / "updated.txt"), "ok");
  ASSERT_TRUE(started) << "the new start never confirmed";
  EXPECT_TRUE(fs::exists(dir.path / "new-build-ran"));
  EXPECT_EQ(read_all(exe), read_all(script));
  EXPECT_FALSE(fs::exists(dir.path / "mivo.old.exe"));
}

// Drives the real page in the test build, once per page load, whichever screen it finds: a first
// run, then the Updates section, whose check fails until the test publishes the manifest, and the
// update; after the restart, the vault password, so that the new start opens its workspace. Its
// steps are files in the Backups folder, the one folder the page may write.
const std::string kUpdateDriver =
    std::string("if (!window.__mivoDriver) { window.__mivoDriver = true;\n") +
    page_driver::kPrelude + page_driver::kFirstRun + R"JS(
(async () => {
  const info = await host.invoke("portable_info");
  const path = (name) => info.backups_dir + "/" + name;
  const put = (name, value) =>
    host.invoke("plugin:fs|write_text_file", { path: path(name), contents: JSON.stringify(value) });
  const there = (name) => host.invoke("plugin:fs|exists", { path: path(name) });
  const waitFor = async (name) => { while (!(await there(name))) await sleep(200); };
  try {
    const screen = await until("a screen", () =>
      button("Start on this device only") ? "welcome"
        : document.querySelector('input[type="password"]') ? "unlock"
        : document.querySelector(".settings-trigger") ? "main" : null, 120000);
    // What each load found, for a failure to tell.
    await put("screen-" + Date.now() + ".txt", { screen, text: document.body.innerText.slice(0, 300) });
    if (screen === "unlock") {
      fill(document.querySelector('input[type="password"]'), "correct horse battery");
      (await until("open", () => button("Open"))).click();
      await until("the workspace", () => document.querySelector(".settings-trigger"), 120000);
      return put("reopened.txt", true);
    }
    if (screen === "welcome") await firstRun();
    (await until("settings", () => document.querySelector(".settings-trigger"))).click();
    (await until("updates", () => [...document.querySelectorAll(".settings-nav-item")]
      .find((b) => b.textContent.includes("Updates")))).click();
    (await until("check", () => button("Check for updates"))).click();
    const alert = await until("the failure", () => document.querySelector('[role="alert"]'));
    await put("failed.txt", [...alert.querySelectorAll("p")].map((p) => p.textContent));
    await waitFor("published.txt");
    // The site may read its new manifest a moment after the test says so: ask until it answers.
    let found = null;
    while (!found) {
      (await until("check", () => {
        const b = button("Check for updates");
        return b && !b.disabled && b;
      })).click();
      await until("an answer", () => !button("Checking…"));
      found = [...document.querySelectorAll(".settings-ok")].find((p) => p.textContent.includes("is out"));
      if (!found) await sleep(300);
    }
    await put("found.txt", found.textContent);
    await waitFor("looked.txt");
    // The answer found may be the one before the last press, with that press's check still
    // running and the install button disabled until it ends: a press on it then does nothing.
    (await until("install", () => {
      const b = button("Update and restart");
      return b && !b.disabled && b;
    })).click();
    // A restart ends this script; a failed update stays on the screen, and says why. The press's
    // render (which clears an earlier check's failure) lands before the next task.
    await sleep(0);
    const failure = await until("the restart", () => document.querySelector('[role="alert"]'), 170000);
    await put("driver-error.txt", "the update failed: " +
      [...failure.querySelectorAll("p")].map((p) => p.textContent).join(": "));
  } catch (e) {
    await put("driver-error.txt", String(e && e.message || e));
  }
})();
}
)JS";

TEST(PortableUpdate, TheUpdatesSectionFindsInstallsAndRestartsIntoTheNewBuild) {
  const char* port = std::getenv("MIVO_E2E_UPDATE_PORT");
  if (!port) GTEST_SKIP() << "the page was built without the fake update site's address";
  testing::TempDir dir;
  const fs::path exe = dir.path / "mivo";
  const fs::path script = install(dir.path, "");
  const fs::path driver = dir.path / "driver.js";
  std::ofstream(driver) << kUpdateDriver;
  // No manifest yet: the first check fails as an unreachable site would.
  setenv("MIVO_UPDATE_SITE_HTTP_PORT", port, 1);
  testing::UpdateSiteProcess site({script.string()});
  ASSERT_TRUE(site.ok()) << "the fake update site did not start";
  const fs::path ca = dir.path / "ca.pem";
  std::ofstream(ca) << site.info()["caPem"].get<std::string>();

  const pid_t child = start_trusting(exe, site, ca, "MIVO_TEST_PAGE_SCRIPT", driver.string());
  ASSERT_GE(child, 0);
  const fs::path backups = dir.path / "Mivo Data" / "Backups";
  auto step = [&](const char* name) {
    return wait_for(
               [&] {
                 return fs::exists(backups / name) || fs::exists(backups / "driver-error.txt");
               },
               180000) &&
           fs::exists(backups / name);
  };
  const bool failed = step("failed.txt");
  page_driver::save_screen("updates-check-failed");
  bool found = false;
  if (failed) {
    site.send(
        R"({"linux":{"version":"0.9.11","notes":"Faster start","platforms":)"
        R"({"linux-x86_64-portable":{"url":"/files/new-build.sh","signature":"@new-build.sh"}}}})");
    std::ofstream(backups / "published.txt") << "true";
    found = step("found.txt");
    page_driver::save_screen("updates-found");
    std::ofstream(backups / "looked.txt") << "true";
  }
  const bool reopened = found && wait_for(
                                     [&] {
                                       return (fs::exists(backups / "reopened.txt") &&
                                               !fs::exists(dir.path / "mivo.old.exe")) ||
                                              fs::exists(backups / "driver-error.txt");
                                     },
                                     180000);
  kill(child, SIGTERM);
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_FALSE(fs::exists(backups / "driver-error.txt")) << read_all(backups / "driver-error.txt");
  ASSERT_TRUE(failed);
  EXPECT_EQ(read_all(backups / "failed.txt"),
            R"(["Could not check for updates","latest.json: 404"])");
  ASSERT_TRUE(found);
  EXPECT_EQ(read_all(backups / "found.txt"), R"("Version 0.9.11 is out")");
  ASSERT_TRUE(reopened) << "the new build never opened the workspace; " << steps(dir.path);
  EXPECT_TRUE(fs::exists(dir.path / "new-build-ran"));
  EXPECT_EQ(read_all(exe), read_all(script));
}

}  // namespace
}  // namespace mivo
