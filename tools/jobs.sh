# Sourced by the build scripts: sets `jobs`, the number of compile and test jobs run at once.
# KAV_JOBS wins, then CMake's own CMAKE_BUILD_PARALLEL_LEVEL, else every core. The value is
# exported as CMAKE_BUILD_PARALLEL_LEVEL and CTEST_PARALLEL_LEVEL too, so that a build or ctest
# started without -j (by a script or a test) keeps to it.
# shellcheck shell=bash
jobs=${KAV_JOBS:-${CMAKE_BUILD_PARALLEL_LEVEL:-}}
if [[ -z $jobs ]]; then
  jobs=$(nproc 2>/dev/null || echo 2)
elif ! [[ $jobs =~ ^[1-9][0-9]*$ ]]; then
  echo "KAV_JOBS (or CMAKE_BUILD_PARALLEL_LEVEL) must be a whole number from 1 up, not '$jobs'" >&2
  exit 2
fi
export KAV_JOBS=$jobs CMAKE_BUILD_PARALLEL_LEVEL=$jobs CTEST_PARALLEL_LEVEL=$jobs
