#!/usr/bin/env bash
# The fuzz stage: builds the libFuzzer targets (clang, AddressSanitizer, UndefinedBehaviorSanitizer)
# in build-fuzz/, replays every seed under fuzz/corpus/<target>/, then fuzzes each target for a
# bounded time, with the target's dictionary fuzz/dict/<target>.dict where there is one. Skipped
# with a message when clang or libFuzzer is missing.
#
#   tools/run-fuzz.sh [--time SECONDS] [--parallel N] [--corpus-out DIR] [TARGET...]
#
#   --time        seconds of fuzzing per target (default 15; 0 replays the seeds only)
#   --parallel    targets fuzzed at the same time (default 1)
#   --corpus-out  keep the inputs found, in DIR/<target>/ (default: a scratch folder, removed)
#   TARGET        stream, formats, ... (default: every target with a corpus folder)
#
# A crash, leak, sanitizer report, timeout or memory overrun fails the stage; the input that
# caused it is left in build-fuzz/artifacts/ and the log's end is printed.
set -euo pipefail
cd "$(dirname "$0")/.."
source tools/jobs.sh  # KAV_JOBS: the build's jobs

time=15
parallel=1
corpus_out=""
targets=()
while (($#)); do
  case $1 in
    --time) time=$2; shift 2 ;;
    --parallel) parallel=$2; shift 2 ;;
    --corpus-out) corpus_out=$2; shift 2 ;;
    -h|--help) sed -n '2,15p' "$0"; exit 0 ;;
    *) targets+=("$1"); shift ;;
  esac
done

if ! command -v clang++ >/dev/null 2>&1; then
  echo "== fuzz: skipped, clang++ is not installed"
  exit 0
fi
probe=$(mktemp -d)
trap 'rm -rf "$probe"' EXIT
printf 'extern "C" int LLVMFuzzerTestOneInput(const unsigned char*, unsigned long) { return 0; }\n' >"$probe/p.cpp"
if ! clang++ -fsanitize=fuzzer,address,undefined "$probe/p.cpp" -o "$probe/p" >/dev/null 2>&1; then
  echo "== fuzz: skipped, clang++ cannot link libFuzzer with the sanitizers (package libclang-rt-dev missing?)"
  exit 0
fi

dir=build-fuzz
echo "== $dir"
if [[ -f $dir/CMakeCache.txt ]] && ! grep -q '^CMAKE_GENERATOR:INTERNAL=Ninja$' "$dir/CMakeCache.txt"; then
  rm -rf "$dir/CMakeCache.txt" "$dir/CMakeFiles"
fi
CXX=clang++ cmake -G Ninja -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKAV_FUZZ=ON >/dev/null
cmake --build "$dir" --target kav_fuzz -j "$jobs"

if ((${#targets[@]} == 0)); then
  for c in fuzz/corpus/*/; do
    t=$(basename "$c")
    [[ -x $dir/bin/fuzz_$t ]] && targets+=("$t")
  done
fi

artifacts=$dir/artifacts
mkdir -p "$artifacts"
work=$probe/work
logs=$probe/logs
mkdir -p "$work" "$logs"
limits=(-rss_limit_mb=2560 -malloc_limit_mb=1024 -timeout=25)
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}

# fuzz_one TARGET: replays the seeds, then fuzzes; the log goes to $logs/TARGET.
fuzz_one() {
  local t=$1 bin=$dir/bin/fuzz_$1 log=$logs/$1
  local out=$work/$t dict=()
  [[ -n $corpus_out ]] && out=$corpus_out/$t
  [[ -f fuzz/dict/$t.dict ]] && dict=(-dict="fuzz/dict/$t.dict")
  mkdir -p "$out"
  {
    "$bin" "${limits[@]}" -runs=0 "fuzz/corpus/$t" &&
      { ((time == 0)) ||
        "$bin" "${limits[@]}" "${dict[@]}" -max_total_time="$time" -print_final_stats=1 \
          -artifact_prefix="$artifacts/$t-" "$out" "fuzz/corpus/$t"; }
  } >"$log" 2>&1
}

# report TARGET STATUS: one line per target, the log's end when it failed.
report() {
  local t=$1 status=$2 log=$logs/$1
  local runs cov
  runs=$(grep -o 'stat::number_of_executed_units: [0-9]*' "$log" | grep -o '[0-9]*$' || true)
  [[ -n $runs ]] || runs=$(grep -o 'Done [0-9]* runs' "$log" | grep -o '[0-9][0-9]*' | tail -1 || true)
  cov=$(grep -o 'cov: [0-9]* ft: [0-9]*' "$log" | tail -1 || true)
  if ((status == 0)); then
    echo "fuzz_$t: clean, ${runs:-0} runs, ${cov:-no coverage line}"
  else
    echo "fuzz_$t: FAILED (log end below; inputs in $artifacts/)"
    tail -n 40 "$log"
  fi
}

declare -A pids=()
failed=0
passed=0
finish() {  # waits for one running target
  local t=$1 status=0
  wait "${pids[$t]}" || status=$?
  unset "pids[$t]"
  report "$t" "$status"
  if ((status == 0)); then passed=$((passed + 1)); else failed=$((failed + 1)); fi
}
for t in "${targets[@]}"; do
  while ((${#pids[@]} >= parallel)); do
    for r in "${!pids[@]}"; do
      if ! kill -0 "${pids[$r]}" 2>/dev/null; then finish "$r"; break; fi
    done
    ((${#pids[@]} >= parallel)) && sleep 1
  done
  fuzz_one "$t" &
  pids[$t]=$!
done
for r in "${!pids[@]}"; do finish "$r"; done

echo "fuzz: $passed passed, $failed failed"
((failed == 0))
