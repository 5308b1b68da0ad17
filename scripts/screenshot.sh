#!/usr/bin/env bash
# Builds the window's snapshot tool, runs it on a virtual X display and saves the main window's
# picture. Also prints the start-up time to the first paint.
#   scripts/screenshot.sh [OUT.png]          the window as it starts (default docs/window.png)
#   scripts/screenshot.sh --live [OUT.png]   receiving from the module simulator, dump and chart on
#                                            (default docs/window-live.png)
set -euo pipefail
cd "$(dirname "$0")/.."
mode=()
out=docs/window.png
if [ "${1:-}" = "--live" ]; then
  mode=(--live)
  out=docs/window-live.png
  shift
fi
out="${1:-$out}"
build="${SC_BUILD_DIR:-build}"
[ -f "$build/build.ninja" ] || cmake -S . -B "$build" -G Ninja
cmake --build "$build" -j4 --target window_snapshot
mkdir -p "$(dirname "$out")"
xvfb-run -a -s "-screen 0 1600x900x24 -dpi 96" "$build/tests/console/window_snapshot" "${mode[@]}" "$out"
echo "saved $out"
