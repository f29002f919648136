#!/usr/bin/env bash
# Builds the linked unit tests with AddressSanitizer and UndefinedBehaviorSanitizer in their own
# build directory and runs them. Set MERIDAN_SANITIZER_BUILD_DIR to use another directory,
# MERIDAN_SANITIZER_JOBS to limit the build's jobs.
#
# Only the project's code is instrumented (MERIDAN_SANITIZER_FLAGS, with line tables for the
# reports) at -O1; the framework's modules stay uninstrumented and without debug information. When
# MERIDAN_FRAMEWORK_ARCHIVE names the Release build's MeridanJuce archive (tools/run_tests.sh builds
# it first), the modules are linked from it rather than compiled again.
set -euo pipefail
cd "$(dirname "$0")/.."

build_dir="${MERIDAN_SANITIZER_BUILD_DIR:-build-asan}"
flags="-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined -g1"

cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -DNDEBUG" -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O1 -DNDEBUG" \
    -DMERIDAN_SANITIZER_FLAGS="$flags" \
    -DMERIDAN_FRAMEWORK_ARCHIVE="${MERIDAN_FRAMEWORK_ARCHIVE:-}" \
    -DMERIDAN_BUILD_BENCH=OFF
jobs="${MERIDAN_SANITIZER_JOBS:-$(nproc)}"
cmake --build "$build_dir" --parallel "$jobs" --target meridan_unit_tests

# The tests run in as many shards as there are jobs, side by side (they already run as separate
# processes under CTest); each shard's output is shown when it fails.
pids=()
for ((shard = 0; shard < jobs; ++shard)); do
    GTEST_TOTAL_SHARDS="$jobs" GTEST_SHARD_INDEX="$shard" ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 \
        "$build_dir/tests/meridan_unit_tests" > "$build_dir/unit-tests-shard-$shard.log" 2>&1 &
    pids+=($!)
done

status=0
for ((shard = 0; shard < jobs; ++shard)); do
    if wait "${pids[$shard]}"; then
        grep -E '^\[  (PASSED|SKIPPED) ' "$build_dir/unit-tests-shard-$shard.log" | sed "s/^/shard $shard: /"
    else
        cat "$build_dir/unit-tests-shard-$shard.log"
        echo "shard $shard of the sanitizer run failed"
        status=1
    fi
done
exit "$status"
