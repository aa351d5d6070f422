#pragma once
// A strict JSON reader for text from outside the process (bridge messages, the second-start
// socket): it refuses nesting past a bound before it goes deeper, and copies long strings in runs,
// so a 50 MiB backup passed through the bridge costs little more than its own copy.

#include <cstddef>
#include <string_view>

#include <nlohmann/json.hpp>

#include "result.hpp"

namespace mivo {

/// Whether `s` is UTF-8: no overlong forms, surrogates or values past U+10FFFF.
bool is_utf8(std::string_view s);

/// Parses one JSON value (white space around it allowed, nothing else). Strings must be UTF-8;
/// objects and arrays may nest at most `max_depth` levels.
Result<nlohmann::json> read_json(std::string_view text, size_t max_depth);

}  // namespace mivo
