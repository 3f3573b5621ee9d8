#!/usr/bin/env bash
# The ThreadSanitizer stage: a build in build-tsan/ (shared run-times, as the instrumentation
# needs) of the console and the program, then the terminal tests of the platform, the copies
# the host's workers make ahead, and the program's tests on real terminals under tmux (the
# resize-and-signal storm among them), with the program itself instrumented. Fails on any test failure and on any report, of the tests or
# of the program they start.
set -euo pipefail
cd "$(dirname "$0")/.."

# KAV_JOBS (or CMAKE_BUILD_PARALLEL_LEVEL) limits the jobs, as in every stage.
source tools/jobs.sh
dir=build-tsan

if [[ -f $dir/CMakeCache.txt ]] && ! grep -q '^CMAKE_GENERATOR:INTERNAL=Ninja$' "$dir/CMakeCache.txt"; then
  rm -rf "$dir/CMakeCache.txt" "$dir/CMakeFiles"
fi
echo "== $dir (ThreadSanitizer)"
cmake -G Ninja -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKAV_TSAN=ON
cmake --build "$dir" -j "$jobs" --target kavutil platform_tests kavutil_lib_tests

reports=$(mktemp -d)
trap 'rm -rf "$reports"' EXIT
# Reports go to files (the program's would otherwise land on its terminal); the run stops at the
# first one.
export TSAN_OPTIONS="halt_on_error=1 exitcode=66 second_deadlock_stack=1 log_path=$reports/report"
failed=0
"$dir/bin/platform_tests" --gtest_filter='Terminal*:PacedPainter*:Console*:CopiesAhead*' || failed=1
"$dir/bin/kavutil_lib_tests" --gtest_filter='TerminalSize*:AlternateScreen*:StopAndContinue*:NoColour*' || failed=1
if compgen -G "$reports/report*" >/dev/null; then
  cat "$reports"/report* >&2
  echo "ThreadSanitizer reported $(cat "$reports"/report* | grep -c '^WARNING: ThreadSanitizer') problem(s)" >&2
  exit 1
fi
((failed == 0)) || { echo "ThreadSanitizer stage: tests failed" >&2; exit 1; }
echo "ThreadSanitizer stage: no reports."
