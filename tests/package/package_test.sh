#!/usr/bin/env bash
# Builds the Debian package from a build folder, unpacks it into a scratch root and runs the
# installed programs there: the version, a PREFLITE check on a demo installation written by the
# installed demo generator from the installed demo sources, the menu through a pipe, and the
# installed manual pages rendered without warnings. The package as Debian's policy wants it:
# lintian reports no error and no warning that is not overridden with a reason, the manual pages
# pass mandoc's checks, and the copyright file and the changelog are there.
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
grep -q '^Maintainer: .*<[^@>]*@[^@>]*\.[a-z]*>$' <<<"$info" || fail "the maintainer has no address: $info"
grep -q '^Maintainer: .*@localhost' <<<"$info" && fail "the maintainer's address is @localhost"

# lintian on the package: an error or warning fails unless an override with a reason (lintian
# shows the override's comment as N: lines just before its O: line) covers it.
command -v lintian >/dev/null 2>&1 || fail "lintian is not installed (apt-get install lintian)"
lintian -I --pedantic --show-overrides "$deb" >"$scratch/lintian.txt" 2>&1 || true
if grep -q '^[EW]: ' "$scratch/lintian.txt"; then
  cat "$scratch/lintian.txt" >&2
  fail "lintian reports errors or warnings"
fi
awk '/^O: / && prev !~ /^N: / {bad = 1; print "override without a reason: " $0} {prev = $0} END {exit bad}' \
  "$scratch/lintian.txt" >&2 || fail "lintian overrides without a reason"

root=$scratch/root
dpkg -x "$deb" "$root"
bin=$root/usr/bin
for program in kavutil preflite kavstream kavdemo; do
  [[ -x $bin/$program ]] || fail "$program not installed"
  [[ -f $root/usr/share/man/man1/$program.1.gz ]] || fail "compressed manual page of $program not installed"
done
doc=$root/usr/share/doc/kavendrial-utils
[[ -f $doc/README.md && -f $doc/demo/kavuser.txt ]] || fail "README or demo sources not installed"
head -1 "$doc/copyright" | grep -q '^Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/$' ||
  fail "the copyright file is not in the machine-readable format"
grep -q '^Copyright: .*The KAVENDRIAL supplemental utilities authors$' "$doc/copyright" ||
  fail "the copyright file names no copyright holder"
grep -q 'Permission is hereby granted, free of charge' "$doc/copyright" || fail "the copyright file lacks the licence"
zcat "$doc/changelog.gz" | head -1 | grep -q "^kavendrial-utils ($(dpkg-deb -f "$deb" Version))" ||
  fail "the changelog does not start with this version"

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

command -v mandoc >/dev/null 2>&1 || fail "mandoc is not installed (apt-get install mandoc)"
for page in "$root"/usr/share/man/man1/*.1.gz; do
  warnings=$(MANWIDTH=80 man -l "$page" 2>&1 >/dev/null)
  [[ -z $warnings ]] || fail "man -l $(basename "$page"): $warnings"
  warnings=$(zcat "$page" | groff -man -ww -z 2>&1)
  [[ -z $warnings ]] || fail "groff $(basename "$page"): $warnings"
  warnings=$(zcat "$page" | mandoc -Tlint -W style 2>&1)
  [[ -z $warnings ]] || fail "mandoc -Tlint $(basename "$page"): $warnings"
done
echo "package test passed: $(basename "$deb")"
