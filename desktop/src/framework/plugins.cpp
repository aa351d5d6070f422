#include "plugins.hpp"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace mivo::plugins {
namespace {

// The window a command acts on: `label` when the page names one, else the caller's own.
Result<std::string> target_label(App& app, const Invocation& inv) {
  std::string label = inv.sender.window_label;
  if (const auto it = inv.args.find("label"); it != inv.args.end() && !it->is_null()) {
    if (!it->is_string()) {
      return fail("invalid args `label` for command `" + inv.command + "`: expected a text");
    }
    label = it->get<std::string>();
  }
  if (label.empty() || !app.backend().has_window(label)) return fail("window not found: " + label);
  return label;
}

// A window command that takes no value.
CommandFn window_op(Status (Backend::*op)(const std::string&)) {
  return [op](App& app, Invocation& inv) {
    auto label = target_label(app, inv);
    if (!label) return inv.reply.reject(label.error());
    inv.reply.settle((app.backend().*op)(*label));
  };
}

}  // namespace

std::string instance_key(const std::string& identifier, const std::filesystem::path& data_dir) {
  uint64_t h = 1469598103934665603ULL;  // FNV-1a: stable across builds, unlike std::hash
  for (unsigned char c : data_dir.string()) h = (h ^ c) * 1099511628211ULL;
  char buf[32];
  std::snprintf(buf, sizeof buf, "%016llx", static_cast<unsigned long long>(h));
  return identifier + "-" + std::to_string(getuid()) + "-" + buf;
}

bool valid_window_label(const std::string& label) {
  if (label.empty() || label.size() > 200) return false;
  for (unsigned char c : label) {
    if (!std::isalnum(c) && c != '-' && c != '_' && c != '/' && c != ':') return false;
  }
  return true;
}

Plugin single_instance(std::vector<std::string> args, SecondInstanceHandler on_second) {
  Plugin p{"single-instance", {}, {}};
  p.init = [args = std::move(args), on_second = std::move(on_second)](App& app) -> Status {
    const std::string key = instance_key(app.settings().identifier, app.settings().data_dir);
    auto primary = app.backend().acquire_single_instance(key);
    if (!primary) return Error{primary.error()};
    if (*primary) {
      app.set_second_instance_handler(on_second);
      return {};
    }
    std::vector<char> cwd(4096);
    const std::string dir = getcwd(cwd.data(), cwd.size()) ? cwd.data() : "";
    if (Status s = app.backend().notify_running_instance(key, args, dir); !s) return s;
    app.exit_before_run(0);
    return {};
  };
  return p;
}

Plugin dialog() {
  return Plugin{"dialog", {}, {}};
}
Plugin fs() {
  return Plugin{"fs", {}, {}};
}
Plugin updater() {
  return Plugin{"updater", {}, {}};
}

Plugin opener() {
  Plugin p{"opener", {}, {}};
  p.commands["open_url"] = [](App& app, Invocation& inv) {
    auto url = arg<std::string>(inv, "url");
    if (!url) return inv.reply.reject(url.error());
    inv.reply.settle(open_external_url(app.backend(), *url));
  };
  return p;
}

Plugin clipboard() {
  Plugin p{"clipboard-manager", {}, {}};
  p.commands["read_text"] = [](App& app, Invocation& inv) {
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
    if (inv.args.contains("code")) {
      auto c = arg<int64_t>(inv, "code");
      if (!c) return inv.reply.reject(c.error());
      code = static_cast<int>(*c);
    }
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
    if (!bad_size.empty()) {
      return inv.reply.reject("invalid args `options." + bad_size + "` for command `" +
                              inv.command + "`: expected a finite number");
    }
    if (Status s = app.create_window(o); !s) {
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
