#pragma once
// The page's files, Brotli-compressed into the executable at build time and decoded per request.

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "result.hpp"

namespace mivo {

/// One embedded file as the generator writes it.
struct AssetEntry {
  const char* path;  // from the root, "/index.html"
  const char* mime;
  const char* data;  // Brotli stream
  size_t compressed_size;
  size_t size;  // decoded size
};

/// A decoded file ready to serve.
struct Asset {
  std::string mime;
  std::string bytes;
};

/// Read-only view over a generated table.
class AssetTable {
 public:
  AssetTable() = default;
  AssetTable(std::span<const AssetEntry> entries, std::span<const char* const> script_hashes);

  /// Decodes the file at `path` ("/assets/x.js"); an error names the path.
  Result<Asset> get(std::string_view path) const;
  /// Whether a file exists at `path`.
  bool contains(std::string_view path) const;
  std::span<const AssetEntry> entries() const { return m_entries; }
  /// The policy's sources for the inline scripts of the embedded pages.
  const std::vector<std::string>& script_hashes() const { return m_hashes; }

 private:
  const AssetEntry* find(std::string_view path) const;
  std::span<const AssetEntry> m_entries;  // sorted by path
  std::vector<std::string> m_hashes;
};

/// The MIME type served for a file name.
std::string_view mime_for_path(std::string_view path);

/// Turns a request path into a table key: decodes %XX, drops query and fragment, maps "/" to
/// "/index.html"; refuses ".." segments and control characters.
Result<std::string> normalize_asset_path(std::string_view raw_path);

}  // namespace mivo
