#!/bin/sh
# Lists the functions of the layers from common to kavutil that can end the program: the ending
# routines of common/abort.h (AbortProgram, AbortWith, AbortByUser, AbortAtEndOfInput,
# EndProgram, ApplyStatus) and every function that calls one of them, directly or down the call
# tree, each with the callee it ends through. It reads clang's static call graph, so it errs on
# the safe side: the overloads of a name count as one function, a lambda counts as part of the
# function it is written in, ApplyStatus with goOn set and an end that is caught still count, and
# calls through std::function or a virtual function reach only the declared target. LAYOUT.md
# ("What ends the program") gives the result by header. With --typed, only the typed functions
# among them (those returning a Status or a result with one, as Universal Ctags reads their
# declarations), of which there should be none: it fails when it lists any. Needs clang++, and
# Universal Ctags for --typed.
#   tools/ending-functions.sh [--typed] [SOURCE-TREE]
set -eu
typed=false
if [ "${1:-}" = --typed ]; then
  typed=true
  shift
fi
cd "${1:-$(dirname "$0")/..}"
layers="common files input channels settings commpkg dialogues ins2pkg kavutil"
graphs=$(mktemp -d)
trap 'rm -rf "$graphs"' EXIT
# $layers splits into the folders; the inner script's $1 and $2 are its own arguments.
# shellcheck disable=SC2016,SC2086
find $layers -name '*.cpp' -not -path '*/tests/*' |
  sort | xargs -P 6 -I '{}' sh -c \
    'clang++ -std=c++20 -I. --analyze -Xclang -analyzer-checker=debug.DumpCallGraph "$1" -o /dev/null \
       2>"$2/$(echo "$1" | tr / _)"' sh '{}' "$graphs"
cat "$graphs"/* | awk '
  # The names in a "calls:" list, split at the blanks outside brackets.
  function split_names(s, out,    n, i, c, depth, cur) {
    n = 0; depth = 0; cur = ""
    for (i = 1; i <= length(s); i++) {
      c = substr(s, i, 1)
      if (c == "(" || c == "<") depth++
      if (c == ")" || c == ">") depth--
      if (c == " " && depth <= 0) {
        if (cur != "") out[++n] = cur
        cur = ""; depth = 0
      } else {
        cur = cur c
      }
    }
    if (cur != "") out[++n] = cur
    return n
  }
  # A name with its operator symbols and anonymous namespaces made plain, a lambda as the
  # function it is written in.
  function plain(s) {
    gsub(/operator(<=>|<<=|>>=|<<|>>|<=|>=|->|<|>|\(\))/, "operator@", s)
    gsub(/\(anonymous namespace\)/, "{anonymous}", s)
    if (s ~ /\(anonymous class\)/) sub(/\(.*/, "", s)
    return s
  }
  /^ *Function: kav::/ {
    line = $0
    sub(/^ *Function: /, "", line)
    at = index(line, " calls: ")
    caller = plain(substr(line, 1, at - 1))
    n = split_names(plain(substr(line, at + 8)), callees)
    for (i = 1; i <= n; i++) {
      callee = plain(callees[i])
      if (callee ~ /^kav::/ && callee != caller) calls[caller, callee] = 1
    }
    known[caller] = 1
  }
  END {
    split("AbortProgram AbortWith AbortByUser AbortAtEndOfInput EndProgram ApplyStatus", seeds, " ")
    for (i in seeds) ends["kav::" seeds[i]] = "(ends)"
    do {
      changed = 0
      for (pair in calls) {
        split(pair, p, SUBSEP)
        if (!(p[1] in ends) && (p[2] in ends)) { ends[p[1]] = p[2]; changed = 1 }
      }
    } while (changed)
    for (f in ends) print f "  <- " ends[f] | "sort"
  }' >"$graphs/ends"
if ! $typed; then
  cat "$graphs/ends"
  exit 0
fi
# shellcheck disable=SC2086  # $layers splits into the folders
find $layers \( -name '*.h' -o -name '*.cpp' \) -not -path '*/tests/*' | sort |
  ctags -L - -f - --languages=C++ --kinds-C++=fp --fields=+t --extras=+q |
  awk -F'\t' '$1 ~ /^kav::/ {
    for (i = 4; i <= NF; i++)
      if ($i ~ /^typeref:typename:(kav::)?(Status|Result<|OpenResult|ChannelRead|CheckedAnswer)/) print $1
  }' | sed 's/::__anon[0-9a-f]*::/::{anonymous}::/' | sort -u >"$graphs/typed"
awk 'NR == FNR { typed[$1] = 1; next } $1 in typed { print; found = 1 } END { exit found }' \
  "$graphs/typed" "$graphs/ends"
