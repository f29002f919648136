#!/usr/bin/env bash
# Installs the dependencies, builds the plug-in, the tests and the benchmarks, and runs
# every test: unit tests, host tests of the built VST3 bundle, the unit tests again under
# AddressSanitizer and UndefinedBehaviorSanitizer, the concurrency test under ThreadSanitizer,
# and a short fuzz run. MERIDAN_JOBS limits the parallel jobs of every build (default: all cores).
set -euo pipefail
cd "$(dirname "$0")/.."

tools/deps.sh

jobs="${MERIDAN_JOBS:-$(nproc)}"
export MERIDAN_SANITIZER_JOBS="${MERIDAN_SANITIZER_JOBS:-$jobs}"
export MERIDAN_TSAN_JOBS="${MERIDAN_TSAN_JOBS:-$jobs}"
export MERIDAN_FUZZ_JOBS="${MERIDAN_FUZZ_JOBS:-$jobs}"
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release
cmake --build build --parallel "$jobs"
ctest --test-dir build --output-on-failure --parallel "$jobs" --timeout 900

# The sanitizer build links the framework's modules from this build instead of compiling them again.
MERIDAN_FRAMEWORK_ARCHIVE="$PWD/build/libMeridanJuce.a" tools/run_sanitizer_tests.sh
tools/run_thread_sanitizer_tests.sh
tools/run_fuzz_smoke.sh
