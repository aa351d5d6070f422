#!/usr/bin/env bash
# Builds the desktop host and runs its tests: `desktop/test.sh [junit.xml]`.
# The tests that need a display run under Xvfb.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
junit="${1:-$here/build/ctest.xml}"
case "$junit" in /*) ;; *) junit="$PWD/$junit" ;; esac
build="$here/build"
jobs="$(nproc)"

cmake -S "$here" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j"$jobs"

cd "$build"
# Isolate every run from the person's own folders and running copy.
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
export XDG_DATA_HOME="$scratch/data" XDG_CACHE_HOME="$scratch/cache" \
  XDG_CONFIG_HOME="$scratch/config" XDG_RUNTIME_DIR="$scratch/run"
mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
xvfb-run -a -s "-screen 0 1600x1000x24" \
  ctest --output-on-failure -j"$jobs" --output-junit "$junit"
