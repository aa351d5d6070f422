/*
 * Looks files up by path in a table of compressed entries and decodes the one asked for on each
 * call, keeping no decoded copy. A raw request path has to go through normalize_asset_path first,
 * as the table search compares whole paths byte for byte. Failures come back as error results.
 */
#include "assets.hpp"

#include <brotli/decode.h>

#include <algorithm>
#include <array>
#include <utility>

namespace mivo {

// The entries are only viewed, so their storage must outlive the table; the hashes are copied into
// strings of its own.
AssetTable::AssetTable(std::span<const AssetEntry> entries, std::span<const char* const> hashes)
    : m_entries(entries) {
  for (const char* h : hashes) m_hashes.emplace_back(h);
}

const AssetEntry* AssetTable::find(std::string_view path) const {
  // The binary search needs the entries in the byte order of their paths; an unsorted table would
  // hide files that are in it.
  auto it = std::lower_bound(m_entries.begin(), m_entries.end(), path,
                             [](const AssetEntry& e, std::string_view p) { return e.path < p; });
  // For a missing file lower_bound gives the next greater path or the end, so equality is checked
  // before use.
  if (it == m_entries.end() || std::string_view(it->path) != path) return nullptr;
  return &*it;
}

bool AssetTable::contains(std::string_view path) const {
  return find(path) != nullptr;
}

Result<Asset> AssetTable::get(std::string_view path) const {
  const AssetEntry* e = find(path);
  if (!e) return fail("no embedded file " + std::string(path));
  Asset out{e->mime, std::string(e->size, '\0')};
  // Goes in as the capacity of the buffer and comes back as the count written, so a stream that
  // decodes to fewer bytes than recorded is caught too.
  size_t decoded = e->size;
  const auto rc =
      BrotliDecoderDecompress(e->compressed_size, reinterpret_cast<const uint8_t*>(e->data),
                              &decoded, reinterpret_cast<uint8_t*>(out.bytes.data()));
  if (rc != BROTLI_DECODER_RESULT_SUCCESS || decoded != e->size) {
    return fail("embedded file " + std::string(path) + " does not decode");
  }
  return out;
}

std::string_view mime_for_path(std::string_view path) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 20> kTypes{{
      {".html", "text/html"},
      {".js", "text/javascript"},
      {".mjs", "text/javascript"},
      {".css", "text/css"},
      {".json", "application/json"},
      {".map", "application/json"},
      {".svg", "image/svg+xml"},
      {".png", "image/png"},
      {".jpg", "image/jpeg"},
      {".jpeg", "image/jpeg"},
      {".gif", "image/gif"},
      {".webp", "image/webp"},
      {".ico", "image/x-icon"},
      {".woff", "font/woff"},
      {".woff2", "font/woff2"},
      {".ttf", "font/ttf"},
      {".txt", "text/plain"},
      {".wasm", "application/wasm"},
      {".webmanifest", "application/manifest+json"},
      {".xml", "application/xml"},
  }};
  const auto dot = path.rfind('.');
  const auto slash = path.rfind('/');
  // A dot before the last slash belongs to a folder: in "/a.b/readme" the dot is at 2 and the
  // slash at 4, so there is no extension.
  if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash)) {
    return "application/octet-stream";
  }
  std::string ext(path.substr(dot));
  std::transform(ext.begin(), ext.end(), ext.begin(),
                 [](unsigned char c) { return std::tolower(c); });
  for (const auto& [e, mime] : kTypes) {
    if (e == ext) return mime;
  }
  return "application/octet-stream";
}

Result<std::string> normalize_asset_path(std::string_view raw) {
  // Cutting before decoding keeps an escaped "%3F" in the path as a question mark.
  const auto cut = raw.find_first_of("?#");
  raw = raw.substr(0, cut);
  std::string path;
  for (size_t i = 0; i < raw.size(); ++i) {
    char c = raw[i];
    if (c == '%') {
      auto hex = [](char h) -> int {
        if (h >= '0' && h <= '9') return h - '0';
        if (h >= 'a' && h <= 'f') return h - 'a' + 10;
        if (h >= 'A' && h <= 'F') return h - 'A' + 10;
        return -1;
      };
      if (i + 2 >= raw.size()) return fail("bad escape in path");
      const int hi = hex(raw[i + 1]), lo = hex(raw[i + 2]);
      if (hi < 0 || lo < 0) return fail("bad escape in path");
      // "%2F" gives 2 * 16 + 15 = 47, a slash; the loop's own step then passes the last digit.
      c = static_cast<char>(hi * 16 + lo);
      i += 2;
    }
    if (static_cast<unsigned char>(c) < 0x20 || c == '\\') return fail("bad character in path");
    path += c;
  }
  if (path.empty() || path.front() != '/') path.insert(path.begin(), '/');
  if (path == "/") path = "/index.html";
  // Segments are split after decoding, so "%2e%2e" is refused just like "..".
  size_t start = 0;
  while (start < path.size()) {
    size_t end = path.find('/', start + 1);
    if (end == std::string::npos) end = path.size();
    const std::string_view seg(path.data() + start + 1, end - start - 1);
    if (seg == ".." || seg == ".") return fail("path leaves the page: " + path);
    start = end;
  }
  return path;
}

}  // namespace mivo
