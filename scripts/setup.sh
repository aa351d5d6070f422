#!/usr/bin/env bash
# Installs everything Mivo needs to build, run and test. Safe to run again: it installs only what is
# missing, and `npm ci` is skipped while node_modules matches the lock file.
set -euo pipefail
cd "$(dirname "$0")/.."

DEBIAN_PACKAGES=(
  # page tests and the browser tab
  chromium fonts-dejavu-core
  # the desktop host
  build-essential cmake pkg-config libgtest-dev libgmock-dev
  libgtk-3-dev libwebkit2gtk-4.1-dev libepoxy-dev libayatana-appindicator3-dev
  libsodium-dev libcurl4-openssl-dev libbrotli-dev nlohmann-json3-dev
  xvfb xauth brotli minisign ca-certificates openssl
  # driving and looking at the desktop host under Xvfb
  xdotool imagemagick libxtst-dev
)

missing=()
for pkg in "${DEBIAN_PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$pkg")
  fi
done
if ((${#missing[@]})); then
  echo "setup: installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  SUDO=""
  [ "$(id -u)" = 0 ] || SUDO="sudo"
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

# npm ci wipes node_modules, so only run it when the lock changed since the last install.
stamp=node_modules/.mivo-lock-stamp
if [ ! -f "$stamp" ] || ! cmp -s package-lock.json "$stamp"; then
  npm ci --no-audit --no-fund
  cp package-lock.json "$stamp"
fi
