#!/usr/bin/env bash
# wine-run.sh PREFIX PROGRAM.exe ARGS...: runs a Windows program under Wine in the Wine prefix
# PREFIX, which is made on first use (and never the user's own). Wine's diagnostics stay off
# standard error. Fails when Wine is not installed.
set -euo pipefail
prefix=$1
shift
wine=$(command -v wine64 || true)
[[ -n $wine ]] || wine=/usr/lib/wine/wine64
if [[ ! -x $wine ]]; then
  echo "wine-run.sh: Wine (wine64) is not installed" >&2
  exit 127
fi
export WINEPREFIX=$prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" 
if [[ ! -f $prefix/system.reg ]]; then
  # Programs started side by side wait for the one that makes the prefix.
  mkdir -p "$prefix"
  (
    flock 9
    [[ -f $prefix/system.reg ]] || "$wine" wineboot --init >/dev/null 2>&1 || true
    "$(dirname "$wine")/wineserver" -w 2>/dev/null || true
  ) 9>"$prefix.lock"
fi
exec "$wine" "$@"
