#!/usr/bin/env bash
# run_demo_test.sh BIN-DIR: tools/run-demo.sh in a scratch copy of the repository's top, with a
# stand-in cmake on PATH and the programs of BIN-DIR as the build's result:
#   - a build that fails: its messages are shown, the script exits non-zero and starts nothing;
#   - a build that works: the line saying what is built comes before the build's own progress;
#   - --keep: the command printed at the end starts KAVUTIL on the kept copy again, as printed.
set -euo pipefail
bin=$(cd "$1" && pwd)
repo=$(cd "$(dirname "$0")/../.." && pwd)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

top=$scratch/repo
mkdir -p "$top/tools" "$top/build/bin" "$scratch/fake"
cp "$repo/tools/run-demo.sh" "$repo/tools/jobs.sh" "$top/tools/"
ln -s "$repo/demo" "$top/demo"
for program in kavutil preflite kavdemo; do ln -s "$bin/$program" "$top/build/bin/$program"; done
printf 'CMAKE_GENERATOR:INTERNAL=Ninja\nCMAKE_BUILD_TYPE:STRING=Release\n' >"$top/build/CMakeCache.txt"

# The stand-in: configuring works; building prints what FAKE_BUILD_OUTPUT holds and exits with
# FAKE_BUILD_STATUS. Every call is logged.
cat >"$scratch/fake/cmake" <<'FAKE'
#!/bin/sh
echo "$*" >>"$FAKE_LOG"
case $1 in
  --build) printf '%s\n' "$FAKE_BUILD_OUTPUT"; exit "$FAKE_BUILD_STATUS" ;;
esac
exit 0
FAKE
chmod +x "$scratch/fake/cmake"
export FAKE_LOG=$scratch/cmake.log
export PATH=$scratch/fake:$PATH TMPDIR=$scratch
unset KAV_JOBS CMAKE_BUILD_PARALLEL_LEVEL

# A failing build.
code=0
out=$(printf 'E\n' | FAKE_BUILD_STATUS=1 \
  FAKE_BUILD_OUTPUT="kavutil/menu.cpp:12:3: error: expected ';' before '}' token" \
  KAV_JOBS=3 bash "$top/tools/run-demo.sh" 2>&1) || code=$?
[[ $code != 0 ]] || fail "a failed build exits 0"
grep -qF "kavutil/menu.cpp:12:3: error: expected ';'" <<<"$out" || fail "the compiler's message is not shown: $out"
grep -q "the build failed" <<<"$out" || fail "no word that the build failed: $out"
grep -q "SUPPLEMENTAL UTILITIES MENU" <<<"$out" && fail "KAVUTIL started after a failed build"
grep -q -- "--build build --target kavutil preflite kavdemo -j 3" "$FAKE_LOG" || fail "KAV_JOBS not passed on: $(cat "$FAKE_LOG")"

# A build that works, with --keep: the progress, the menu, then the command to start again.
out=$(printf 'E\n' | FAKE_BUILD_STATUS=0 FAKE_BUILD_OUTPUT="[1/3] Building CXX object kavutil/menu.cpp.o" \
  bash "$top/tools/run-demo.sh" --keep 2>&1) || fail "run-demo.sh --keep exited $?: $out"
# line PATTERN: the number of the first line of the output that matches, or nothing.
line() { grep -n "$1" <<<"$out" | head -1 | cut -d: -f1 || true; }
said=$(line "building KAVUTIL")
built=$(line "^\[1/3\] Building")
menu=$(line "SUPPLEMENTAL UTILITIES MENU")
[[ -n $said && -n $built && -n $menu && $said -lt $built && $built -lt $menu ]] ||
  fail "expected what is built, the build's progress, then the menu: $out"
command=$(grep -A1 "^To start KAVUTIL on it again:" <<<"$out" | tail -1 || true)
[[ $command == "  cd "* ]] || fail "no command to start KAVUTIL again: $out"
kept=$(sed -n 's/^The demo installation is kept in //p' <<<"$out")
[[ -n $kept ]] || { fail "the kept folder is not named: $out"; exit 1; }
[[ -d $kept/C/KAV20 ]] || fail "the kept folder is gone: $kept"
# Run as printed, from another folder and with no drives set: the user file written by a change
# of the path editor shows the kept installation is the one it works on.
again=$(cd / && env -u KAVDRIVES -u COMSPEC bash -c "$command" <<<$'E\n' 2>&1) ||
  fail "the printed command failed: $again"
grep -q "SUPPLEMENTAL UTILITIES MENU" <<<"$again" || fail "the printed command did not start KAVUTIL: $again"
grep -q "drive C:.*$kept/C" < <(cd / && env -u KAVDRIVES bash -c "${command/kavutil\'/kavutil\' --check}" 2>&1) ||
  fail "the printed command does not map C: onto the kept copy"

# Without --keep the copy goes.
out=$(printf 'E\n' | FAKE_BUILD_STATUS=0 FAKE_BUILD_OUTPUT="" bash "$top/tools/run-demo.sh" 2>&1) ||
  fail "run-demo.sh exited $?"
[[ -z $(find "$scratch" -maxdepth 1 -name 'kavdemo-*' -type d ! -path "$kept") ]] ||
  fail "the copy was left without --keep"

((failures == 0)) || exit 1
echo "run-demo.sh test passed"
