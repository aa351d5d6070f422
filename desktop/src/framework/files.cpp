#include "files.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>

namespace mivo {

Status write_file_atomic(const std::filesystem::path& path, std::string_view content) {
  static std::mutex writers;
  std::lock_guard lock(writers);
  const auto dir = path.parent_path().empty() ? std::filesystem::path(".") : path.parent_path();
  std::string tmpl = (dir / ("." + path.filename().string() + ".XXXXXX")).string();
  const int fd = ::mkostemp(tmpl.data(), O_CLOEXEC);
  if (fd < 0) return fail("cannot write " + path.string() + ": " + std::strerror(errno));
  auto abandon = [&](const char* what) {
    const std::string why = std::strerror(errno);
    ::close(fd);
    ::unlink(tmpl.c_str());
    return fail(std::string("cannot ") + what + " " + path.string() + ": " + why);
  };
  for (size_t done = 0; done < content.size();) {
    const ssize_t n = ::write(fd, content.data() + done, content.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return abandon("write");
    done += static_cast<size_t>(n);
  }
  if (::fsync(fd) != 0) return abandon("sync");
  if (::close(fd) != 0) {
    ::unlink(tmpl.c_str());
    return fail("cannot write " + path.string() + ": " + std::strerror(errno));
  }
  if (::rename(tmpl.c_str(), path.c_str()) != 0) {
    const std::string why = std::strerror(errno);
    ::unlink(tmpl.c_str());
    return fail("cannot replace " + path.string() + ": " + why);
  }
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
  for (int n = 1; std::filesystem::exists(candidate); ++n) {
    candidate = dir / (stem + " (" + std::to_string(n) + ")" + ext);
  }
  return candidate;
}

}  // namespace mivo
