#pragma once
// The framework's plugins. Each returns a Plugin for AppBuilder::plugin.

#include <string>
#include <vector>

#include "app.hpp"
#include "fs_scope.hpp"

namespace mivo::plugins {

/// One running copy per data folder; a second start hands its arguments over and ends.
Plugin single_instance(std::vector<std::string> args, SecondInstanceHandler on_second);
/// Native dialogs; the page's dialog commands arrive with the folders issue.
Plugin dialog();
/// The scoped file system: every path must lie inside a folder granted to `scope`.
Plugin fs(std::shared_ptr<FsScope> scope);
/// Opening URLs through the system.
Plugin opener();
/// Text clipboard.
Plugin clipboard();
/// Exit and restart.
Plugin process();
/// Window operations by label.
Plugin window();
/// Note windows and the label lookups of web views.
Plugin webview();
/// Events between page and host.
Plugin event();

/// The key naming the one running copy: the identifier, the user and the data folder.
std::string instance_key(const std::string& identifier, const std::filesystem::path& data_dir);
/// A file: URI for an absolute path, every byte outside the unreserved set escaped.
std::string file_uri(const std::filesystem::path& path);
/// Whether a page may give a new window this label.
bool valid_window_label(const std::string& label);

}  // namespace mivo::plugins
