#pragma once
// The built-in configuration: parsed once from the JSON embedded in the executable.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "result.hpp"

namespace mivo {

/// One window entry of the configuration.
struct WindowConfig {
  std::string label;
  std::string url;
  std::string title;
  int width = 800;
  int height = 600;
  int min_width = 0;
  int min_height = 0;
  bool create = true;
};

/// The application's identity, windows, content security policy and updater settings.
struct AppConfig {
  std::string product_name;
  std::string version;
  std::string identifier;
  std::string package_name;
  std::string description;
  std::vector<WindowConfig> windows;
  /// Directives in order; each is its name followed by its sources.
  std::vector<std::vector<std::string>> csp;
  std::vector<std::string> updater_endpoints;
  std::string updater_pubkey;

  /// The window entry with exactly this label, if any.
  const WindowConfig* window(std::string_view label) const;
};

/// Parses and validates app.json.
Result<AppConfig> parse_app_config(std::string_view json_text);

/// Renders the policy as one header line, adding script hashes to the script sources.
std::string render_csp(const std::vector<std::vector<std::string>>& directives,
                       const std::vector<std::string>& script_hashes);

}  // namespace mivo
