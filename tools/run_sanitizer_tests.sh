#!/usr/bin/env bash
# Builds the linked unit tests with AddressSanitizer and UndefinedBehaviorSanitizer in their own
# build directory and runs them. Set MERIDAN_SANITIZER_BUILD_DIR to use another directory,
# MERIDAN_SANITIZER_JOBS to limit the build's jobs.
set -euo pipefail
cd "$(dirname "$0")/.."

build_dir="${MERIDAN_SANITIZER_BUILD_DIR:-build-asan}"
flags="-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined"

cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_CXX_FLAGS="$flags" -DCMAKE_C_FLAGS="$flags" \
    -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined" \
    -DCMAKE_SHARED_LINKER_FLAGS="-fsanitize=address,undefined" \
    -DMERIDAN_BUILD_BENCH=OFF
cmake --build "$build_dir" --parallel "${MERIDAN_SANITIZER_JOBS:-$(nproc)}" --target meridan_unit_tests
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 "$build_dir/tests/meridan_unit_tests"
