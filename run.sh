#!/usr/bin/env bash
# Builds the runtime (Release) and the demo game, then plays the demo game.
set -euo pipefail
cd "$(dirname "$0")"
echo "run.sh: checking packages"
tools/install-deps.sh
echo "run.sh: configuring and building build/release"
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DRAZOD_BENCH=ON -DRAZOD_TESTS=OFF > /dev/null
cmake --build build/release
mkdir -p build/demo
echo "run.sh: starting Game in build/demo"
cd build/demo
exec ../release/Game "$@"
