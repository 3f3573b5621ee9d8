#!/usr/bin/env bash
# The Windows stage: cross-builds both programs and every test for 64-bit Windows with MinGW-w64
# in build-win/, runs the unit tests under Wine through ctest, then the end-to-end checks of the
# Windows programs (tools/windows-e2e.sh), and makes the .zip. Every run makes a fresh Wine
# prefix of its own.
# Fails when the toolchain or Wine is missing.
set -euo pipefail
cd "$(dirname "$0")/.."

source tools/jobs.sh  # KAV_JOBS
dir=${KAV_WIN_BUILD:-build-win}

command -v x86_64-w64-mingw32-g++-posix >/dev/null 2>&1 ||
  { echo "MinGW-w64 (g++-mingw-w64-x86-64-posix) is not installed" >&2; exit 1; }
command -v wine64 >/dev/null 2>&1 || [[ -x /usr/lib/wine/wine64 ]] ||
  { echo "Wine (wine64) is not installed" >&2; exit 1; }

echo "== $dir (Windows, under Wine)"
if [[ -f $dir/CMakeCache.txt ]] && ! grep -q '^CMAKE_GENERATOR:INTERNAL=Ninja$' "$dir/CMakeCache.txt"; then
  rm -rf "$dir/CMakeCache.txt" "$dir/CMakeFiles"
fi
rm -rf "$dir/wineprefix" "$dir/wineprefix.lock"
cmake -G Ninja -S . -B "$dir" -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake -DKAV_WERROR=ON
cmake --build "$dir" -j "$jobs"
# A test that fails under Wine is run once more before it counts: under a heavy load Wine now and
# then fails to start a program at all (no output, a few milliseconds); a real failure fails twice.
ctest --test-dir "$dir" --output-on-failure -j "$jobs" --repeat until-pass:2
# The .zip: the programs, the demo generator, the README, the licence and the demo sources in one
# folder; the end-to-end checks try the demo from it.
rm -f "$dir"/kavendrial-utils-*-win64.zip
(cd "$dir" && cpack -G ZIP >/dev/null)
zip=$(echo "$dir"/kavendrial-utils-*-win64.zip)
listing=$(cmake -E tar tf "$zip")
for f in kavutil.exe preflite.exe kavdemo.exe kavstream.exe README.md LICENSE demo/kavinit.txt demo/boot/CONFIG.SYS; do
  grep -q "^kavendrial-utils-[^/]*-win64/$f\$" <<<"$listing" || { echo "$zip lacks $f" >&2; exit 1; }
done
bash tools/windows-e2e.sh "$dir"
echo "Windows package: $zip"
