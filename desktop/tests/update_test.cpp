/*
 * Checks the steps of a self-update, from a signed download to the swapped program file. The
 * signature tests make real keys with the minisign command, and the swap tests call
 * host::swap_executable on small text files in a temporary folder. The download tests share one
 * fake site process, started once for the suite, whose info() supplies the origin, CA, public key
 * and signatures. Two tests then run the steps together, through SelfUpdater and through
 * InstallerUpdater, which is handed a shared SelfUpdater. Running them needs minisign, and the
 * fake site needs npx.
 */
#include <gtest/gtest.h>
#include <sodium.h>
#include <sys/stat.h>

#include <fstream>
#include <sstream>
#include <thread>

#include "app/update.hpp"
#include "temp_dir.hpp"
#include "update_site.hpp"

namespace mivo {
namespace {

namespace fs = std::filesystem;
using host::SelfUpdater;
using Json = nlohmann::json;

// A file that cannot be opened reads as empty text, so comparing the result with known contents
// also fails when the file is missing.
std::string read_all(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The unnamed stream is destroyed at the end of the statement, which flushes and closes the file
// before the next step reads it.
void write_all(const fs::path& p, const std::string& text) {
  std::ofstream(p, std::ios::binary) << text;
}

std::string base64(const std::string& text) {
  std::string out(sodium_base64_ENCODED_LEN(text.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(text.data()),
                    text.size(), sodium_base64_VARIANT_ORIGINAL);
  // ENCODED_LEN counts the terminating NUL, which must not become part of the text: the 5 bytes of
  // "hello" give a buffer of 9, cut here to the 8 base64 characters.
  out.resize(out.size() - 1);
  return out;
}

// ASSERT_EQ returns from this helper only, so a caller carries on after a failed command.
void run(const std::string& cmd) {
  // The parentheses make the redirection cover a whole "cd … && minisign …" chain and not just its
  // last command.
  ASSERT_EQ(std::system(("(" + cmd + ") >/dev/null 2>&1").c_str()), 0) << cmd;
}

// Keys and signatures made by Debian's minisign, so the check is held to the real format.
class Minisign : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string d = dir.path.string();
    // -W makes keys without a password, so signing never stops to ask for one. Pair b exists to
    // sign the right bytes with the wrong key.
    run("cd " + d + " && minisign -G -W -p a.pub -s a.sec && minisign -G -W -p b.pub -s b.sec");
    write_all(dir.path / "release", "the new build");
    write_all(dir.path / "other", "another build");
  }
  // Base64 of the signature file of `file`, signed with key `key`.
  std::string signature(const std::string& file, const std::string& key,
                        const std::string& flags = "") {
    const std::string d = dir.path.string();
    // The text after -t is the trusted comment, which minisign covers with a second signature. It
    // is fixed so that a test can find and alter it.
    run("cd " + d + " && minisign -S " + flags + " -s " + key + ".sec -m " + file +
        " -t 'release 0.9.11'");
    return base64(read_all(dir.path / (file + ".minisig")));
  }
  // The whole .pub file is encoded, its comment line included. The trust roots stay at their
  // default because verify() is handed the bytes directly.
  SelfUpdater updater(const std::string& key = "a") {
    return SelfUpdater({}, base64(read_all(dir.path / (key + ".pub"))), dir.path, dir.path / "exe");
  }
  testing::TempDir dir;
};

TEST_F(Minisign, AcceptsOnlyAPrehashedSignatureOfTheseBytesByThisKey) {
  const std::string bytes = read_all(dir.path / "release");
  const std::string good = signature("release", "a");
  EXPECT_TRUE(updater().verify(bytes, good).ok());

  // Read now, while the file still holds the good signature: building the table below signs
  // "release" twice more and overwrites it.
  std::string edited = read_all(dir.path / "release.minisig");
  // Both texts are 14 characters long, so only the trusted comment changes and the layout of the
  // file stays intact.
  edited.replace(edited.find("release 0.9.11"), 14, "release 9.9.99");
  struct Case {
    const char* name;
    std::string signature;
    std::string error;
  };
  // The first four are well-formed signatures and share one error, while the last two fail
  // earlier, in decoding or parsing. With -l minisign signs the file itself instead of its hash;
  // that is refused even with the right key and bytes.
  const std::vector<Case> cases{
      {"legacy", signature("release", "a", "-l"), "signature does not match"},
      {"other key", signature("release", "b"), "signature does not match"},
      {"other bytes", signature("other", "a"), "signature does not match"},
      {"edited trusted comment", base64(edited), "signature does not match"},
      {"bad base64", "not*base64", "bad signature: not valid base64"},
      {"not a signature", base64("hello"), "bad signature: not a minisign signature"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(updater().verify(bytes, c.signature).error(), c.error) << c.name;
  }
  EXPECT_EQ(SelfUpdater({}, "%%%", dir.path, dir.path / "exe").verify(bytes, good).error(),
            "bad public key: not valid base64");
  // This is valid base64 of readable text, so it gets past decoding and fails as a key. rfind(…,
  // 0) == 0 tests for a prefix, which leaves the rest of the message free to change.
  EXPECT_EQ(SelfUpdater({}, base64("untrusted comment: x\nAAAA\n"), dir.path, dir.path / "exe")
                .verify(bytes, good)
                .error()
                .rfind("bad public key: ", 0),
            0U);
}

TEST(DecodeBase64Text, RefusesBytesThatAreNotUtf8) {
  EXPECT_EQ(*host::decode_base64_text("key", base64("héllo")), "héllo");
  EXPECT_EQ(host::decode_base64_text("key", base64("\xff\xfe")).error(), "bad key: not UTF-8 text");
  // These three bytes have the shape of a UTF-8 sequence but encode the surrogate U+D800, which
  // UTF-8 forbids. The 0xff in the line before can never occur in UTF-8.
  EXPECT_EQ(host::decode_base64_text("key", base64("\xed\xa0\x80")).error(),
            "bad key: not UTF-8 text");
}

fs::path make_exe(const fs::path& dir, const std::string& text) {
  const fs::path exe = dir / "mivo";
  write_all(exe, text);
  chmod(exe.c_str(), 0755);
  return exe;
}

TEST(SwapExecutable, ParksTheOldFileAndMakesTheNewOneExecutable) {
  testing::TempDir dir;
  const fs::path exe = make_exe(dir.path, "old");
  fs::create_directories(dir.path / "data");
  // What a download killed while it was written left.
  write_all(dir.path / "data" / ".mivo.new.exe.k1lLed", "part of a build");
  ASSERT_TRUE(host::swap_executable("new", dir.path / "data", exe).ok());
  EXPECT_FALSE(fs::exists(dir.path / "data" / ".mivo.new.exe.k1lLed"));
  EXPECT_EQ(read_all(exe), "new");
  EXPECT_EQ(read_all(host::old_exe_path(exe)), "old");
  EXPECT_EQ(host::old_exe_path(exe), dir.path / "mivo.old.exe");
  struct stat st {};
  ASSERT_EQ(stat(exe.c_str(), &st), 0);
  // st_mode also holds the file type; the mask leaves only the permission bits.
  EXPECT_EQ(st.st_mode & 0777, 0755U);
}

// Started as the way back (the new build would not start), an update must not park the running
// file onto itself: that removed it and left no program at all.
TEST(SwapExecutable, RefusesToUpdateTheWayBackItself) {
  testing::TempDir dir;
  const fs::path old_exe = dir.path / "mivo.old.exe";
  write_all(old_exe, "old");
  fs::create_directories(dir.path / "data");
  const Status s = host::swap_executable("new", dir.path / "data", old_exe);
  EXPECT_FALSE(s.ok());
  EXPECT_NE(s.error().find("way back"), std::string::npos) << s.error();
  EXPECT_EQ(read_all(old_exe), "old");
}

// Killed between keeping the way back and the rename: both names are one file, and "mivo" is
// still the program that updates.
TEST(SwapExecutable, UpdatesAProgramWhoseWayBackIsStillTheSameFile) {
  testing::TempDir dir;
  const fs::path exe = make_exe(dir.path, "old");
  // A hard link gives one file two names. Writing the new build into it in place would change
  // both, so the checks below pass only if the names end up as separate files.
  ASSERT_EQ(link(exe.c_str(), host::old_exe_path(exe).c_str()), 0);
  fs::create_directories(dir.path / "data");
  ASSERT_TRUE(host::swap_executable("new", dir.path / "data", exe).ok());
  EXPECT_EQ(read_all(exe), "new");
  EXPECT_EQ(read_all(host::old_exe_path(exe)), "old");
}

TEST(SwapExecutable, PutsTheOldFileBackWhenTheLastRenameFails) {
  // The failure depends on /dev/shm being another file system than the temporary folder, since
  // rename() cannot move a file across two.
  if (!fs::is_directory("/dev/shm")) GTEST_SKIP() << "no second file system";
  testing::TempDir dir;
  const fs::path exe = make_exe(dir.path, "old");
  // mkdtemp fills in the X's in place, so this must be a writable array, and the path may be taken
  // from it only after the call.
  char tmpl[] = "/dev/shm/mivo-data-XXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  const fs::path data = tmpl;
  const Status s = host::swap_executable("new", data, exe);
  EXPECT_FALSE(s.ok());
  EXPECT_NE(s.error().find("cannot move"), std::string::npos) << s.error();
  EXPECT_EQ(read_all(exe), "old");
  // The old program must be back under its own name, with no parked copy left over.
  EXPECT_FALSE(fs::exists(host::old_exe_path(exe)));
  EXPECT_EQ(read_all(data / "mivo.new.exe"), "new");  // the next update overwrites it
  fs::remove_all(data);
}

// Downloads over real TLS from the fake site.
class Download : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    payload_dir = new testing::TempDir;
    write_all(payload_dir->path / "build.bin", "the new build");
    const std::string entry = R"({"url":"/files/build.bin","signature":"@build.bin"})";
    // The linux target is newer than the 0.9.10 used by the tests and equal is the same version.
    // The windows target has no Linux build, and unsigned has one without a signature.
    write_all(payload_dir->path / "manifests.json",
              R"({"linux":{"version":"0.9.11","notes":"Faster","platforms":{"linux-x86_64":)" +
                  entry + R"(,"windows-x86_64":)" + entry + R"(}},)" +
                  R"("equal":{"version":"0.9.10","platforms":{"linux-x86_64":)" + entry + "}}," +
                  R"("windows":{"version":"1.0","platforms":{"windows-x86_64":)" + entry + "}}," +
                  R"("unsigned":{"version":"1.0","platforms":{"linux-x86_64":{"url":"/x"}}}})");
    site =
        new testing::UpdateSiteProcess({(payload_dir->path / "build.bin").string(), "--manifests",
                                        (payload_dir->path / "manifests.json").string()});
  }
  // The site goes first: its destructor ends the process and waits for it, and only then is the
  // folder with the served files removed.
  static void TearDownTestSuite() {
    delete site;
    delete payload_dir;
  }
  // A failed start is reported here, before a test body reads info() fields that would not be
  // there.
  void SetUp() override { ASSERT_TRUE(site->ok()) << "the fake update site did not start"; }
  static host::TrustRoots roots() { return {site->info()["caPem"].get<std::string>()}; }
  static std::string url(const std::string& path) { return site->origin() + path; }

  static testing::TempDir* payload_dir;
  static testing::UpdateSiteProcess* site;
};
testing::TempDir* Download::payload_dir = nullptr;
testing::UpdateSiteProcess* Download::site = nullptr;

TEST_F(Download, FollowsUpToTenHttpsRedirectsAndNothingElse) {
  EXPECT_EQ(*host::download(url("/files/build.bin"), roots()), "the new build");
  EXPECT_EQ(*host::download(url("/redirect/10/build.bin"), roots()), "the new build");
  host::DownloadLimits quick;
  // Tight limits let the stalling and oversized cases fail quickly. 1 << 20 is 1048576 bytes, the
  // 1 MiB named in the expected error.
  quick.stall_timeout = std::chrono::seconds(1);
  quick.max_bytes = size_t{1} << 20;
  struct Case {
    const char* name;
    std::string url;
    host::TrustRoots roots;
    std::string error_part;
  };
  const std::vector<Case> cases{
      {"404", url("/files/none"), roots(), "404"},
      {"eleven redirects", url("/redirect/11/build.bin"), roots(), "redirect"},
      {"redirect to http", url("/to-http/build.bin"), roots(), "http"},
      {"plain http", site->info()["httpOrigin"].get<std::string>() + "/files/build.bin", roots(),
       "http"},
      {"huge body", url("/huge/3"), roots(), "larger than 1 MiB"},
      {"stall", url("/stall"), roots(), ""},
      {"untrusted certificate", url("/files/build.bin"), host::TrustRoots{}, "certificate"},
      {"file scheme", "file:///etc/passwd", roots(), ""},
  };
  for (const auto& c : cases) {
    auto got = host::download(c.url, c.roots, quick);
    ASSERT_FALSE(got.ok()) << c.name;
    EXPECT_NE(got.error().find(c.error_part), std::string::npos) << c.name << ": " << got.error();
  }
}

TEST_F(Download, QuittingCancelsARunningDownload) {
  std::atomic<bool> cancel{false};
  std::thread stopper([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    cancel = true;
  });
  const auto started = std::chrono::steady_clock::now();
  auto got = host::download(url("/stall"), roots(), {}, &cancel);
  // Joined before anything else, because destroying a joinable std::thread ends the program and
  // the thread still refers to cancel.
  stopper.join();
  EXPECT_FALSE(got.ok());
  // The stall limit is 30 s: only the cancel can have ended it this soon.
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(20));
}

TEST_F(Download, SelfUpdateSwapsOnlyAVerifiedBuild) {
  testing::TempDir dir;
  const fs::path exe = make_exe(dir.path, "old");
  fs::create_directories(dir.path / "data");
  SelfUpdater updater(roots(), site->info()["publicKeyBase64"].get<std::string>(),
                      dir.path / "data", exe);
  const auto& file = site->info()["files"]["build.bin"];
  const std::string good = file["signature"].get<std::string>();

  EXPECT_EQ(
      updater.update(file["url"].get<std::string>(), file["legacySignature"].get<std::string>())
          .error(),
      "signature does not match");
  EXPECT_EQ(read_all(exe), "old");
  // The refused build must not be left under the name that a swap uses for its new file.
  EXPECT_FALSE(fs::exists(dir.path / "data" / "mivo.new.exe"));

  // Two presses at once: one update after the other, never a lost parked file.
  std::vector<std::thread> presses;
  std::atomic<int> succeeded{0};
  for (int i = 0; i < 2; ++i) {
    presses.emplace_back([&] {
      if (updater.update(file["url"].get<std::string>(), good).ok()) ++succeeded;
    });
  }
  for (auto& t : presses) t.join();
  EXPECT_EQ(succeeded.load(), 2);
  EXPECT_EQ(read_all(exe), "the new build");
  // Only its existence is checked: the second update parks what the first one installed, so the
  // parked file no longer holds "old".
  EXPECT_TRUE(fs::exists(host::old_exe_path(exe)));
}

TEST(IsNewer, ComparesDottedNumbers) {
  struct Case {
    const char* candidate;
    const char* current;
    bool newer;
  };
  // Parts compare as numbers, so 0.10 beats 0.9.10, and a missing part counts as zero, so 1.0
  // equals 1.0.0. A part that is no number gives false once it is reached: 1.x against 0.9 is
  // settled by 1 > 0 before the x, but 0.9.11 against 0.9.x is not.
  for (const auto& c :
       {Case{"0.7.12", "0.7.9", true}, Case{"1.0", "1.0.0", false}, Case{"0.10", "0.9.10", true},
        Case{"0.9.10", "0.9.10", false}, Case{"0.9.9", "0.9.10", false}, Case{"1.x", "0.9", true},
        Case{"x.1", "0.9", false}, Case{"0.9.11", "0.9.x", false}, Case{"1.0.1", "1.0", true}}) {
    EXPECT_EQ(host::is_newer(c.candidate, c.current), c.newer) << c.candidate << " " << c.current;
  }
}

TEST_F(Download, InstallerUpdaterOffersOnlyASignedNewerBuildForLinux) {
  testing::TempDir dir;
  const fs::path exe = make_exe(dir.path, "old");
  auto self = std::make_shared<SelfUpdater>(
      roots(), site->info()["publicKeyBase64"].get<std::string>(), dir.path, exe);
  auto installer = [&](const std::string& name) {
    return host::InstallerUpdater(url("/downloads/latest-" + name + ".json"), "0.9.10", self,
                                  roots());
  };
  for (const char* none : {"equal", "windows", "unsigned"}) {
    auto u = installer(none);
    auto found = u.check();
    ASSERT_TRUE(found.ok()) << none << ": " << found.error();
    // Having nothing to offer is a successful check with a null result, not an error, and
    // installing after it must fail.
    EXPECT_TRUE(found->is_null()) << none;
    EXPECT_FALSE(u.download_and_install().ok()) << none;
  }
  // No manifest exists for this name, so the check itself fails, unlike the null answers above.
  auto missing = installer("android").check();
  ASSERT_FALSE(missing.ok());
  EXPECT_NE(missing.error().find("404"), std::string::npos) << missing.error();

  // The updater fills in {{target}} itself; the expected answer below is the linux manifest.
  host::InstallerUpdater linux(url("/downloads/latest-{{target}}.json"), "0.9.10", self, roots());
  auto found = linux.check();
  ASSERT_TRUE(found.ok()) << found.error();
  EXPECT_EQ(*found,
            (Json{{"version", "0.9.11"}, {"currentVersion", "0.9.10"}, {"notes", "Faster"}}));
  ASSERT_TRUE(linux.download_and_install().ok());
  EXPECT_EQ(read_all(exe), "the new build");
}

}  // namespace
}  // namespace mivo
