#!/usr/bin/env bash
# Benchmark (not a test): burnix converting a large generated absolute
# object (MiB of TEXT, default 3: about 3000 pages of 1 KiB, far more than
# the 150 page buffers it keeps in memory) to Intel HEX, Motorola S-records
# and binary, against srec_cat writing the same image in the same format
# from a binary file. Each format runs RUNS pairs (burnix, then srec_cat,
# one after the other so both see the same load); prints the median of
# each and the median of the pairs' ratios burnix / srec_cat. srec_cmp
# checks that both wrote the same image.
# usage: bench/burnix_formats.sh [build-dir] [MiB] [runs]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
mib=${2:-3}
runs=${3:-7}
burnix=$build/stage/qvt/v2.32/zor/bin/burnix
mkobj=$build/objfmt/mkobj
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

# 256-byte TEXT records with pseudo-random data, one description line each.
awk -v n=$((mib * 4096)) 'BEGIN {
  srand(1); print "ident ZOR 3.11"
  for (r = 0; r < n; r++) {
    line = sprintf("text %d \"\" ", r * 256)
    for (i = 0; i < 256; i++) line = line sprintf("%02X", int(rand() * 256))
    print line
  }
  print "end" }' > big.desc
"$mkobj" big.desc big.obj
"$burnix" -B big.obj big.bin

echo "image $mib MiB, $runs pairs per format, $(nproc) processors"
# name, burnix options, srec_cat output format (: for a blank)
while read -r name opts fmt; do
  : > times
  for ((i = 0; i < runs; i++)); do
    t0=$EPOCHREALTIME; "$burnix" ${opts//:/ } big.obj out.$name </dev/null; t1=$EPOCHREALTIME
    srec_cat big.bin -binary -o ref.$name ${fmt//:/ } </dev/null; t2=$EPOCHREALTIME
    echo "$t0 $t1 $t2" >> times   # (clock read without starting a process)
  done
  case $name in
    bin) cmp -s out.bin ref.bin || { echo "$name: outputs differ" >&2; exit 1; } ;;
    *) srec_cmp out.$name ${fmt%%:*} ref.$name ${fmt%%:*} 2>/dev/null || { echo "$name: outputs differ" >&2; exit 1; } ;;
  esac
  awk -v name="$name" '
    function median(a, n,   i, j, t) {
      for (i = 2; i <= n; i++) for (j = i; j > 1 && a[j - 1] > a[j]; j--) { t = a[j]; a[j] = a[j - 1]; a[j - 1] = t }
      return n % 2 ? a[(n + 1) / 2] : (a[n / 2] + a[n / 2 + 1]) / 2 }
    { b[NR] = $2 - $1; s[NR] = $3 - $2; r[NR] = ($2 - $1) / ($3 - $2) }
    END { printf "%-10s burnix %.3f s, srec_cat %.3f s, ratio %.2f\n", name, median(b, NR), median(s, NR), median(r, NR) }' times
done <<'ROWS'
hex -I:-16,1 -intel:-output_block_size=16
s19 -M -motorola:-output_block_size=16
bin -B -binary
ROWS
