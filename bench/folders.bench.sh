#!/usr/bin/env bash
# The desktop host's file and update paths: a large backup written through the bridge against the
# plain atomic write, and a large update fetched and verified against curl.
set -euo pipefail
cd "$(dirname "$0")/.."
if [ ! -f apps/client/dist/index.html ]; then npm run -s build >/dev/null; fi
build=desktop/build
cmake -S desktop -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j"$(nproc)" --target mivo_bench_io >/dev/null
"$build/mivo_bench_io"
