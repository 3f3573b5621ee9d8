#!/usr/bin/env bash
# Builds KAVUTIL and the demo generator, writes a fresh copy of the demo installation into a new
# scratch folder and starts KAVUTIL there (build/bin/kavutil); arguments are passed on to it.
#
# The copy: C: is the boot disk with the installation in C:\KAV20 (the current directory),
# A: the release 1.5 old data disk, B: the release 1.5 old program disk. The committed sources
# under demo/ are only read.
set -euo pipefail
cd "$(dirname "$0")/.."
repo=$(pwd)

if [[ -f build/CMakeCache.txt ]] && ! grep -q '^CMAKE_GENERATOR:INTERNAL=Ninja$' build/CMakeCache.txt; then
  rm -rf build/CMakeCache.txt build/CMakeFiles
fi
cmake -G Ninja -S . -B build -DCMAKE_BUILD_TYPE=Debug >/dev/null
cmake --build build --target kavutil preflite kavdemo

scratch=$(mktemp -d -t kavdemo-XXXXXX)
build/bin/kavdemo "$repo/demo" "$scratch" >/dev/null
echo "Demo installation: $scratch (C: = $scratch/C, A: = $scratch/A, B: = $scratch/B)"
echo "KAVUTIL starts in C:\\KAV20; remove the folder when done."

export KAVDRIVES="A=$scratch/A;B=$scratch/B;C=$scratch/C"
export COMSPEC='C:\COMMAND.COM'
cd "$scratch/C/KAV20"
exec "$repo/build/bin/kavutil" "$@"
