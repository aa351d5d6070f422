#!/usr/bin/env bash
# Keys typed right before a reload or a closed tab, counted after it: the browser pinned to two
# cores that two busy loops also load, beside a writer that keeps the disk flushing, as on a busy
# two-core machine (bench/typingLeave.ts).
set -euo pipefail
cd "$(dirname "$0")/.."
if [ ! -f apps/client/dist/index.html ]; then npm run -s build >/dev/null; fi
port=$(node -e 'const s=require("net").createServer().listen(0,"127.0.0.1",()=>{console.log(s.address().port);s.close()})')
scratch="$(mktemp -d)"
pids=()
trap 'kill "${pids[@]}" 2>/dev/null || true; rm -rf "$scratch"' EXIT
node scripts/serve.mjs --root apps/client/dist --port "$port" >/dev/null &
pids+=($!)
for _ in $(seq "${MIVO_BENCH_LOAD:-2}"); do
  taskset -c 0,1 node -e 'for (;;) {}' &
  pids+=($!)
done
taskset -c 0,1 node -e '
const fs = require("fs");
const block = Buffer.alloc(1 << 20, 7);
for (let i = 0; ; i++) {
  const fd = fs.openSync(process.argv[1] + "/load" + (i % 4), "w");
  fs.writeSync(fd, block);
  fs.fsyncSync(fd);
  fs.closeSync(fd);
}' "$scratch" &
pids+=($!)
until curl -sf "http://127.0.0.1:$port/" >/dev/null; do sleep 0.1; done
MIVO_BENCH_PORT="$port" taskset -c 0,1 node --import tsx bench/typingLeave.ts
