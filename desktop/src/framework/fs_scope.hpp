#pragma once
// The file-system scope: the folders granted for this run, and the check every fs command makes.

#include <filesystem>
#include <mutex>
#include <set>
#include <string_view>

#include "result.hpp"

namespace mivo {

/// Whether `path` holds a NUL: the system would read it only up to there, a path other than the one
/// that was checked.
bool holds_nul(std::string_view path);

/// Recursive grants held in memory only: every run starts with none.
class FsScope {
 public:
  /// How the last component of a path is treated by `resolve`.
  enum class Leaf {
    kFollow,  // a link at the end is followed and must lead inside a grant
    kEntry,   // the entry itself is the subject (remove): only its folder must be inside
  };

  /// Grants `canonical` and everything below it.
  void grant(const std::filesystem::path& canonical);
  /// The path to act on when `path` lies inside a grant, else an error naming it.
  Result<std::filesystem::path> resolve(const std::filesystem::path& path, Leaf leaf) const;
  /// Whether `path` lies inside a grant.
  bool granted(const std::filesystem::path& path) const;

 private:
  bool inside(const std::filesystem::path& canonical) const;
  mutable std::mutex m_mutex;
  std::set<std::filesystem::path> m_grants;
};

}  // namespace mivo
