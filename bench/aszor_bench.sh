#!/usr/bin/env bash
# Benchmark (not a test): assembles generated sources of 50k, 100k and 200k
# instruction lines (labels, calls and jumps between psects on different
# pages, macros, data) to object files with aszor, and sources of the same
# number of lines in the host assembler's own syntax with `as`. Each size
# runs RUNS pairs (aszor, then as, one after the other so both see the same
# load) and prints the median wall time of each, the ratio of the medians,
# the same for processor time (user + system: steadier on a busy machine)
# and the median peak resident memory of both; then aszor's median times
# with -O and with -O --opt=space and the object sizes of the three forms;
# then the page split on one psect of 1000 to 4000 routines and on one of
# 125k to 1M words of straight-line code.
# usage: [RUNS=n] bench/aszor_bench.sh [build-dir] [sizes...]
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
shift || true
sizes=${*:-50000 100000 200000}
asz=$build/stage/qvt/v2.32/zor/bin/aszor
[ -x "$asz" ] || { echo "no staged aszor under $build"; exit 2; }
work=$(mktemp -d); trap 'rm -rf "$work"' EXIT

# aszor source: psects of 1000 lines, each jumping and calling into the next
gen_zor() {
  awk -v n="$1" 'BEGIN {
    print "step macro reg"; print "\tincf reg,f"; print "\tmovf reg,w"; print "\tendm"
    per = 1000; k = 0
    for (p = 0; k < n; p++) {
      printf "\tpsect text%d,class=CODE,delta=2,merge=1\n\tcallstack 4\n\tglobal f%d\nf%d:\n", p, p, p
      for (i = 0; i < per && k < n; i++) {
        r = i % 10
        if (r == 0) { printf "L%d_%d:\n", p, i; print "\tmovlw 0x55"; k++ }
        else if (r == 1) { printf "\tfcall f%d\n", p + 1; k++ }
        else if (r == 2) { printf "\tgoto L%d_%d\n", p, i - 2; k++ }
        else if (r == 3) { print "\tstep 0x25"; k += 2; i++ }
        else if (r == 5) { printf "\tbtfsc 3,%d\n", i % 8; k++ }
        else if (r == 6) { printf "\tljmp f%d\n", p + 1; k++ }
        else if (r == 7) { print "\tdw 0x1234,0x2345"; k++ }
        else { print "\taddwf 0x30,f"; k++ }
      }
      print "\treturn"; k++
    }
    printf "\tpsect text%d,class=CODE,delta=2\n\tglobal f%d\nf%d:\treturn\n", p, p, p
  }'
}

gen_gas() {
  awk -v n="$1" 'BEGIN {
    print ".macro step reg"; print "\tincl \\reg"; print "\tmovl \\reg, %eax"; print ".endm"
    per = 1000; k = 0
    for (p = 0; k < n; p++) {
      printf "\t.section .text%d,\"ax\"\n\t.globl f%d\nf%d:\n", p, p, p
      for (i = 0; i < per && k < n; i++) {
        r = i % 10
        if (r == 0) { printf "L%d_%d:\n", p, i; print "\tmovl $0x55, %eax"; k++ }
        else if (r == 1) { printf "\tcall f%d\n", p + 1; k++ }
        else if (r == 2) { printf "\tjmp L%d_%d\n", p, i - 2; k++ }
        else if (r == 3) { print "\tstep 0x25"; k += 2; i++ }
        else if (r == 5) { printf "\ttestl $%d, %%eax\n", i % 8; k++ }
        else if (r == 6) { printf "\tjmp f%d\n", p + 1; k++ }
        else if (r == 7) { print "\t.word 0x1234,0x2345"; k++ }
        else { print "\taddl %eax, 0x30"; k++ }
      }
      print "\tret"; k++
    }
    printf "\t.section .text%d,\"ax\"\n\t.globl f%d\nf%d:\tret\n", p, p, p
  }'
}

# One timed run: "wall cpu maxrss-KiB" (GNU time's report, kept apart from
# the command's own output).
measure() {
  local out=$work/time.$$
  /usr/bin/time -o "$out" -f '%e %U %S %M' "$@" >/dev/null 2>&1 </dev/null || { echo "failed: $*" >&2; return 1; }
  awk '{ printf "%s %.3f %s\n", $1, $2 + $3, $4 }' "$out"
}
# Column-wise medians of lines of numbers.
medians() {
  awk '{ for (i = 1; i <= NF; i++) v[i, NR] = $i; nf = NF }
    END { for (i = 1; i <= nf; i++) {
            for (a = 2; a <= NR; a++) for (b = a; b > 1 && v[i, b - 1] > v[i, b]; b--) { t = v[i, b]; v[i, b] = v[i, b - 1]; v[i, b - 1] = t }
            m = NR % 2 ? v[i, (NR + 1) / 2] : (v[i, NR / 2] + v[i, NR / 2 + 1]) / 2
            printf "%s%s", m, i < nf ? " " : "\n" } }'
}
median_of() {
  local i
  for ((i = 0; i < runs; i++)); do measure "$@"; done | medians
}
secs() { median_of "$@" | awk '{ print $1 }'; }

[ -x /usr/bin/time ] || { echo "the bench needs GNU time as /usr/bin/time"; exit 2; }
runs=${RUNS:-7}
bytes() { wc -c <"$1"; }
echo "$runs pairs per size, $(nproc) processors; times in s, memory in MiB"
printf '%8s | %7s %7s %6s | %7s %7s %6s | %6s %6s | %7s %7s | %8s %8s %8s\n' lines \
  aszor as ratio "cpu" "as cpu" ratio "mem" "as mem" "-O" space obj "obj -O" "obj sp"
for n in $sizes; do
  gen_zor "$n" >"$work/z$n.as"
  gen_gas "$n" >"$work/g$n.s"
  : >"$work/pairs"
  for ((i = 0; i < runs; i++)); do
    echo "$(measure "$asz" -mcpu=16w18320 -O"$work/z$n.obj" "$work/z$n.as") $(measure as -o "$work/g$n.o" "$work/g$n.s")" >>"$work/pairs"
  done
  read -r zw zc zm gw gc gm < <(medians <"$work/pairs")
  to=$(secs "$asz" -mcpu=16w18320 -O -O"$work/o$n.obj" "$work/z$n.as")
  ts=$(secs "$asz" -mcpu=16w18320 -O --opt=space -O"$work/s$n.obj" "$work/z$n.as")
  awk -v n="$n" -v zw="$zw" -v zc="$zc" -v zm="$zm" -v gw="$gw" -v gc="$gc" -v gm="$gm" -v to="$to" -v ts="$ts" \
    -v oz="$(bytes "$work/z$n.obj")" -v oo="$(bytes "$work/o$n.obj")" -v os="$(bytes "$work/s$n.obj")" 'BEGIN {
    printf "%8s | %7.3f %7.3f %6.2f | %7.3f %7.3f %6.2f | %6.1f %6.1f | %7.3f %7.3f | %8s %8s %8s\n",
      n, zw, gw, zw / gw, zc, gc, zc / gc, zm / 1024, gm / 1024, to, ts, oz, oo, os }'
done

# One code psect far larger than a page: the page split cuts it into many
# pieces, each cut resizing what is left.
gen_routines() {
  awk -v n="$1" 'BEGIN {
    print "\tpsect text,class=CODE,delta=2"
    for (i = 0; i < n; i++)
      printf "\tglobal _f%d\n_f%d:\n\tmovlw %d\n\tmovwf 0x20\n\tincf 0x21,f\n\tbtfsc 3,2\n\tgoto _f%d\n\tcall _f%d\n\treturn\n", i, i, i % 256, (i * 7) % n, (i * 13) % n
  }'
}
printf '\n%10s %10s %10s\n' routines "split" "split -O"
for r in 1000 2000 4000; do
  gen_routines "$r" >"$work/r$r.as"
  printf '%10s %10.3f %10.3f\n' "$r" "$(secs "$asz" -mcpu=16W724 -O"$work/r$r.obj" "$work/r$r.as")" \
    "$(secs "$asz" -mcpu=16W724 -O -O"$work/q$r.obj" "$work/r$r.as")"
done

# One psect of straight-line code far past any part's program memory: every
# cut needs a jump of its own; the time should grow as n log n.
printf '\n%10s %10s\n' words "split"
for w in 125000 250000 500000 1000000; do
  printf '\tpsect text,class=CODE,delta=2\n\tglobal _s\n_s:\n\trept %d\n\tincf 0x21,f\n\tendm\n\treturn\n' "$w" >"$work/s$w.as"
  printf '%10s %10.3f\n' "$w" "$(secs "$asz" -mcpu=16W724 -O"$work/s$w.obj" "$work/s$w.as")"
done
