/*
 * Checks how a device's extension string leads to the choice of how WebKit paints: entries are
 * matched whole, a list of devices is classified, and the class picks the setting unless an
 * override names one. The last test covers the separate reading of GTK's own GL flags.
 */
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
  // The name looked for is a prefix of the entry here, so a plain substring search would wrongly
  // match.
  EXPECT_FALSE(has_extension("EGL_MESA_device_software_x", "EGL_MESA_device_software"));
  EXPECT_FALSE(has_extension("", "EGL_MESA_device_software"));
  EXPECT_FALSE(has_extension(kGpu, ""));
}

TEST(Acceleration, OnlySoftwareGlPaintsWithTheCpu) {
  const Acceleration webkits_own{};
  const Acceleration cpu{std::nullopt, true};
  struct Case {
    const char* what;
    GlDevices devices;
    Acceleration chosen;
  };
  // An empty list means there is no device and gives the CPU setting, while a default GlDevices
  // means the list is unknown and leaves WebKit its own choice. One GPU outweighs a rasteriser
  // beside it.
  const Case cases[] = {
      {"the software rasteriser alone", classify_gl_devices({kLlvmpipe}), cpu},
      {"no device at all", classify_gl_devices({}), cpu},
      {"a GPU", classify_gl_devices({kGpu}), webkits_own},
      {"a GPU beside the rasteriser", classify_gl_devices({kLlvmpipe, kGpu}), webkits_own},
      {"a device that names nothing", classify_gl_devices({""}), webkits_own},
      {"devices EGL cannot list", GlDevices{}, webkits_own},
  };
  for (const Case& c : cases) EXPECT_EQ(choose_acceleration(c.devices), c.chosen) << c.what;
}

TEST(Acceleration, AnOverrideWinsAndABadOneIsSaidAndIgnored) {
  const GlDevices software = classify_gl_devices({kLlvmpipe});
  const GlDevices gpu = classify_gl_devices({kGpu});
  using P = AccelerationPolicy;
  std::string warning;
  EXPECT_EQ(acceleration_for(software, "always", &warning), (Acceleration{P::Always, false}));
  EXPECT_EQ(acceleration_for(software, "on-demand", &warning), (Acceleration{P::OnDemand, false}));
  EXPECT_EQ(acceleration_for(gpu, "never", &warning), (Acceleration{P::Never, false}));
  EXPECT_EQ(acceleration_for(software, "", &warning), (Acceleration{std::nullopt, true}));
  EXPECT_EQ(acceleration_for(gpu, nullptr, &warning), Acceleration{});
  // One string is shared by the calls above, so this shows that valid, empty and null overrides
  // all leave it untouched.
  EXPECT_EQ(warning, "");
  // Matching is case-sensitive, so "Always" falls back to the software setting.
  EXPECT_EQ(acceleration_for(software, "Always", &warning), (Acceleration{std::nullopt, true}));
  EXPECT_EQ(warning, "MIVO_WEBKIT_ACCELERATION: \"Always\" is not always, on-demand or never");
}

TEST(Acceleration, GtkGlIsOffOnlyWhereItsFlagsSayDisable) {
  struct Case {
    const char* gdk_gl;
    bool off;
  };
  // Commas and colons separate flags, blanks around one are ignored, and each is compared whole in
  // either case, so "disabled" does not count.
  const Case cases[] = {
      {nullptr, false},       {"", false},
      {"disable", true},      {"DISABLE", true},
      {"gles,disable", true}, {"always:disable", true},
      {" disable ", true},    {"gles", false},
      {"disabled", false},    {"software-draw", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(gtk_gl_disabled(c.gdk_gl), c.off) << (c.gdk_gl ? c.gdk_gl : "(unset)");
}

}  // namespace
}  // namespace mivo
