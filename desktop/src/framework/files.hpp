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

/// Removes the temporaries that writes of `path` killed mid-way left beside it (".<name>." and
/// six letters or digits); nothing else. A folder is listed for it, so it is for the few files
/// whose leftovers are large, not for every write.
void remove_abandoned_temporaries(const std::filesystem::path& path);

/// A free name for a download in `dir`: the suggested file name cut to its last segment, with
/// " (n)" before the extension when taken.
std::filesystem::path unique_download_path(const std::filesystem::path& dir, std::string name);

}  // namespace mivo
