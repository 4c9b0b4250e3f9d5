#!/usr/bin/env bash
# Installs every Debian package that building and testing Korvane needs.
# Does nothing when they are all present. Needs root (or sudo) only when
# something is missing.
set -euo pipefail

PACKAGES=(
  build-essential cmake ninja-build ccache pkg-config python3 git
  libgtest-dev libgmock-dev libbenchmark-dev
  libboost-dev libevent-dev libleveldb-dev libsqlite3-dev libdb5.3++-dev
  libzmq3-dev libminiupnpc-dev libnatpmp-dev libqrencode-dev
  qtbase5-dev qttools5-dev fonts-dejavu-core
  valgrind libssl-dev
  xvfb xauth
)

missing=()
for pkg in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$pkg")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
