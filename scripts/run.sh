#!/usr/bin/env bash
# Sets up the machine, builds the console and starts it.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup-debian.sh
cmake -S . -B build -G Ninja
cmake --build build -j "$(nproc)" --target sensor-console
exec build/src/app/sensor-console
