#pragma once
// The capability manifest: which framework and plugin commands the page may call from which
// windows.

#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "result.hpp"

namespace mivo {

/// Who sent a bridge call, as the host knows it from the web view the message came from.
struct Sender {
  std::string window_label;  // empty when the web view belongs to no window
  bool own_origin = false;   // the page is served from our own scheme
  bool top_frame = false;
};

/// One capability: a set of commands allowed for windows whose labels match its globs.
struct Capability {
  std::string identifier;
  std::vector<std::string> windows;
  std::set<std::string> commands;  // full bridge names, "plugin:fs|read_dir"
};

/// The whole manifest.
class Capabilities {
 public:
  /// Parses capabilities.json.
  static Result<Capabilities> parse(std::string_view json_text);

  /// Whether `command` (full bridge name) may be called by `sender`.
  bool allows(std::string_view command, const Sender& sender) const;
  /// Number of command entries, for diagnostics.
  size_t size() const;

 private:
  std::vector<Capability> m_capabilities;
};

/// Glob match where '*' stands for any run of characters.
bool glob_match(std::string_view pattern, std::string_view text);

/// Whether a sender may reach any command at all: our own page, top frame, a known window.
bool sender_is_trusted(const Sender& sender);

}  // namespace mivo
