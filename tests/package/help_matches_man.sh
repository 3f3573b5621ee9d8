#!/usr/bin/env bash
# The options a program's --help lists and the options its manual page describes are the same,
# and every line of --help fits an 80-column terminal.
#   help_matches_man.sh PROGRAM MAN-PAGE
set -euo pipefail
program=$1
page=$2
# Options in the help text: words at the start of an indented line that begin with - or /.
help_opts=$("$program" --help | grep -oE '^ +(-{1,2}[a-z][a-z-]*|/[A-Z?])' | tr -d ' ' | sort -u)
# Options in the manual page: the tagged paragraphs of its OPTIONS section.
man_opts=$(awk '/^\.SH OPTIONS/{on=1; next} /^\.SH/{on=0} on && prev ~ /^\.TP/ {print} {prev=$0}' "$page" |
  sed -E 's/^\.[A-Z]+ +//; s/\\-/-/g; s/ .*//' | sort -u)
wide=$("$program" --help | awk 'length > 79')
if [[ -n $wide ]]; then
  echo "--help lines wider than 79 columns:" >&2
  echo "$wide" >&2
  exit 1
fi
if [[ $help_opts != "$man_opts" ]]; then
  echo "--help and $(basename "$page") list different options:" >&2
  diff <(echo "$help_opts") <(echo "$man_opts") >&2 || true
  exit 1
fi
