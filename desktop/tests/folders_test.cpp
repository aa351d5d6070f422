/*
 * Checks which folders the page may reach and what it can do with the files in them. Approved
 * folders are kept in a JSON list on disk; a pick, or allow_folder on a listed folder, turns one
 * into a grant that lasts for a single run, and the file commands accept only paths inside a
 * grant. The first tests use the list and the access object directly, while later ones send JSON
 * commands through a headless host as the page does. The fixture sets up a granted folder with
 * links leading out of it, beside a folder whose contents must stay out of reach.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

#include "support.hpp"
#include "temp_dir.hpp"

namespace mivo {
namespace {

namespace fs = std::filesystem;
using testing::call;
using testing::make_host;

// Binary mode keeps line ends and control bytes as they are on disk, so texts can be compared byte
// for byte. A file that cannot be opened reads as empty text.
std::string read_all(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The stream is a temporary that closes at the end of the statement, so the text is in the file
// before the caller goes on. Earlier contents are replaced.
void write_all(const fs::path& p, const std::string& text) {
  std::ofstream(p, std::ios::binary) << text;
}

// Gives the path as a quoted and escaped JSON string, ready to be joined into a command; callers
// must not add quotes of their own.
std::string json_text(const fs::path& p) {
  return Json(p.string()).dump();
}

// A host whose approved-folder list lives in `list`.
Result<testing::HeadlessHost> host_with_list(const fs::path& list) {
  host::RunOptions o;
  // A fresh access object holds no grants, so a second host over the same list acts like a restart
  // of the program.
  o.services.folders = std::make_shared<host::FolderAccess>(list);
  return make_host(std::move(o));
}

TEST(ApprovedList, StoredFormIsCompactUniqueAndInByteOrder) {
  testing::TempDir dir;
  const fs::path list = dir.path / "cfg" / "backup-folders.json";
  // Six approvals leave five entries, since /z/b comes twice. The bytes FF and FE are not valid
  // UTF-8 and each becomes one replacement character on the way to JSON.
  for (const char* p : {"/z/b", "/a\"q", "/a\\b", "/z/b", "/\xff\xfe", "/A"}) {
    ASSERT_TRUE(host::approve_backup_folder(list, host::lossy_text(p)).ok());
  }
  // Byte order puts /A (41) before /a (61), a quote (22) before a backslash (5C), and the
  // replacement character (EF) last.
  EXPECT_EQ(read_all(list),
            "[\"/A\",\"/a\\\"q\",\"/a\\\\b\",\"/z/b\",\"/\xef\xbf\xbd\xef\xbf\xbd\"]");
  auto loaded = host::load_approved_folders(list);
  ASSERT_TRUE(loaded.ok()) << loaded.error();
  EXPECT_EQ(loaded->size(), 5U);
}

TEST(ApprovedList, EmptyOrMissingListRefusesEveryFolder) {
  testing::TempDir dir;
  fs::create_directories(dir.path / "f");
  const fs::path list = dir.path / "backup-folders.json";
  // A missing file and an empty list padded with white space must give the same plain refusal, not
  // an error about reading the list.
  for (bool with_file : {false, true}) {
    if (with_file) write_all(list, " [] \n");
    host::FolderAccess access(list);
    const Status s = access.allow_folder((dir.path / "f").string());
    EXPECT_EQ(s.error(), "folder was not approved by the native picker") << with_file;
  }
}

TEST(ApprovedList, ConcurrentApprovalsAreAllKept) {
  testing::TempDir dir;
  const fs::path list = dir.path / "backup-folders.json";
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; ++i) {
    // Eight approvals of different folders race for one file. If one of them wrote back a list it
    // had read before another's entry landed, fewer than 8 would remain.
    threads.emplace_back(
        [&, i] { EXPECT_TRUE(host::approve_backup_folder(list, "/f" + std::to_string(i)).ok()); });
  }
  for (auto& t : threads) t.join();
  auto loaded = host::load_approved_folders(list);
  ASSERT_TRUE(loaded.ok());
  EXPECT_EQ(loaded->size(), 8U);
}

TEST(ApprovedList, DamagedListIsMovedAsideOnApproval) {
  testing::TempDir dir;
  const fs::path list = dir.path / "backup-folders.json";
  // The text stops after the first comma, so it is not valid JSON, although an entry can still be
  // seen in it.
  write_all(list, "[\"/a\",");
  host::FolderAccess access(list);
  fs::create_directories(dir.path / "f");
  // Damage has an error of its own, so it can be told from a folder that simply is not on the
  // list.
  EXPECT_NE(access.allow_folder((dir.path / "f").string()).error(), host::kNotApproved);
  ASSERT_TRUE(access.approve_backup_folder(fs::canonical(dir.path / "f")).ok());
  // The damaged text is kept byte for byte under the new name, while the approval itself goes
  // through and is usable at once.
  EXPECT_EQ(read_all(dir.path / "backup-folders.json.damaged"), "[\"/a\",");
  EXPECT_TRUE(access.allow_folder((dir.path / "f").string()).ok());
}

TEST(ApprovedList, PathFollowsXdgConfigHomeThenHome) {
  const char* old_xdg = std::getenv("XDG_CONFIG_HOME");
  const char* old_home = std::getenv("HOME");
  // Copies are needed because setenv and unsetenv may invalidate what getenv returned. The old
  // pointers are used later only to tell whether a variable was set.
  const std::string keep_xdg = old_xdg ? old_xdg : "", keep_home = old_home ? old_home : "";
  setenv("XDG_CONFIG_HOME", "/x/cfg", 1);
  EXPECT_EQ(*host::approved_folders_path("app.mivo.desktop"),
            fs::path("/x/cfg/app.mivo.desktop/backup-folders.json"));
  unsetenv("XDG_CONFIG_HOME");
  setenv("HOME", "/home/p", 1);
  EXPECT_EQ(*host::approved_folders_path("app.mivo.desktop"),
            fs::path("/home/p/.config/app.mivo.desktop/backup-folders.json"));
  // With neither variable there is no base folder, and the result is an error instead of a
  // relative path.
  unsetenv("HOME");
  EXPECT_FALSE(host::approved_folders_path("app.mivo.desktop").ok());
  // Both variables are unset by now, so one that was absent at the start needs no further step.
  if (old_xdg) setenv("XDG_CONFIG_HOME", keep_xdg.c_str(), 1);
  if (old_home) setenv("HOME", keep_home.c_str(), 1);
}

TEST(AllowFolder, AcceptsOtherFormsOfAListedFolderOnly) {
  testing::TempDir dir;
  fs::create_directories(dir.path / "Backups");
  fs::create_directories(dir.path / "Backups2");
  fs::create_symlink(dir.path / "Backups", dir.path / "via-link");
  const fs::path list = dir.path / "backup-folders.json";
  host::FolderAccess access(list);
  // Only Backups is approved. Backups2 begins with the same text, so a comparison by string prefix
  // would wrongly let it in.
  ASSERT_TRUE(access.approve_backup_folder(fs::canonical(dir.path / "Backups")).ok());
  struct Case {
    std::string path;
    bool allowed;
  };
  const std::string base = dir.path.string();
  // A trailing slash, a doubled slash and a link all lead to the listed folder and are accepted. A
  // sibling, the parent and a path that does not exist are refused.
  for (const Case& c :
       {Case{base + "/Backups", true}, Case{base + "/Backups/", true},
        Case{base + "//Backups", true}, Case{base + "/via-link", true},
        Case{base + "/Backups2", false}, Case{base, false}, Case{base + "/missing", false}}) {
    const Status s = access.allow_folder(c.path);
    EXPECT_EQ(s.ok(), c.allowed) << c.path << ": " << s.error();
  }
  // The grant reaches any depth and does not need the file to exist: neither a nor b.txt has been
  // created.
  EXPECT_TRUE(access.granted(dir.path / "Backups" / "a" / "b.txt"));
  EXPECT_FALSE(access.granted(dir.path / "Backups2" / "b.txt"));
}

TEST(PickBackupFolder, GrantsAndSurvivesARestart) {
  testing::TempDir dir;
  fs::create_directories(dir.path / "chosen");
  const fs::path list = dir.path / "cfg" / "backup-folders.json";
  const std::string file = (fs::canonical(dir.path / "chosen") / "a.txt").string();
  {
    // The inner scope ends this host before the next one starts, so only what is on disk carries
    // over.
    auto h = host_with_list(list);
    ASSERT_TRUE(h.ok()) << h.error();
    // The headless backend returns this path as the user's choice in the next folder dialog.
    h->backend->next_folder_pick = dir.path / "chosen";
    ASSERT_TRUE(call(*h, "main", R"({"cmd":"pick_backup_folder","args":{"title":"T"}})").ok);
    // Granted by the pick itself, before any allow_folder.
    EXPECT_TRUE(call(*h, "main",
                     R"({"cmd":"plugin:fs|write_text_file","args":{"path":)" + json_text(file) +
                         R"(,"contents":"one"}})")
                    .ok);
  }
  auto h = host_with_list(list);
  ASSERT_TRUE(h.ok());
  const std::string read =
      R"({"cmd":"plugin:fs|read_text_file","args":{"path":)" + json_text(file) + "}}";
  EXPECT_FALSE(call(*h, "main", read).ok);  // grants live for one run
  // The stored approval is enough to renew the grant, with no second pick.
  ASSERT_TRUE(
      call(*h, "main",
           R"({"cmd":"allow_folder","args":{"path":)" + json_text(dir.path / "chosen") + "}}")
          .ok);
  const Outcome o = call(*h, "main", read);
  EXPECT_TRUE(o.ok);
  // Replies are JSON text, hence the quotes around the contents.
  EXPECT_EQ(o.text, "\"one\"");
}

// The scoped file system, driven through the bridge as the page drives it.
class FsScopeTest : public ::testing::Test {
 protected:
  // Lays out the grant and, beside it, a folder holding a secret. Of the three links in the grant,
  // two lead out to that folder and its file, and one leads back to the grant itself. A failed
  // ASSERT here keeps the test body from running.
  void SetUp() override {
    fs::create_directories(dir.path / "grant" / "sub");
    fs::create_directories(dir.path / "elsewhere");
    write_all(dir.path / "elsewhere" / "secret.txt", "secret");
    write_all(dir.path / "grant" / "sub" / "keep.txt", "keep");
    fs::create_symlink(dir.path / "elsewhere", dir.path / "grant" / "out-dir");
    fs::create_symlink(dir.path / "elsewhere" / "secret.txt", dir.path / "grant" / "out-file");
    fs::create_symlink(dir.path / "grant", dir.path / "grant" / "loop");
    // The real path is taken so that the approved form stays the same even if the temporary folder
    // is itself reached through a link.
    grant = fs::canonical(dir.path / "grant");
    auto made = host_with_list(dir.path / "list.json");
    ASSERT_TRUE(made.ok());
    h = std::move(*made);
    // Approval has to come first, since allow_folder accepts only a folder that is already on the
    // list.
    ASSERT_TRUE(h.app->state<host::Services>().folders->approve_backup_folder(grant).ok());
    ASSERT_TRUE(
        call(h, "main", R"({"cmd":"allow_folder","args":{"path":)" + json_text(grant) + "}}").ok);
  }
  // Sends one file command and returns its outcome. The path is escaped here, so it may hold
  // quotes or a NUL; `extra` is pasted in as raw JSON after the path and so must begin with a
  // comma when it is not empty.
  Outcome fs_call(const std::string& cmd, const std::string& path, const std::string& extra = "") {
    return call(
        h, "main",
        R"({"cmd":"plugin:fs|)" + cmd + R"(","args":{"path":)" + Json(path).dump() + extra + "}}");
  }
  // Members are destroyed in reverse order, so the host goes before the folder object it works in.
  testing::TempDir dir;
  fs::path grant;
  testing::HeadlessHost h;
};

TEST_F(FsScopeTest, PathsThatLeadOutAreRefused) {
  const std::string g = grant.string();
  struct Case {
    const char* cmd;
    std::string path;
    std::string extra;
  };
  // The ways out are dot-dot steps, links to a file and to a folder, a path that was never granted
  // and a relative path. For out-dir/new.txt the file does not exist yet, so the link has to be
  // noticed in its parent. Even exists is refused, as a true or false would tell what lies
  // outside.
  for (const Case& c : {
           Case{"read_text_file", g + "/../elsewhere/secret.txt", ""},
           Case{"read_text_file", g + "/sub/../../elsewhere/secret.txt", ""},
           Case{"read_text_file", g + "/out-file", ""},
           Case{"read_text_file", g + "/out-dir/secret.txt", ""},
           Case{"write_text_file", g + "/out-dir/new.txt", R"(,"contents":"x")"},
           Case{"write_text_file", g + "/out-file", R"(,"contents":"x")"},
           Case{"mkdir", g + "/out-dir/made", ""},
           Case{"read_dir", g + "/out-dir", ""},
           Case{"exists", (dir.path / "elsewhere").string(), ""},
           Case{"read_text_file", "sub/keep.txt", ""},
           Case{"remove", g + "/../elsewhere/secret.txt", ""},
       }) {
    const Outcome o = fs_call(c.cmd, c.path, c.extra);
    EXPECT_FALSE(o.ok) << c.cmd << " " << c.path;
    EXPECT_NE(o.text.find("forbidden path"), std::string::npos) << o.text;
  }
  // A refusal alone would not show that nothing happened first, so the outside folder is inspected
  // as well.
  EXPECT_EQ(read_all(dir.path / "elsewhere" / "secret.txt"), "secret");
  EXPECT_FALSE(fs::exists(dir.path / "elsewhere" / "new.txt"));
  EXPECT_FALSE(fs::exists(dir.path / "elsewhere" / "made"));
}

// The system reads a path only up to a NUL: what lies before it must not be acted on unchecked.
TEST_F(FsScopeTest, PathsWithANulAreRefused) {
  const std::string g = grant.string();
  // Built by count, because a string made from the literal "\0" would end at the NUL and be empty.
  const std::string nul(1, '\0');
  struct Case {
    const char* cmd;
    std::string path;
    std::string extra;
  };
  // To a system call, keep.txt followed by a NUL and .md is just keep.txt, an existing file,
  // though the full text ends in .md. Each case would act on such a shorter path if it went
  // through.
  for (const Case& c : {
           Case{"mkdir", g + "/made" + nul, ""},
           Case{"mkdir", g + "/made" + nul + "/x", R"(,"options":{"recursive":true})"},
           Case{"remove", g + "/sub/keep.txt" + nul, ""},
           Case{"remove", g + "/sub" + nul + "/x", ""},
           Case{"exists", g + "/sub" + nul, ""},
           Case{"read_dir", g + "/sub" + nul, ""},
           Case{"read_text_file", g + "/sub/keep.txt" + nul + ".md", ""},
           Case{"write_text_file", g + "/new.txt" + nul + ".md", R"(,"contents":"x")"},
       }) {
    const Outcome o = fs_call(c.cmd, c.path, c.extra);
    EXPECT_FALSE(o.ok) << c.cmd;
    EXPECT_NE(o.text.find("forbidden path"), std::string::npos) << c.cmd << ": " << o.text;
    // The NUL is shown, not cut off where the system would stop reading.
    EXPECT_NE(o.text.find("\\0"), std::string::npos) << c.cmd << ": " << o.text;
  }
  // These are the names in front of the NUL, which a cut-off path would have created.
  EXPECT_FALSE(fs::exists(grant / "made"));
  EXPECT_FALSE(fs::exists(grant / "new.txt"));
  EXPECT_EQ(read_all(grant / "sub" / "keep.txt"), "keep");
  // The rule also holds for commands outside the file plugin: the part before the NUL is the
  // granted folder itself here, and still the call fails.
  EXPECT_FALSE(call(h, "main",
                    R"({"cmd":"allow_folder","args":{"path":)" + Json(g + nul + "x").dump() + "}}")
                   .ok);
  EXPECT_FALSE(call(h, "main",
                    R"({"cmd":"plugin:opener|reveal_item_in_dir","args":{"path":)" +
                        Json(g + "/sub" + nul + "/x").dump() + "}}")
                   .ok);
}

TEST_F(FsScopeTest, CommandsWorkInsideTheGrant) {
  const std::string g = grant.string();
  // Neither a nor b exists yet, so both levels have to be made by the one call.
  ASSERT_TRUE(fs_call("mkdir", g + "/a/b", R"(,"options":{"recursive":true})").ok);
  ASSERT_TRUE(fs_call("write_text_file", g + "/a/b/n.md", R"(,"contents":"# héllo")").ok);
  EXPECT_EQ(fs_call("read_text_file", g + "/a/b/n.md").text, Json("# héllo").dump());
  // A file in another encoding is refused by a code of its own, never read as replacement marks.
  write_all(grant / "a" / "latin1.md", "# h\xe9llo");
  // The byte E9 is a whole letter in Latin-1, but in UTF-8 it opens a three-byte sequence, which
  // the following l breaks.
  const Outcome latin1 = fs_call("read_text_file", g + "/a/latin1.md");
  EXPECT_FALSE(latin1.ok);
  EXPECT_EQ(latin1.text, "not-utf-8");
  EXPECT_EQ(fs_call("exists", g + "/a/b/n.md").text, "true");
  // Inside the grant a missing file is an ordinary answer of false, not a refusal.
  EXPECT_EQ(fs_call("exists", g + "/a/none").text, "false");
  const Outcome listing = fs_call("read_dir", g);
  ASSERT_TRUE(listing.ok) << listing.text;
  const Json entries = Json::parse(listing.text);
  std::map<std::string, Json> by_name;
  // Indexed by name, so that the checks do not depend on the order of the listing.
  for (const auto& e : entries) by_name[e["name"].get<std::string>()] = e;
  EXPECT_TRUE(by_name["a"]["isDirectory"].get<bool>());
  EXPECT_TRUE(by_name["loop"]["isSymlink"].get<bool>());
  // A link is reported as a link even when it points to a folder. A walk that enters only
  // directories therefore does not go round this loop.
  EXPECT_FALSE(by_name["loop"]["isDirectory"].get<bool>());
  EXPECT_TRUE(by_name["out-file"]["isSymlink"].get<bool>());
  EXPECT_FALSE(by_name["a"].contains("nameNotUtf8"));
  // A name in another encoding is listed as one, since it cannot be asked for by what crosses.
  write_all(grant / "caf\xe9.md", "# caf");
  const Json again = Json::parse(fs_call("read_dir", g).text);
  const auto odd = std::find_if(again.begin(), again.end(),
                                [](const Json& e) { return e.contains("nameNotUtf8"); });
  ASSERT_NE(odd, again.end()) << again;
  EXPECT_EQ((*odd)["nameNotUtf8"], true);
  // The single byte E9 turns into one replacement character, so the listed name no longer matches
  // the name on disk.
  EXPECT_EQ((*odd)["name"], "caf\xef\xbf\xbd.md");
}

// An exported note crosses as JSON text: every character reaches the disk and comes back as it was.
TEST_F(FsScopeTest, TextOfEveryKindCrossesWhole) {
  const std::string g = grant.string();
  // The first text has seven characters, and the explicit length keeps those after the NUL. Its
  // literal is split because \x01c would be read as a single escape. The last text is 1 MiB long.
  const std::vector<std::string> texts = {
      std::string("a\0b\x01"
                  "c\x1f\x7f",
                  7),
      "line\r\nnext\rold\ttab  \n\n",
      "\xef\xbb\xbf# a byte-order mark first",
      // A family joined by zero-width joiners, a letter with a combining mark, right to left.
      "\xf0\x9f\x91\xa9\xe2\x80\x8d\xf0\x9f\x91\xa7 cafe\xcc\x81 \xd7\xa9\xd7\x9c\xd7\x95\xd7\x9d",
      std::string(1 << 20, 'w'),
  };
  for (std::size_t i = 0; i < texts.size(); ++i) {
    const std::string name = "t" + std::to_string(i) + ".md";
    ASSERT_TRUE(
        fs_call("write_text_file", g + "/" + name, ",\"contents\":" + Json(texts[i]).dump()).ok)
        << i;
    // The disk is checked as well as the reply, since a change made by the write and undone by the
    // read would not show in the reply alone.
    EXPECT_EQ(read_all(grant / name), texts[i]) << i;
    EXPECT_EQ(fs_call("read_text_file", g + "/" + name).text, Json(texts[i]).dump()) << i;
  }
  // Half a surrogate pair names no character: the write is refused, never made of something else.
  const Outcome lone = fs_call("write_text_file", g + "/lone.md", R"(,"contents":"a\ud800b")");
  EXPECT_FALSE(lone.ok);
  EXPECT_NE(lone.text.find("lone surrogate"), std::string::npos) << lone.text;
  EXPECT_FALSE(fs::exists(grant / "lone.md"));
}

TEST_F(FsScopeTest, RemoveTakesTheLinkNeverItsTargetAndNoFolderWhole) {
  const std::string g = grant.string();
  EXPECT_TRUE(fs_call("remove", g + "/out-file").ok);
  // symlink_status looks at the link itself; a plain exists would follow it.
  EXPECT_FALSE(fs::exists(fs::symlink_status(grant / "out-file")));
  EXPECT_EQ(read_all(dir.path / "elsewhere" / "secret.txt"), "secret");
  EXPECT_TRUE(fs_call("remove", g + "/out-dir").ok);
  EXPECT_TRUE(fs::exists(dir.path / "elsewhere" / "secret.txt"));
  // The folder still holds keep.txt. Asking for recursion does not help either, so its files have
  // to be removed one by one.
  EXPECT_FALSE(fs_call("remove", g + "/sub").ok);
  EXPECT_FALSE(fs_call("remove", g + "/sub", R"(,"options":{"recursive":true})").ok);
  EXPECT_TRUE(fs::exists(grant / "sub" / "keep.txt"));
  EXPECT_TRUE(fs_call("remove", g + "/sub/keep.txt").ok);
  // Removing what is already gone is an error, not a silent success.
  EXPECT_FALSE(fs_call("remove", g + "/sub/keep.txt").ok);
}

TEST(Setup, PortableStartGoesOnOverADamagedList) {
  testing::TempDir dir;
  const fs::path list = dir.path / "cfg" / "backup-folders.json";
  fs::create_directories(list.parent_path());
  write_all(list, "{not json");
  host::RunOptions o;
  auto [info, capture] = host::prepare_portable(dir.path / "exe");
  o.portable = info;
  o.capture = capture;
  o.services.folders = std::make_shared<host::FolderAccess>(list);
  auto h = make_host(std::move(o));
  ASSERT_TRUE(h.ok()) << h.error();
  // The damaged list does not end the start: the host is built and no exit code is set.
  EXPECT_FALSE(h->app->early_exit().has_value());
  const fs::path backups = fs::canonical(dir.path / "exe" / "Mivo Data" / "Backups");
  EXPECT_TRUE(h->app->state<host::Services>().folders->granted(backups / "x.mivo"));
  EXPECT_EQ(read_all(list.string() + ".damaged"), "{not json");
  // The new list is written from nothing and holds just the portable Backups folder; no entry is
  // taken over from the damaged text.
  EXPECT_EQ(read_all(list), Json::array({backups.string()}).dump());
}

TEST(Setup, PortableStartGoesOnWithoutAList) {
  testing::TempDir dir;
  host::RunOptions o;
  auto [info, capture] = host::prepare_portable(dir.path);
  o.portable = info;
  o.capture = capture;
  // The access object is given an error where the list's path would be. The Backups folder must be
  // granted all the same, though there is no list to store it in.
  o.services.folders = std::make_shared<host::FolderAccess>(fail("no home"));
  auto h = make_host(std::move(o));
  ASSERT_TRUE(h.ok()) << h.error();
  const fs::path backups = fs::canonical(dir.path / "Mivo Data" / "Backups");
  EXPECT_TRUE(h->app->state<host::Services>().folders->granted(backups / "x.mivo"));
}

TEST(RevealItemInDir, ShowsTheContainingFolder) {
  testing::TempDir dir;
  auto h = host_with_list(dir.path / "list.json");
  ASSERT_TRUE(h.ok());
  ASSERT_TRUE(
      call(*h, "main", R"({"cmd":"plugin:opener|reveal_item_in_dir","args":{"path":"/a b/c d/"}})")
          .ok);
  ASSERT_FALSE(h->backend->opened_uris.empty());
  // The trailing slash is ignored, so the item is "c d" and its folder "/a b"; the space is
  // percent-encoded in the URI. The relative path below is refused, as it names no fixed place.
  EXPECT_EQ(h->backend->opened_uris.back(), "file:///a%20b");
  EXPECT_FALSE(
      call(*h, "main", R"({"cmd":"plugin:opener|reveal_item_in_dir","args":{"path":"rel"}})").ok);
}

}  // namespace
}  // namespace mivo
