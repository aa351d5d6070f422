#!/usr/bin/env bash
# Note windows in the desktop host on a password space: "Open in a new window" to the note's text
# with the key handed over, against the same window unlocked with the password (the peer).
set -euo pipefail
cd "$(dirname "$0")/.."
if [ ! -f apps/client/dist/index.html ]; then npm run -s build >/dev/null; fi
build=desktop/build
cmake -S desktop -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j"$(nproc)" --target mivo_bench_note_window >/dev/null
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
export XDG_RUNTIME_DIR="$scratch/run" XDG_DATA_HOME="$scratch/data" XDG_CACHE_HOME="$scratch/cache" \
  XDG_CONFIG_HOME="$scratch/config"
mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
line=$(MIVO_BENCH_RUNS="${MIVO_BENCH_RUNS:-7}" xvfb-run -a -s "-screen 0 1600x1000x24" \
  "$build/mivo_bench_note_window" 2>/dev/null | tail -1)
node -e '
const r = JSON.parse(process.argv[1]);
const median = (xs) => { const s = xs.filter((x) => x >= 0).sort((a, b) => a - b); return s[Math.floor((s.length - 1) / 2)]; };
const h = median(r.handoff_ms), p = median(r.peer_ms);
console.log(`note window on a password space: ${h} ms with the key handed over; peer (password) ${p} ms; goal: faster than the peer ${h < p ? "ok" : "OVER"}   (medians of ${r.handoff_ms.length})`);
' "$line"
