#pragma once
// Mivo's host: start-up, the main window, the tray, the single copy and its own bridge commands.

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/folders.hpp"
#include "app/update.hpp"
#include "framework/app.hpp"

namespace mivo::host {

/// The portable build's folders as the page sees them.
struct PortableInfo {
  std::string data_dir;
  std::string backups_dir;
};

/// Managed state: the optional PortableInfo (absent in the installed build).
struct PortableState {
  std::optional<PortableInfo> info;
};

/// What the entry point found while preparing the portable data folder.
struct StartupCapture {
  std::optional<std::string> startup_error;
  std::optional<std::filesystem::path> data_dir;
};

/// Replaces the running executable; the updates work fills it in.
using PortableUpdater = std::function<Status(const std::string& url, const std::string& signature)>;

/// Managed state: the services the commands reach.
struct Services {
  std::shared_ptr<FolderAccess> folders;
  PortableUpdater updater;
  /// The path this process was started from: a restart runs what is there now.
  std::filesystem::path executable;
  /// Ends running downloads, so quitting never waits for the network.
  std::function<void()> cancel_updates;
};

/// Where updates come from and whom they trust; the built-in configuration fills what is unset.
struct UpdateSettings {
  TrustRoots roots;
  std::optional<std::string> endpoint;
  std::optional<std::string> public_key;
};

/// Everything `run` needs; the entry point fills it, tests too.
struct RunOptions {
  std::string_view app_json;
  std::string_view capabilities_json;
  AssetTable assets;
  std::optional<PortableInfo> portable;
  StartupCapture capture;
  std::vector<std::string> args;
  std::function<std::unique_ptr<Backend>()> make_backend;
  BackendSettings settings;  // identifier, version and icon are filled from the configuration
  Services services;
  UpdateSettings updates;
  /// Test builds only: called with the built application just before its loop runs.
  std::function<void(App&)> before_run;
};

/// The updater plugin over the installer updater.
Plugin updater_plugin(std::shared_ptr<InstallerUpdater> installer);
/// Builds the application as `run` does, without running it.
Result<std::unique_ptr<App>> build(RunOptions options, Context context);
/// Builds the context on a thread with an 8 MiB stack and joins it.
Result<Context> build_context_on_big_stack(const RunOptions& options);
/// The whole start: context, application, event loop. Returns the process's exit code.
int run(RunOptions options);

/// Restores, shows and focuses the window "main" when it exists.
void show_main_window(App& app);
/// A second start: its arguments and folder are ignored.
void on_second_instance(App& app, const std::vector<std::string>& args, const std::string& cwd);
/// Closing "main" hides it; any other window closes for good.
void on_window_event(App& app, WindowEvent& event);
void handle_tray_menu_event(App& app, const std::string& id);
void handle_tray_icon_event(App& app, const TrayIconEvent& event);
/// The setup step.
Status setup(App& app, const StartupCapture& capture);

/// The host's own commands; false when the name is none of them.
bool invoke_handler(App& app, Invocation& inv);
/// The title bar colours for a theme.
TitleBarColours title_bar_colours(bool dark);
/// The text of the portable start-up error box.
std::string startup_error_text(const std::string& error);

/// Per-user folders of the installed build (XDG, under the identifier).
BackendSettings installed_settings(const std::string& identifier);
/// Prepares "Mivo Data" beside the executable: the folders, or why it failed.
std::pair<std::optional<PortableInfo>, StartupCapture> prepare_portable(
    const std::filesystem::path& executable_dir);

}  // namespace mivo::host
