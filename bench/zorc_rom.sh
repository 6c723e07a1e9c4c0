#!/usr/bin/env bash
# Benchmark (not a test): zorc -S on a small C file with --rom adding a
# large external program memory (1, 4 and 16 Mi addresses by default) to a
# mid-range device, whose code, string and constant classes take it cut
# into pages of 256 words: 4096 to 65536 ranges per class. Prints the time
# of each size (median of RUNS), its time over the run without --rom, and
# that extra time per Mi addresses: about constant when the range lists grow
# linearly (before, a walk from the head per range made it quadratic).
# usage: bench/zorc_rom.sh [build-dir] [runs] [Mi-addresses ...]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
runs=${2:-5}
shift $(($# > 2 ? 2 : $#))
sizes=("$@")
[ ${#sizes[@]} -gt 0 ] || sizes=(1 4 16)
zorc=$build/stage/qvt/v2.32/zor/bin/zorc
[ -x "$zorc" ] || { echo "build the staged zorc under $build first"; exit 2; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
printf 'int count;\nvoid main(void) { count++; }\n' > t.c
export QV_STANDIN_LOG=$work/log

# median of RUNS wall-clock seconds of one zorc command
median() {
  local i t0 t1
  for ((i = 0; i < runs; i++)); do
    t0=$(date +%s.%N); "$zorc" -Q --chip=16w724 "$@" -S t.c >/dev/null 2>&1; t1=$(date +%s.%N)
    echo "$t0 $t1"
  done | awk '{ print $2 - $1 }' | sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'
}
base=$(median)
printf 'no --rom: %.3f s\n' "$base"
for mib in "${sizes[@]}"; do
  top=$(printf '%X' $((0x1000 + mib * 1024 * 1024 - 1)))
  t=$(median --rom=default,+1000-$top)
  awk -v m="$mib" -v t="$t" -v b="$base" 'BEGIN {
    printf "--rom +%d Mi addresses: %.3f s, %.3f s more, %.4f s per Mi\n", m, t, t - b, (t - b) / m }'
done
