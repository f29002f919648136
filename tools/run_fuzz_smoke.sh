#!/usr/bin/env bash
# Builds the state-restore and preset-reader fuzz targets with clang, libFuzzer and AddressSanitizer in its own
# build directory (line tables only, for the reports) and runs their short CTest runs (the seeds,
# then 30 s of fuzzing each).
# The build directory is build-fuzz unless MERIDAN_FUZZ_BUILD_DIR names another.
# Long runs: see tests/fuzz/CMakeLists.txt.
set -euo pipefail
cd "$(dirname "$0")/.."

build_dir="${MERIDAN_FUZZ_BUILD_DIR:-build-fuzz}"

cmake -S . -B "$build_dir" -G Ninja \
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" \
    -DMERIDAN_BUILD_FUZZ=ON -DMERIDAN_BUILD_BENCH=OFF
cmake --build "$build_dir" --parallel "${MERIDAN_FUZZ_JOBS:-$(nproc)}" --target meridan_state_fuzz meridan_state_seed_corpus \
    meridan_preset_fuzz meridan_preset_seed_corpus
# The two targets' runs go side by side; each target's seeds run before its fuzzing.
ctest --test-dir "$build_dir/tests/fuzz" -L fuzz --output-on-failure --parallel "${MERIDAN_FUZZ_JOBS:-$(nproc)}"
