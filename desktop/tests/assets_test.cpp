/*
 * Compares the embedded page files with the dist folder and pins the rules that turn a request
 * path into a table key. The first test needs MIVO_DIST_DIR to be the folder the table was made
 * from.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "app/embedded.hpp"
#include "framework/app.hpp"

namespace mivo {
namespace {

namespace fs = std::filesystem;

TEST(Assets, EveryDistFileRoundTripsWithItsMimeType) {
  const fs::path root = MIVO_DIST_DIR;
  const AssetTable table = generated::page_assets();
  size_t files = 0;
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    if (!e.is_regular_file()) continue;
    ++files;
    // Keys are the path below the root with a leading slash and forward slashes on every platform.
    const std::string key = "/" + fs::relative(e.path(), root).generic_string();
    std::ifstream in(e.path(), std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    auto asset = table.get(key);
    ASSERT_TRUE(asset.ok()) << asset.error();
    EXPECT_EQ(asset->bytes, bytes.str()) << key;
    EXPECT_EQ(asset->mime, mime_for_path(key)) << key;
  }
  // The loop proves that each file on disk is embedded; equal counts rule out extra entries in the
  // table.
  EXPECT_EQ(files, table.entries().size());
  EXPECT_EQ(table.get("/index.html")->mime, "text/html");
}

// Only the last extension counts, in either case, and a dot in a folder name is not one:
// "/dir.v2/noext" gets the fallback type.
TEST(Assets, MimeTypes) {
  EXPECT_EQ(mime_for_path("/a/b.JS"), "text/javascript");
  EXPECT_EQ(mime_for_path("/x.css"), "text/css");
  EXPECT_EQ(mime_for_path("/x.js.map"), "application/json");
  EXPECT_EQ(mime_for_path("/favicon.svg"), "image/svg+xml");
  EXPECT_EQ(mime_for_path("/dir.v2/noext"), "application/octet-stream");
}

TEST(Assets, RequestPathsAreNormalisedAndConfined) {
  struct Case {
    const char* raw;
    const char* want;  // nullptr: refused
  };
  // The query and fragment are dropped, and an escaped "%2e%2e" is refused just like a plain "..".
  // A cut-off escape, a zero byte and a backslash are refused too.
  for (const Case& c : std::initializer_list<Case>{{"/", "/index.html"},
                                                   {"", "/index.html"},
                                                   {"/index.html?note=a#x", "/index.html"},
                                                   {"/assets/a%20b.js", "/assets/a b.js"},
                                                   {"/../etc/passwd", nullptr},
                                                   {"/assets/%2e%2e/x", nullptr},
                                                   {"/a%2", nullptr},
                                                   {"/a%00b", nullptr},
                                                   {"/a\\b", nullptr}}) {
    auto got = normalize_asset_path(c.raw);
    if (c.want) {
      ASSERT_TRUE(got.ok()) << c.raw << ": " << got.error();
      EXPECT_EQ(*got, c.want);
    } else {
      EXPECT_FALSE(got.ok()) << c.raw;
    }
  }
}

}  // namespace
}  // namespace mivo
