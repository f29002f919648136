#!/usr/bin/env bash
# Builds the linked unit tests with AddressSanitizer and UndefinedBehaviorSanitizer in their own
# build directory and runs them. Set MERIDAN_SANITIZER_BUILD_DIR to use another directory,
# MERIDAN_SANITIZER_JOBS to limit the build's jobs.
#
# Only the project's code is instrumented (MERIDAN_SANITIZER_FLAGS, at -O1 with line tables for the
# reports); the framework's modules are built beside it uninstrumented, without debug information.
set -euo pipefail
cd "$(dirname "$0")/.."

build_dir="${MERIDAN_SANITIZER_BUILD_DIR:-build-asan}"
flags="-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined -O1 -g1"

cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -DNDEBUG" -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O2 -DNDEBUG" \
    -DMERIDAN_SANITIZER_FLAGS="$flags" \
    -DMERIDAN_BUILD_BENCH=OFF
cmake --build "$build_dir" --parallel "${MERIDAN_SANITIZER_JOBS:-$(nproc)}" --target meridan_unit_tests
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 "$build_dir/tests/meridan_unit_tests"
