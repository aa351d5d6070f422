#!/usr/bin/env bash
# Seeded SIGKILLs of Chromium during the first run, a space deletion and a restore of the real page
# (bench/crashes.ts); each kind's count of runs that ended whole, beside the goal of all of them.
set -euo pipefail
cd "$(dirname "$0")/.."
if [ ! -f apps/client/dist/index.html ]; then npm run -s build >/dev/null; fi
node --import tsx bench/crashes.ts
