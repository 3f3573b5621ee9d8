#!/usr/bin/env bash
# Ends the database update (kavutil B over an earlier database on the demo installation) by a
# signal at each of its system calls in turn, with strace's fault injection, and checks after
# each that every file of the installation is the earlier one or the whole new one (a file the
# earlier database did not have: whole or absent). A named work file left behind by SIGKILL is
# counted (the next copy of its target removes it); one left behind by another signal fails.
#
#   killpoints.sh BIN_DIR DEMO_SOURCE [unnamed|named] [KILL|TERM]...
#
# unnamed: as the host makes work files (without a name where it can); named: as on a file system
# that cannot make files without a name (tests/killpoints/no_unnamed). Prints one line per kind
# of outcome and file, and ends with 1 on any file that is neither or a work file left.
set -euo pipefail
bin=$1 source=$2 mode=${3:-unnamed}
shift 3 || true
signals=("$@")
((${#signals[@]})) || signals=(KILL TERM)
command -v strace >/dev/null || { echo "killpoints: strace is missing" >&2; exit 77; }

scratch=$(mktemp -d "${TMPDIR:-/tmp}/kav-killpoints-XXXXXX")
trap 'rm -rf "$scratch"' EXIT
run=()
[[ $mode == named ]] && run=("$bin/no_unnamed")
run+=("$bin/kavutil" B)

# The demo with an earlier database: one update, then every database file and bid marked so
# that the earlier file is told apart from the new one.
"$bin/kavdemo" "$source" "$scratch/earlier" >/dev/null
printf '\nA:\n\n' >"$scratch/answers"
update() { # ROOT [strace options...]: the update on the installation below ROOT
  local root=$1
  shift
  (cd "$root/C/KAV20" && KAVDRIVES="A=$root/A;B=$root/B;C=$root/C" "$@" "${run[@]}" <"$scratch/answers" >/dev/null 2>&1)
}
update "$scratch/earlier" || { echo "killpoints: the first update failed" >&2; exit 1; }
install=C/KAV20
for f in "$scratch/earlier/$install"/KA1*.DAT; do printf 'earlier %s\n' "$(basename "$f")" >>"$f"; done
rm "$scratch/earlier/$install/KA1J3.DAT" # a bid the earlier database did not have
cp -a "$scratch/earlier" "$scratch/new"
update "$scratch/new" || { echo "killpoints: the update failed" >&2; exit 1; }

# The system calls of the update, in order, each as its name and its ordinal among calls of
# that name (the counter strace's "when=" takes).
cp -a "$scratch/earlier" "$scratch/traced"
update "$scratch/traced" strace -f -qq -o "$scratch/trace"
# Those before the first file is made in the installation change nothing there and are left out.
mapfile -t points < <(grep -E '^[0-9]+ +[a-z0-9_]+\(' "$scratch/trace" |
  awk '{ name = $2; sub(/\(.*/, "", name); n[name]++ }
       /O_TMPFILE|"\.KA1[A-Z0-9]*\.DAT\.tmp", O_RDWR\|O_CREAT/ { from = 1 }
       from { print name ":" n[name] }')

bad=0
declare -A table
for sig in "${signals[@]}"; do
  for point in "${points[@]}"; do
    name=${point%%:*} when=${point##*:}
    rm -rf "$scratch/run"
    cp -a "$scratch/earlier" "$scratch/run"
    update "$scratch/run" strace -f -qq -o /dev/null -e trace="$name" \
      -e inject="$name:signal=$sig:when=$when" 2>/dev/null || true
    for path in "$scratch/new/$install"/KA1*.DAT; do
      f=$(basename "$path")
      got="$scratch/run/$install/$f" was="$scratch/earlier/$install/$f"
      if [[ ! -e $got ]]; then
        [[ -e $was ]] && state=LOST || state=absent
      elif cmp -s "$got" "$path"; then
        state=new
      elif [[ -e $was ]] && cmp -s "$got" "$was"; then
        state=earlier
      else
        state=PARTIAL
      fi
      table["$sig $f $state"]=$((${table["$sig $f $state"]:-0} + 1))
      if [[ $state == LOST || $state == PARTIAL ]]; then
        echo "SIG$sig at $name #$when: $f is $state" >&2
        bad=1
      fi
    done
    left=$(find "$scratch/run/$install" -maxdepth 1 -name '.*.tmp' | wc -l)
    if ((left)); then
      [[ -n ${KILLPOINTS_VERBOSE:-} ]] && echo "SIG$sig at $name #$when: left $(find "$scratch/run/$install" -maxdepth 1 -name ".*.tmp" -printf "%f ")" >&2
      table["$sig work files left"]=$((${table["$sig work files left"]:-0} + 1))
      # A signal that can be caught removes every work file armed, however many the update
      # holds at once; only SIGKILL may leave some (counted: the next copy of its target
      # removes them).
      if [[ $sig != KILL ]]; then
        echo "SIG$sig at $name #$when: a work file is left" >&2
        bad=1
      fi
    fi
  done
done

echo "$mode work files: ${#points[@]} kill points per signal"
for key in "${!table[@]}"; do echo "$key: ${table[$key]}"; done | sort
exit $bad
