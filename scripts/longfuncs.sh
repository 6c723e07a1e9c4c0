#!/usr/bin/env bash
# scripts/longfuncs.sh [-c] N [FOLDER...]: lists the function definitions
# longer than N lines (from the opening line to the closing brace), longest
# first, as "LINES FILE:LINE NAME"; with -c, one line per folder with its
# number of functions over N instead. Folders default to every program and
# library folder. Uses ctags' end-line field (Universal Ctags); a lambda
# counts as part of the function around it.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
count=0
if [ "${1:-}" = "-c" ]; then count=1; shift; fi
n=${1:?usage: longfuncs.sh [-c] N [FOLDER...]}; shift
cd "$root"
if [ $# -eq 0 ]; then
  for d in common c objfmt driver frontend aszor parq macrox burnix stowr weavel dump src inc tests/standins; do
    [ -d "$d" ] && set -- "$@" "$d"
  done
fi

list() {
  find "$@" -type f \( -name '*.cpp' -o -name '*.cc' -o -name '*.c' -o -name '*.h' \) -print0 | sort -z |
    xargs -0 -r ctags --fields=+ne -o - --sort=no --language-force=C++ --kinds-C++=f |
    awk -F'\t' -v n="$n" '{
      l = 0; e = 0
      for (i = 4; i <= NF; i++) {
        if ($i ~ /^line:/) l = substr($i, 6)
        if ($i ~ /^end:/) e = substr($i, 5)
      }
      if (e > 0 && e - l + 1 > n) printf "%5d %s:%d %s\n", e - l + 1, $2, l, $1
    }' | sort -rn
}

if [ $count -eq 0 ]; then
  list "$@"
else
  for d in "$@"; do printf '%-16s %d\n' "$d" "$(list "$d" | wc -l)"; done
fi
