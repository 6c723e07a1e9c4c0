#!/usr/bin/env bash
# Benchmark (not a test): burnix converting a large generated absolute object
# (MiB of TEXT, default 3: the image holds at most 4000 pages of 1 KiB) to Intel HEX with 16-byte records, against
# srec_cat converting the same image as a binary file. Prints both times and
# the ratio burnix / srec_cat.
# usage: bench/burnix_hex.sh [build-dir] [MiB]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
mib=${2:-3}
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

now() { date +%s.%N; }
t0=$(now); "$burnix" -I -16,1 big.obj out.hex; t1=$(now)
srec_cat big.bin -binary -o ref.hex -intel -output_block_size=16; t2=$(now)
srec_cmp out.hex -intel ref.hex -intel || { echo "outputs differ" >&2; exit 1; }
awk -v a="$t0" -v b="$t1" -v c="$t2" -v m="$mib" 'BEGIN {
  printf "image %d MiB: burnix %.3f s, srec_cat %.3f s, ratio %.2f\n", m, b - a, c - b, (b - a) / (c - b) }'
