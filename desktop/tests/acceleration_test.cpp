#include <gtest/gtest.h>

#include "framework/acceleration.hpp"

namespace mivo {
namespace {

constexpr const char* kLlvmpipe = "EGL_MESA_device_software EGL_EXT_device_drm_render_node";
constexpr const char* kGpu = "EGL_EXT_device_drm EGL_EXT_device_drm_render_node";

TEST(Acceleration, ExtensionsAreWholeEntries) {
  EXPECT_TRUE(has_extension(kLlvmpipe, "EGL_MESA_device_software"));
  EXPECT_TRUE(has_extension(kGpu, "EGL_EXT_device_drm_render_node"));
  EXPECT_FALSE(has_extension(kGpu, "EGL_EXT_device_drm_render"));
  EXPECT_FALSE(has_extension("EGL_MESA_device_software_x", "EGL_MESA_device_software"));
  EXPECT_FALSE(has_extension("", "EGL_MESA_device_software"));
  EXPECT_FALSE(has_extension(kGpu, ""));
}

TEST(Acceleration, OnlySoftwareGlDrawsWithoutCompositing) {
  struct Case {
    const char* what;
    GlDevices devices;
    std::optional<Acceleration> chosen;
  };
  const Case cases[] = {
      {"the software rasteriser alone", classify_gl_devices({kLlvmpipe}), Acceleration::Never},
      {"no device at all", classify_gl_devices({}), Acceleration::Never},
      {"a GPU", classify_gl_devices({kGpu}), std::nullopt},
      {"a GPU beside the rasteriser", classify_gl_devices({kLlvmpipe, kGpu}), std::nullopt},
      {"a device that names nothing", classify_gl_devices({""}), std::nullopt},
      {"devices EGL cannot list", GlDevices{}, std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(choose_acceleration(c.devices), c.chosen) << c.what;
}

TEST(Acceleration, AnOverrideWinsAndABadOneIsSaidAndIgnored) {
  const GlDevices software = classify_gl_devices({kLlvmpipe});
  const GlDevices gpu = classify_gl_devices({kGpu});
  std::string warning;
  EXPECT_EQ(acceleration_for(software, "always", &warning), Acceleration::Always);
  EXPECT_EQ(acceleration_for(software, "on-demand", &warning), Acceleration::OnDemand);
  EXPECT_EQ(acceleration_for(gpu, "never", &warning), Acceleration::Never);
  EXPECT_EQ(acceleration_for(software, "", &warning), Acceleration::Never);
  EXPECT_EQ(acceleration_for(gpu, nullptr, &warning), std::nullopt);
  EXPECT_EQ(warning, "");
  EXPECT_EQ(acceleration_for(software, "Always", &warning), Acceleration::Never);
  EXPECT_EQ(warning,
            "MIVO_WEBKIT_ACCELERATION: \"Always\" is not always, on-demand or never");
}

}  // namespace
}  // namespace mivo
