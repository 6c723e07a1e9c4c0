#!/usr/bin/env bash
# Benchmark (not a test) of the parser against gcc -std=c90 -fsyntax-only,
# both reading the same preprocessed text:
#  1. real C: the compile and execute units of gcc's torture suite (Debian's
#     gcc-12-source) that gcc takes as C90 and parq without an error, each
#     preprocessed by macrox, their names renamed per copy so that copies
#     can follow one another, joined into files of 5k to 100k lines;
#  2. file-scope symbols: units of 10k, 20k and 30k file-level objects and
#     the functions that use them.
# For each file it prints the CPU time (user + system, the best of a few
# runs) of both, their ratio, parq's time per 1000 lines against the
# smallest file (1.00 means linear), and at the end the peak memory of both
# on the largest file.
# usage: bench/parq_bench.sh [build-dir] [runs]
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
runs=${2:-5}
bin=$build/stage/qvt/v2.32/zor/bin
[ -x "$bin/parq" ] || { echo "no staged parq under $build"; exit 2; }
command -v gcc >/dev/null || { echo "gcc is needed"; exit 2; }
tarball=${GCC_SOURCE_TARBALL:-$(ls /usr/src/gcc-12/gcc-*.tar.xz 2>/dev/null | head -n 1)}
work=$(mktemp -d); trap 'rm -rf "$work"' EXIT
cd "$work"

# The best CPU time (user and system, of the program and its children) of
# `runs` runs of a command, in seconds.
cpu() {
  python3 - "$runs" "$@" <<'PY'
import os, resource, subprocess, sys
runs, cmd = int(sys.argv[1]), sys.argv[2:]
best = None
for _ in range(runs):
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    subprocess.run(cmd, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    t = (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)
    best = t if best is None else min(best, t)
print("%.4f" % best)
PY
}

# One line of the table for the file $1 of $2 "lines" (or symbols).
first_rate=""
measure() {
  local f=$1 n=$2 ours theirs ratio rate
  # warnings are not shown by either (gcc -w, parq -W9): the parse is timed
  ours=$(cpu "$bin/parq" -W9 "$f" out.parq strings.tmp)
  theirs=$(cpu gcc -std=c90 -w -fsyntax-only "$f")
  ratio=$(echo "scale=2; $ours / $theirs" | bc)
  rate=$(echo "scale=6; $ours * 1000 / $n" | bc)
  [ -n "$first_rate" ] || first_rate=$rate
  printf '%8d  parq %7.4fs  gcc %7.4fs  ratio %5.2f  growth %5.2f\n' "$n" "$ours" "$theirs" "$ratio" \
    "$(echo "scale=2; $rate / $first_rate" | bc)"
}

if [ -n "$tarball" ] && [ -f "$tarball" ]; then
  tar -xJf "$tarball" --wildcards '*/gcc/testsuite/gcc.c-torture/compile/*.c' \
    '*/gcc/testsuite/gcc.c-torture/execute/*.c' 2>/dev/null || true
  mkdir units
  # a unit is taken when gcc and parq both read it without an error; the
  # units that test a compiler's limits are left out (parq stops at its own)
  find . -path '*gcc.c-torture/*' -name '*.c' ! -name 'limits-*' | sort >list
  take() {
    local src=$1 n; n=$(echo "$src" | md5sum | cut -c1-12)
    "$MX" "$src" "units/$n.i" 2>/dev/null &&
      gcc -std=c90 -pedantic-errors -fsyntax-only "units/$n.i" 2>/dev/null &&
      timeout 20 "$P" "units/$n.i" "units/$n.parq" "units/$n.tmp" >/dev/null 2>&1 ||
      rm -f "units/$n.i"
    rm -f "units/$n.parq" "units/$n.tmp"
  }
  export -f take
  MX=$bin/macrox P=$bin/parq xargs -P 4 -I{} bash -c 'take "$@"' _ {} <list
  ls units/*.i | sort >taken
  echo "real C: $(wc -l <taken) torture units taken"
  for lines in 5000 10000 20000 50000 100000; do
    python3 - "c$lines.i" "$lines" taken <<'PY'
import re, sys
out, want, listing = sys.argv[1], int(sys.argv[2]), sys.argv[3]
units = [l.strip() for l in open(listing) if l.strip()]
KW = set("""auto break case char const continue default do double else enum extern float for goto if int
long register return short signed sizeof static struct switch typedef union unsigned void volatile while
asm""".split())
KEEP = re.compile(r'^__(builtin|attribute|extension|asm|inline|const|volatile|signed|restrict|typeof|alignof)')
TOK = re.compile(r'\.?[0-9](?:[eEpP][+-]|[A-Za-z0-9_.])*|"(?:\\.|[^"\\])*"|\'(?:\\.|[^\'\\])*\'|[A-Za-z_][A-Za-z0-9_]*|.', re.S)
def renamed(text, k):
    names, res = {}, []
    for line in text.split('\n'):
        if line.startswith('#'):
            res.append(line)
            continue
        part = []
        for m in TOK.finditer(line):
            t = m.group(0)
            if (t[0].isalpha() or t[0] == '_') and t not in KW and not KEEP.match(t):
                # a new name per copy, within the 31 significant characters
                t = names.setdefault(t, t + '_u%d' % k if len(t) + len('_u%d' % k) <= 31 else 'L%d_%d' % (k, len(names)))
            part.append(t)
        res.append(''.join(part))
    return '\n'.join(res)
n = k = 0
with open(out, 'w') as f:
    while n < want:
        for u in units:
            text = open(u, errors='replace').read()
            f.write(renamed(text, k) + '\n')
            n += text.count('\n') + 1
            k += 1
            if n >= want:
                break
PY
    measure "c$lines.i" "$lines"
  done
  last=c100000.i
else
  echo "gcc-12-source not installed: the real C part is left out"
  last=""
fi

echo "file-scope symbols:"
first_rate=""
for syms in 10000 20000 30000; do
  python3 - "$syms" >"s$syms.i" <<'PY'
import sys
n = int(sys.argv[1])
# n file-level names: objects, and every hundredth a function using two
for i in range(n):
    if i % 100 == 99:
        print("int f%d(int a) { return v%d + a * v%d; }" % (i, i - 1, i - 2))
    else:
        print("int v%d;" % i)
PY
  measure "s$syms.i" "$syms"
done

if [ -n "$last" ]; then
  /usr/bin/time -o m1.txt -f "%M" "$bin/parq" -W9 "$last" out.parq strings.tmp >/dev/null 2>&1 || true
  /usr/bin/time -o m2.txt -f "%M" gcc -std=c90 -w -fsyntax-only "$last" >/dev/null 2>&1 || true
  echo "peak memory on $last: parq $(cat m1.txt) KiB, gcc $(cat m2.txt) KiB"
fi
