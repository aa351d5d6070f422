/*
 * Decides which path a file command may act on, from folders granted in memory. A request is first
 * checked as text, then links are resolved as far as the path exists, and only the resolved form
 * is compared with the grants. Callers must act on the returned path, since it is the one that was
 * judged.
 */
#include "fs_scope.hpp"

#include <algorithm>

namespace mivo {

namespace fs = std::filesystem;

namespace {

// Compares whole components, so `/a/notes` holds `/a/notes/x` and itself but not `/a/notes2`.
bool is_within(const fs::path& root, const fs::path& path) {
  auto [ri, pi] = std::mismatch(root.begin(), root.end(), path.begin(), path.end());
  return ri == root.end();
}

// The canonical form of the deepest part of `path` that exists; links on the way are resolved, so
// a link inside a grant that points elsewhere is judged by where it leads.
Result<fs::path> deepest_existing(const fs::path& path) {
  fs::path existing = path;
  fs::path rest;
  std::error_code ec;
  // symlink_status does not follow links, so a dangling link stops the walk and then fails in
  // canonical instead of passing as a missing name.
  while (!fs::exists(fs::symlink_status(existing, ec))) {
    if (!existing.has_relative_path()) return fail("no such folder: " + path.string());
    rest = rest.empty() ? existing.filename() : existing.filename() / rest;
    existing = existing.parent_path();
  }
  const fs::path canonical = fs::canonical(existing, ec);
  if (ec) return fail("cannot resolve " + existing.string() + ": " + ec.message());
  return rest.empty() ? canonical : canonical / rest;
}

}  // namespace

bool holds_nul(std::string_view path) {
  return path.find('\0') != std::string_view::npos;
}

// Only tidies the text; links must already be resolved, because `inside` compares with resolved
// paths.
void FsScope::grant(const fs::path& canonical) {
  std::lock_guard lock(m_mutex);
  m_grants.insert(canonical.lexically_normal());
}

bool FsScope::inside(const fs::path& canonical) const {
  std::lock_guard lock(m_mutex);
  return std::any_of(m_grants.begin(), m_grants.end(),
                     [&](const fs::path& g) { return is_within(g, canonical); });
}

Result<fs::path> FsScope::resolve(const fs::path& path, Leaf leaf) const {
  if (holds_nul(path.native())) {
    std::string shown = path.string();
    for (size_t at = shown.find('\0'); at != std::string::npos; at = shown.find('\0', at + 2))
      shown.replace(at, 1, "\\0");
    return fail("forbidden path: " + shown);
  }
  auto refuse = [&] { return fail("forbidden path: " + path.string()); };
  if (!path.is_absolute()) return refuse();
  // Refused before normalising, which would drop `link/..` as text although the link may lead
  // elsewhere.
  for (const auto& part : path) {
    if (part == "..") return refuse();
  }
  const fs::path plain = path.lexically_normal();
  fs::path subject = plain;
  if (!plain.has_filename()) subject = plain.parent_path();  // a trailing separator
  if (leaf == Leaf::kEntry) {
    if (!subject.has_relative_path()) return refuse();
    auto folder = deepest_existing(subject.parent_path());
    if (!folder) return refuse();
    const fs::path target = *folder / subject.filename();
    // The last name is not followed, so removing a link acts on the link. A granted folder itself
    // is refused unless its parent is granted too.
    return inside(*folder) && inside(target) ? Result<fs::path>(target) : refuse();
  }
  auto target = deepest_existing(subject);
  if (!target || !inside(*target)) return refuse();
  return *target;
}

// A path that does not exist yet can count too, as long as it would lie inside a grant.
bool FsScope::granted(const fs::path& path) const {
  return resolve(path, Leaf::kFollow).ok();
}

}  // namespace mivo
