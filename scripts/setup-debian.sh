#!/usr/bin/env bash
# Installs every Debian package the console needs to build, run, test, fuzz and benchmark.
# Idempotent. Runs as root, or through sudo for a normal user.
set -euo pipefail

PACKAGES=(
  build-essential cmake ninja-build pkg-config
  qt6-base-dev qt6-base-dev-tools libgl-dev
  libqcustomplot-dev
  fonts-wqy-microhei
  googletest libgtest-dev libgmock-dev
  libbenchmark-dev
  clang-14 libclang-rt-14-dev clang-format-14 clang-tidy-14
  xvfb xauth
)

if [ "$(id -u)" -eq 0 ]; then SUDO=(); else SUDO=(sudo); fi

missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

if ((${#missing[@]})); then
  "${SUDO[@]}" apt-get update
  DEBIAN_FRONTEND=noninteractive "${SUDO[@]}" apt-get install -y --no-install-recommends "${missing[@]}"
fi
