#!/usr/bin/env bash
# Differential test: every case of the corpus is preprocessed by macrox and
# by the host's gcc in C90 mode without predefined macros or system headers;
# the token streams must be equal. The cases where macrox differs on purpose
# live in the "differ" corpus, each with the token stream macrox must give
# (and gcc must not); the list of those differences is differ/DIFFERENCES.
. "$(dirname "$0")/../lib.sh"
mx=$zorbin/macrox
here=$(cd "$(dirname "$0")" && pwd)
fx=$fixtures/macrox
tok="python3 $here/tokens.py"
fail=0
cd "$fx/diff"
for c in *.c; do
  "$mx" -Iinc/sys "$c" "$work/mx.i" 2>"$work/mx.err"
  gcc -std=c90 -undef -nostdinc -E -Iinc/sys "$c" >"$work/gcc.i" 2>"$work/gcc.err"
  $tok "$work/mx.i" >"$work/mx.tok"; $tok "$work/gcc.i" >"$work/gcc.tok"
  if ! diff -u "$work/gcc.tok" "$work/mx.tok" >"$work/d"; then
    echo "FAIL diff/$c: token streams differ (gcc -, macrox +)"; head -40 "$work/d"; fail=1
  fi
  if [ -s "$work/mx.err" ]; then echo "FAIL diff/$c: unexpected diagnostics"; cat "$work/mx.err"; fail=1; fi
done
cd "$fx/differ"
for c in *.c; do
  exp=${c%.c}.expect
  "$mx" "$c" "$work/mx.i" 2>"$work/mx.err"
  gcc -std=c90 -undef -nostdinc -E "$c" >"$work/gcc.i" 2>/dev/null
  $tok "$work/mx.i" >"$work/mx.tok"; $tok "$exp" >"$work/exp.tok"; $tok "$work/gcc.i" >"$work/gcc.tok"
  if ! diff -u "$work/exp.tok" "$work/mx.tok" >"$work/d"; then
    echo "FAIL differ/$c: not the expected tokens (expected -, macrox +)"; head -40 "$work/d"; fail=1
  fi
  if cmp -s "$work/exp.tok" "$work/gcc.tok"; then
    echo "FAIL differ/$c: gcc gives the same tokens; move the case to diff/"; fail=1
  fi
  grep -q "^$c:" DIFFERENCES || { echo "FAIL differ/$c: not in DIFFERENCES"; fail=1; }
done
[ $fail = 0 ] && echo "all cases agree"
exit $fail
