#!/usr/bin/env bash
# Compiles every object of the optimised Release configuration (run.sh's options, with the tests and benchmarks on)
# in build/release-warnings and fails on any warning it prints. GCC reports some faults (overlapping copies,
# out-of-bounds offsets) only once it has optimised and inlined, so the Debug sanitizer build cannot see what
# run.sh's build would print. .ci/run calls it after ./test.sh.
set -euo pipefail
cd "$(dirname "$0")/.."
echo "check-release-warnings: Release compile in build/release-warnings, failing on any warning"
cmake -S . -B build/release-warnings -G Ninja -DCMAKE_BUILD_TYPE=Release -DRAZOD_BENCH=ON -DRAZOD_TESTS=ON > /dev/null
# Only the objects (and the programs that generate sources) are built: linking raises no compiler warning. Every
# object is compiled again on each run, ccache answering for the unchanged ones with their warnings too, so that a
# warning fails every run and not only the one that first compiled its file.
mapfile -t objects < <(ninja -C build/release-warnings -t targets all | sed -n 's/: C\(XX\)\?_COMPILER__.*//p')
(cd build/release-warnings && rm -f "${objects[@]}")
log=build/release-warnings/compile.log
if ! cmake --build build/release-warnings --target "${objects[@]}" > "$log" 2>&1; then
  tail -40 "$log"
  echo "check-release-warnings: the Release compile failed (see $log)"
  exit 1
fi
warnings=$(grep -c ': warning: ' "$log" || true)
if [ "$warnings" != 0 ]; then
  grep -A6 ': warning: ' "$log" | head -80
  echo "check-release-warnings: the Release build printed warnings: $warnings (see $log)"
  exit 1
fi
echo "check-release-warnings: no warning in ${#objects[@]} objects"
