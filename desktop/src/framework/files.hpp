#pragma once
// Files the host writes itself.

#include <filesystem>
#include <string>
#include <string_view>

#include "result.hpp"

namespace mivo {

/// Replaces `path` with `content` whole: a temporary file beside it, fsync, rename, fsync of the
/// folder. Writers in this process are serialised, so two writes never interleave.
Status write_file_atomic(const std::filesystem::path& path, std::string_view content);

/// A free name for a download in `dir`: the suggested file name cut to its last segment, with
/// " (n)" before the extension when taken.
std::filesystem::path unique_download_path(const std::filesystem::path& dir, std::string name);

}  // namespace mivo
