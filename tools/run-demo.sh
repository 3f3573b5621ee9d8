#!/usr/bin/env bash
# Builds KAVUTIL and starts it (build/bin/kavutil); arguments are passed on to it.
set -euo pipefail
cd "$(dirname "$0")/.."

if [[ -f build/CMakeCache.txt ]] && ! grep -q '^CMAKE_GENERATOR:INTERNAL=Ninja$' build/CMakeCache.txt; then
  rm -rf build/CMakeCache.txt build/CMakeFiles
fi
cmake -G Ninja -S . -B build -DCMAKE_BUILD_TYPE=Debug >/dev/null
cmake --build build --target kavutil preflite
exec build/bin/kavutil "$@"
