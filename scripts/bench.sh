#!/usr/bin/env bash
# Every benchmark prints its figures beside the goal it is held to. Not part of `make test`.
# A benchmark that fails (the soak on a lost word) does not stop the others; the run fails at the end.
set -uo pipefail
cd "$(dirname "$0")/.."
shopt -s nullglob
failed=()
for b in bench/*.bench.ts; do
  echo "== $b"
  node --expose-gc --import tsx "$b" || failed+=("$b")
done
for b in bench/*.bench.sh; do
  echo "== $b"
  bash "$b" || failed+=("$b")
done
if [ ${#failed[@]} -gt 0 ]; then
  echo "failed: ${failed[*]}"
  exit 1
fi
