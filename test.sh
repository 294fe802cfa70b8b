#!/usr/bin/env bash
# Builds with AddressSanitizer and UndefinedBehaviorSanitizer, runs every test, then runs each fuzz target briefly.
# RAZOD_TSAN=1 ./test.sh builds build/tsan with ThreadSanitizer and runs the tests there instead. Every build here
# treats a warning in the project's own code as an error (RAZOD_WERROR), and fails on any other warning it prints
# (a linker's, or one the compiler raises where an error is not asked for).
set -euo pipefail
cd "$(dirname "$0")"
echo "test.sh: checking packages"
tools/install-deps.sh
jobs=$(nproc)
export SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"

# Builds a folder's targets (all without arguments) and fails if the build printed a warning. ccache replays a
# cached object's warnings, so a build from a clean clone shows every one.
build() {
  local dir=$1
  shift
  local log="$dir/build.log"
  local targets=()
  [ $# -gt 0 ] && targets=(--target "$@")
  if ! cmake --build "$dir" "${targets[@]}" 2>&1 | tee "$log"; then
    echo "test.sh: the build in $dir failed"
    exit 1
  fi
  if grep -q ': warning: ' "$log"; then
    grep ': warning: ' "$log" | head -40
    echo "test.sh: the build in $dir printed warnings: $(grep -c ': warning: ' "$log") (see $log)"
    exit 1
  fi
}

if [ "${RAZOD_TSAN:-0}" = "1" ]; then
  # RAZOD_TSAN_TESTS, when set, names the test programs to build and run (space-separated); all of them otherwise.
  # A test of a program that runs several may be named where a target of its name builds the program
  # (render_check_d3d9 builds render_check).
  # Any report makes its program exit non-zero at the end; second_deadlock_stack shows both paths of a lock
  # inversion; tests/tsan.supp quiets reports inside outside libraries only.
  export TSAN_OPTIONS="${TSAN_OPTIONS:-second_deadlock_stack=1:suppressions=$PWD/tests/tsan.supp}"
  echo "test.sh: ThreadSanitizer build in build/tsan"
  cmake -S . -B build/tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DRAZOD_TSAN=ON -DRAZOD_SHARED=ON -DRAZOD_WERROR=ON > /dev/null
  if [ -n "${RAZOD_TSAN_TESTS:-}" ]; then
    # shellcheck disable=SC2086
    build build/tsan $RAZOD_TSAN_TESTS
    pattern="^($(echo $RAZOD_TSAN_TESTS | tr ' ' '|'))(_shard[0-9]+)?\$"
    (cd build/tsan && ctest --output-on-failure -j "$jobs" -R "$pattern")
  else
    build build/tsan
    (cd build/tsan && ctest --output-on-failure -j "$jobs")
  fi
  echo "test.sh: all done"
  exit 0
fi

echo "test.sh: sanitizer build in build/asan"
cmake -S . -B build/asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DRAZOD_SANITIZE=ON -DRAZOD_SHARED=ON -DRAZOD_WERROR=ON > /dev/null
build build/asan
echo "test.sh: running the tests"
(cd build/asan && ctest --output-on-failure -j "$jobs")

if [ "${RAZOD_SKIP_FUZZ:-0}" != "1" ] && ls fuzz/*.cpp > /dev/null 2>&1; then
  echo "test.sh: fuzz build in build/fuzz (clang)"
  CC=clang CXX=clang++ cmake -S . -B build/fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DRAZOD_FUZZ=ON -DRAZOD_TESTS=OFF -DRAZOD_SHARED=ON -DRAZOD_WERROR=ON > /dev/null
  build build/fuzz
  for src in fuzz/*.cpp; do
    name=$(basename "$src" .cpp)
    work=build/fuzz/corpus-work/$name
    # A fresh work corpus and a fixed seed make each smoke run repeat the same inputs, so a run that passes
    # here passes on every machine; RAZOD_FUZZ_SEED picks other inputs for longer hunts.
    rm -rf "$work"
    mkdir -p "$work"
    seeds=()
    [ -d "fuzz/corpus/$name" ] && seeds+=("fuzz/corpus/$name")
    echo "test.sh: fuzzing $name (seed ${RAZOD_FUZZ_SEED:-1}, at most ${RAZOD_FUZZ_RUNS:-3000} runs or ${RAZOD_FUZZ_SECONDS:-5} s)"
    (cd build/fuzz && SDL_VIDEODRIVER=dummy LSAN_OPTIONS="suppressions=$OLDPWD/fuzz/lsan.supp" ./fuzz_"$name" -seed="${RAZOD_FUZZ_SEED:-1}" -runs="${RAZOD_FUZZ_RUNS:-3000}" -max_total_time="${RAZOD_FUZZ_SECONDS:-5}" -rss_limit_mb=2048 \
        "$OLDPWD/$work" "${seeds[@]/#/$OLDPWD/}" > "corpus-work/$name.log" 2>&1) || {
      echo "test.sh: fuzz target $name failed"; tail -40 "$work.log" 2>/dev/null || tail -40 "build/fuzz/corpus-work/$name.log"; exit 1; }
  done
fi
echo "test.sh: all done"
