#pragma once
// The data the build embeds: configuration, manifest and the page.

#include <span>
#include <string_view>

#include "framework/assets.hpp"

namespace mivo::generated {
extern const std::string_view kAppJson;
extern const std::string_view kCapabilitiesJson;
extern const AssetEntry kPageAssets[];
extern const size_t kPageAssetCount;
extern const char* const kPageScriptHashes[];
extern const size_t kPageScriptHashCount;

/// The embedded page as an asset table.
inline AssetTable page_assets() {
  return AssetTable(std::span(kPageAssets, kPageAssetCount),
                    std::span(kPageScriptHashes, kPageScriptHashCount));
}
}  // namespace mivo::generated
