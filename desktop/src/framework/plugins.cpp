/*
 * Builds the host side of the page's commands: each factory returns a Plugin, whose commands map a
 * name to a function that checks its arguments and answers through `inv.reply`. Bad arguments and
 * failed calls become rejections with a text for the page. File commands go through on_pool() and
 * do their work on a worker; the rest call the app or the backend in place, since Backend belongs
 * to the main thread. The single-instance plugin registers no commands and acts in its init step,
 * where a second start hands over its arguments and ends.
 */
#include "plugins.hpp"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "files.hpp"
#include "json_reader.hpp"

namespace mivo::plugins {
namespace {

// The window a command acts on: `label` when the page names one, else the caller's own.
Result<std::string> target_label(App& app, const Invocation& inv) {
  // A missing or null `label` means the calling window. A value of another type is refused rather
  // than ignored, or a malformed call would act on the caller's own window.
  std::string label = inv.sender.window_label;
  if (const auto it = inv.args.find("label"); it != inv.args.end() && !it->is_null()) {
    if (!it->is_string()) {
      return fail("invalid args `label` for command `" + inv.command + "`: expected a text");
    }
    label = it->get<std::string>();
  }
  // Tested here so that the commands below can pass the label on without checking for a closed
  // window themselves.
  if (label.empty() || !app.backend().has_window(label)) return fail("window not found: " + label);
  return label;
}

// A window command that takes no value.
CommandFn window_op(Status (Backend::*op)(const std::string&)) {
  // `op` may name a pure virtual of Backend: the call through the pointer still reaches the
  // running backend's override.
  return [op](App& app, Invocation& inv) {
    auto label = target_label(app, inv);
    if (!label) return inv.reply.reject(label.error());
    inv.reply.settle((app.backend().*op)(*label));
  };
}

}  // namespace

// Both starts must arrive at the same text, or the second would not find the first. The path is
// hashed byte for byte as given, without normalising, so two spellings of one folder give two
// keys.
std::string instance_key(const std::string& identifier, const std::filesystem::path& data_dir) {
  uint64_t h = 1469598103934665603ULL;  // FNV-1a: stable across builds, unlike std::hash
  // The unsigned type matters: a signed byte above 0x7F would widen with its high bits set and
  // change the hash.
  for (unsigned char c : data_dir.string()) h = (h ^ c) * 1099511628211ULL;
  char buf[32];
  std::snprintf(buf, sizeof buf, "%016llx", static_cast<unsigned long long>(h));
  return identifier + "-" + std::to_string(getuid()) + "-" + buf;
}

std::string file_uri(const std::filesystem::path& path) {
  static const char* kHex = "0123456789ABCDEF";
  std::string out = "file://";
  // Unsigned because isalnum() is undefined for negative values other than EOF, and `c >> 4` would
  // index before the digits.
  for (unsigned char c : path.string()) {
    if (std::isalnum(c) || c == '/' || c == '-' || c == '_' || c == '.' || c == '~') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

// The length counts bytes. `note-12` passes, while `note 12` fails at the space.
// create_webview_window asks for the `note-` prefix on top of this.
bool valid_window_label(const std::string& label) {
  if (label.empty() || label.size() > 200) return false;
  for (unsigned char c : label) {
    if (!std::isalnum(c) && c != '-' && c != '_' && c != '/' && c != ':') return false;
  }
  return true;
}

Plugin single_instance(std::vector<std::string> args, SecondInstanceHandler on_second) {
  Plugin p{"single-instance", {}, {}};
  // Three outcomes: an error from the backend stops init, the first copy installs the handler for
  // later starts, and a later start delivers its arguments and asks to end.
  p.init = [args = std::move(args), on_second = std::move(on_second)](App& app) -> Status {
    const std::string key = instance_key(app.settings().identifier, app.settings().data_dir);
    auto primary = app.backend().acquire_single_instance(key);
    if (!primary) return Error{primary.error()};
    if (*primary) {
      app.set_second_instance_handler(on_second);
      return {};
    }
    std::vector<char> cwd(4096);
    // getcwd() fails when the folder is gone or its path does not fit the buffer; the running copy
    // then gets an empty text.
    const std::string dir = getcwd(cwd.data(), cwd.size()) ? cwd.data() : "";
    // Must come before the exit request: if the hand-over fails, init returns the error instead of
    // ending quietly with code 0.
    if (Status s = app.backend().notify_running_instance(key, args, dir); !s) return s;
    app.exit_before_run(0);
    return {};
  };
  return p;
}

Plugin dialog() {
  return Plugin{"dialog", {}, {}};
}
namespace {

// File work never runs on the main thread: the command moves to the pool with its reply.
CommandFn on_pool(std::function<void(App&, Invocation&)> body) {
  // std::function needs a copyable target, so the invocation sits behind a shared pointer. It is
  // moved out of `inv`, which the caller must not use afterwards. `app` is held by reference and
  // must outlive the queued tasks.
  return [body = std::move(body)](App& app, Invocation& inv) {
    auto task = std::make_shared<Invocation>(std::move(inv));
    app.pool().spawn([&app, task, body] { body(app, *task); });
  };
}

// `path` checked against the scope; the reply is rejected when it is outside.
std::optional<std::filesystem::path> scoped_path(const FsScope& scope, Invocation& inv,
                                                 FsScope::Leaf leaf) {
  // On nullopt the reply has already been rejected, also for a missing `path`, so the caller just
  // returns and must not answer again. File work uses the resolved path, never the page's own
  // text.
  auto path = arg<std::string>(inv, "path");
  if (!path) {
    inv.reply.reject(path.error());
    return std::nullopt;
  }
  auto resolved = scope.resolve(*path, leaf);
  if (!resolved) {
    inv.reply.reject(resolved.error());
    return std::nullopt;
  }
  return *resolved;
}

// Moves the text out of the message, so a key can be read this way only once. A missing or
// non-text value goes to arg() instead, whose result is returned.
Result<std::string> take_text_arg(Invocation& inv, const char* key) {
  const auto it = inv.args.find(key);
  if (it == inv.args.end() || !it->is_string()) return arg<std::string>(inv, key);
  return std::move(it->get_ref<std::string&>());
}

// Only a real boolean true counts: `"recursive": 1` or `"recursive": "true"` reads as not set.
bool option_set(const Invocation& inv, const char* key) {
  const auto it = inv.args.find("options");
  if (it == inv.args.end() || !it->is_object()) return false;
  const auto v = it->find(key);
  return v != it->end() && v->is_boolean() && v->get<bool>();
}

std::string io_error(const std::string& what, const std::filesystem::path& path,
                     const std::error_code& ec) {
  return "cannot " + what + " " + path.string() + ": " + ec.message();
}

}  // namespace

Plugin fs(std::shared_ptr<FsScope> scope) {
  namespace stdfs = std::filesystem;
  using Leaf = FsScope::Leaf;
  // The handlers use the error_code overloads of the file calls, because an exception would leave
  // a handler before it reached its reply. Each holds its own share of the scope, which workers
  // may use at the same time.
  Plugin p{"fs", {}, {}};
  p.commands["exists"] = on_pool([scope](App&, Invocation& inv) {
    auto path = scoped_path(*scope, inv, Leaf::kFollow);
    if (!path) return;
    std::error_code ec;
    // A missing file is no error here and resolves to false; `ec` is set when the look-up itself
    // fails, for instance on a folder that may not be searched.
    const bool there = stdfs::exists(*path, ec);
    if (ec) return inv.reply.reject(io_error("look at", *path, ec));
    inv.reply.resolve(there);
  });
  p.commands["mkdir"] = on_pool([scope](App&, Invocation& inv) {
    auto path = scoped_path(*scope, inv, Leaf::kFollow);
    if (!path) return;
    std::error_code ec;
    // Without `recursive` the parent must exist. In both cases a folder that is already there
    // counts as success.
    if (option_set(inv, "recursive")) {
      stdfs::create_directories(*path, ec);
    } else {
      stdfs::create_directory(*path, ec);
    }
    if (ec) return inv.reply.reject(io_error("create", *path, ec));
    inv.reply.resolve(nullptr);
  });
  p.commands["read_dir"] = on_pool([scope](App&, Invocation& inv) {
    auto path = scoped_path(*scope, inv, Leaf::kFollow);
    if (!path) return;
    std::error_code ec;
    Json out = Json::array();
    // increment() sets `ec` afresh, so a failed type test on one entry does not end the walk. What
    // the check after the loop sees comes from opening the folder or stepping through it.
    for (stdfs::directory_iterator it(*path, ec), end; !ec && it != end; it.increment(ec)) {
      // Links are reported as links, so a walk can decline to follow one back to a parent.
      const bool link = it->is_symlink(ec);
      std::string name = it->path().filename().string();
      // Such a name crosses with replacement marks and names no file: the page is told, so it
      // can say so rather than fail on a file that is not there.
      const bool readable = is_utf8(name);
      // `name` is moved away here, so its UTF-8 test has to come first. The type tests on an entry
      // follow links, hence the `!link` guards: a link to a folder is reported as a link alone.
      Json entry = {{"name", std::move(name)},
                    {"isDirectory", !link && it->is_directory(ec)},
                    {"isFile", !link && it->is_regular_file(ec)},
                    {"isSymlink", link}};
      if (!readable) entry["nameNotUtf8"] = true;
      out.push_back(std::move(entry));
    }
    if (ec) return inv.reply.reject(io_error("list", *path, ec));
    inv.reply.resolve(out);
  });
  p.commands["read_text_file"] = on_pool([scope](App&, Invocation& inv) {
    auto path = scoped_path(*scope, inv, Leaf::kFollow);
    if (!path) return;
    std::ifstream in(*path, std::ios::binary);
    if (!in) return inv.reply.reject("cannot read " + path->string());
    std::ostringstream text;
    // For an empty file this inserts nothing and sets the fail bit of `text`, not of `in`, so the
    // file is not mistaken for a read error.
    text << in.rdbuf();
    if (in.bad()) return inv.reply.reject("cannot read " + path->string());
    // Bytes that are no UTF-8 would cross as replacement marks and be taken for the file's text.
    if (!is_utf8(text.view())) return inv.reply.reject("not-utf-8");
    inv.reply.resolve(text.str());
  });
  p.commands["remove"] = on_pool([scope](App&, Invocation& inv) {
    if (option_set(inv, "recursive")) return inv.reply.reject("a folder is never removed whole");
    // The only command that resolves with kEntry, in keeping with a removal that acts on the link
    // itself.
    auto path = scoped_path(*scope, inv, Leaf::kEntry);
    if (!path) return;
    // remove() returns false without an error when nothing is there; that case is given an error
    // below, so the page does not take it for a removal.
    std::error_code ec;
    // remove() takes a link itself, never what it points at, and refuses a folder with contents.
    if (!stdfs::remove(*path, ec) && !ec)
      ec = std::make_error_code(std::errc::no_such_file_or_directory);
    if (ec) return inv.reply.reject(io_error("remove", *path, ec));
    inv.reply.resolve(nullptr);
  });
  p.commands["write_text_file"] = on_pool([scope](App&, Invocation& inv) {
    // Taken out of the message rather than copied: a backup text can be tens of megabytes.
    auto contents = take_text_arg(inv, "contents");
    if (!contents) return inv.reply.reject(contents.error());
    auto path = scoped_path(*scope, inv, Leaf::kFollow);
    if (!path) return;
    inv.reply.settle(write_file_atomic(*path, *contents));
  });
  return p;
}

Plugin opener() {
  Plugin p{"opener", {}, {}};
  p.commands["open_url"] = [](App& app, Invocation& inv) {
    auto url = arg<std::string>(inv, "url");
    if (!url) return inv.reply.reject(url.error());
    inv.reply.settle(open_external_url(app.backend(), *url));
  };
  // Shows the folder that holds the item; the item itself is never opened.
  p.commands["reveal_item_in_dir"] = [](App& app, Invocation& inv) {
    auto path = arg<std::string>(inv, "path");
    if (!path) return inv.reply.reject(path.error());
    // Purely textual: `..` is folded without looking at the disk, so `/a/b/../c` becomes `/a/c`.
    const std::filesystem::path item = std::filesystem::path(*path).lexically_normal();
    // The root has no relative part and so no folder that holds it; it is refused.
    if (!item.is_absolute() || !item.has_relative_path() || holds_nul(*path))
      return inv.reply.reject("not a path to reveal: " + *path);
    // A trailing slash leaves an empty file name, so it is dropped first: `/a/b/` and `/a/b` both
    // open `/a`. Without that step the first would open the item itself.
    const auto folder = (item.has_filename() ? item : item.parent_path()).parent_path();
    inv.reply.settle(app.backend().open_uri(file_uri(folder)));
  };
  return p;
}

Plugin clipboard() {
  Plugin p{"clipboard-manager", {}, {}};
  p.commands["read_text"] = [](App& app, Invocation& inv) {
    // The answer comes through a callback that may run after this handler has returned, so the
    // reply is moved out of `inv` and kept alive by the callback.
    auto reply = std::make_shared<Reply>(std::move(inv.reply));
    app.backend().read_clipboard([reply](Result<std::string> text) {
      if (text) {
        reply->resolve(*text);
      } else {
        reply->reject(text.error());
      }
    });
  };
  p.commands["write_text"] = [](App& app, Invocation& inv) {
    auto text = arg<std::string>(inv, "text");
    if (!text) return inv.reply.reject(text.error());
    inv.reply.settle(app.backend().write_clipboard(*text));
  };
  return p;
}

Plugin process() {
  Plugin p{"process", {}, {}};
  p.commands["exit"] = [](App& app, Invocation& inv) {
    int code = 0;
    // No `code` means 0; one that cannot be read rejects the call and the program keeps running.
    if (inv.args.contains("code")) {
      auto c = arg<int64_t>(inv, "code");
      if (!c) return inv.reply.reject(c.error());
      code = static_cast<int>(*c);
    }
    // Answered before exit() is called, so the page's call is settled before the shutdown starts;
    // restart does the same.
    inv.reply.resolve(nullptr);
    app.exit(code);
  };
  p.commands["restart"] = [](App& app, Invocation& inv) {
    inv.reply.resolve(nullptr);
    app.restart();
  };
  return p;
}

Plugin window() {
  Plugin p{"window", {}, {}};
  p.commands["set_title"] = [](App& app, Invocation& inv) {
    // The label is checked before the value, so a call wrong in both reports the window.
    auto label = target_label(app, inv);
    if (!label) return inv.reply.reject(label.error());
    auto value = arg<std::string>(inv, "value");
    if (!value) return inv.reply.reject(value.error());
    inv.reply.settle(app.backend().set_title(*label, *value));
  };
  p.commands["title"] = [](App& app, Invocation& inv) {
    auto label = target_label(app, inv);
    if (!label) return inv.reply.reject(label.error());
    auto title = app.backend().title(*label);
    if (!title) return inv.reply.reject(title.error());
    inv.reply.resolve(*title);
  };
  p.commands["set_always_on_top"] = [](App& app, Invocation& inv) {
    auto label = target_label(app, inv);
    if (!label) return inv.reply.reject(label.error());
    auto value = arg<bool>(inv, "value");
    if (!value) return inv.reply.reject(value.error());
    inv.reply.settle(app.backend().set_always_on_top(*label, *value));
  };
  p.commands["is_visible"] = [](App& app, Invocation& inv) {
    auto label = target_label(app, inv);
    if (!label) return inv.reply.reject(label.error());
    auto visible = app.backend().is_visible(*label);
    if (!visible) return inv.reply.reject(visible.error());
    inv.reply.resolve(*visible);
  };
  p.commands["set_focus"] = window_op(&Backend::focus);
  p.commands["start_dragging"] = window_op(&Backend::start_dragging);
  p.commands["internal_toggle_maximize"] = window_op(&Backend::toggle_maximize);
  p.commands["get_all_windows"] = [](App& app, Invocation& inv) {
    inv.reply.resolve(app.backend().window_labels());
  };
  return p;
}

Plugin webview() {
  Plugin p{"webview", {}, {}};
  p.commands["get_all_webviews"] = [](App& app, Invocation& inv) {
    // Starts as an array so that no windows gives `[]` rather than null. A window and its web view
    // share one label.
    Json out = Json::array();
    for (const auto& l : app.backend().window_labels()) {
      out.push_back({{"label", l}, {"windowLabel", l}});
    }
    inv.reply.resolve(out);
  };
  p.commands["create_webview_window"] = [](App& app, Invocation& inv) {
    auto options = arg<Json>(inv, "options");
    if (!options) return inv.reply.reject(options.error());
    if (!options->is_object()) {
      return inv.reply.reject("invalid args `options` for command `" + inv.command +
                              "`: expected an object");
    }
    WebviewOptions o;
    o.label = options->value("label", std::string());
    // Windows the page opens are note windows; any other label could never call the host.
    if (!valid_window_label(o.label) || !o.label.starts_with("note-")) {
      return inv.reply.reject("window label not allowed: " + o.label);
    }
    std::string url = options->value("url", std::string("index.html"));
    if (url.find(':') != std::string::npos && url.find(':') < url.find_first_of("/?#")) {
      return inv.reply.reject("a window shows only the embedded page, not " + url);
    }
    o.path = url.starts_with('/') ? url : "/" + url;
    o.title = options->value("title", std::string());
    // A size becomes an int only within what a screen can hold: casting 1e300 is undefined.
    constexpr double kLargestSide = 16384;
    std::string bad_size;
    // A missing or non-number value takes the fallback; others are clamped and lose their
    // fraction. For width, -5 gives 1, 640.9 gives 640 and 1e300 gives 16384.
    auto size = [&](const char* key, int fallback, double least) {
      const auto it = options->find(key);
      if (it == options->end() || !it->is_number()) return fallback;
      const double v = it->get<double>();
      if (!std::isfinite(v)) {
        bad_size = key;
        return fallback;
      }
      return static_cast<int>(std::clamp(v, least, kLargestSide));
    };
    o.width = size("width", 800, 1);
    o.height = size("height", 600, 1);
    o.min_width = size("minWidth", 0, 0);
    o.min_height = size("minHeight", 0, 0);
    // Looked at after all four sizes, so with several bad ones the last is named.
    if (!bad_size.empty()) {
      return inv.reply.reject("invalid args `options." + bad_size + "` for command `" +
                              inv.command + "`: expected a finite number");
    }
    if (Status s = app.create_window(o); !s) {
      // The failure goes out twice: as an event addressed to the calling window, and as the
      // rejection of this call.
      app.emit("mivo://window-error", Json{{"label", o.label}, {"error", s.error()}},
               inv.sender.window_label);
      return inv.reply.reject(s.error());
    }
    inv.reply.resolve(nullptr);
  };
  return p;
}

Plugin event() {
  Plugin p{"event", {}, {}};
  p.commands["listen"] = [](App& app, Invocation& inv) {
    auto name = arg<std::string>(inv, "event");
    if (!name) return inv.reply.reject(name.error());
    // The window comes from the sender, not from the arguments, so a page listens under its own
    // label. The id returned is what `unlisten` expects back as `eventId`.
    inv.reply.resolve(app.listen(inv.sender.window_label, *name));
  };
  p.commands["unlisten"] = [](App& app, Invocation& inv) {
    auto id = arg<int64_t>(inv, "eventId");
    if (!id) return inv.reply.reject(id.error());
    app.unlisten(inv.sender.window_label, *id);
    inv.reply.resolve(nullptr);
  };
  p.commands["emit"] = [](App& app, Invocation& inv) {
    auto name = arg<std::string>(inv, "event");
    if (!name) return inv.reply.reject(name.error());
    // A missing payload is sent as null. `emit_to` differs only in requiring a target, which it
    // passes on.
    app.emit(*name, inv.args.value("payload", Json()));
    inv.reply.resolve(nullptr);
  };
  p.commands["emit_to"] = [](App& app, Invocation& inv) {
    auto name = arg<std::string>(inv, "event");
    if (!name) return inv.reply.reject(name.error());
    auto target = arg<std::string>(inv, "target");
    if (!target) return inv.reply.reject(target.error());
    app.emit(*name, inv.args.value("payload", Json()), *target);
    inv.reply.resolve(nullptr);
  };
  return p;
}

}  // namespace mivo::plugins
