/*
 * Builds the application over a headless backend and checks start-up, tray, windows, a second
 * start and the serving of the page without a screen. Tests send commands as the page would, or
 * fire backend events by hand, and then read what the backend recorded, such as open windows,
 * message boxes and closed labels. A portable start has two steps: preparing the folder beside the
 * executable gives a description or a captured error, and the later build acts on whichever it
 * gets. Exit codes are compared too: 0 for a normal end or a hand-over, 2 for a portable folder
 * that cannot be made, 101 for a failed context or setup.
 */
#include <gtest/gtest.h>

#include "temp_dir.hpp"

#include <fstream>

#include "support.hpp"

namespace mivo {
namespace {

namespace fs = std::filesystem;
using testing::call;
using testing::make_host;

// Runs the real folder preparation for a start from `exe_dir` and passes on both of its results,
// so a captured error would reach the build as well. The executable is only named here, not
// created; a test that needs the file makes it.
host::RunOptions portable_options(const fs::path& exe_dir) {
  host::RunOptions o;
  auto [info, capture] = host::prepare_portable(exe_dir);
  o.portable = info;
  o.capture = capture;
  o.services.executable = exe_dir / "mivo.exe";
  return o;
}

TEST(Setup, InstalledBuildsMainAndTrayOnly) {
  auto h = make_host();
  ASSERT_TRUE(h.ok()) << h.error();
  ASSERT_EQ(h->backend->window_labels(), std::vector<std::string>{"main"});
  const auto& main = h->backend->windows["main"];
  EXPECT_EQ(main.options.path, "/index.html");
  EXPECT_EQ(main.title, "Mivo");
  EXPECT_EQ(main.options.width, 1280);
  EXPECT_EQ(main.options.height, 820);
  EXPECT_EQ(main.options.min_width, 520);
  EXPECT_EQ(main.options.min_height, 460);
  // No data folder is set for an installed copy; a portable one points it into its own folder.
  EXPECT_FALSE(main.options.data_dir.has_value());
  ASSERT_TRUE(main.title_bar.has_value());
  EXPECT_EQ(main.title_bar->caption, 0xFBFAF9U);
  EXPECT_EQ(main.title_bar->border, 0xE5E1DCU);
  EXPECT_EQ(main.title_bar->text, 0x6B6764U);
  ASSERT_TRUE(h->backend->tray.has_value());
  EXPECT_EQ(h->backend->tray->id, "mivo");
  EXPECT_EQ(h->backend->tray->tooltip, "Mivo");
  ASSERT_EQ(h->backend->tray->items.size(), 2U);
  EXPECT_EQ(h->backend->tray->items[0].id, "open");
  EXPECT_EQ(h->backend->tray->items[0].text, "Open Mivo");
  EXPECT_EQ(h->backend->tray->items[1].id, "quit");
  EXPECT_EQ(h->backend->tray->items[1].text, "Quit Mivo");
  // A left click is what opens the window, so it must not bring up the menu too.
  EXPECT_FALSE(h->backend->tray->menu_on_left_click);
  // The window and tray icon is the page's own image, which the backend decodes.
  EXPECT_TRUE(h->backend->settings.icon.starts_with("\x89PNG\r\n\x1a\n"));
  EXPECT_TRUE(h->backend->message_boxes.empty());
  EXPECT_FALSE(h->app->early_exit().has_value());
}

TEST(Setup, PortableGivesTheWebViewItsFolderAndApprovesBackups) {
  testing::TempDir dir;
  auto h = make_host(portable_options(dir.path));
  ASSERT_TRUE(h.ok()) << h.error();
  const fs::path data = fs::canonical(dir.path / "Mivo Data");
  EXPECT_EQ(h->backend->windows["main"].options.data_dir, data / "WebView2");
  EXPECT_TRUE(fs::is_directory(data / "Backups"));
  const auto& folders = h->app->state<host::Services>().folders;
  // Granted by setup itself, before the page has asked for anything.
  EXPECT_TRUE(folders->granted(data / "Backups" / "x.mivo"));
  EXPECT_TRUE(
      call(*h, "main",
           R"({"cmd":"allow_folder","args":{"path":")" + (data / "Backups").string() + "\"}}")
          .ok);
  // The approval covers Backups alone. Its parent, which is also where the WebView2 data goes,
  // stays refused.
  EXPECT_FALSE(
      call(*h, "main", R"({"cmd":"allow_folder","args":{"path":")" + data.string() + "\"}}").ok);
}

TEST(Setup, PortableStartupErrorShowsTheBoxAndExitsWithTwo) {
  host::RunOptions o;
  // The captured error is filled in by hand, so no folder has to fail on disk for this test.
  o.capture.startup_error = "Permission denied";
  o.capture.data_dir = "/nowhere";
  auto h = make_host(std::move(o));
  // A start-up error does not make the build fail. The host is returned as usual, with no window
  // or tray, and the code 2 comes out of run.
  ASSERT_TRUE(h.ok()) << h.error();
  ASSERT_EQ(h->backend->message_boxes.size(), 1U);
  EXPECT_EQ(h->backend->message_boxes[0].title, "Mivo");
  EXPECT_EQ(h->backend->message_boxes[0].text,
            "Mivo cannot create its data folder next to the exe:\nPermission denied\n\n"
            "Move Mivo to a folder you can write to and start it again.");
  EXPECT_EQ(h->backend->message_boxes[0].kind, MessageKind::kError);
  EXPECT_TRUE(h->backend->windows.empty());
  EXPECT_FALSE(h->backend->tray.has_value());
  EXPECT_EQ(h->app->run(), 2);
}

TEST(Setup, PortableFolderThatCannotBeCreatedBecomesTheStartupError) {
  testing::TempDir dir;
  // A plain file already holds the name, so creating the folder fails for every user, which
  // permission bits would not ensure for root.
  std::ofstream(dir.path / "Mivo Data") << "a file where the folder should be";
  auto [info, capture] = host::prepare_portable(dir.path);
  // On failure both the description and the data folder stay empty, and only the error is set.
  EXPECT_FALSE(info.has_value());
  EXPECT_FALSE(capture.data_dir.has_value());
  ASSERT_TRUE(capture.startup_error.has_value());
  EXPECT_NE(capture.startup_error->find("Mivo Data"), std::string::npos);
}

TEST(Setup, NoMainEntryFailsWithoutAWindow) {
  const std::string no_main =
      R"({"productName":"Mivo","version":"0.9.10","identifier":"app.mivo.desktop",
          "app":{"windows":[{"label":"other"}]}})";
  auto h = make_host({}, no_main);
  // A window with another label is not taken in place of main; the whole build fails.
  ASSERT_FALSE(h.ok());
  EXPECT_EQ(h.error(), "в конфиге нет окна main");
}

TEST(Setup, OnlyEntriesMarkedCreateOpenBeforeSetup) {
  const std::string two =
      R"({"productName":"Mivo","version":"0.9.10","identifier":"app.mivo.desktop",
          "app":{"windows":[{"label":"main","create":false},{"label":"note-early"}]}})";
  auto h = make_host({}, two);
  ASSERT_TRUE(h.ok()) << h.error();
  // Main is listed although its entry says create:false, because setup opens it itself. The other
  // entry has no create key and opens by default.
  EXPECT_EQ(h->backend->window_labels(), (std::vector<std::string>{"main", "note-early"}));
}

TEST(PortableInfo, ExactJsonInBothConfigurations) {
  auto installed = make_host();
  ASSERT_TRUE(installed.ok());
  // A null answer is how the page learns that this is not a portable copy.
  EXPECT_EQ(call(*installed, "main", R"({"cmd":"portable_info"})").text, "null");

  host::RunOptions o;
  o.portable = host::PortableInfo{"/p/Mivo Data", "/p/Mivo Data/Backups"};
  auto portable = make_host(std::move(o));
  ASSERT_TRUE(portable.ok()) << portable.error();
  // The reply is compared as text, so key order counts: data_dir comes before backups_dir, which
  // sorting by key would reverse.
  EXPECT_EQ(call(*portable, "main", R"({"cmd":"portable_info"})").text,
            R"({"data_dir":"/p/Mivo Data","backups_dir":"/p/Mivo Data/Backups"})");
}

TEST(PortableStarted, RemovesOnlyTheOldExecutableBesideUs) {
  testing::TempDir dir;
  // Of these four only mivo.old.exe may go. The new copy, the running one and another program's
  // old file have to stay.
  for (const char* name : {"mivo.old.exe", "mivo.new.exe", "mivo.exe", "other.old.exe"}) {
    std::ofstream(dir.path / name) << "x";
  }
  auto h = make_host(portable_options(dir.path));
  ASSERT_TRUE(h.ok()) << h.error();
  EXPECT_EQ(call(*h, "main", R"({"cmd":"portable_started"})").text, "null");
  EXPECT_FALSE(fs::exists(dir.path / "mivo.old.exe"));
  for (const char* name : {"mivo.new.exe", "mivo.exe", "other.old.exe"}) {
    EXPECT_TRUE(fs::exists(dir.path / name)) << name;
  }
  EXPECT_EQ(call(*h, "main", R"({"cmd":"portable_started"})").text, "null");  // absent: fine
}

TEST(PortableStarted, KeepsTheWayBackWhenItIsWhatRuns) {
  testing::TempDir dir;
  for (const char* name : {"mivo.old.exe", "mivo.exe"}) std::ofstream(dir.path / name) << "x";
  auto options = portable_options(dir.path);
  // Replaces the mivo.exe set by the helper, as if the old copy had been started. The file that is
  // running must not be removed, and the command still answers null.
  options.services.executable = dir.path / "mivo.old.exe";
  auto h = make_host(std::move(options));
  ASSERT_TRUE(h.ok()) << h.error();
  EXPECT_EQ(call(*h, "main", R"({"cmd":"portable_started"})").text, "null");
  EXPECT_TRUE(fs::exists(dir.path / "mivo.old.exe"));
}

TEST(PortableStarted, InstalledTouchesNoFile) {
  testing::TempDir dir;
  std::ofstream(dir.path / "mivo.old.exe") << "x";
  // No portable description is given, so this counts as an installed copy, and the old file stays
  // even though it lies beside the executable.
  host::RunOptions o;
  o.services.executable = dir.path / "mivo";
  auto h = make_host(std::move(o));
  ASSERT_TRUE(h.ok());
  EXPECT_EQ(call(*h, "main", R"({"cmd":"portable_started"})").text, "null");
  EXPECT_TRUE(fs::exists(dir.path / "mivo.old.exe"));
}

TEST(PickBackupFolder, ApprovesTheChosenFolderInCanonicalForm) {
  testing::TempDir dir;
  fs::create_directories(dir.path / "real");
  fs::create_symlink(dir.path / "real", dir.path / "link");
  auto h = make_host();
  ASSERT_TRUE(h.ok());
  h->backend->next_folder_pick = dir.path / "link";
  const Outcome o = call(*h, "main", R"({"cmd":"pick_backup_folder","args":{"title":"Choose"}})");
  ASSERT_TRUE(o.ok) << o.text;
  // The pick was the link, but the reply names the real folder behind it. The link is accepted
  // below because it leads to that same folder.
  EXPECT_EQ(o.text, Json(fs::canonical(dir.path / "real").string()).dump());
  EXPECT_EQ(h->backend->folder_pick_titles, std::vector<std::string>{"Choose"});
  EXPECT_TRUE(
      call(*h, "main",
           R"({"cmd":"allow_folder","args":{"path":")" + (dir.path / "link").string() + "\"}}")
          .ok);

  // With no path set, the dialog acts as if the user had cancelled. That is answered with null,
  // while a missing title further down is an error.
  h->backend->next_folder_pick.reset();
  EXPECT_EQ(call(*h, "main", R"({"cmd":"pick_backup_folder","args":{"title":"Choose"}})").text,
            "null");
  EXPECT_FALSE(call(*h, "main", R"({"cmd":"pick_backup_folder","args":{}})").ok);
}

// One tray event, and whether it should bring up the main window.
struct TrayCase {
  TrayIconEvent event;
  bool opens;
};

// GoogleTest finds this through argument-dependent lookup, so it has to stay in the namespace of
// TrayCase. It prints kind, button and state as numbers; without it a failure would show the raw
// bytes of the struct.
void PrintTo(const TrayCase& c, std::ostream* os) {
  *os << static_cast<int>(c.event.kind) << "_" << static_cast<int>(c.event.button) << "_"
      << static_cast<int>(c.event.state);
}

class TrayIcon : public ::testing::TestWithParam<TrayCase> {};

TEST_P(TrayIcon, OnlyALeftReleaseOpens) {
  auto h = make_host();
  ASSERT_TRUE(h.ok());
  auto& main = h->backend->windows["main"];
  // Hidden and minimized at the start, so an opening event has to change both, and an ignored one
  // must leave both as they are.
  main.visible = false;
  main.minimized = true;
  h->backend->events->on_tray_icon(GetParam().event);
  EXPECT_EQ(main.visible, GetParam().opens);
  EXPECT_EQ(main.focused, GetParam().opens);
  EXPECT_EQ(main.minimized, !GetParam().opens);
}

using K = TrayIconEvent::Kind;
// Each refused row differs from the accepted first one in a single field: the state, the button or
// the kind. A failure therefore points to the field that was not checked.
INSTANTIATE_TEST_SUITE_P(
    Events, TrayIcon,
    ::testing::Values(TrayCase{{K::kClick, TrayButton::kLeft, ButtonState::kUp}, true},
                      TrayCase{{K::kClick, TrayButton::kLeft, ButtonState::kDown}, false},
                      TrayCase{{K::kClick, TrayButton::kRight, ButtonState::kUp}, false},
                      TrayCase{{K::kClick, TrayButton::kMiddle, ButtonState::kUp}, false},
                      TrayCase{{K::kDoubleClick, TrayButton::kLeft, ButtonState::kUp}, false},
                      TrayCase{{K::kEnter, TrayButton::kLeft, ButtonState::kUp}, false},
                      TrayCase{{K::kMove, TrayButton::kLeft, ButtonState::kUp}, false},
                      TrayCase{{K::kLeave, TrayButton::kLeft, ButtonState::kUp}, false}));

TEST(TrayMenu, OpenShowsQuitClosesEveryViewThenExitsZero) {
  auto h = make_host();
  ASSERT_TRUE(h.ok());
  // A second window, so that quitting has more than main to close.
  ASSERT_TRUE(h->backend->create_window({.label = "note-a"}));
  h->backend->windows["main"].visible = false;
  // An id that is not in the menu is ignored.
  h->backend->events->on_tray_menu("nothing");
  EXPECT_FALSE(h->backend->windows["main"].visible);
  h->backend->events->on_tray_menu("open");
  EXPECT_TRUE(h->backend->windows["main"].visible);
  h->backend->events->on_tray_menu("quit");
  EXPECT_TRUE(h->backend->windows.empty());
  // Main is counted here: quitting really closes it, whereas its own close button only hides it.
  EXPECT_EQ(h->backend->closed.size(), 2U);
  EXPECT_EQ(h->app->run(), 0);
}

TEST(Process, RestartAnswersThenClosesTheViewsAndAsksForANewStart) {
  auto h = make_host();
  ASSERT_TRUE(h.ok());
  EXPECT_EQ(call(*h, "main", R"({"cmd":"plugin:process|restart"})").text, "null");
  EXPECT_TRUE(h->backend->windows.empty());
  EXPECT_TRUE(h->app->restart_requested());
  // The exit code is the same as for a plain quit; the wish for a new start is carried by
  // restart_requested alone.
  EXPECT_EQ(h->app->run(), 0);
}

TEST(WindowEvents, ClosingMainHidesItAndANoteWindowClosesForGood) {
  auto h = make_host();
  ASSERT_TRUE(h.ok());
  ASSERT_TRUE(h->backend->create_window({.label = "note-x"}));
  // Stands for the user closing the window. Main stays alive but hidden, so the tray can show it
  // again, and only the note window ends up in the closed list.
  h->backend->request_close("main");
  ASSERT_TRUE(h->backend->has_window("main"));
  EXPECT_FALSE(h->backend->windows["main"].visible);
  EXPECT_TRUE(h->backend->has_window("note-x"));
  h->backend->request_close("note-x");
  EXPECT_FALSE(h->backend->has_window("note-x"));
  EXPECT_EQ(h->backend->closed, std::vector<std::string>{"note-x"});
}

TEST(SecondInstance, ShowsTheMainWindowAndIgnoresArguments) {
  auto h = make_host();
  ASSERT_TRUE(h.ok());
  auto& main = h->backend->windows["main"];
  main.visible = false;
  main.minimized = true;
  // The arguments name an option and a file, yet the sole effect is that main comes to the front:
  // no further window is opened for them.
  h->backend->events->on_second_instance({"mivo", "--open", "/etc/passwd"}, "/tmp");
  EXPECT_TRUE(main.visible);
  EXPECT_FALSE(main.minimized);
  EXPECT_TRUE(main.focused);
  EXPECT_EQ(h->backend->window_labels(), std::vector<std::string>{"main"});
}

TEST(SecondInstance, ASecondStartHandsOverAndEndsBeforeAnyWindow) {
  host::RunOptions o;
  o.args = {"mivo", "x"};
  auto backend = std::make_unique<HeadlessBackend>();
  backend->instance_held_elsewhere = true;
  // Ownership moves into the application below, so this pointer is good only as long as `app`
  // keeps the backend.
  HeadlessBackend* raw = backend.get();
  // A lambda that captured the unique_ptr itself could not be copied; sharing a holder keeps it
  // copyable. The backend can be handed out once, and a second call would give a null pointer.
  auto holder = std::make_shared<std::unique_ptr<Backend>>(std::move(backend));
  o.make_backend = [holder] { return std::move(*holder); };
  o.settings.data_dir = "/nonexistent/mivo-test";
  auto ctx =
      build_context(generated::kAppJson, generated::kCapabilitiesJson, generated::page_assets());
  ASSERT_TRUE(ctx.ok());
  auto app = host::build(std::move(o), std::move(*ctx));
  ASSERT_TRUE(app.ok()) << app.error();
  // The instance already running is sent this start's arguments, and this one ends with 0 without
  // opening anything.
  EXPECT_EQ(raw->notified_args, (std::vector<std::vector<std::string>>{{"mivo", "x"}}));
  EXPECT_TRUE(raw->windows.empty());
  EXPECT_FALSE(raw->tray.has_value());
  EXPECT_EQ((*app)->run(), 0);
}

// The values of header `name` in a response's list.
std::vector<std::string> header(const SchemeResponse& r, std::string_view name) {
  // Every match is kept, so a header sent twice gives two values and fails the one-element
  // comparisons. Names are compared exactly, including case.
  std::vector<std::string> out;
  for (const auto& [k, v] : r.headers) {
    if (k == name) out.push_back(v);
  }
  return out;
}

TEST(Scheme, ServesThePageWithItsPolicyAndRefusesTheRest) {
  auto h = make_host();
  ASSERT_TRUE(h.ok());
  const SchemeResponse index = h->backend->events->on_scheme_request("/");
  EXPECT_EQ(index.status, 200);
  EXPECT_EQ(index.mime, "text/html");
  EXPECT_EQ(header(index, "Content-Security-Policy"),
            std::vector<std::string>{h->app->context().csp});
  EXPECT_EQ(header(index, "X-Content-Type-Options"), std::vector<std::string>{"nosniff"});
  // A well-formed path with no asset behind it is 404; one that steps upwards is rejected as a bad
  // request with 400.
  EXPECT_EQ(h->backend->events->on_scheme_request("/missing.js").status, 404);
  EXPECT_EQ(h->backend->events->on_scheme_request("/../x").status, 400);
}

TEST(Scheme, EveryResponseNamesItsContentTypeInTheHeaderList) {
  auto h = make_host();
  ASSERT_TRUE(h.ok());
  std::string sheet;
  // The sheet's path is looked up in the built assets, so the test does not depend on its file
  // name. If there are several, the last one is used.
  for (const AssetEntry& e : h->app->context().assets.entries()) {
    if (std::string_view(e.path).ends_with(".css")) sheet = e.path;
  }
  ASSERT_FALSE(sheet.empty()) << "the built page has no style sheet";
  // The two error replies are included, since their plain text must be labelled as well.
  const std::pair<std::string, const char*> cases[] = {
      {"/", "text/html; charset=utf-8"},      {sheet, "text/css; charset=utf-8"},
      {"/favicon.png", "image/png"},          {"/missing.js", "text/plain; charset=utf-8"},
      {"/../x", "text/plain; charset=utf-8"},
  };
  for (const auto& [path, type] : cases) {
    EXPECT_EQ(header(h->backend->events->on_scheme_request(path), "Content-Type"),
              std::vector<std::string>{type})
        << path;
  }
}

TEST(Context, IsBuiltOnAThreadWithAnEightMegabyteStack) {
  host::RunOptions o;
  o.app_json = generated::kAppJson;
  o.capabilities_json = generated::kCapabilitiesJson;
  o.assets = generated::page_assets();
  auto ctx = host::build_context_on_big_stack(o);
  ASSERT_TRUE(ctx.ok()) << ctx.error();
  // A lone brace is not complete JSON; the failure must come back as an error result.
  o.app_json = "{";
  EXPECT_FALSE(host::build_context_on_big_stack(o).ok());
}

TEST(Run, FailedContextExitsWith101) {
  host::RunOptions o;
  // This is valid JSON but lacks the application's fields, so the run ends while the context is
  // built, before setup.
  o.app_json = "{}";
  o.capabilities_json = generated::kCapabilitiesJson;
  o.assets = generated::page_assets();
  o.make_backend = [] { return std::make_unique<HeadlessBackend>(); };
  EXPECT_EQ(host::run(std::move(o)), 101);
}

TEST(Run, SetupFailureStopsStartUpWith101) {
  host::RunOptions o;
  // The context can be built from these fields. There is no window entry, however, so it is setup
  // that fails.
  o.app_json = R"({"productName":"Mivo","version":"1","identifier":"app.mivo.desktop"})";
  o.capabilities_json = generated::kCapabilitiesJson;
  o.assets = generated::page_assets();
  o.make_backend = [] { return std::make_unique<HeadlessBackend>(); };
  o.settings.data_dir = "/nonexistent/mivo-test";
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(host::run(std::move(o)), 101);
  // Both kinds of failure exit with 101, so the text on stderr is what shows that setup was the
  // cause. It ends with the same message that the build returned in the test without a main entry.
  EXPECT_NE(::testing::internal::GetCapturedStderr().find(
                "не удалось запустить приложение: в конфиге нет окна main"),
            std::string::npos);
}

}  // namespace
}  // namespace mivo
