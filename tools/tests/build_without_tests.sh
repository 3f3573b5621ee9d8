#!/usr/bin/env bash
# build_without_tests.sh [DIR]: builds the programs from source as a user who installs them would,
# with -DBUILD_TESTING=OFF in a fresh build folder (default build-notest/, made anew) where
# GoogleTest cannot be found: configuring, building and installing must need only a compiler,
# CMake and Ninja, and build no test.
set -euo pipefail
cd "$(dirname "$0")/../.."
source tools/jobs.sh
dir=${1:-build-notest}
rm -rf "$dir"
fail() { echo "FAIL: $*" >&2; exit 1; }

echo "== $dir (BUILD_TESTING=OFF, no GoogleTest)"
cmake -G Ninja -S . -B "$dir" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF \
  -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON -DGTest_DIR=/nonexistent >"$dir.log" 2>&1 ||
  { cat "$dir.log"; fail "configuring with BUILD_TESTING=OFF"; }
cmake --build "$dir" -j "$jobs" >>"$dir.log" 2>&1 || { cat "$dir.log"; fail "building with BUILD_TESTING=OFF"; }
rm -f "$dir.log"
for program in kavutil preflite kavstream kavdemo; do
  [[ -x $dir/bin/$program ]] || fail "$program was not built"
done
tests=$(find "$dir/bin" -name '*_tests' | head -3)
[[ -z $tests ]] || fail "test programs were built: $tests"
[[ ! -f $dir/CTestTestfile.cmake ]] || [[ $(ctest --test-dir "$dir" -N | grep -c '^  Test') == 0 ]] ||
  fail "ctest lists tests"
root=$(cd "$dir" && pwd)/root
DESTDIR=$root cmake --install "$dir" --prefix /usr >/dev/null || fail "cmake --install"
[[ -x $root/usr/bin/kavutil ]] || fail "kavutil was not installed"
echo "the build without tests passed"
rm -rf "$dir"
