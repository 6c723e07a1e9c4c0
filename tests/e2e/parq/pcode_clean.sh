#!/usr/bin/env bash
# Every unit of the corpus becomes p-code that the checker reads without a
# fault, and that it prints back token for token.
. "$(dirname "$0")/../lib.sh"
P=$zorbin/parq
CHECK=$builddir/tests/tools/pcode/pcode_check
corpus=$fixtures/parq/units
w=$work
fail=0
for src in "$corpus"/*.i; do
  name=$(basename "$src" .i)
  cp "$src" "$w/$name.i"
  (cd "$w" && "$P" -S "$name.i" "$name.parq" 2> "$name.err")
  st=$?
  [ $st -eq 0 ] || { echo "FAIL: $name: status $st: $(cat "$w/$name.err")"; fail=1; continue; }
  "$CHECK" "$w/$name.parq" || { echo "FAIL: $name: checker"; cat "$w/$name.parq"; fail=1; continue; }
  "$CHECK" --print "$w/$name.parq" > "$w/$name.print"
  # the print joins blank runs; so does this normalisation (free text aside)
  awk '/^\[;/ || /^"/ { print; next } { $1 = $1; print }' "$w/$name.parq" > "$w/$name.norm"
  cmp -s "$w/$name.print" "$w/$name.norm" || { echo "FAIL: $name: round trip"; diff "$w/$name.norm" "$w/$name.print" | head; fail=1; }
done
exit $fail
