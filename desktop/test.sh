#!/usr/bin/env bash
# Builds the desktop host and runs its tests: `desktop/test.sh [junit.xml]`.
# The tests that need a display run under Xvfb. `desktop/test.sh --sanitize` builds and runs them
# under AddressSanitizer and UndefinedBehaviorSanitizer instead, in build-asan, and the headless
# ones under ThreadSanitizer in build-tsan (`make sanitize`).
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
sanitize=""
if [ "${1:-}" = "--sanitize" ]; then
  sanitize=1
  shift
fi
build="$here/build${sanitize:+-asan}"
junit="${1:-$build/ctest.xml}"
case "$junit" in /*) ;; *) junit="$PWD/$junit" ;; esac
jobs="$(nproc)"

if [ -n "$sanitize" ]; then
  cmake -S "$here" -B "$build" -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS=-O1 \
    -DMIVO_SANITIZE=address,undefined >/dev/null
  # Any finding fails its test. What GTK, GLib, fontconfig and WebKit keep for the life of the
  # process is theirs, named in sanitize/; WebKit's own processes are not ours to check.
  export ASAN_OPTIONS="detect_leaks=1:fast_unwind_on_malloc=0:halt_on_error=1:detect_stack_use_after_return=1:check_initialization_order=1:strict_init_order=1"
  export LSAN_OPTIONS="suppressions=$here/sanitize/leaks.supp:print_suppressions=0"
  export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:suppressions=$here/sanitize/undefined.supp"
else
  cmake -S "$here" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
fi
cmake --build "$build" -j"$jobs"

cd "$build"
# Isolate every run from the person's own folders and running copy.
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
export XDG_DATA_HOME="$scratch/data" XDG_CACHE_HOME="$scratch/cache" \
  XDG_CONFIG_HOME="$scratch/config" XDG_RUNTIME_DIR="$scratch/run"
mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
status=0
xvfb-run -a -s "-screen 0 1600x1000x24" \
  ctest --output-on-failure -j"$jobs" --output-junit "$junit" || status=$?
if [ -n "$sanitize" ]; then
  # The threads of the pool, the second-start listener and the updater under ThreadSanitizer: the
  # headless tests only, as GTK and WebKit, built without it, would drown them in reports.
  tsan="$here/build-tsan"
  cmake -S "$here" -B "$tsan" -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS=-O1 \
    -DMIVO_SANITIZE=thread -DMIVO_XVFB_TESTS=OFF >/dev/null
  cmake --build "$tsan" -j"$jobs" --target mivo_unit_tests
  TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1" "$tsan/mivo_unit_tests" || status=$?
fi
exit "$status"
