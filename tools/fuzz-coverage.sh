#!/usr/bin/env bash
# How much of the programs the kept fuzz corpora reach: builds the fuzz targets with source
# coverage (clang 14, -fprofile-instr-generate -fcoverage-mapping) in build-fuzzcov/, replays
# fuzz/corpus/<target>/ through each target once, and prints the lines and regions reached per
# layer over all targets, then the figures of the whole-program target (fuzz_kavutil).
#
#   tools/fuzz-coverage.sh [--corpus DIR] [--build DIR] [--files]
#
#   --corpus  the corpora to replay, DIR/<target>/ (default fuzz/corpus)
#   --build   the build folder (default build-fuzzcov)
#   --files   also print the figures of every file
#
# Program code is every layer's sources and PREFLITE's, without tests, fuzz targets, test
# fixtures, tools and the stream text form. "whole program" counts the whole-program target's
# reach over the program code of every target; "whole program, files it links" counts it over
# the files that target links. The last two lines are
#   all targets: NN.N% lines, NN.N% regions
#   whole program: NN.N% lines, NN.N% regions
set -euo pipefail
cd "$(dirname "$0")/.."
src=$(pwd)

corpus=fuzz/corpus
dir=build-fuzzcov
files=0
while (($#)); do
  case $1 in
    --corpus) corpus=$2; shift 2 ;;
    --build) dir=$2; shift 2 ;;
    --files) files=1; shift ;;
    -h|--help) sed -n '2,18p' "$0"; exit 0 ;;
    *) echo "unknown argument: $1" >&2; exit 2 ;;
  esac
done

tool() {  # the clang 14 tool, or the unversioned one
  if command -v "$1-14" >/dev/null 2>&1; then echo "$1-14"; else echo "$1"; fi
}
cxx=$(tool clang++)
profdata=$(tool llvm-profdata)
cov=$(tool llvm-cov)
for t in "$cxx" "$profdata" "$cov"; do
  command -v "$t" >/dev/null 2>&1 || { echo "fuzz-coverage: $t is not installed" >&2; exit 1; }
done

echo "== $dir"
CXX=$cxx cmake -G Ninja -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKAV_FUZZ=ON \
  -DKAV_FUZZ_COVERAGE=ON >/dev/null
cmake --build "$dir" --target kav_fuzz -j "${KAV_JOBS:-6}" >/dev/null

prof=$dir/profiles
rm -rf "$prof"
mkdir -p "$prof"
objects=()
for c in "$corpus"/*/; do
  t=$(basename "$c")
  bin=$dir/bin/fuzz_$t
  [[ -x $bin ]] || continue
  LLVM_PROFILE_FILE="$prof/$t-%p.profraw" "$bin" -runs=0 -rss_limit_mb=2560 -timeout=60 "$c" \
    >"$prof/$t.log" 2>&1 || { echo "fuzz_$t: replay failed (log: $prof/$t.log)" >&2; exit 1; }
  "$profdata" merge -sparse -o "$prof/$t.profdata" "$prof/$t"-*.profraw
  objects+=(-object "$bin")
done
((${#objects[@]})) || { echo "fuzz-coverage: no target with a corpus in $corpus" >&2; exit 1; }
"$profdata" merge -sparse -o "$prof/all.profdata" "$prof"/*.profdata

# Not program code (anchored at the source folder, whose own path may hold any of these names).
# shellcheck disable=SC2001  # a set of characters to escape, which ${var//...} cannot name at once
esc=$(sed 's/[][\\.^$*+?(){}|]/\\&/g' <<<"$src")
ignore="^($esc/(fuzz|testsupport|tools|streamtext|bench|tests)/|$esc/.*/tests/|/usr/)|googletest"

# report PROFILE OBJECTS...: "file regions missed lines missed" for every program file.
report() {
  local profile=$1
  shift
  "$cov" report -instr-profile "$profile" "$@" -ignore-filename-regex "$ignore" 2>/dev/null |
    awk -v src="$src/" '
      $1 ~ /\.(cpp|h)$/ {
        f = $1; if (index(f, src) == 1) f = substr(f, length(src) + 1)
        print f, $2, $3, $8, $9
      }'
}

# summary TITLE: the per-layer table of the "file regions missed lines missed" lines on stdin,
# then "TITLE: NN.N% lines, NN.N% regions".
summary() {
  awk -v title="$1" -v perfile="$files" '
    function pct(miss, all) { return all ? 100 * (all - miss) / all : 0 }
    {
      split($1, p, "/"); layer = p[1]
      r[layer] += $2; rm[layer] += $3; l[layer] += $4; lm[layer] += $5
      R += $2; RM += $3; L += $4; LM += $5
      if (perfile) printf "  %-52s %6.1f%% lines %6.1f%% regions\n", $1, pct($5, $4), pct($3, $2)
    }
    END {
      if (title != "") {
        printf "%-12s %7s %7s %9s %9s\n", "layer", "lines", "reached", "regions", "reached"
        n = split("platform common files input channels settings commpkg dialogues ins2pkg kavutil preflite", order, " ")
        for (k in l) { known = 0; for (i = 1; i <= n; ++i) if (order[i] == k) known = 1; if (!known) order[++n] = k }
        for (i = 1; i <= n; ++i) {
          k = order[i]
          if (!(k in l)) continue
          printf "%-12s %7d %6.1f%% %9d %8.1f%%\n", k, l[k], pct(lm[k], l[k]), r[k], pct(rm[k], r[k])
        }
      }
    }
    END { printf "%s: %.1f%% lines, %.1f%% regions\n", (title == "" ? "-" : title), pct(LM, L), pct(RM, R) }'
}

echo "== every target ($((${#objects[@]} / 2)) with a corpus), per layer"
table=$(report "$prof/all.profdata" "${objects[@]}" | summary "all targets")
head -n -1 <<<"$table"
allLine=$(tail -n 1 <<<"$table")
if [[ -f $prof/kavutil.profdata ]]; then
  echo "== the whole-program target (fuzz_kavutil), per layer of the files it links"
  table=$(report "$prof/kavutil.profdata" -object "$dir/bin/fuzz_kavutil" | summary "whole program, files it links")
  echo "$table"
  whole=$(report "$prof/kavutil.profdata" "${objects[@]}" | summary "" | tail -n 1)
  echo "$allLine"
  echo "whole program:${whole#-:}"
else
  echo "$allLine"
fi
