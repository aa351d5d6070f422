#!/usr/bin/env bash
# Every benchmark prints its figures beside the goal it is held to. Not part of `make test`.
set -euo pipefail
cd "$(dirname "$0")/.."
shopt -s nullglob
for b in bench/*.bench.ts; do
  echo "== $b"
  node --expose-gc --import tsx "$b"
done
for b in bench/*.bench.sh; do
  echo "== $b"
  bash "$b"
done
