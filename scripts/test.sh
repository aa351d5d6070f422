#!/usr/bin/env bash
# Runs every test layer and ends with one line: "N passed, N failed" (", N skipped" when any).
# Layers keep going after a failure so one run reports everything.
set -uo pipefail
cd "$(dirname "$0")/.."
out=.test-results
rm -rf "$out" && mkdir -p "$out"
status=0

step() { echo; echo "== $*"; }

step "type-check"
# Each check is one single-threaded tsc: run as many at once as there are cores, largest first, and
# show each one's output whole once they have all ended.
cores=$(nproc)
checks=()
for ws in apps/client e2e packages/core tools/fake-services packages/protocol; do
  [ -f "$ws/tsconfig.json" ] || continue
  while (($(jobs -rp | wc -l) >= cores)); do wait -n || true; done
  name="typecheck-${ws//\//-}"
  (
    npx tsc --noEmit -p "$ws" >"$out/$name.log" 2>&1
    echo $? >"$out/$name.rc"
  ) &
  checks+=("$ws")
done
wait
for ws in "${checks[@]}"; do
  name="typecheck-${ws//\//-}"
  cat "$out/$name.log"
  if [ "$(cat "$out/$name.rc")" != 0 ]; then
    echo "type-check failed: $ws"
    echo '{"failed":1}' >"$out/$name.count"
    status=1
  fi
  rm -f "$out/$name.log" "$out/$name.rc"
done

step "vitest"
npx vitest run --reporter=default --reporter=json --outputFile.json="$out/vitest.json" || status=1

step "build the page"
# Free ports of its own, so runs in other checkouts on this machine never collide. The fakes' ports
# are fixed before the build and listened on minutes later: below the range the system hands out to
# outgoing connections, or a browser's connection could take one meanwhile. A machine that hands out
# port ranges to its runs names the base in MIVO_E2E_PORT.
MIVO_E2E_PORT=${MIVO_E2E_PORT:-$(node scripts/freePorts.mjs 0 90 91)}
export MIVO_E2E_PORT
# The test build's account service and update site are the fakes, on ports fixed before the build.
MIVO_E2E_CLOUD_PORT=$((MIVO_E2E_PORT + 90))
MIVO_E2E_UPDATE_PORT=$((MIVO_E2E_PORT + 91))
export MIVO_E2E_CLOUD_PORT MIVO_E2E_UPDATE_PORT
if MIVO_CLOUD_SERVER_URL="http://127.0.0.1:$MIVO_E2E_CLOUD_PORT" \
  MIVO_UPDATE_ENDPOINT="http://127.0.0.1:$MIVO_E2E_UPDATE_PORT/downloads/latest-{{target}}.json" \
  npm run -s build >"$out/build.log" 2>&1; then
  step "playwright"
  PLAYWRIGHT_JSON_OUTPUT_NAME="$out/playwright.json" npx playwright test --reporter=list,json || status=1
else
  cat "$out/build.log"
  echo '{"failed":1}' >"$out/build.count"
  status=1
fi

if [ -f desktop/CMakeLists.txt ]; then
  step "desktop host"
  if [ -x desktop/test.sh ]; then
    desktop/test.sh "$out/ctest.xml" || status=1
  fi
fi

node scripts/test-summary.mjs "$out" || status=1
exit $status
