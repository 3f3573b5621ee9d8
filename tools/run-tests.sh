#!/usr/bin/env bash
# Builds everything and runs every test: first in build/ (Release, as the programs are shipped,
# the package test included), then once more in build-asan/ (Debug) with
# AddressSanitizer + UndefinedBehaviorSanitizer and warnings as errors; then the Windows stage
# (tools/run-windows.sh), the ThreadSanitizer stage of the terminal and of the copies made
# ahead (tools/run-tsan.sh) and the fuzz stage; in between, a build of the programs alone with
# -DBUILD_TESTING=OFF and GoogleTest out of reach (tools/tests/build_without_tests.sh).
# Configuring checks the layers (cmake/KavLayers.cmake): a library cycle, or an include of a
# library the target does not link, fails the run there.
set -euo pipefail
cd "$(dirname "$0")/.."

# KAV_JOBS (or CMAKE_BUILD_PARALLEL_LEVEL) limits the jobs of every stage; default every core.
source tools/jobs.sh

# configure DIR ARGS...: a Ninja build folder (a folder made by another generator is redone).
configure() {
  local dir=$1
  shift
  if [[ -f $dir/CMakeCache.txt ]] && ! grep -q '^CMAKE_GENERATOR:INTERNAL=Ninja$' "$dir/CMakeCache.txt"; then
    rm -rf "$dir/CMakeCache.txt" "$dir/CMakeFiles"
  fi
  cmake -G Ninja -S . -B "$dir" "$@"
}

run() {
  local dir=$1
  shift
  echo "== $dir"
  configure "$dir" "$@"
  cmake --build "$dir" -j "$jobs"
  ctest --test-dir "$dir" --output-on-failure -j "$jobs"
}

run build -DCMAKE_BUILD_TYPE=Release
ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1} UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1} \
  run build-asan -DCMAKE_BUILD_TYPE=Debug -DKAV_SANITIZE=ON -DKAV_WERROR=ON
# Building from source with the tests off needs no GoogleTest.
bash tools/tests/build_without_tests.sh
# The Windows stage: the cross build, its unit tests and the end-to-end checks under Wine.
bash tools/run-windows.sh
# The ThreadSanitizer stage: the terminal tests and a resize-and-signal storm on the real program.
bash tools/run-tsan.sh
# The fuzz stage: every seed replayed, then each target fuzzed briefly (tools/run-fuzz.sh; set
# KAV_FUZZ_TIME for longer or 0 to replay only). Skipped with a message without clang/libFuzzer.
bash tools/run-fuzz.sh --time "${KAV_FUZZ_TIME:-15}" --parallel "$((jobs < 2 ? jobs : 2))"
echo "All tests passed."
