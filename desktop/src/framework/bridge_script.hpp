#pragma once
// Scripts the host puts into its own pages before they load.

#include <string>

namespace mivo {

/// The page world: the internal global (invoke, events) and the public shell marker.
std::string page_world_script(const std::string& label, const std::string& version);
/// The isolated world: the only code that can reach the host's message handler.
std::string bridge_world_script();

}  // namespace mivo
