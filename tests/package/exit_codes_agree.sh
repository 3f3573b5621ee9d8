#!/usr/bin/env bash
# PREFLITE's exit codes read the same in its --help, its manual page and the README's table.
#   exit_codes_agree.sh PREFLITE MAN-PAGE README
set -euo pipefail
program=$1
page=$2
readme=$3
# Each source as "N meaning" lines, spaces collapsed and backticks dropped.
normal() { sed -E 's/`//g; s/[[:space:]]+/ /g; s/ $//'; }
help=$("$program" --help | awk '/^Exit codes:/{on=1; next} on && /^$/{exit}
  on && /^  [0-9] /{if (line) print line; line=$0; next} on && /^     /{line = line " " $0; next}
  on {exit} END {if (line) print line}' |
  sed -E 's/^ +//' | normal)
man=$(awk '/^\.SH EXIT STATUS/{on=1; next} /^\.SH/{on=0} on && /^\.B [0-9]/{code=$2; next}
  on && code != "" && !/^\./{print code " " $0; code=""}' "$page" | normal)
table=$(awk '/^\| Exit code \| Meaning \|/{on=1; next} on && !/^\|/{exit}
  on && /^\| [0-9] \|/{print}' "$readme" | sed -E 's/^\| ([0-9]) \| (.*) \|$/\1 \2/' | normal)
status=0
# agree NAME TEXT: TEXT says what --help says.
agree() {
  [[ $2 == "$help" ]] && return
  echo "--help and the $1 disagree on PREFLITE's exit codes:" >&2
  diff <(echo "$help") <(echo "$2") >&2 || true
  status=1
}
agree "manual page" "$man"
agree "README" "$table"
exit $status
