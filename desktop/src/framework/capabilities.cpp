/*
 * Turns the JSON list of allowed commands into sets of full bridge names and answers whether one
 * sender may call one command. Parsing returns at the first entry it refuses and hands out no
 * partial list. A query checks the sender first, then looks for a single capability that holds
 * both the exact command and a glob for the sender's window.
 */
#include "capabilities.hpp"

#include <nlohmann/json.hpp>

namespace mivo {

// Remembers only the last '*' and lets it take one more character after each mismatch. For
// `note-*` against `note-12` the star first takes nothing, then `1`, then `12`, and both ends are
// reached.
bool glob_match(std::string_view pattern, std::string_view text) {
  size_t p = 0, t = 0, star = std::string_view::npos, mark = 0;
  while (t < text.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      mark = t;
    } else if (p < pattern.size() && pattern[p] == text[t]) {
      ++p;
      ++t;
    } else if (star != std::string_view::npos) {
      p = star + 1;
      t = ++mark;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

// An empty label matches neither form, so a web view without a window is refused.
bool sender_is_trusted(const Sender& sender) {
  return sender.own_origin && sender.top_frame &&
         (sender.window_label == "main" || glob_match("note-*", sender.window_label));
}

Result<Capabilities> Capabilities::parse(std::string_view json_text) {
  using Json = nlohmann::json;
  // With exceptions off, malformed text comes back as a discarded value.
  Json doc = Json::parse(json_text, nullptr, false);
  if (doc.is_discarded() || !doc.is_object() || !doc.contains("capabilities") ||
      !doc["capabilities"].is_array()) {
    return fail("capabilities.json must hold a list `capabilities`");
  }
  Capabilities out;
  for (const auto& c : doc["capabilities"]) {
    if (!c.is_object()) return fail("capabilities.json: a capability must be an object");
    Capability cap;
    cap.identifier = c.value("identifier", std::string());
    if (!c.value("local", false)) {
      return fail("capabilities.json: capability `" + cap.identifier +
                  "` must be limited to the embedded pages (`local`: true)");
    }
    const auto wins = c.find("windows");
    if (wins == c.end() || !wins->is_array() || wins->empty()) {
      return fail("capabilities.json: capability `" + cap.identifier + "` names no windows");
    }
    for (const auto& w : *wins) {
      if (!w.is_string()) return fail("capabilities.json: window globs must be texts");
      cap.windows.push_back(w.get<std::string>());
    }
    const auto cmds = c.find("commands");
    if (cmds == c.end() || !cmds->is_object()) {
      return fail("capabilities.json: capability `" + cap.identifier + "` has no `commands`");
    }
    for (const auto& [plugin, list] : cmds->items()) {
      if (!list.is_array())
        return fail("capabilities.json: commands of `" + plugin + "` must be a list");
      for (const auto& name : list) {
        if (!name.is_string()) return fail("capabilities.json: command names must be texts");
        cap.commands.insert("plugin:" + plugin + "|" + name.get<std::string>());
      }
    }
    out.m_capabilities.push_back(std::move(cap));
  }
  return out;
}

bool Capabilities::allows(std::string_view command, const Sender& sender) const {
  if (!sender_is_trusted(sender)) return false;
  // The same command may stand in several capabilities, so a window mismatch in one moves on to
  // the next.
  for (const auto& cap : m_capabilities) {
    if (!cap.commands.contains(std::string(command))) continue;
    for (const auto& glob : cap.windows) {
      if (glob_match(glob, sender.window_label)) return true;
    }
  }
  return false;
}

// A command listed in two capabilities counts twice.
size_t Capabilities::size() const {
  size_t n = 0;
  for (const auto& c : m_capabilities) n += c.commands.size();
  return n;
}

}  // namespace mivo
