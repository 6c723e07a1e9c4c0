#!/usr/bin/env bash
# Hostile objects: every object of the dump table cut at every byte, and
# with each byte replaced by 0xFF, given to dump and burnix. Each run must
# end by itself with status 0 or 1 (never a signal or a hang), and a cut
# object that lost its END record must be refused.
source "$(dirname "$0")/lib.sh"

# One worker's share: the cuts and flips at every Nth byte from the Kth, of
# every object; prints its count of runs.
share() {
  local k=$1 n=$2 runs=0 desc name size bad i f rc
  for desc in "$here"/dump_cases/misc_records.desc "$here"/dump_cases/reloc_kinds.desc \
              "$here"/dump_cases/big_endian.desc; do
    name=$(basename "$desc" .desc)
    "$mkobj" "$desc" "$name.obj" || { fail "mkobj $name"; continue; }
    size=$(stat -c %s "$name.obj")
    bad=0
    for ((i = k; i < size; i += n)); do
      head -c $i "$name.obj" > cut.obj
      { cp "$name.obj" flip.obj; printf '\377' | dd of=flip.obj bs=1 seek=$i conv=notrunc status=none; }
      for f in cut.obj flip.obj; do
        timeout 10 "$dump" "$f" > /dev/null 2>&1; rc=$?
        [ $rc -le 1 ] || { bad=1; fail "$name: dump $f at $i: status $rc"; }
        timeout 10 "$burnix" -Ssyms.txt "$f" out.hex > /dev/null 2>&1; rc=$?
        [ $rc -le 1 ] || { bad=1; fail "$name: burnix $f at $i: status $rc"; }
        runs=$((runs + 2))
      done
      "$burnix" cut.obj out.hex > /dev/null 2>&1 && { bad=1; fail "$name: burnix accepted a cut at $i"; }
    done
    [ $bad -eq 0 ] && pass
  done
  echo "$runs"
}
workers "$test_jobs" share
echo "$(cat "$work"/w*.out | awk '{ s += $1 } END { print s }') runs"
finish
