#pragma once
// Invariant checks stay on in release builds: a broken invariant in the host is a bug that must
// stop the process loudly rather than corrupt what the person wrote.

#include <cstdio>
#include <cstdlib>

namespace mivo::detail {
[[noreturn]] inline void check_failed(const char* expr, const char* file, int line) {
  std::fprintf(stderr, "mivo: invariant failed: %s (%s:%d)\n", expr, file, line);
  std::abort();
}
}  // namespace mivo::detail

#define MIVO_CHECK(cond) \
  ((cond) ? static_cast<void>(0) : ::mivo::detail::check_failed(#cond, __FILE__, __LINE__))
