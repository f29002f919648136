#!/usr/bin/env bash
# Installs the dependencies, builds the plug-in (Release) and installs
# "Meridan Channel.vst3" into ~/.vst3.
set -euo pipefail
cd "$(dirname "$0")/.."

tools/deps.sh

cmake -S . -B build-release -G Ninja -DCMAKE_BUILD_TYPE=Release \
      -DMERIDAN_BUILD_TESTS=OFF -DMERIDAN_BUILD_BENCH=OFF
cmake --build build-release --target MeridanChannel_VST3

bundle="build-release/plugin/MeridanChannel_artefacts/Release/VST3/Meridan Channel.vst3"
mkdir -p "$HOME/.vst3"
rm -rf "$HOME/.vst3/Meridan Channel.vst3"
cp -R "$bundle" "$HOME/.vst3/"
echo "Installed: $HOME/.vst3/Meridan Channel.vst3"
