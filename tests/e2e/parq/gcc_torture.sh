#!/usr/bin/env bash
# The parser on C that no one here wrote: the compile and execute units of
# gcc's torture suite (Debian's gcc-12-source package, looked for in
# /usr/src/gcc-12 or at $GCC_SOURCE_TARBALL). Every unit that macrox takes
# and that gcc accepts as strict C90 afterwards (so without system headers)
# goes through parq, which must end within its time and without a signal,
# an internal error or a sanitizer's report. A unit parq accepts must give
# p-code that the checker reads clean; a unit parq rejects must show one of
# the kinds of rejection that parq/DIFFERENCES lists, any other is a fault.
# Under the sanitizer build the same corpus runs through the sanitized parq.
# Skipped when the package or gcc is absent.
. "$(dirname "$0")/../lib.sh"
cc=/usr/bin/gcc
tarball=${GCC_SOURCE_TARBALL:-$(ls /usr/src/gcc-12/gcc-*.tar.xz 2>/dev/null | head -n 1)}
if [ ! -x "$cc" ] || [ -z "$tarball" ] || [ ! -f "$tarball" ] || ! command -v python3 >/dev/null; then
  echo "gcc-12-source, $cc or python3 not installed: skipped"
  exit 77
fi
MX=$zorbin/macrox
P=$zorbin/parq
CHECK=$builddir/tests/tools/pcode/pcode_check
KIND="python3 $(dirname "$0")/torture_kind.py $srcdir/parq/DIFFERENCES"
cd "$work" || exit 1
tar -xJf "$tarball" --wildcards '*/gcc/testsuite/gcc.c-torture/compile/*' '*/gcc/testsuite/gcc.c-torture/execute/*' ||
  { fail "cannot unpack $tarball"; finish; exit; }
find "$work" -path '*/gcc.c-torture/*' -name '*.c' | sort >units
[ -s units ] || { fail "no units in $tarball"; finish; exit; }

# One unit: a line "skip", "clean", "kept <kind>" or "FAIL <reason>".
one() {
  local src=$1 n d rc
  n=$(basename "$(dirname "$src")")_$(basename "$src" .c)
  d=$(mktemp -d "$work/u.XXXXXX")
  if ! "$MX" "$src" "$d/$n.i" 2>/dev/null || ! "$cc" -std=c90 -pedantic-errors -fsyntax-only "$d/$n.i" 2>/dev/null; then
    echo skip
    rm -rf "$d"
    return
  fi
  timeout 120 "$P" -E "$d/$n.i" "$d/$n.parq" "$d/strings.tmp" 2>"$d/err" >/dev/null
  rc=$?
  if [ $rc -eq 124 ]; then
    echo "FAIL $n: no end within 120 s"
  elif [ $rc -gt 1 ]; then
    echo "FAIL $n: status $rc: $(grep -v cfgdata "$d/err" | head -c 300)"
  elif grep -q "internal error\|runtime error\|Sanitizer" "$d/err"; then
    echo "FAIL $n: $(grep -m1 "internal error\|runtime error\|Sanitizer" "$d/err")"
  elif [ $rc -eq 0 ]; then
    if "$CHECK" "$d/$n.parq" >/dev/null 2>"$d/chk"; then echo clean; else echo "FAIL $n: p-code checker: $(head -2 "$d/chk")"; fi
  elif k=$($KIND "$d/$n.i" "$d/err"); then
    echo "kept ${k%%:*}"
  else
    echo "FAIL $n: $k"
  fi
  rm -rf "$d"
}
export -f one
export MX P cc work CHECK KIND
results=$(xargs -P "$test_jobs" -I{} bash -c 'one "$@"' _ {} <units)
taken=$(grep -c -v '^skip' <<<"$results")
clean=$(grep -c '^clean' <<<"$results")
echo "$taken C90 units: $clean clean, $(grep -c '^kept' <<<"$results") rejected for a kept kind"
grep '^kept' <<<"$results" | sort | uniq -c | sort -rn
while read -r line; do
  case "$line" in
    FAIL*) fail "${line#FAIL }" ;;
    *) pass ;;
  esac
done <<<"$(grep -v '^skip' <<<"$results")"
# the corpus is what the check stands on: most of it must be taken, and
# most of what is taken accepted
[ "$taken" -gt 2000 ] || fail "only $taken units taken"
[ "$clean" -gt $((taken * 9 / 10)) ] || fail "only $clean of $taken units accepted"
finish
