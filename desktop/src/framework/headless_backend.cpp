/*
 * Keeps windows, tray, clipboard and dialogs as plain values and reports window events through the
 * BackendEvents pointer that init stores, so init has to come before close, request_close and
 * send. Window calls look the label up in the windows map and fail when it is missing. Work handed
 * to post waits in a mutex-guarded queue until drain, drain_until or run takes it out and runs it
 * on the calling thread. The lock covers that queue alone; the window map and the recorded lists
 * are used without it.
 */
#include "headless_backend.hpp"

#include <chrono>
#include <condition_variable>

namespace mivo {
namespace {
Error no_window(const std::string& label) {
  return fail("window not found: " + label);
}
}  // namespace

Status HeadlessBackend::init(const BackendSettings& s, BackendEvents& e) {
  settings = s;
  events = &e;
  return {};
}

Status HeadlessBackend::create_window(const WebviewOptions& options) {
  // Checked before anything is built, so a duplicate label leaves the existing window and its
  // recorded state untouched.
  if (windows.contains(options.label))
    return fail("a window labelled " + options.label + " already exists");
  HeadlessWindow w;
  w.options = options;
  w.title = options.title;
  w.visible = options.visible;
  windows.emplace(options.label, std::move(w));
  return {};
}

bool HeadlessBackend::has_window(const std::string& label) const {
  return windows.contains(label);
}

std::vector<std::string> HeadlessBackend::window_labels() const {
  std::vector<std::string> out;
  // The map is ordered by key, so labels come out sorted, not in creation order.
  for (const auto& [l, _] : windows) out.push_back(l);
  return out;
}

// Declares `it` and `w` in the calling method, so it can appear once per scope. `w` is a mutable
// reference, which is why the const methods spell out the lookup themselves.
#define MIVO_WINDOW_OR_FAIL(label)                  \
  auto it = windows.find(label);                    \
  if (it == windows.end()) return no_window(label); \
  HeadlessWindow& w = it->second

Result<bool> HeadlessBackend::is_visible(const std::string& label) const {
  auto it = windows.find(label);
  if (it == windows.end()) return no_window(label);
  return it->second.visible;
}
Status HeadlessBackend::show(const std::string& label) {
  MIVO_WINDOW_OR_FAIL(label);
  w.visible = true;
  return {};
}
Status HeadlessBackend::hide(const std::string& label) {
  MIVO_WINDOW_OR_FAIL(label);
  w.visible = false;
  // A hidden window gives up focus, and show does not hand it back.
  w.focused = false;
  return {};
}
Status HeadlessBackend::unminimize(const std::string& label) {
  MIVO_WINDOW_OR_FAIL(label);
  w.minimized = false;
  return {};
}
Status HeadlessBackend::focus(const std::string& label) {
  MIVO_WINDOW_OR_FAIL(label);
  // Clearing every window first keeps at most one focused. The lookup comes earlier, so an unknown
  // label leaves the current focus alone.
  for (auto& [_, other] : windows) other.focused = false;
  w.focused = true;
  return {};
}
Status HeadlessBackend::set_title(const std::string& label, const std::string& title) {
  MIVO_WINDOW_OR_FAIL(label);
  w.title = title;
  return {};
}
Result<std::string> HeadlessBackend::title(const std::string& label) const {
  auto it = windows.find(label);
  if (it == windows.end()) return no_window(label);
  return it->second.title;
}
Status HeadlessBackend::set_always_on_top(const std::string& label, bool on_top) {
  MIVO_WINDOW_OR_FAIL(label);
  w.always_on_top = on_top;
  return {};
}
Status HeadlessBackend::start_dragging(const std::string& label) {
  MIVO_WINDOW_OR_FAIL(label);
  ++w.drags;
  return {};
}
Status HeadlessBackend::toggle_maximize(const std::string& label) {
  MIVO_WINDOW_OR_FAIL(label);
  w.maximized = !w.maximized;
  return {};
}
Status HeadlessBackend::paint_title_bar(const std::string& label, const TitleBarColours& colours) {
  MIVO_WINDOW_OR_FAIL(label);
  w.title_bar = colours;
  return {};
}
#undef MIVO_WINDOW_OR_FAIL

Status HeadlessBackend::close(const std::string& window_label) {
  // The label may be the map's own key (close_all passes it), which the erase frees.
  const std::string label = window_label;
  if (!windows.erase(label)) return no_window(label);
  // The window is gone from the map and its label recorded before the event fires, so a handler
  // that asks has_window gets false.
  closed.push_back(label);
  events->on_window_destroyed(label);
  return {};
}

void HeadlessBackend::evaluate_script(const std::string& label, const std::string& script) {
  // Scripts are stored in call order, not run; an unknown label is ignored because there is no
  // status to return.
  if (auto it = windows.find(label); it != windows.end()) it->second.scripts.push_back(script);
}

Status HeadlessBackend::create_tray(const TraySpec& spec) {
  if (spec.items.empty()) return fail("a tray menu needs items");
  tray = spec;
  return {};
}

void HeadlessBackend::message_box(const std::string& title, const std::string& text,
                                  MessageKind kind) {
  message_boxes.push_back({title, text, kind});
}

void HeadlessBackend::pick_folder(const std::string& title,
                                  std::function<void(std::optional<std::filesystem::path>)> done) {
  folder_pick_titles.push_back(title);
  // The answer is copied now, so changing next_folder_pick before the queue runs does not affect
  // this call. It is not cleared either: later picks get the same answer until it is changed.
  auto pick = next_folder_pick;
  post([done = std::move(done), pick] { done(pick); });
}

void HeadlessBackend::read_clipboard(std::function<void(Result<std::string>)> done) {
  // Runs before this call returns, unlike the pick_folder callback, which goes through post.
  done(clipboard);
}

Status HeadlessBackend::write_clipboard(const std::string& text) {
  clipboard = text;
  return {};
}

Status HeadlessBackend::open_uri(const std::string& uri) {
  opened_uris.push_back(uri);
  return {};
}

Result<bool> HeadlessBackend::acquire_single_instance(const std::string&) {
  return !instance_held_elsewhere;
}

Status HeadlessBackend::notify_running_instance(const std::string&,
                                                const std::vector<std::string>& args,
                                                const std::string&) {
  notified_args.push_back(args);
  return {};
}

void HeadlessBackend::post(std::function<void()> fn) {
  {
    std::lock_guard lock(m_mutex);
    m_posted.push_back(std::move(fn));
  }
  // Notified after the lock is released, so a woken drain_until can take the mutex at once.
  m_posted_cv.notify_all();
}

void HeadlessBackend::close_all(std::function<void()> done) {
  while (!windows.empty()) (void)close(windows.begin()->first);
  done();
}

void HeadlessBackend::drain() {
  (void)drain_until([] { return false; }, 0);
}

// Empties the queue before it looks at `done` or exit_code, so work already posted still runs
// after quit. The timeout bounds the waiting, not the functions being run. With a timeout of 0 it
// never waits, which is how drain uses it.
bool HeadlessBackend::drain_until(const std::function<bool()>& done, int timeout_ms) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  // `done` runs with no lock held: it may take a lock of its own that a pool thread holds while
  // it posts, and both would wait for ever.
  auto next = [this] {
    std::function<void()> fn;
    std::lock_guard lock(m_mutex);
    if (!m_posted.empty()) {
      // Moved out under the lock but called after it is released, so the function may itself call
      // post.
      fn = std::move(m_posted.front());
      m_posted.pop_front();
    }
    return fn;
  };
  for (;;) {
    if (auto fn = next()) {
      fn();
      continue;
    }
    if (done() || exit_code) return done();
    if (timeout_ms == 0) return false;
    std::unique_lock lock(m_mutex);
    if (!m_posted_cv.wait_until(lock, deadline, [this] { return !m_posted.empty(); })) {
      // Released before the last check for the same reason; that check lets a condition that came
      // true without a post still count.
      lock.unlock();
      return done();
    }
  }
}

int HeadlessBackend::run() {
  (void)drain_until([this] { return exit_code.has_value(); }, 60000);
  // Gives 0 when the 60 seconds pass with no quit.
  return exit_code.value_or(0);
}

void HeadlessBackend::quit(int code) {
  exit_code = code;
}

void HeadlessBackend::request_close(const std::string& label) {
  if (!windows.contains(label)) return;
  // A true answer from the handler keeps the window open; false closes it here.
  if (!events->on_close_requested(label)) (void)close(label);
}

void HeadlessBackend::send(const std::string& label, std::string text, Reply::Sink sink,
                           bool own_origin, bool top_frame) {
  // A label with no window becomes an empty sender label, and the message is still delivered.
  Sender sender{windows.contains(label) ? label : std::string(), own_origin, top_frame};
  events->on_bridge_message(sender, std::move(text), Reply("?", std::move(sink)));
}

}  // namespace mivo
