#!/usr/bin/env bash
# Installs the dependencies, builds the plug-in, the tests and the benchmarks, and runs
# every test: unit tests, host tests of the built VST3 bundle, the unit tests again under
# AddressSanitizer and UndefinedBehaviorSanitizer, and a short fuzz run.
set -euo pipefail
cd "$(dirname "$0")/.."

tools/deps.sh

jobs=$(nproc)
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release
cmake --build build --parallel "$jobs"
ctest --test-dir build --output-on-failure --parallel "$jobs" --timeout 900

tools/run_sanitizer_tests.sh
tools/run_fuzz_smoke.sh
