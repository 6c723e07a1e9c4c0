#!/usr/bin/env bash
# Benchmark (not a test): runs macrox then parq over a large generated C90
# unit (functions with loops, switches and expressions, initialised tables)
# and gcc -std=c90 -fsyntax-only over the same source, and prints both
# times and their ratio.
# usage: bench/parq_bench.sh [build-dir] [functions]
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
funcs=${2:-6500}
bin=$build/stage/qvt/v2.32/zor/bin
[ -x "$bin/parq" ] || { echo "no staged parq under $build"; exit 2; }
work=$(mktemp -d); trap 'rm -rf "$work"' EXIT
python3 - "$funcs" > "$work/big.c" <<'PY'
import sys
n = int(sys.argv[1])
print("struct rec { int key; long value; unsigned char flags[4]; };")
for i in range(0, n, 50):
    print("static const int table%d[8] = { %s };" % (i, ", ".join(str((i + k) * 7 % 97) for k in range(8))))
    print("struct rec recs%d[2] = { { %d, %dL, { 1, 2, 3, 4 } }, { %d, 0L, { 0 } } };" % (i, i, i * 3, i + 1))
for i in range(n):
    t = i - i % 50
    print("""int f%d(int a, int b)
{
    int i, s = 0;
    for (i = 0; i < 8; i++) {
        s += table%d[i] * (a + i) - (b >> 1);
        if (s > 1000 && a != b)
            s = s %% 1000 + (a ^ b);
    }
    switch (a & 3) {
    case 0: s += recs%d[0].key; break;
    case 1: s -= (int)recs%d[1].value; break;
    case 2: while (s > 10) s /= 2; break;
    default: s = a ? b : s;
    }
    return s + (int)sizeof(struct rec);
}""" % (i, t, t, t))
PY
lines=$(wc -l < "$work/big.c")
cd "$work"
t0=$(date +%s.%N)
"$bin/macrox" big.c big.i
"$bin/parq" big.i big.parq strings.tmp 2>/dev/null
t1=$(date +%s.%N)
gcc -std=c90 -fsyntax-only big.c
t2=$(date +%s.%N)
ours=$(echo "$t1 - $t0" | bc -l)
theirs=$(echo "$t2 - $t1" | bc -l)
printf 'lines %d  macrox+parq %.3fs  gcc -fsyntax-only %.3fs  ratio %.2f\n' "$lines" "$ours" "$theirs" \
  "$(echo "$ours / $theirs" | bc -l)"
