#!/usr/bin/env bash
# Builds the concurrency test alone with clang and ThreadSanitizer in its own build directory
# and runs it: the audio thread processes while another thread saves and restores state, changes
# parameters and reads the meters. Only that test and what it links are built.
# Set MERIDAN_TSAN_BUILD_DIR to use another directory, MERIDAN_TSAN_JOBS to limit the build's jobs.
#
# Unlike AddressSanitizer, ThreadSanitizer needs every access and every synchronisation instrumented
# (an uninstrumented atomic in the framework would hide the order it creates), so the framework's
# modules are instrumented too; -O1 and line tables alone (no full debug information) keep that
# build shorter.
set -euo pipefail
cd "$(dirname "$0")/.."

build_dir="${MERIDAN_TSAN_BUILD_DIR:-build-tsan}"
flags="-fsanitize=thread -fno-omit-frame-pointer"

cmake -S . -B "$build_dir" -G Ninja \
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g1 -DNDEBUG" -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O1 -g1 -DNDEBUG" \
    -DCMAKE_CXX_FLAGS="$flags" -DCMAKE_C_FLAGS="$flags" \
    -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=thread" \
    -DCMAKE_SHARED_LINKER_FLAGS="-fsanitize=thread" \
    -DMERIDAN_BUILD_BENCH=OFF
cmake --build "$build_dir" --parallel "${MERIDAN_TSAN_JOBS:-$(nproc)}" --target meridan_concurrency_tests
TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1" "$build_dir/tests/meridan_concurrency_tests"
