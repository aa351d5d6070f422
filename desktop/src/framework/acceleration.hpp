#pragma once
// How WebKit draws pages. On a machine whose only GL is a software rasteriser, painting the page
// with GL means rasterising twice on the processor: there GTK's GL is left off, so WebKit does not
// composite and draws with the CPU, and its processes start sooner. Where GTK's GL is on anyway (a
// display opened before us, the person's own GDK_GL), WebKit composites tiles painted by the CPU.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "result.hpp"

namespace mivo {

/// WebKit's feature that composites a frame only where it changed: turned on where tiles are
/// painted by the CPU, since compositing there runs on the software rasteriser.
inline constexpr const char* kDamageOnlyFeature = "UseDamagingInformationForCompositing";

/// WebKit's hardware acceleration policies.
enum class AccelerationPolicy { Always, OnDemand, Never };

/// What the host asks of WebKit: a policy (or WebKit's own) and whether tiles are painted by the CPU.
struct Acceleration {
  std::optional<AccelerationPolicy> policy;
  bool cpu_painting = false;
  bool operator==(const Acceleration&) const = default;
};

/// The GL devices EGL offers this process.
struct GlDevices {
  bool listed = false;  // false when EGL cannot enumerate its devices
  int hardware = 0;
  int software = 0;
};

/// Counts devices from each one's EGL extension list: Mesa marks its software rasteriser's.
GlDevices classify_gl_devices(const std::vector<std::string>& device_extensions);

/// Whether the space-separated extension list holds `name` as a whole entry.
bool has_extension(std::string_view list, std::string_view name);

/// Whether GDK_GL, GTK's list of GL flags, names "disable": GTK then makes no GL context, and
/// WebKit, which asks GTK for one before it composites, never composites.
bool gtk_gl_disabled(const char* gdk_gl);

/// Reads a policy named "always", "on-demand" or "never".
Result<AccelerationPolicy> parse_acceleration_policy(std::string_view text);

/// What to ask of WebKit on these devices.
Acceleration choose_acceleration(const GlDevices& devices);

/// What to ask: a valid `override_text` (a policy, for diagnosis, with WebKit painting as it
/// would) wins over the devices; an invalid one is reported in `warning` and ignored.
Acceleration acceleration_for(const GlDevices& devices, const char* override_text,
                              std::string* warning);

}  // namespace mivo
