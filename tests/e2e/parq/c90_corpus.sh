#!/usr/bin/env bash
# Acceptance and rejection on a corpus of C90 units: each valid unit (the
# host compiler accepts it as strict C90) goes through macrox and parq
# without an error, its p-code reads clean, and its prototype files are
# accepted by the host compiler ahead of the unit; each invalid unit gets an
# error on the line marked ERROR. Differences that are allowed are listed
# in the corpus's DIFFERENCES.md; the host compiler only vouches for the
# corpus and the check is skipped without it.
. "$(dirname "$0")/../lib.sh"
cc=/usr/bin/gcc
if [ ! -x "$cc" ]; then
  echo "host compiler $cc not installed: skipped"
  exit 77
fi
MX=$zorbin/macrox
P=$zorbin/parq
CHECK=$builddir/tests/tools/pcode/pcode_check
cd "$work" || exit 1
for src in "$fixtures"/parq/c90/*.c; do
  name=$(basename "$src" .c)
  "$cc" -std=c90 -pedantic-errors -fsyntax-only "$src" 2>/dev/null || { fail "$name: not valid C90"; continue; }
  "$MX" "$src" "$name.i" 2>"$name.mx" || { fail "$name: macrox: $(cat "$name.mx")"; continue; }
  "$P" -E "$name.i" "$name.parq" strings.tmp 2>"$name.err"
  rc=$?
  if [ $rc -ne 0 ] || grep -q '(error)' "$name.err"; then
    fail "$name: status $rc: $(grep -v cfgdata "$name.err" | head -5)"
    continue
  fi
  "$CHECK" "$name.parq" >/dev/null 2>"$name.chk" && pass || fail "$name: p-code checker: $(head -3 "$name.chk")"
  # the prototype files, long (-p) and short (-P), declare what the unit defines
  for form in -p -P; do
    "$P" "$form$name.pro" "$name.i" "$name.parq" strings.tmp 2>/dev/null
    if "$cc" -std=c90 -pedantic-errors -fsyntax-only -include "./$name.pro" "$src" 2>"$name.gcc"; then
      pass
    else
      fail "$name: prototype file of $form: $(head -3 "$name.gcc")"
    fi
  done
done
for src in "$fixtures"/parq/c90_bad/*.c; do
  name=$(basename "$src" .c)
  "$cc" -std=c90 -pedantic-errors -fsyntax-only "$src" 2>/dev/null && { fail "$name: the host compiler accepts it"; continue; }
  line=$(grep -n 'ERROR' "$src" | head -1 | cut -d: -f1)
  "$MX" "$src" "$name.i" 2>/dev/null || { fail "$name: macrox"; continue; }
  "$P" -E "$name.i" "$name.parq" strings.tmp 2>"$name.err"
  rc=$?
  if [ $rc -eq 1 ] && grep -q ": $line: ([0-9]*) .*(error)" "$name.err"; then
    pass
  elif grep -q "^| c90_bad/$name.c " "$fixtures/parq/c90/DIFFERENCES.md" &&
    grep -q ": $line: ([0-9]*) .*(warning)" "$name.err"; then
    pass  # a listed difference: the dialect warns where C90 forbids
  else
    fail "$name: no error on line $line (status $rc): $(grep -v cfgdata "$name.err" | head -3)"
  fi
done
finish
