#!/usr/bin/env bash
# Builds KAVUTIL and the demo generator (Release, in build/), writes a fresh copy of the demo
# installation into a new scratch folder and starts KAVUTIL there; arguments other than --keep
# are passed on to it. When the program ends, the copy is removed, unless --keep was given: then
# its folder is printed after the program's screen is gone.
#
# The copy: C: is the boot disk with the installation in C:\KAV20 (the current directory),
# A: the release 1.5 old data disk, B: the release 1.5 old program disk. The committed sources
# under demo/ are only read.
set -euo pipefail
cd "$(dirname "$0")/.."
repo=$(pwd)

keep=0
args=()
for arg in "$@"; do
  if [[ $arg == --keep ]]; then keep=1; else args+=("$arg"); fi
done

if [[ -f build/CMakeCache.txt ]] && ! grep -q '^CMAKE_GENERATOR:INTERNAL=Ninja$' build/CMakeCache.txt; then
  rm -rf build/CMakeCache.txt build/CMakeFiles
fi
build_type=Release
if [[ -f build/CMakeCache.txt ]]; then  # keep the build type a build/ folder already has
  build_type=$(sed -n 's/^CMAKE_BUILD_TYPE:STRING=//p' build/CMakeCache.txt)
  build_type=${build_type:-Release}
fi
source tools/jobs.sh  # KAV_JOBS

# The build says what it does; its own progress follows, and on a failure the compiler's messages.
if [[ -x build/bin/kavutil && -x build/bin/kavdemo ]]; then
  echo "run-demo.sh: building KAVUTIL, PREFLITE and the demo generator in build/ ($build_type, only what changed)"
else
  echo "run-demo.sh: building KAVUTIL, PREFLITE and the demo generator in build/ ($build_type, $jobs jobs);"
  echo "a first build takes about 10 seconds with 6 jobs, half a minute with 2"
fi
log=$(mktemp -t kavdemo-configure-XXXXXX)
if ! cmake -G Ninja -S . -B build -DCMAKE_BUILD_TYPE="$build_type" >"$log" 2>&1; then
  cat "$log" >&2
  rm -f "$log"
  echo "run-demo.sh: configuring build/ failed (messages above)" >&2
  exit 1
fi
rm -f "$log"
if ! cmake --build build --target kavutil preflite kavdemo -j "$jobs"; then
  echo "run-demo.sh: the build failed (the compiler's messages are above)" >&2
  exit 1
fi

# quoted TEXT: TEXT in single quotes for the shell.
# shellcheck disable=SC2317  # called from the trap below
quoted() { printf "'%s'" "${1//\'/\'\\\'\'}"; }

scratch=$(mktemp -d -t kavdemo-XXXXXX)
# shellcheck disable=SC2317  # the trap's
finish() {
  if ((keep)); then
    echo "The demo installation is kept in $scratch"
    echo "(C: = $scratch/C, A: = $scratch/A, B: = $scratch/B); remove it when done."
    echo "To start KAVUTIL on it again:"
    echo "  cd $(quoted "$scratch/C/KAV20") && KAVDRIVES=$(quoted "$KAVDRIVES") COMSPEC='C:\COMMAND.COM' $(quoted "$repo/build/bin/kavutil")"
  else
    rm -rf "$scratch"
  fi
}
trap finish EXIT
# Ctrl-C belongs to the program; this script only waits for it to end, then cleans up.
trap ':' INT

build/bin/kavdemo "$repo/demo" "$scratch" >/dev/null

export KAVDRIVES="A=$scratch/A;B=$scratch/B;C=$scratch/C"
export COMSPEC='C:\COMMAND.COM'
cd "$scratch/C/KAV20"
status=0
"$repo/build/bin/kavutil" "${args[@]+"${args[@]}"}" || status=$?
exit "$status"
