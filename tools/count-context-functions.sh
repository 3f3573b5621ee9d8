#!/bin/sh
# Counts the functions defined in the library sources of the layers from common to kavutil
# (members defined outside their class left out, tests left out) and those of them that take the
# whole Context, as LAYOUT.md ("What a call touches: counts") gives them. Needs Universal Ctags.
#   tools/count-context-functions.sh [SOURCE-TREE]
set -eu
cd "${1:-$(dirname "$0")/..}"
find common files input channels settings commpkg dialogues ins2pkg kavutil -name '*.cpp' -not -path '*/tests/*' |
  sort | ctags -L - -f - --languages=C++ --kinds-C++=f --fields=+S+s --extras=-q |
  awk -F'\t' '
    {
      member = 0
      signature = ""
      for (i = 4; i <= NF; i++) {
        if ($i ~ /^(class|struct):/) member = 1
        if ($i ~ /^signature:/) signature = $i
      }
      if (member) next
      defined++
      if (signature ~ /[(,] *(const *)?Context *&/) whole++
    }
    END { print "functions defined:", defined; print "of them taking the whole Context:", whole }'
