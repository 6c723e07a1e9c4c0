#!/usr/bin/env bash
# Hostile objects: every object of the dump table cut at every byte, and
# with each byte replaced by 0xFF, given to dump and burnix. Each run must
# end by itself with status 0 or 1 (never a signal or a hang), and a cut
# object that lost its END record must be refused.
source "$(dirname "$0")/lib.sh"

runs=0
for desc in "$here"/dump_cases/misc_records.desc "$here"/dump_cases/reloc_kinds.desc \
            "$here"/dump_cases/big_endian.desc; do
  n=$(basename "$desc" .desc)
  "$mkobj" "$desc" "$n.obj" || { fail "mkobj $n"; continue; }
  size=$(stat -c %s "$n.obj")
  bad=0
  for ((i = 0; i < size; i++)); do
    head -c $i "$n.obj" > cut.obj
    { cp "$n.obj" flip.obj; printf '\377' | dd of=flip.obj bs=1 seek=$i conv=notrunc status=none; }
    for f in cut.obj flip.obj; do
      timeout 10 "$dump" "$f" > /dev/null 2>&1; rc=$?
      [ $rc -le 1 ] || { bad=1; fail "$n: dump $f at $i: status $rc"; }
      timeout 10 "$burnix" -Ssyms.txt "$f" out.hex > /dev/null 2>&1; rc=$?
      [ $rc -le 1 ] || { bad=1; fail "$n: burnix $f at $i: status $rc"; }
      runs=$((runs + 2))
    done
    "$burnix" cut.obj out.hex > /dev/null 2>&1 && { bad=1; fail "$n: burnix accepted a cut at $i"; }
  done
  [ $bad -eq 0 ] && pass
done
echo "$runs runs"
finish
