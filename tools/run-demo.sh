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
cmake -G Ninja -S . -B build -DCMAKE_BUILD_TYPE="$build_type" >/dev/null
cmake --build build --target kavutil preflite kavdemo >/dev/null

scratch=$(mktemp -d -t kavdemo-XXXXXX)
finish() {
  if ((keep)); then
    echo "The demo installation is kept in $scratch"
    echo "(C: = $scratch/C, A: = $scratch/A, B: = $scratch/B); remove it when done."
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
