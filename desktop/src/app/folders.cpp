/*
 * Keeps a per-user JSON list of approved folders on disk and turns entries of that list into
 * grants on a shared FsScope. The free functions read and rewrite the list under one process-wide
 * mutex, and FolderAccess ties them to one list path and one scope. Approving writes the list
 * alone and granting touches the scope alone, so an approved folder opens nothing until grant or
 * allow_folder runs. Folders are matched by their canonical path in lossy text, the form the list
 * stores.
 */
#include "folders.hpp"

#include <cstdlib>
#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

#include "framework/files.hpp"
#include "framework/json_reader.hpp"

namespace mivo::host {

namespace fs = std::filesystem;

namespace {

// Additions read, change and rewrite the whole file: one at a time, or one would be lost.
std::mutex& list_mutex() {
  static std::mutex m;
  return m;
}

// The caller holds list_mutex(). That mutex is not recursive, so approve_backup_folder comes here
// and not through load_approved_folders, which would lock it again.
Result<std::set<std::string>> load_unlocked(const fs::path& list) {
  std::error_code ec;
  // A missing file leaves ec clear and means an empty list; a file that could not be looked up
  // sets ec and is an error.
  if (!fs::exists(list, ec)) {
    if (ec) return fail("cannot read " + list.string() + ": " + ec.message());
    return std::set<std::string>{};
  }
  std::ifstream in(list, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  if (!in.good() && !in.eof()) return fail("cannot read " + list.string());
  // A list is two levels deep; anything deeper is not one.
  const auto read = read_json(text.str(), 2);
  // Text that does not parse becomes a JSON null, which the array test below refuses with the same
  // message.
  const nlohmann::json parsed = read ? *read : nlohmann::json();
  if (!parsed.is_array()) return fail(list.string() + " is not a JSON array of folder paths");
  std::set<std::string> out;
  for (const auto& item : parsed) {
    if (!item.is_string()) return fail(list.string() + " is not a JSON array of folder paths");
    out.insert(item.get<std::string>());
  }
  return out;
}

}  // namespace

Result<fs::path> approved_folders_path(const std::string& identifier) {
  fs::path config;
  // A relative or empty value counts as unset, so the list never lands under the current folder.
  if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg == '/') {
    config = xdg;
  } else if (const char* home = std::getenv("HOME"); home && *home == '/') {
    config = fs::path(home) / ".config";
  } else {
    return fail("no per-user configuration folder: neither XDG_CONFIG_HOME nor HOME is set");
  }
  return config / identifier / "backup-folders.json";
}

Result<std::set<std::string>> load_approved_folders(const fs::path& list) {
  std::lock_guard lock(list_mutex());
  return load_unlocked(list);
}

std::string approved_folders_json(const std::set<std::string>& folders) {
  // Paths are not always valid UTF-8; the list keeps what converts and marks the rest.
  return nlohmann::json(folders).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

Status approve_backup_folder(const fs::path& list, const std::string& canonical) {
  std::lock_guard lock(list_mutex());
  auto set = load_unlocked(list);
  std::error_code ec;
  if (!set) {
    // Only a regular file is moved aside; for anything else the load error goes back and the disk
    // stays as it was.
    if (!fs::is_regular_file(list, ec)) return Error{set.error()};
    fs::path aside = list;
    aside += ".damaged";
    fs::rename(list, aside, ec);
    if (ec) return fail("cannot move the damaged " + list.string() + " aside: " + ec.message());
    set = std::set<std::string>{};
  }
  set->insert(canonical);
  fs::create_directories(list.parent_path(), ec);
  if (ec) return fail("cannot create " + list.parent_path().string() + ": " + ec.message());
  return write_file_atomic(list, approved_folders_json(*set));
}

std::string lossy_text(const fs::path& path) {
  using nlohmann::json;
  // dump replaces the bad bytes and parse takes the quotes and escapes off again, so the result
  // equals what the list gives back for this path.
  return json::parse(json(path.string()).dump(-1, ' ', false, json::error_handler_t::replace))
      .get<std::string>();
}

FolderAccess::FolderAccess(Result<fs::path> list, std::shared_ptr<FsScope> scope)
    : m_list(std::move(list)), m_scope(std::move(scope)) {}

Status FolderAccess::approve_backup_folder(const fs::path& canonical) {
  if (!m_list) return Error{m_list.error()};
  return host::approve_backup_folder(*m_list, lossy_text(canonical));
}

Status FolderAccess::grant(const fs::path& canonical) {
  m_scope->grant(canonical);
  return {};
}

Status FolderAccess::allow_folder(const std::string& path) {
  if (path.empty()) return fail("no folder was given");
  if (holds_nul(path)) return fail(kNotApproved);
  std::error_code ec;
  const fs::path canonical = fs::canonical(path, ec);
  if (ec) return fail(path + ": " + ec.message());
  if (!m_list) return Error{m_list.error()};
  // Read afresh on each call, so a folder approved since start-up counts.
  auto set = load_approved_folders(*m_list);
  if (!set) return Error{set.error()};
  if (!set->contains(lossy_text(canonical))) return fail(kNotApproved);
  return grant(canonical);
}

bool FolderAccess::granted(const fs::path& path) const {
  return m_scope->granted(path);
}

}  // namespace mivo::host
