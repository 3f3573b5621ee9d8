#!/usr/bin/env bash
# windows-e2e.sh BUILD-WIN: end-to-end checks of the Windows programs of BUILD-WIN under Wine, in
# its Wine prefix (BUILD-WIN/wineprefix):
#   1. PREFLITE called from a real batch file (CR LF) run by Wine's cmd, branching on
#      IF ERRORLEVEL, for every check kind, on drives that are Wine's own drive letters (links in
#      the prefix's dosdevices folder) and on drives that KAVDRIVES maps;
#   2. KAVUTIL on a tmux 80 x 25 pane: the terminal tests of the Linux build (menu, path editor,
#      colour editor, update ...) run with the Windows program in place of the Linux one, so the
#      golden rows and the saved bytes are the very same;
#      and the disk-image tests (the update from floppy images, every PREFLITE check on images);
#   2b. the too-small notice on a pane smaller than 80 x 25, the screen at the top left of a larger one;
#   3. KAVUTIL started by cmd in C:\KAV20 of the prefix with A: and B: as dosdevices links: the
#      same keys give the same screen and the same KAVUSER.DAT as the Linux program;
#   4. the transcript of a scripted update through pipes equals the Linux one, CR LF for LF;
#   5. the .zip unpacked into the prefix's C:\: the README's commands of "Try it on Windows" (the
#      demo made by kavdemo.exe, then KAVUTIL and PREFLITE on it), run by Wine's cmd as printed,
#      and the README's DOS batch file (PREFLITE's checks, then KAVUTIL B) on C:\KAV20.
# The Linux build (KAV_LINUX_BUILD, default build/) provides the terminal tests and the reference
# runs; what it lacks is built first.
set -euo pipefail
cd "$(dirname "$0")/.."
source tools/jobs.sh  # KAV_JOBS
root=$PWD
win=$(cd "$1" && pwd)
linux=${KAV_LINUX_BUILD:-build}
[[ -f $linux/CMakeCache.txt ]] || cmake -G Ninja -S . -B "$linux" >/dev/null
linux=$(cd "$linux" && pwd)
export WINEPREFIX=$win/wineprefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
wine=$(command -v wine64 || echo /usr/lib/wine/wine64)
run_wine() { "$root/tools/wine-run.sh" "$WINEPREFIX" "$@"; }

scratch=$(mktemp -d "${TMPDIR:-/tmp}/kav-wine-XXXXXX")
links=()
# The tmux servers of the size checks: one socket per size, since a server told to stop can still
# be there when the next one is started, and the new session then dies with it.
sock=""
socks=()
cleanup() {
  for s in "${socks[@]}"; do tmux -S "$s" kill-server 2>/dev/null || true; done
  for l in "${links[@]}"; do rm -f "$l"; done
  rm -rf "$scratch"
}
trap cleanup EXIT

failures=0
fail() {
  echo "FAILED: $*" >&2
  failures=$((failures + 1))
}

# The Windows form of an absolute Unix path: Wine's Z: is the Unix root.
winpath() { local p=${1//\//\\}; echo "Z:$p"; }

# A drive letter of the prefix pointing at a folder (which need not exist).
drive_link() {
  local link=$WINEPREFIX/dosdevices/${1,,}:
  ln -sfn "$2" "$link"
  links+=("$link")
}

# ---- 1. PREFLITE from a batch file ----
echo "== PREFLITE from a batch file under Wine's cmd"
data=$scratch/floppy
mkdir -p "$data/KAV20" "$scratch/outside"
echo "user" >"$data/KAV20/KAVUSER.DAT"
touch -d '1991-03-10 12:00' "$data/KAV20/KAVUSER.DAT"
echo "secret" >"$scratch/outside/SECRET.DAT"
ln -s "$scratch/outside/SECRET.DAT" "$data/OUT.DAT"  # a link that leads out of the drive
drive_link K "$data"
drive_link L "$scratch/nodisk"
# Wine takes in its drive letters when its server starts.
"$(dirname "$wine")/wineserver" -k 2>/dev/null || true
timeout 60 "$(dirname "$wine")/wineserver" -w 2>/dev/null || true

# check NAME EXPECTED ARGS...: one call of PREFLITE and the ladder of IF ERRORLEVEL that names
# the exit code it found.
checks=()
expected=""
check() {
  local name=$1 want=$2
  shift 2
  checks+=("$(winpath "$win/bin/preflite.exe") $*"
    "IF ERRORLEVEL 4 GOTO ${name}_4"
    "IF ERRORLEVEL 3 GOTO ${name}_3"
    "IF ERRORLEVEL 2 GOTO ${name}_2"
    "IF ERRORLEVEL 1 GOTO ${name}_1"
    "ECHO $name 0" "GOTO ${name}_end")
  local k
  for k in 1 2 3 4; do checks+=(":${name}_$k" "ECHO $name $k" "GOTO ${name}_end"); done
  checks+=(":${name}_end")
  expected+="$name $want"$'\n'
}
check dir_found 0 dc 'K:\KAV20'
check dir_missing 2 dc 'K:\NOSUCH'
check link_out 2 dc 'K:\OUT.DAT'
check space_ok 0 sc K: 1000
check space_short 1 sc K: 999999999999999
check space_nodrive 2 sc Q: 1000
check space_nodisk 2 sc L: 1000
check date_later 1 fc 'K:\KAV20\KAVUSER.DAT' 03/05/91
check date_earlier 2 fc 'K:\KAV20\KAVUSER.DAT' 03/05/99
check date_missing 3 fc 'K:\KAV20\NONE.DAT' 03/05/91
check memory_ok 0 mc 1000
check memory_short 1 mc 99999999999999999
check bad_line 4 xq
checks+=("SET KAVDRIVES=D=$(winpath "$data");E=$(winpath "$scratch/nodisk")")
check mapped_dir 0 dc 'D:\KAV20'
check mapped_nodisk 2 sc E: 1000
check mapped_unmapped 2 sc K: 1000
{
  echo "@ECHO OFF"
  printf '%s\n' "${checks[@]}"
} | sed 's/$/\r/' >"$scratch/CHECKS.BAT"
got=$(cd "$scratch" && run_wine cmd /c CHECKS.BAT | tr -d '\r') || true
if [[ $got$'\n' != "$expected" ]]; then
  fail "PREFLITE batch file"
  diff <(printf '%s' "$expected") <(printf '%s\n' "$got") >&2 || true
fi

# ---- 2. KAVUTIL on a tmux pane: the Linux terminal tests, the Windows program under them ----
echo "== KAVUTIL terminal tests with the Windows program under Wine"
cmake --build "$linux" --target ins2pkg_tests kavutil_lib_tests kavutil kavdemo -j "$jobs" >/dev/null
mkdir -p "$scratch/programs"
for program in kavutil preflite; do
  printf '#!/bin/sh\nexec %q %q %q "$@"\n' "$root/tools/wine-run.sh" "$WINEPREFIX" "$win/bin/$program.exe" \
    >"$scratch/programs/$program"
  chmod +x "$scratch/programs/$program"
done
# The tests of a POSIX terminal's own ways (its size, stop and continue, an open-file limit, the
# LF of /V and --help) stay with the Linux stage.
KAV_PROGRAMS=$scratch/programs "$linux/bin/ins2pkg_tests" --gtest_brief=1 \
  --gtest_filter='PathEditorTerminal.*:ColourEditorTerminal.*' || fail "editor terminal tests"
KAV_PROGRAMS=$scratch/programs "$linux/bin/kavutil_lib_tests" --gtest_brief=1 \
  --gtest_filter='UpdateTerminal.*:Program.RunsOnARealTerminalAndRestoresIt:Program.ThroughPipes*:Program.EndOfInput*:Program.ExitCodes*' ||
  fail "kavutil terminal tests"
# Disk images made on the Linux side (mkfs.fat and mcopy, or the demo generator's floppy images):
# the update from them and every PREFLITE check, each against the same run on folders.
if command -v mkfs.fat >/dev/null && command -v mcopy >/dev/null; then
  cmake --build "$linux" --target image_tests -j "$jobs" >/dev/null
  KAV_PROGRAMS=$scratch/programs "$linux/bin/image_tests" --gtest_brief=1 \
    --gtest_filter='ImageFlows.TheDemoWithItsOldDisksAsImages*:ImageFlows.EveryPrefliteCheck*:ImageFlows.AReadOnlyImage*' ||
    fail "disk image tests"
else
  fail "disk image tests: dosfstools and mtools are not installed"
fi

# ---- 2b. The console window's size ----
# Wine's console in a terminal takes the terminal's size when it starts and tells of no resize
# later, so what can be seen here is the start: a pane smaller than 80 x 25 gets the too-small
# notice and no answer is read meanwhile (the E typed does not end the program), Ctrl-C leaves;
# a larger pane gets the screen at its top left. The decisions on a resize are unit-tested.
# The 80 x 24 run has --exit-codes: Ctrl-C then ends it with 130, as on Linux.
echo "== KAVUTIL under Wine: the notice of a console window smaller than 80 x 25"
pane_after() { sleep "$1"; tmux -S "$sock" capture-pane -p; }
for size in 60x18 80x24 120x40; do
  mkdir -p "$scratch/size"
  option=""
  [[ $size == 80x24 ]] && option=--exit-codes
  sock=$scratch/tmux-$size
  socks+=("$sock")
  if ! tmux -S "$sock" -f /dev/null new-session -d -x "${size%x*}" -y "${size#*x}" \
    "cd '$scratch/size' && KAVDRIVES='C=$scratch/size' '$scratch/programs/kavutil' $option; echo EXIT=\$?; sleep 60"; then
    fail "$size: tmux did not start"
    continue
  fi
  shown=""
  for _ in $(seq 1 60); do
    shown=$(pane_after 0.5)
    grep -q "This one is\|MENU" <<<"$shown" && break
  done
  if [[ $size == 120x40 ]]; then
    grep -q "^ *SUPPLEMENTAL UTILITIES MENU" <<<"$shown" || fail "$size: the menu at the top left"
    [[ $(sed -n 13p <<<"$shown") == "TO SELECT A FUNCTION"* ]] || fail "$size: the prompt on row 13"
  else
    want="This one is ${size%x*} x ${size#*x}."
    grep -qF "$want" <<<"$shown" || fail "$size: the notice ($want)"
    tmux -S "$sock" send-keys E Enter
    shown=$(pane_after 1)
    grep -q "EXIT=\|MENU" <<<"$shown" && fail "$size: an answer was read while the window was too small"
    tmux -S "$sock" send-keys C-c
    for _ in $(seq 1 20); do
      shown=$(pane_after 0.5)
      grep -q "EXIT=" <<<"$shown" && break
    done
    grep -q "EXIT=" <<<"$shown" || fail "$size: Ctrl-C ends the program"
    if [[ -n $option ]]; then
      grep -q "EXIT=130" <<<"$shown" || fail "$size: Ctrl-C under --exit-codes ends with 130: $(grep EXIT= <<<"$shown")"
    fi
  fi
  [[ -z ${KAV_E2E_VERBOSE:-} ]] || printf '%s\n' "$shown"
  tmux -S "$sock" kill-server 2>/dev/null || true
done

# ---- 3 and 4. A scripted update through pipes on Wine's own drive letters ----
echo "== KAVUTIL: a scripted update through pipes, Linux and Windows"
"$linux/bin/kavdemo" demo "$scratch/linux" >/dev/null
"$linux/bin/kavdemo" demo "$scratch/windows" >/dev/null
script=$'U\nb:\n\n\nA:\n\nE\n'
(cd "$scratch/linux/C/KAV20" && printf '%s' "$script" |
  KAVDRIVES="A=$scratch/linux/A;B=$scratch/linux/B;C=$scratch/linux/C" COMSPEC='C:\COMMAND.COM' \
    "$linux/bin/kavutil" >"$scratch/linux.txt" 2>&1) || fail "the Linux update run"
# The Windows run: C: is the prefix's own drive C:, holding the installation; A: and B: are
# links in dosdevices; cmd starts the program in C:\KAV20 with no KAVDRIVES at all.
drive_c=$WINEPREFIX/drive_c
cp -r "$scratch/windows/C/." "$drive_c/"
drive_link A "$scratch/windows/A"
drive_link B "$scratch/windows/B"
"$(dirname "$wine")/wineserver" -k 2>/dev/null || true
timeout 60 "$(dirname "$wine")/wineserver" -w 2>/dev/null || true
printf '%s' "$script" | sed 's/$/\r/' |
  (cd "$scratch" && env -u KAVDRIVES COMSPEC='C:\COMMAND.COM' \
    "$root/tools/wine-run.sh" "$WINEPREFIX" cmd /c "cd /d C:\\KAV20 && $(winpath "$win/bin/kavutil.exe")") \
    >"$scratch/windows.txt" 2>&1 || fail "the Windows update run"
if ! grep -q $'\r$' "$scratch/windows.txt"; then fail "the Windows transcript has CR LF line ends"; fi
if ! diff <(tr -d '\r' <"$scratch/windows.txt") "$scratch/linux.txt" >"$scratch/transcript.diff"; then
  fail "the transcripts differ"
  cat "$scratch/transcript.diff" >&2
fi
for name in KAVUSER.DAT KAVSITE.DAT KA1MAST.DAT KA1COST.DAT KA1J2.DAT; do
  cmp -s "$scratch/linux/C/KAV20/$name" "$drive_c/KAV20/$name" || fail "$name differs from the Linux run's"
done

# ---- 5. The README's commands and batch file, from the .zip ----
echo "== The .zip under Wine's cmd: the README's demo commands"
# readme_block PATTERN: the first indented block of README.md after a line matching PATTERN,
# unindented, as a batch file (CR LF).
readme_block() {
  awk -v start="$1" '$0 ~ start {on = 1} on && /^    / {print substr($0, 5); inblock = 1; next} inblock {exit}' README.md |
    sed 's/$/\r/'
}
zip=$(find "$win" -maxdepth 1 -name 'kavendrial-utils-*-win64.zip' | head -1)
if [[ -z $zip ]]; then
  (cd "$win" && cpack -G ZIP >/dev/null)
  zip=$(find "$win" -maxdepth 1 -name 'kavendrial-utils-*-win64.zip' | head -1)
fi
rm -rf "$drive_c"/kavendrial-utils-*-win64 "$drive_c/kdemo"
(cd "$drive_c" && cmake -E tar xf "$zip")
try=$(readme_block '^### Try it on Windows')
[[ -n $try ]] || fail "no commands under \"Try it on Windows\" in the README"
printf '%s\n' "$try" >"$drive_c/TRY.BAT"
got=$(cd "$scratch" && printf 'E\r\n' | env -u KAVDRIVES "$root/tools/wine-run.sh" "$WINEPREFIX" cmd /c 'C:\TRY.BAT' 2>&1 |
  tr -d '\r') || true
[[ -f $drive_c/kdemo/C/KAV20/KAVUSER.DAT ]] || fail "Try it on Windows: kavdemo.exe made no demo in C:\\kdemo"
grep -qx "KAVUTIL R2.3A-5" <<<"$got" || fail "Try it on Windows: no version from kavutil.exe /V"
grep -qx "result: sound" <<<"$got" || fail "Try it on Windows: kavutil.exe --check is not sound"
grep -q "SUPPLEMENTAL UTILITIES MENU" <<<"$got" || fail "Try it on Windows: no menu"
grep -q "Can.t recognize\|Invalid\|does not exist" <<<"$got" && fail "Try it on Windows: a command failed: $got"
[[ -z ${KAV_E2E_VERBOSE:-} ]] || printf '%s\n' "$got"

# The README's DOS batch file, as printed, run by Wine's cmd from a folder on Z: (so that it
# must change to C: itself) on a fresh demo installation in the prefix's C:\KAV20, the old data
# disk in A:. Its KAVUTIL B must update the database as the Linux program does with the same
# answers.
echo "== The README's DOS batch file under Wine's cmd"
"$linux/bin/kavdemo" demo "$scratch/batch-linux" >/dev/null
"$linux/bin/kavdemo" demo "$scratch/batch" >/dev/null
answers=$'\nA:\n\n'
(cd "$scratch/batch-linux/C/KAV20" && printf '%s' "$answers" |
  KAVDRIVES="A=$scratch/batch-linux/A;C=$scratch/batch-linux/C" "$linux/bin/kavutil" B >"$scratch/batch-linux.txt" 2>&1) ||
  fail "the Linux KAVUTIL B run"
rm -rf "$drive_c/KAV20"
cp -r "$scratch/batch/C/KAV20" "$drive_c/KAV20"
drive_link A "$scratch/batch/A"
"$(dirname "$wine")/wineserver" -k 2>/dev/null || true
timeout 60 "$(dirname "$wine")/wineserver" -w 2>/dev/null || true
batch=$(readme_block '^The same in a DOS batch file')
grep -q '^KAVUTIL B' <<<"$batch" || fail "no batch file with KAVUTIL B after \"The same in a DOS batch file\" in the README"
printf '%s\n' "$batch" >"$scratch/UPDATE.BAT"
got=$(cd "$scratch" && printf '%s' "$answers" | sed 's/$/\r/' |
  env -u KAVDRIVES "$root/tools/wine-run.sh" "$WINEPREFIX" cmd /c UPDATE.BAT 2>&1 | tr -d '\r') || true
[[ -z ${KAV_E2E_VERBOSE:-} ]] || printf '%s\n' "$got"
if [[ $got$'\n' != "$(cat "$scratch/batch-linux.txt")"$'\n' ]]; then
  fail "the README's batch file: its output is not the Linux KAVUTIL B transcript"
  diff <(cat "$scratch/batch-linux.txt") <(printf '%s\n' "$got") >&2 || true
fi
for name in KAVUSER.DAT KAVSITE.DAT KA1MAST.DAT KA1COST.DAT KA1J2.DAT; do
  cmp -s "$scratch/batch-linux/C/KAV20/$name" "$drive_c/KAV20/$name" ||
    fail "the README's batch file: $name differs from the Linux KAVUTIL B run's"
done

if ((failures)); then
  echo "$failures Windows end-to-end check(s) failed" >&2
  exit 1
fi
echo "Windows end-to-end checks passed."
