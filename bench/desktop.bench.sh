#!/usr/bin/env bash
# The desktop host against Chromium's app mode, on the built page: time from process start to the
# page's load event, proportional memory (PSS) of all their processes, and the host's binary size.
# host-sw is the host drawing without GPU compositing, as the Chromium peer runs with --disable-gpu.
set -euo pipefail
cd "$(dirname "$0")/.."
if [ ! -f apps/client/dist/index.html ]; then npm run -s build >/dev/null; fi
build=desktop/build
cmake -S desktop -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j"$(nproc)" --target mivo mivo_bench >/dev/null
runs=${MIVO_BENCH_RUNS:-5}
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"; [ -n "${server:-}" ] && kill "$server" 2>/dev/null || true' EXIT
export XDG_RUNTIME_DIR="$scratch/run" XDG_DATA_HOME="$scratch/data" XDG_CACHE_HOME="$scratch/cache"
mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"

port=4689
node scripts/serve.mjs --root apps/client/dist --port "$port" >/dev/null 2>&1 &
server=$!

cat >"$scratch/runs.sh" <<SH
set -euo pipefail
# host <name> [VAR=value…]: one start of the host's probe, as "<name> <ms> <PSS KiB> <processes>".
host() {
  local name=\$1 t0 line
  shift
  t0=\$(date +%s%3N)
  line=\$(env "\$@" "$build/mivo_bench" 2>/dev/null)
  echo "\$name \$(node -e 'const r=JSON.parse(process.argv[1]);console.log(Math.round(r.load_epoch_ms-Number(process.argv[2])), r.pss_kib, r.processes)' "\$line" "\$t0")"
}
for i in \$(seq $runs); do
  host host
  host host-sw WEBKIT_DISABLE_COMPOSITING_MODE=1
  line=\$(node desktop/bench/chromium-peer.mjs "http://127.0.0.1:$port/" 2>/dev/null)
  echo "chromium \$(node -e 'const r=JSON.parse(process.argv[1]);console.log(r.load_ms, r.pss_kib, r.processes)' "\$line")"
done
SH
xvfb-run -a -s "-screen 0 1600x1000x24" bash "$scratch/runs.sh" >"$scratch/out"

median() { sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
for who in host host-sw chromium; do
  load=$(awk -v w="$who" '$1==w {print $2}' "$scratch/out" | median)
  pss=$(awk -v w="$who" '$1==w {print $3}' "$scratch/out" | median)
  procs=$(awk -v w="$who" '$1==w {print $4}' "$scratch/out" | median)
  printf '%-9s start to load event: %5s ms   PSS: %6s KiB in %s processes   (median of %s)\n' \
    "$who" "$load" "$pss" "$procs" "$runs"
done
size=$(stat -c %s "$build/mivo")
strip -o "$scratch/mivo.stripped" "$build/mivo"
stripped=$(stat -c %s "$scratch/mivo.stripped")
page=$(du -sb apps/client/dist | cut -f1)
echo "host binary with the embedded page: $((stripped / 1024)) KiB stripped ($((size / 1024)) KiB with debug info); the page itself is $((page / 1024)) KiB before compression"
