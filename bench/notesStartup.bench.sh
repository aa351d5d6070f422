#!/usr/bin/env bash
# From starting the desktop host, and Chromium's app mode beside it, to the notes list drawn over
# 10,000 notes: desktop/bench/notesStartup.ts under a display of its own.
set -euo pipefail
cd "$(dirname "$0")/.."
if [ ! -f apps/client/dist/index.html ]; then npm run -s build >/dev/null; fi
build=desktop/build
cmake -S desktop -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j"$(nproc)" --target mivo_bench >/dev/null
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
export XDG_RUNTIME_DIR="$scratch/run" XDG_DATA_HOME="$scratch/data" XDG_CACHE_HOME="$scratch/cache" \
  XDG_CONFIG_HOME="$scratch/config"
mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
# Runs from other checkouts share the seeded profiles and the port they were seeded on: one at a
# time, or one would wipe the profiles the other is starting from.
flock "${TMPDIR:-/tmp}/mivo-seeded-profiles.lock" \
  xvfb-run -a -s "-screen 0 1600x1000x24" node --import tsx desktop/bench/notesStartup.ts
