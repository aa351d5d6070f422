/*
 * Decides what to ask of WebKit from the GL devices present and an optional override text.
 * Extension lists are counted into GlDevices, and acceleration_for tries the override first,
 * falling back to choose_acceleration. Nothing here queries EGL or the environment: callers pass
 * the strings in.
 */
#include "acceleration.hpp"

#include <algorithm>
#include <cctype>

namespace mivo {

bool has_extension(std::string_view list, std::string_view name) {
  if (name.empty()) return false;
  for (size_t at = list.find(name); at != std::string_view::npos; at = list.find(name, at + 1)) {
    // Both ends must fall on a space or on the edge of the list. Looking for "EGL_A" in "EGL_A_b
    // EGL_A" rejects the hit at 0, because '_' follows it, and accepts the one at 8.
    const size_t end = at + name.size();
    if ((at == 0 || list[at - 1] == ' ') && (end == list.size() || list[end] == ' ')) return true;
  }
  return false;
}

GlDevices classify_gl_devices(const std::vector<std::string>& device_extensions) {
  GlDevices out;
  out.listed = true;
  for (const std::string& extensions : device_extensions) {
    if (has_extension(extensions, "EGL_MESA_device_software"))
      ++out.software;
    else
      ++out.hardware;
  }
  return out;
}

bool gtk_gl_disabled(const char* gdk_gl) {
  if (!gdk_gl) return false;
  // As GLib reads debug lists: words apart by any of ":;, \t", in any case.
  const std::string_view list(gdk_gl);
  constexpr std::string_view kSeparators = ":;, \t";
  for (size_t at = 0; at < list.size();) {
    // Clamping npos to the size lets the last word end with the text; the step to end + 1 then
    // ends the loop.
    const size_t end = std::min(list.find_first_of(kSeparators, at), list.size());
    const std::string_view word = list.substr(at, end - at);
    constexpr std::string_view kDisable = "disable";
    if (word.size() == kDisable.size() &&
        std::equal(word.begin(), word.end(), kDisable.begin(),
                   [](char a, char b) { return std::tolower(static_cast<unsigned char>(a)) == b; }))
      return true;
    at = end + 1;
  }
  return false;
}

Result<AccelerationPolicy> parse_acceleration_policy(std::string_view text) {
  if (text == "always") return AccelerationPolicy::Always;
  if (text == "on-demand") return AccelerationPolicy::OnDemand;
  if (text == "never") return AccelerationPolicy::Never;
  return fail("\"" + std::string(text) + "\" is not always, on-demand or never");
}

Acceleration choose_acceleration(const GlDevices& devices) {
  // A device EGL could not name might be a GPU: leave WebKit to its own choice rather than guess.
  if (!devices.listed || devices.hardware > 0) return {};
  // Also reached when the listing worked but held no device at all.
  return {std::nullopt, true};
}

Acceleration acceleration_for(const GlDevices& devices, const char* override_text,
                              std::string* warning) {
  // An empty text counts as unset and gives no warning.
  if (override_text && *override_text) {
    auto policy = parse_acceleration_policy(override_text);
    if (policy) return {*policy, false};
    if (warning) *warning = "MIVO_WEBKIT_ACCELERATION: " + policy.error();
  }
  return choose_acceleration(devices);
}

}  // namespace mivo
