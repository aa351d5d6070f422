#pragma once
// Approved backup folders: the list file that survives restarts, and the grants made from it.

#include <filesystem>
#include <memory>
#include <mutex>
#include <set>
#include <string>

#include "framework/fs_scope.hpp"
#include "framework/result.hpp"

namespace mivo::host {

/// The text that refuses a folder the person never chose in the picker.
inline constexpr const char* kNotApproved = "folder was not approved by the native picker";

/// "<config>/<identifier>/backup-folders.json", the config folder being $XDG_CONFIG_HOME or
/// ~/.config. Without either there is no per-user place, which is an error.
Result<std::filesystem::path> approved_folders_path(const std::string& identifier);
/// The approved set; no file is an empty set. A file that is not a JSON array of texts fails.
Result<std::set<std::string>> load_approved_folders(const std::filesystem::path& list);
/// The list's stored form: compact, unique, in byte order.
std::string approved_folders_json(const std::set<std::string>& folders);
/// Adds `canonical` and rewrites the list atomically. A list that does not parse is moved aside
/// (".damaged") and a new one started, so a damaged file never locks the person out.
Status approve_backup_folder(const std::filesystem::path& list, const std::string& canonical);
/// A path as text; bytes that are not UTF-8 become U+FFFD, as the list stores them.
std::string lossy_text(const std::filesystem::path& path);

/// Approved folders and the file-system grants made from them.
class FolderAccess {
 public:
  /// `list` is the approved-folder list, or why there is none.
  explicit FolderAccess(Result<std::filesystem::path> list,
                        std::shared_ptr<FsScope> scope = std::make_shared<FsScope>());
  FolderAccess(const FolderAccess&) = delete;
  FolderAccess& operator=(const FolderAccess&) = delete;
  FolderAccess(FolderAccess&&) = delete;
  FolderAccess& operator=(FolderAccess&&) = delete;
  virtual ~FolderAccess() = default;

  /// Records a folder chosen by the person (canonical form).
  virtual Status approve_backup_folder(const std::filesystem::path& canonical);
  /// Grants a folder, recursively, to the scoped file system for this run.
  virtual Status grant(const std::filesystem::path& canonical);
  /// Grants `path` when its canonical form is on the list; otherwise the error text.
  virtual Status allow_folder(const std::string& path);
  /// Whether a path lies inside a granted folder.
  bool granted(const std::filesystem::path& path) const;
  /// The scope the fs plugin checks.
  const std::shared_ptr<FsScope>& scope() const { return m_scope; }

 private:
  Result<std::filesystem::path> m_list;
  std::shared_ptr<FsScope> m_scope;
};

}  // namespace mivo::host
