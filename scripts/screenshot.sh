#!/usr/bin/env bash
# Builds the window's snapshot tool, runs it on a virtual X display and saves the main window's
# picture (default docs/window.png). Also prints the start-up time to the first paint.
set -euo pipefail
cd "$(dirname "$0")/.."
out="${1:-docs/window.png}"
build="${SC_BUILD_DIR:-build}"
[ -f "$build/build.ninja" ] || cmake -S . -B "$build" -G Ninja
cmake --build "$build" -j4 --target window_snapshot
mkdir -p "$(dirname "$out")"
xvfb-run -a -s "-screen 0 1600x900x24 -dpi 96" "$build/tests/console/window_snapshot" "$out"
echo "saved $out"
