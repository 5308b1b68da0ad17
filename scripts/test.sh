#!/usr/bin/env bash
# Sets up the machine, builds and runs every test: the normal build (warnings as errors), the
# layout and naming checks (clang-format, clang-tidy), the same tests under AddressSanitizer and
# UBSan, the threaded tests under ThreadSanitizer, and short fuzz runs of the decoder and the encoder.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup-debian.sh

jobs=$(nproc)
stage() {
  current_stage="$*"
  printf '\n==== %s ====\n' "$*"
}

# Runs ctest in a build folder; when a test fails, the command ends by naming the stage and its
# failing tests (CTest keeps the whole log in <build>/Testing/Temporary/LastTest.log).
run_tests() {
  local dir=$1
  shift
  if ! ctest --test-dir "$dir" --output-on-failure -j "$jobs" "$@"; then
    printf '\n==== FAILED: %s ====\n' "$current_stage"
    sed 's/^[0-9]*:/  /' "$dir/Testing/Temporary/LastTestsFailed.log" 2>/dev/null || true
    printf 'Full log: %s/Testing/Temporary/LastTest.log\n' "$dir"
    exit 1
  fi
}

stage "build and test"
cmake -S . -B build -G Ninja -DSC_WERROR=ON
cmake --build build -j "$jobs"
run_tests build -LE fuzz

stage "layout and naming (clang-format, clang-tidy)"
cmake --build build --target format-check tidy

stage "AddressSanitizer + UBSan"
cmake -S . -B build-asan -G Ninja -DSC_WERROR=ON -DSC_BENCH=OFF -DCMAKE_BUILD_TYPE=Debug \
  -DSC_SANITIZE=address,undefined
cmake --build build-asan -j "$jobs"
run_tests build-asan -LE fuzz

stage "ThreadSanitizer (threaded tests)"
cmake -S . -B build-tsan -G Ninja -DSC_WERROR=ON -DSC_BENCH=OFF -DCMAKE_BUILD_TYPE=Debug \
  -DSC_SANITIZE=thread
cmake --build build-tsan -j "$jobs"
run_tests build-tsan -L threads

stage "fuzzing (short runs)"
CC=clang-14 CXX=clang++-14 cmake -S . -B build-fuzz -G Ninja -DSC_WERROR=ON -DSC_BENCH=OFF \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSC_FUZZ=ON
cmake --build build-fuzz -j "$jobs" --target fuzz_report_decoder fuzz_command_encoder
run_tests build-fuzz -L fuzz
