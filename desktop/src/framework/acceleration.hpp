#pragma once
// Whether WebKit composites pages with GL. On a machine whose only GL is a software rasteriser,
// composited frames are drawn twice on the processor and stall for seconds under load; drawing
// without compositing is faster there and holds far less memory.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "result.hpp"

namespace mivo {

/// WebKit's hardware acceleration policies.
enum class Acceleration { Always, OnDemand, Never };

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

/// Reads a policy named "always", "on-demand" or "never".
Result<Acceleration> parse_acceleration(std::string_view text);

/// The policy for these devices, or nothing to leave WebKit's own.
std::optional<Acceleration> choose_acceleration(const GlDevices& devices);

/// The policy to set: a valid `override_text` (for diagnosis) wins over the devices; an invalid
/// one is reported in `warning` and ignored.
std::optional<Acceleration> acceleration_for(const GlDevices& devices, const char* override_text,
                                             std::string* warning);

}  // namespace mivo
