/*
 * Drives the bridge from message text to answer on a headless host. The dispatch tests build a new
 * host, send a JSON command as a named window through call() and then look at the Outcome and at
 * what the backend recorded for its windows. Others check the parts by themselves: Reply, the
 * message parser, the outcome envelope, the capability manifest and the glob matcher.
 */
#include <gtest/gtest.h>

#include "framework/bridge.hpp"
#include "framework/capabilities.hpp"
#include "support.hpp"

namespace mivo {
namespace {

using testing::call;
using testing::make_host;

// Two answers are expected in all. The moved-to Reply gives the first and its later reject is
// ignored, while the emptied r adds nothing when it dies. The second comes from the destruction of
// a Reply that nobody answered, so a forgotten command still ends in an error for the page.
TEST(Reply, AnswersExactlyOnceEvenWhenDroppedOrMoved) {
  std::vector<Outcome> seen;
  {
    Reply r("cmd", [&](Outcome o) { seen.push_back(o); });
    Reply moved = std::move(r);
    moved.resolve(42);
    moved.reject("second answer is ignored");
  }
  {
    Reply forgotten("lost", [&](Outcome o) { seen.push_back(o); });
  }
  ASSERT_EQ(seen.size(), 2U);
  EXPECT_TRUE(seen[0].ok);
  EXPECT_EQ(seen[0].text, "42");
  EXPECT_FALSE(seen[1].ok);
  EXPECT_EQ(seen[1].text, "command lost ended without an answer");
}

TEST(BridgeMessage, RejectsMalformedMessages) {
  for (const char* bad :
       {"", "[]", "{\"cmd\":1}", "{\"cmd\":\"\"}", "{\"cmd\":\"x\",\"args\":[1]}", "not json"}) {
    EXPECT_FALSE(parse_bridge_message(bad).ok()) << bad;
  }
  // A message without args is accepted, and the parser supplies an object, so args has the same
  // shape whether or not the page sent it.
  auto ok = parse_bridge_message(R"({"cmd":"native_paste"})");
  ASSERT_TRUE(ok.ok());
  EXPECT_TRUE(ok->args.is_object());
}

// A bridge message whose payload nests so that the whole message is `depth` levels deep.
std::string nested_message(size_t depth) {
  // Both objects count as levels, so depth 64 leaves 62 arrays. A depth below 2 would wrap round,
  // as size_t is unsigned.
  const size_t inner = depth - 2;  // the envelope and `args`
  return R"({"cmd":"plugin:event|emit","args":{"event":"e","payload":)" + std::string(inner, '[') +
         std::string(inner, ']') + "}}";
}

TEST(BridgeMessage, RefusesNestingPastTheBoundWithoutOverflowingTheStack) {
  auto h = make_host();
  ASSERT_TRUE(h.ok()) << h.error();
  const std::string too_deep = "invalid bridge message: nested deeper than 64 levels";
  // 64 levels pass and 65 are refused. The 300,000-level texts could exhaust the stack in a parser
  // that recursed without a bound, and the unclosed one shows that depth is reported before the
  // missing brackets. The last case is exactly 64 deep, so it gets past the depth check and fails
  // for its root.
  const struct {
    std::string message;
    bool ok;
    std::string answer;  // the start of it
  } cases[] = {
      {nested_message(64), true, "null"},
      {nested_message(65), false, too_deep},
      {nested_message(300'000), false, too_deep},
      {std::string(300'000, '['), false, too_deep},
      {std::string(64, '[') + std::string(64, ']'), false,
       "invalid bridge message: not a JSON object"},
  };
  for (const auto& c : cases) {
    const Outcome o = call(*h, "main", c.message);
    // Prints the size because the longest message runs to over 600,000 characters.
    EXPECT_EQ(o.ok, c.ok) << c.message.size();
    EXPECT_TRUE(o.text.starts_with(c.answer)) << c.message.size() << ": " << o.text;
  }
}

// A success text is already JSON and goes in as it stands, while an error is plain text that has
// to be quoted and escaped. The comparison is on exact text, so key order matters.
TEST(Outcome, EncodesAnEnvelopeThePageParses) {
  EXPECT_EQ(encode_outcome({true, "null"}), R"({"ok":true,"value":null})");
  EXPECT_EQ(encode_outcome({false, "a \"quoted\" text"}),
            R"({"error":"a \"quoted\" text","ok":false})");
}

struct DispatchCase {
  const char* message;
  bool ok;
  const char* answer;
};

// Short, filter-safe names for the parameterised cases in test listings.
std::string slug(std::string_view text) {
  std::string out;
  // The cast matters: isalnum is undefined for a negative char, which a non-ASCII byte can be.
  for (char c : text) out += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
  return out.substr(0, 60);
}
// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// DispatchCase.
void PrintTo(const DispatchCase& c, std::ostream* os) {
  *os << slug(c.message);
}

class Dispatch : public ::testing::TestWithParam<DispatchCase> {};

TEST_P(Dispatch, AnswersEachCallOnce) {
  auto h = make_host();
  ASSERT_TRUE(h.ok()) << h.error();
  const auto& c = GetParam();
  const Outcome o = call(*h, "main", c.message);
  EXPECT_EQ(o.ok, c.ok) << o.text;
  EXPECT_EQ(o.text, c.answer);
}

// The answers show the order of checks. A bad or missing argument is reported before the command's
// body runs, so portable_update without a signature never gets as far as "not a portable build".
// An unknown command is "not found", while "not allowed in window" is the capability refusal.
// Names are matched with their case. The javascript: case needs the R"x( delimiter because its
// text holds )" and would end a plain raw string early.
INSTANTIATE_TEST_SUITE_P(
    HostCommands, Dispatch,
    ::testing::Values(
        DispatchCase{R"({"cmd":"native_paste"})", true, "false"},
        DispatchCase{R"({"cmd":"portable_info"})", true, "null"},
        DispatchCase{R"({"cmd":"portable_started"})", true, "null"},
        DispatchCase{R"({"cmd":"Portable_info"})", false, "command Portable_info not found"},
        DispatchCase{R"({"cmd":"portable_inf"})", false, "command portable_inf not found"},
        DispatchCase{R"({"cmd":"native_pastE"})", false, "command native_pastE not found"},
        DispatchCase{R"({"cmd":"x"})", false, "command x not found"},
        DispatchCase{
            R"({"cmd":"paint_title_bar","args":{"dark":"true"}})", false,
            "invalid args `dark` for command `paint_title_bar`: expected a boolean, got string"},
        DispatchCase{
            R"({"cmd":"paint_title_bar","args":{}})", false,
            "invalid args `dark` for command `paint_title_bar`: command paint_title_bar missing "
            "required key dark"},
        DispatchCase{
            R"({"cmd":"paint_title_bar"})", false,
            "invalid args `dark` for command `paint_title_bar`: command paint_title_bar missing "
            "required key dark"},
        DispatchCase{R"({"cmd":"paint_title_bar","args":{"dark":true}})", true, "null"},
        DispatchCase{R"({"cmd":"portable_update","args":{"url":"https://x","signature":"s"}})",
                     false, "not a portable build"},
        DispatchCase{
            R"({"cmd":"portable_update","args":{"url":"https://x"}})", false,
            "invalid args `signature` for command `portable_update`: command portable_update "
            "missing required key signature"},
        DispatchCase{R"({"cmd":"allow_folder","args":{"path":"/"}})", false,
                     "folder was not approved by the native picker"},
        DispatchCase{R"({"cmd":"plugin:fs|rename","args":{}})", false,
                     "command plugin:fs|rename not allowed in window main"},
        DispatchCase{R"({"cmd":"plugin:clipboard-manager|read_image"})", false,
                     "command plugin:clipboard-manager|read_image not allowed in window main"},
        DispatchCase{R"({"cmd":"plugin:menu|new"})", false, "command plugin:menu|new not found"},
        DispatchCase{R"({"cmd":"plugin:opener|open_url","args":{"url":"file:///etc/passwd"}})",
                     false, "URL scheme not allowed: file"},
        DispatchCase{R"x({"cmd":"plugin:opener|open_url","args":{"url":"javascript:alert(1)"}})x",
                     false, "URL scheme not allowed: javascript"},
        DispatchCase{R"({"cmd":"plugin:opener|open_url","args":{"url":"https://example.org/a"}})",
                     true, "null"},
        DispatchCase{R"({"cmd":"plugin:window|get_all_windows"})", true, R"(["main"])"}));

TEST(Dispatch, PaintTitleBarBodyDoesNotRunOnArgumentError) {
  auto h = make_host();
  ASSERT_TRUE(h.ok()) << h.error();
  // A new host has already painted main, so the colours are cleared to make any further paint
  // visible.
  h->backend->windows["main"].title_bar.reset();
  (void)call(*h, "main", R"({"cmd":"paint_title_bar","args":{"dark":"true"}})");
  EXPECT_FALSE(h->backend->windows["main"].title_bar.has_value());
}

// The command carries no label, so the window to paint comes from the sender.
TEST(Dispatch, PaintTitleBarPaintsTheCallersWindow) {
  auto h = make_host();
  ASSERT_TRUE(h.ok()) << h.error();
  ASSERT_TRUE(h->backend->create_window({.label = "note-a"}));
  EXPECT_TRUE(call(*h, "note-a", R"({"cmd":"paint_title_bar","args":{"dark":true}})").ok);
  ASSERT_TRUE(h->backend->windows["note-a"].title_bar.has_value());
  EXPECT_EQ(h->backend->windows["note-a"].title_bar->caption, 0x191817U);
  EXPECT_EQ(h->backend->windows["note-a"].title_bar->border, 0x302E2CU);
  EXPECT_EQ(h->backend->windows["note-a"].title_bar->text, 0xA5A09BU);
  EXPECT_EQ(h->backend->windows["main"].title_bar->caption, 0xFBFAF9U);  // still light
}

// A call without a label acts on the sender's window. The set_focus call shows that an unknown
// label is an error and not a silent fallback to the sender.
TEST(Dispatch, WindowCommandsReachTheNamedWindow) {
  auto h = make_host();
  ASSERT_TRUE(h.ok()) << h.error();
  EXPECT_TRUE(call(*h, "main", R"({"cmd":"plugin:window|set_title","args":{"value":"Notes"}})").ok);
  EXPECT_EQ(h->backend->windows["main"].title, "Notes");
  EXPECT_TRUE(
      call(*h, "main", R"({"cmd":"plugin:window|set_always_on_top","args":{"value":true}})").ok);
  EXPECT_TRUE(h->backend->windows["main"].always_on_top);
  EXPECT_TRUE(call(*h, "main", R"({"cmd":"plugin:window|internal_toggle_maximize"})").ok);
  EXPECT_TRUE(h->backend->windows["main"].maximized);
  EXPECT_TRUE(call(*h, "main", R"({"cmd":"plugin:window|start_dragging"})").ok);
  EXPECT_EQ(h->backend->windows["main"].drags, 1);
  const Outcome missing =
      call(*h, "main", R"({"cmd":"plugin:window|set_focus","args":{"label":"note-z"}})");
  EXPECT_FALSE(missing.ok);
  EXPECT_EQ(missing.text, "window not found: note-z");
}

TEST(Dispatch, NoteWindowsOpenOnlyForTheEmbeddedPageUnderNoteLabels) {
  auto h = make_host();
  ASSERT_TRUE(h.ok()) << h.error();
  const Outcome ok = call(*h, "main",
                          R"({"cmd":"plugin:webview|create_webview_window","args":{"options":
                          {"label":"note-n1","url":"index.html?note=n1&noteSession=t","title":"A",
                           "width":480,"height":640,"minWidth":320,"minHeight":280}}})");
  ASSERT_TRUE(ok.ok) << ok.text;
  const auto& w = h->backend->windows.at("note-n1");
  // The page gives a relative URL, and the stored path gains a leading slash.
  EXPECT_EQ(w.options.path, "/index.html?note=n1&noteSession=t");
  EXPECT_EQ(w.options.min_width, 320);
  // In turn: a label outside note-*, a foreign page, a label already open and a label with a
  // blank. The third relies on note-n1 from above still being there.
  for (const char* bad : {R"({"label":"main2","url":"index.html"})",
                          R"({"label":"note-x","url":"https://example.org/"})",
                          R"({"label":"note-n1","url":"index.html"})",
                          R"({"label":"note-a b","url":"index.html"})"}) {
    const Outcome o =
        call(*h, "main",
             std::string(R"({"cmd":"plugin:webview|create_webview_window","args":{"options":)") +
                 bad + "}}");
    EXPECT_FALSE(o.ok) << bad;
  }
}

TEST(Dispatch, NoteWindowSizesAreClampedAndNonFiniteOnesRefused) {
  auto h = make_host();
  ASSERT_TRUE(h.ok()) << h.error();
  const Outcome huge = call(*h, "main",
                            R"({"cmd":"plugin:webview|create_webview_window","args":{"options":
                            {"label":"note-big","width":1e300,"height":-1e300,
                             "minWidth":-4,"minHeight":3e9}}})");
  ASSERT_TRUE(huge.ok) << huge.text;
  const auto& big = h->backend->windows.at("note-big").options;
  // Width and height are held to 1..16384 and the minimum sizes to 0..16384: 1e300 and 3e9 come
  // down to 16384, -1e300 goes up to 1 and -4 to 0.
  EXPECT_EQ(big.width, 16384);
  EXPECT_EQ(big.height, 1);
  EXPECT_EQ(big.min_width, 0);
  EXPECT_EQ(big.min_height, 16384);

  // JSON text cannot carry infinity, but a value the host is handed in any other way can.
  for (const double bad :
       {std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
        std::numeric_limits<double>::quiet_NaN()}) {
    std::vector<Outcome> answers;
    Json options{{"label", "note-inf"}, {"width", 480}, {"height", bad}};
    // Goes straight to dispatch with a built Json value, so the number never has to pass through
    // the message parser.
    h->app->dispatch(Invocation{
        "plugin:webview|create_webview_window", Json{{"options", options}},
        Sender{"main", true, true},
        Reply("create_webview_window", [&](Outcome o) { answers.push_back(std::move(o)); })});
    h->backend->drain();
    ASSERT_EQ(answers.size(), 1U);
    EXPECT_FALSE(answers[0].ok);
    EXPECT_EQ(answers[0].text,
              "invalid args `options.height` for command "
              "`plugin:webview|create_webview_window`: expected a finite number");
    // The refusal has to come before the window is made, or a half-configured one would be left
    // behind.
    EXPECT_FALSE(h->backend->has_window("note-inf"));
  }
}

TEST(Dispatch, ClipboardAndEventsRoundTrip) {
  auto h = make_host();
  ASSERT_TRUE(h.ok()) << h.error();
  EXPECT_EQ(call(*h, "main", R"({"cmd":"plugin:clipboard-manager|read_text"})").text, R"("")");
  EXPECT_TRUE(
      call(*h, "main", R"({"cmd":"plugin:clipboard-manager|write_text","args":{"text":"hé"}})").ok);
  EXPECT_EQ(call(*h, "main", R"({"cmd":"plugin:clipboard-manager|read_text"})").text, R"("hé")");
  EXPECT_EQ(call(*h, "main", R"({"cmd":"native_paste"})").text, "false");  // even with text held

  // The answer's text is the listener id as JSON, so it can be pasted unquoted into the unlisten
  // message below.
  const Outcome id = call(*h, "main", R"({"cmd":"plugin:event|listen","args":{"event":"ping"}})");
  ASSERT_TRUE(id.ok);
  EXPECT_TRUE(
      call(*h, "main", R"({"cmd":"plugin:event|emit","args":{"event":"ping","payload":{"n":1}}})")
          .ok);
  ASSERT_EQ(h->backend->windows["main"].scripts.size(), 1U);
  EXPECT_NE(h->backend->windows["main"].scripts[0].find(R"("payload":{"n":1})"), std::string::npos);
  EXPECT_TRUE(
      call(*h, "main",
           R"({"cmd":"plugin:event|unlisten","args":{"event":"ping","eventId":)" + id.text + "}}")
          .ok);
  EXPECT_TRUE(call(*h, "main", R"({"cmd":"plugin:event|emit","args":{"event":"ping"}})").ok);
  // The emit itself still succeeds without a listener; the unchanged count shows that nothing was
  // sent.
  EXPECT_EQ(h->backend->windows["main"].scripts.size(), 1U);
}

struct SenderCase {
  const char* label;
  bool own_origin;
  bool top_frame;
  bool allowed;
};

void PrintTo(const SenderCase& c, std::ostream* os) {
  *os << slug(c.label) << (c.own_origin ? "_own" : "_foreign") << (c.top_frame ? "_top" : "_frame");
}

class CapabilityTable : public ::testing::TestWithParam<SenderCase> {};

TEST_P(CapabilityTable, AllowsOnlyOurPageInOurWindows) {
  auto h = make_host();
  ASSERT_TRUE(h.ok()) << h.error();
  const auto& c = GetParam();
  // Opens the window even for a label that will be refused, so the refusal comes from the
  // capability check and not from a missing window.
  if (!h->backend->has_window(c.label)) {
    ASSERT_TRUE(h->backend->create_window({.label = c.label}));
  }
  for (const char* msg : {R"({"cmd":"plugin:window|get_all_windows"})", R"({"cmd":"native_paste"})",
                          R"({"cmd":"allow_folder","args":{"path":"/"}})"}) {
    // allow_folder answers from the pool, so the answer may come after the loop went idle.
    auto answers = std::make_shared<std::vector<Outcome>>();
    // Shared with the callback, which may run on a pool thread and must not depend on this loop's
    // locals staying alive. The mutex guards answers on both sides.
    auto mutex = std::make_shared<std::mutex>();
    HeadlessBackend* backend = h->backend;
    h->backend->send(
        c.label, msg,
        [answers, mutex, backend](Outcome o) {
          std::lock_guard lock(*mutex);
          answers->push_back(o);
          // Posting an empty task wakes the loop, so drain_until tests its condition again.
          backend->post([] {});
        },
        c.own_origin, c.top_frame);
    ASSERT_TRUE(h->backend->drain_until([&] {
      std::lock_guard lock(*mutex);
      return !answers->empty();
    }));
    // Gives a second answer that is already queued the chance to arrive, which the count below
    // would catch.
    h->backend->drain();
    std::lock_guard lock(*mutex);
    ASSERT_EQ(answers->size(), 1U);
    // Being let through is not the same as succeeding. allow_folder fails with "folder was not
    // approved by the native picker", which lacks "not allowed" and so counts as let through.
    const bool refused =
        !answers->front().ok && answers->front().text.find("not allowed") != std::string::npos;
    EXPECT_EQ(!refused, c.allowed) << c.label << " " << msg << " -> " << answers->front().text;
  }
}

// The label note- passes because the star also matches nothing, while notes lacks the hyphen. The
// last three fail on origin or frame although their labels are fine.
INSTANTIATE_TEST_SUITE_P(Senders, CapabilityTable,
                         ::testing::Values(SenderCase{"main", true, true, true},
                                           SenderCase{"note-x", true, true, true},
                                           SenderCase{"note-", true, true, true},
                                           SenderCase{"notes", true, true, false},
                                           SenderCase{"main", false, true, false},
                                           SenderCase{"note-x", false, true, false},
                                           SenderCase{"main", true, false, false}));

TEST(Capabilities, ManifestListsThePluginsCommands) {
  auto caps = Capabilities::parse(generated::kCapabilitiesJson);
  ASSERT_TRUE(caps.ok()) << caps.error();
  EXPECT_EQ(caps->size(), 114U);
  const Sender main{"main", true, true};
  EXPECT_TRUE(caps->allows("plugin:fs|read_dir", main));
  EXPECT_TRUE(caps->allows("plugin:opener|reveal_item_in_dir", main));
  EXPECT_FALSE(caps->allows("plugin:fs|rename", main));
  EXPECT_FALSE(caps->allows("plugin:clipboard-manager|read_image", main));
  EXPECT_FALSE(caps->allows("plugin:fs|read_dir", Sender{"notes", true, true}));
}

// The first manifest names a window but lacks local; the second is local but names no window.
TEST(Capabilities, RefusesAManifestNotLimitedToOurPages) {
  EXPECT_FALSE(
      Capabilities::parse(R"({"capabilities":[{"windows":["main"],"commands":{}}]})").ok());
  EXPECT_FALSE(
      Capabilities::parse(R"({"capabilities":[{"local":true,"windows":[],"commands":{}}]})").ok());
}

// The pattern must cover the whole text, and the star matches any run, including an empty one and
// one with a slash.
TEST(Glob, MatchesLikeAShellGlob) {
  EXPECT_TRUE(glob_match("note-*", "note-"));
  EXPECT_TRUE(glob_match("note-*", "note-abc/def"));
  EXPECT_FALSE(glob_match("note-*", "notes"));
  EXPECT_FALSE(glob_match("note-*", "xnote-a"));
  EXPECT_TRUE(glob_match("main", "main"));
  EXPECT_FALSE(glob_match("main", "main2"));
}

}  // namespace
}  // namespace mivo
