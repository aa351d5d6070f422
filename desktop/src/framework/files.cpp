/*
 * Replaces files whole, clears up after interrupted writes and picks free names for downloads.
 * Writing and clearing share one mutex and one naming pattern for temporaries: a change to the
 * pattern in one must be made in the other, or leftovers are no longer found.
 */
#include "files.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <mutex>

namespace mivo {

namespace {
// Writers in this process hold it: no temporary of theirs is half-written while it is held.
std::mutex writers;
}  // namespace

void remove_abandoned_temporaries(const std::filesystem::path& path) {
  std::lock_guard lock(writers);
  const auto dir = path.parent_path().empty() ? std::filesystem::path(".") : path.parent_path();
  const std::string prefix = "." + path.filename().string() + ".";
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(dir, ec)) {
    const std::string name = entry.path().filename().string();
    // For `notes.json` the prefix `.notes.json.` has 12 characters, so only 18-character names are
    // looked at further.
    if (name.size() != prefix.size() + 6 || !name.starts_with(prefix)) continue;
    const std::string_view tail = std::string_view(name).substr(prefix.size());
    if (!std::all_of(tail.begin(), tail.end(), [](unsigned char c) { return std::isalnum(c); }))
      continue;
    std::error_code ignored;
    std::filesystem::remove(entry.path(), ignored);  // another's file or gone: left as it is
  }
}

Status write_file_atomic(const std::filesystem::path& path, std::string_view content) {
  std::lock_guard lock(writers);
  const auto dir = path.parent_path().empty() ? std::filesystem::path(".") : path.parent_path();
  std::string tmpl = (dir / ("." + path.filename().string() + ".XXXXXX")).string();
  // Fills in the six X in place. The file is created readable and writable by its owner only, and
  // the rename carries that mode over to `path`.
  const int fd = ::mkostemp(tmpl.data(), O_CLOEXEC);
  if (fd < 0) return fail("cannot write " + path.string() + ": " + std::strerror(errno));
  auto abandon = [&](const char* what) {
    // Taken first, since close and unlink may change errno.
    const std::string why = std::strerror(errno);
    ::close(fd);
    ::unlink(tmpl.c_str());
    return fail(std::string("cannot ") + what + " " + path.string() + ": " + why);
  };
  // A write may take only part of the data, so `done` moves by what it took; empty content skips
  // the loop and leaves an empty file.
  for (size_t done = 0; done < content.size();) {
    const ssize_t n = ::write(fd, content.data() + done, content.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return abandon("write");
    done += static_cast<size_t>(n);
  }
  // The data must be on disk before the rename, or a power cut could leave the final name on
  // incomplete content.
  if (::fsync(fd) != 0) return abandon("sync");
  // `abandon` would close the descriptor a second time, so this path cleans up by itself.
  if (::close(fd) != 0) {
    ::unlink(tmpl.c_str());
    return fail("cannot write " + path.string() + ": " + std::strerror(errno));
  }
  if (::rename(tmpl.c_str(), path.c_str()) != 0) {
    const std::string why = std::strerror(errno);
    ::unlink(tmpl.c_str());
    return fail("cannot replace " + path.string() + ": " + why);
  }
  // Makes the rename itself durable; a failure here is not reported, as the new content is already
  // in place.
  if (const int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dfd >= 0) {
    ::fsync(dfd);
    ::close(dfd);
  }
  return {};
}

std::filesystem::path unique_download_path(const std::filesystem::path& dir, std::string name) {
  // Keep only the last path segment and nothing that hides the file or climbs out of the folder.
  if (const auto slash = name.find_last_of("/\\"); slash != std::string::npos)
    name.erase(0, slash + 1);
  while (!name.empty() && (name.front() == '.' || name.front() == ' ')) name.erase(0, 1);
  std::erase_if(name, [](unsigned char c) { return c < 0x20; });
  if (name.empty()) name = "download";
  const std::filesystem::path base(name);
  const std::string stem = base.stem().string();
  const std::string ext = base.extension().string();
  std::filesystem::path candidate = dir / name;
  // Only the last extension is split off, so a taken `a.tar.gz` becomes `a.tar (1).gz`, then
  // `a.tar (2).gz`.
  for (int n = 1; std::filesystem::exists(candidate); ++n) {
    candidate = dir / (stem + " (" + std::to_string(n) + ")" + ext);
  }
  return candidate;
}

}  // namespace mivo
