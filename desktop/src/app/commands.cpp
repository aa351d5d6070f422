// The host's seven bridge commands.
#include <nlohmann/json.hpp>

#include "host.hpp"

namespace mivo::host {

namespace fs = std::filesystem;

namespace {

// What find_command hands to invoke_handler. A new value needs an entry in both: the switch there
// has no default, so without a case the command would be reported as handled and never answered.
enum class Command {
  kAllowFolder,
  kNativePaste,
  kPortableInfo,
  kPortableUpdate,
  kPaintTitleBar,
  kPortableStarted,
  kPickBackupFolder,
};

// The length of the name picks the candidates; the name must then match one byte for byte.
std::optional<Command> find_command(std::string_view name) {
  using C = Command;
  auto is = [&](std::string_view candidate) { return name == candidate; };
  // A new name must go under its own length or it is never found: portable_update and
  // paint_title_bar are both 15 long and share a case.
  switch (name.size()) {
    case 12:
      if (is("allow_folder")) return C::kAllowFolder;
      if (is("native_paste")) return C::kNativePaste;
      return std::nullopt;
    case 13:
      if (is("portable_info")) return C::kPortableInfo;
      return std::nullopt;
    case 15:
      if (is("portable_update")) return C::kPortableUpdate;
      if (is("paint_title_bar")) return C::kPaintTitleBar;
      return std::nullopt;
    case 16:
      if (is("portable_started")) return C::kPortableStarted;
      return std::nullopt;
    case 18:
      if (is("pick_backup_folder")) return C::kPickBackupFolder;
      return std::nullopt;
    default:
      return std::nullopt;
  }
}

void portable_info(App& app, Invocation& inv) {
  const auto& info = app.state<PortableState>().info;
  // Null tells the page that this is not a portable build.
  if (!info) return inv.reply.resolve(nullptr);
  // The ordered kind keeps data_dir first; the plain one would sort backups_dir before it.
  nlohmann::ordered_json out;
  out["data_dir"] = info->data_dir;
  out["backups_dir"] = info->backups_dir;
  // Bytes of a path that are not valid UTF-8 are replaced, where the default handler would throw.
  inv.reply.resolve_json_text(
      out.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace));
}

// Clears away the old executable once the new one runs. The page gets null whether or not anything
// was removed.
void portable_started(App& app, Invocation& inv) {
  if (app.state<PortableState>().info) {
    const fs::path& exe = app.state<Services>().executable;
    // Started as the way back because the new build would not: it stays, and so does the way.
    if (!exe.empty() && !is_parked_executable(exe)) {
      std::error_code ec;
      fs::remove(old_exe_path(exe), ec);  // absent or locked: nothing to do
    }
  }
  inv.reply.resolve(nullptr);
}

void paint_title_bar(App& app, Invocation& inv) {
  // The window is looked up before the argument is read, so a sender without one gets this error
  // even if its argument is bad too.
  if (inv.sender.window_label.empty() || !app.backend().has_window(inv.sender.window_label)) {
    return inv.reply.reject("current webview is not a WebviewWindow");
  }
  auto dark = arg<bool>(inv, "dark");
  if (!dark) return inv.reply.reject(dark.error());
  (void)app.backend().paint_title_bar(inv.sender.window_label, title_bar_colours(*dark));
  inv.reply.resolve(nullptr);
}

// Runs on the pool: it reads the list file.
void allow_folder(App& app, Invocation inv) {
  auto path = arg<std::string>(inv, "path");
  if (!path) return inv.reply.reject(path.error());
  inv.reply.settle(app.state<Services>().folders->allow_folder(*path));
}

// Runs on the pool: reads its arguments there and answers when the update is done.
void portable_update(App& app, Invocation inv) {
  // Checked in order, url, signature, then the kind of build, and the first failure is the one
  // answered.
  auto url = arg<std::string>(inv, "url");
  if (!url) return inv.reply.reject(url.error());
  auto signature = arg<std::string>(inv, "signature");
  if (!signature) return inv.reply.reject(signature.error());
  if (!app.state<PortableState>().info) return inv.reply.reject("not a portable build");
  inv.reply.settle(app.state<Services>().updater(*url, *signature));
}

// Hops from the pool to the backend's loop for the dialog, then back to the pool for the disk
// work, so the loop does not wait on the file system. The reply is shared because it has to
// outlive each step, and every path settles it once.
void pick_backup_folder(App& app, Invocation inv) {
  auto title = arg<std::string>(inv, "title");
  if (!title) return inv.reply.reject(title.error());
  auto reply = std::make_shared<Reply>(std::move(inv.reply));
  auto folders = app.state<Services>().folders;
  Pool* pool = &app.pool();
  app.backend().post([&app, title = *title, reply, folders, pool] {
    app.backend().pick_folder(title, [reply, folders, pool](std::optional<fs::path> picked) {
      // Closing the dialog without a choice is answered with null, not as an error.
      if (!picked) return reply->resolve(nullptr);
      pool->spawn([reply, folders, picked = *picked] {
        std::error_code ec;
        // Resolves links and fails if the folder is gone, so what is approved, granted and
        // returned is the same real path.
        const fs::path canonical = fs::canonical(picked, ec);
        if (ec) return reply->reject(picked.string() + ": " + ec.message());
        if (!fs::is_directory(canonical))
          return reply->reject("not a folder: " + canonical.string());
        // Approval comes first: if it fails, the folder is not granted.
        if (Status s = folders->approve_backup_folder(canonical); !s)
          return reply->reject(s.error());
        if (Status s = folders->grant(canonical); !s) return reply->reject(s.error());
        reply->resolve(lossy_text(canonical));
      });
    });
  });
}

}  // namespace

// False means the name is not one of these commands, and the reply is left untouched. True means
// only that the command was taken: its answer may be an error, or come later from the pool.
bool invoke_handler(App& app, Invocation& inv) {
  const auto cmd = find_command(inv.command);
  if (!cmd) return false;
  switch (*cmd) {
    case Command::kNativePaste:
      inv.reply.resolve(false);
      break;
    case Command::kPortableInfo:
      portable_info(app, inv);
      break;
    case Command::kPortableStarted:
      portable_started(app, inv);
      break;
    case Command::kPaintTitleBar:
      paint_title_bar(app, inv);
      break;
    case Command::kAllowFolder: {
      // The invocation is moved to the heap to outlive this call, and inv must not be used
      // afterwards. The app is captured by reference, so it has to outlive the task.
      auto task = std::make_shared<Invocation>(std::move(inv));
      app.pool().spawn([&app, task] { allow_folder(app, std::move(*task)); });
      break;
    }
    case Command::kPortableUpdate: {
      auto task = std::make_shared<Invocation>(std::move(inv));
      app.pool().spawn([&app, task] { portable_update(app, std::move(*task)); });
      break;
    }
    case Command::kPickBackupFolder: {
      auto task = std::make_shared<Invocation>(std::move(inv));
      app.pool().spawn([&app, task] { pick_backup_folder(app, std::move(*task)); });
      break;
    }
  }
  return true;
}

}  // namespace mivo::host
