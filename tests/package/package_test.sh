#!/usr/bin/env bash
# Builds the Debian package from a build folder, unpacks it into a scratch root and runs the
# installed programs there: the version, a PREFLITE check on a demo installation written by the
# installed demo generator from the installed demo sources, the menu through a pipe, and the
# installed manual pages rendered without warnings.
#   package_test.sh BUILD-DIR
set -euo pipefail
build=$(cd "$1" && pwd)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

cpack --config "$build/CPackConfig.cmake" -G DEB -B "$scratch/pkg" >"$scratch/cpack.log" 2>&1 ||
  { cat "$scratch/cpack.log"; fail "cpack -G DEB"; }
deb=$(ls "$scratch"/pkg/*.deb)
[[ -f $deb ]] || fail "no .deb made"

# The control fields a package needs.
info=$(dpkg-deb -f "$deb")
for field in Package Version Maintainer Description Section Architecture; do
  grep -q "^$field: ." <<<"$info" || fail "control field $field missing"
done

root=$scratch/root
dpkg -x "$deb" "$root"
bin=$root/usr/bin
for program in kavutil preflite kavstream kavdemo; do
  [[ -x $bin/$program ]] || fail "$program not installed"
  [[ -f $root/usr/share/man/man1/$program.1 ]] || fail "manual page of $program not installed"
done
doc=$root/usr/share/doc/kavendrial-utils
[[ -f $doc/README.md && -f $doc/demo/kavuser.txt ]] || fail "README or demo sources not installed"

[[ $("$bin/kavutil" /V) == "KAVUTIL R2.3A-5" ]] || fail "kavutil /V"

"$bin/kavdemo" "$doc/demo" "$scratch/demo" >/dev/null || fail "kavdemo on the installed sources"
export KAVDRIVES="A=$scratch/demo/A;B=$scratch/demo/B;C=$scratch/demo/C"
cd "$scratch/demo/C/KAV20"
code=0
"$bin/preflite" dc 'C:\KAV20' >/dev/null || code=$?
[[ $code == 0 ]] || fail "preflite dc C:\\KAV20 answered $code"
code=0
"$bin/preflite" dc 'C:\NOSUCH' >/dev/null || code=$?
[[ $code == 2 ]] || fail "preflite dc C:\\NOSUCH answered $code"

# The menu through a pipe: choose E to leave.
out=$(printf 'E\n' | "$bin/kavutil" 2>&1) || fail "kavutil menu through a pipe"
grep -q "KAVENDRIAL" <<<"$out" || fail "the menu was not shown: $out"

for page in "$root"/usr/share/man/man1/*.1; do
  warnings=$(MANWIDTH=80 man -l "$page" 2>&1 >/dev/null)
  [[ -z $warnings ]] || fail "man -l $(basename "$page"): $warnings"
  warnings=$(groff -man -ww -z "$page" 2>&1)
  [[ -z $warnings ]] || fail "groff $(basename "$page"): $warnings"
done
echo "package test passed: $(basename "$deb")"
