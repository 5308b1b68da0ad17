#!/usr/bin/env bash
# Sets up the machine, builds and runs every test: the normal build (warnings as errors), the
# layout and naming checks (clang-format, clang-tidy), the same tests under AddressSanitizer and
# UBSan, the threaded tests under ThreadSanitizer, and short fuzz runs of the decoder and the encoder.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup-debian.sh

jobs=$(nproc)
stage() { printf '\n==== %s ====\n' "$*"; }

stage "build and test"
cmake -S . -B build -G Ninja -DSC_WERROR=ON
cmake --build build -j "$jobs"
ctest --test-dir build --output-on-failure -j "$jobs" -LE fuzz

stage "layout and naming (clang-format, clang-tidy)"
cmake --build build --target format-check tidy

stage "AddressSanitizer + UBSan"
cmake -S . -B build-asan -G Ninja -DSC_WERROR=ON -DSC_BENCH=OFF -DCMAKE_BUILD_TYPE=Debug \
  -DSC_SANITIZE=address,undefined
cmake --build build-asan -j "$jobs"
ctest --test-dir build-asan --output-on-failure -j "$jobs" -LE fuzz

stage "ThreadSanitizer (threaded tests)"
cmake -S . -B build-tsan -G Ninja -DSC_WERROR=ON -DSC_BENCH=OFF -DCMAKE_BUILD_TYPE=Debug \
  -DSC_SANITIZE=thread
cmake --build build-tsan -j "$jobs"
ctest --test-dir build-tsan --output-on-failure -j "$jobs" -L threads

stage "fuzzing (short runs)"
CC=clang-14 CXX=clang++-14 cmake -S . -B build-fuzz -G Ninja -DSC_WERROR=ON -DSC_BENCH=OFF \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSC_FUZZ=ON
cmake --build build-fuzz -j "$jobs" --target fuzz_report_decoder fuzz_command_encoder
ctest --test-dir build-fuzz --output-on-failure -j "$jobs" -L fuzz
