/*
 * Runs the embedded configuration through parsing, policy rendering and context building, and
 * checks that broken input is refused.
 */
#include <gtest/gtest.h>

#include "app/embedded.hpp"
#include "framework/app.hpp"
#include "framework/config.hpp"

namespace mivo {
namespace {

// The literals repeat the embedded JSON, so a change there, such as a new version, has to be made
// here too.
TEST(AppConfig, BuiltInValues) {
  auto cfg = parse_app_config(generated::kAppJson);
  ASSERT_TRUE(cfg.ok()) << cfg.error();
  EXPECT_EQ(cfg->product_name, "Mivo");
  EXPECT_EQ(cfg->version, "0.9.10");
  EXPECT_EQ(cfg->identifier, "app.mivo.desktop");
  EXPECT_EQ(cfg->package_name, "mivo");
  ASSERT_EQ(cfg->windows.size(), 1U);
  const WindowConfig* main = cfg->window("main");
  ASSERT_NE(main, nullptr);
  EXPECT_EQ(main->url, "index.html");
  EXPECT_EQ(main->title, "Mivo");
  EXPECT_EQ(main->width, 1280);
  EXPECT_EQ(main->height, 820);
  EXPECT_EQ(main->min_width, 520);
  EXPECT_EQ(main->min_height, 460);
  EXPECT_FALSE(main->create);
  ASSERT_EQ(cfg->updater_endpoints.size(), 1U);
  // The {{target}} placeholder is still unfilled after parsing.
  EXPECT_TRUE(cfg->updater_endpoints[0].ends_with("/downloads/latest-{{target}}.json"));
  EXPECT_EQ(cfg->updater_pubkey.size(), 152U);
}

TEST(AppConfig, PolicyLineKeepsTheDirectiveOrder) {
  auto cfg = parse_app_config(generated::kAppJson);
  ASSERT_TRUE(cfg.ok());
  // Without script hashes no script-src directive is written; with one, it is added at the end,
  // the hash after 'self'.
  EXPECT_EQ(
      render_csp(cfg->csp, {}),
      "default-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self' data: https: asset: "
      "http://asset.localhost; connect-src 'self' ws: wss: http: https:; object-src 'none'; "
      "base-uri 'none'");
  EXPECT_TRUE(render_csp(cfg->csp, {"'sha256-abc'"}).ends_with("; script-src 'self' 'sha256-abc'"));
}

TEST(AppConfig, RejectsBrokenConfigurations) {
  // The last three carry the top-level names and fail on their windows: an object in place of a
  // list, an entry without a label, a negative width.
  for (
      const char* bad :
      {"", "[]", R"({"productName":"Mivo"})",
       R"({"productName":"M","version":"1","identifier":"x","app":{"windows":{}}})",
       R"({"productName":"M","version":"1","identifier":"x","app":{"windows":[{"title":"no label"}]}})",
       R"({"productName":"M","version":"1","identifier":"x","app":{"windows":[{"label":"main","width":-5}]}})"}) {
    EXPECT_FALSE(parse_app_config(bad).ok()) << bad;
  }
}

TEST(Context, BuildsFromTheEmbeddedData) {
  auto ctx =
      build_context(generated::kAppJson, generated::kCapabilitiesJson, generated::page_assets());
  ASSERT_TRUE(ctx.ok()) << ctx.error();
  EXPECT_TRUE(ctx->csp.starts_with("default-src 'self'"));
  // Each call swaps one of the three good inputs for an empty one, so the refusal can be put down
  // to that input alone.
  EXPECT_FALSE(build_context("{}", generated::kCapabilitiesJson, generated::page_assets()).ok());
  EXPECT_FALSE(build_context(generated::kAppJson, "{}", generated::page_assets()).ok());
  EXPECT_FALSE(build_context(generated::kAppJson, generated::kCapabilitiesJson, AssetTable()).ok());
}

}  // namespace
}  // namespace mivo
