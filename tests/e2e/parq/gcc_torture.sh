#!/usr/bin/env bash
# Robustness on the compile units of gcc's torture suite (Debian's
# gcc-12-source package, looked for in /usr/src/gcc-12 or at
# $GCC_SOURCE_TARBALL; the build unpacks the package's units into
# build/torture/compile): each unit that macrox takes and that the host
# compiler accepts as strict C90 after macrox goes through parq, which must
# end with status 0 or 1 within its time, never with a signal, a fatal
# internal error or a hang. Units parq rejects are counted, not failed: the
# dialect differs from C90 in places (see the corpus's DIFFERENCES.md).
# Skipped when the package or the host compiler is absent.
. "$(dirname "$0")/../lib.sh"
cc=/usr/bin/gcc
unpacked=$builddir/torture/compile
tarball=${GCC_SOURCE_TARBALL:-$(ls /usr/src/gcc-12/gcc-*.tar.xz 2>/dev/null | head -n 1)}
[ -z "${GCC_SOURCE_TARBALL:-}" ] && [ -f "$builddir/torture/units.stamp" ] && tarball=$unpacked
if [ ! -x "$cc" ] || [ -z "$tarball" ] || [ ! -e "$tarball" ]; then
  echo "gcc-12-source or $cc not installed: skipped"
  exit 77
fi
MX=$zorbin/macrox
P=$zorbin/parq
cd "$work" || exit 1
if [ "$tarball" = "$unpacked" ]; then
  units=$(find "$unpacked" -name '*.c' | sort)
else
  tar -xJf "$tarball" --wildcards '*/gcc/testsuite/gcc.c-torture/compile/*.c' || { fail "cannot unpack $tarball"; finish; exit; }
  units=$(find "$work" -path '*/gcc.c-torture/compile/*.c' | sort)
fi
[ -n "$units" ] || { fail "no compile units in $tarball"; finish; exit; }

# One unit: a line "skip", "clean", "errors" or "FAIL <reason>".
one() {
  src=$1
  n=$(basename "$src" .c)
  d=$(mktemp -d "$work/u.XXXXXX")
  "$MX" "$src" "$d/$n.i" 2>/dev/null || { echo skip; return; }
  "$cc" -std=c90 -pedantic-errors -fsyntax-only "$d/$n.i" 2>/dev/null || { echo skip; return; }
  timeout 20 "$P" "$d/$n.i" "$d/$n.parq" "$d/strings.tmp" 2>"$d/err" >/dev/null
  rc=$?
  if [ $rc -eq 124 ]; then
    echo "FAIL $n: no end within 20 s"
  elif [ $rc -gt 1 ]; then
    echo "FAIL $n: status $rc: $(grep -v cfgdata "$d/err" | head -c 300)"
  elif grep -q "internal error" "$d/err"; then
    echo "FAIL $n: internal error"
  elif [ $rc -eq 1 ]; then
    echo errors
  else
    echo clean
  fi
  rm -rf "$d"
}
export -f one
export MX P cc work
results=$(printf '%s\n' $units | xargs -P "$test_jobs" -I{} bash -c 'one "$@"' _ {})
taken=$(grep -c -v '^skip' <<<"$results")
clean=$(grep -c '^clean' <<<"$results")
errors=$(grep -c '^errors' <<<"$results")
echo "$taken C90 units: $clean clean, $errors with errors"
while read -r line; do
  case "$line" in
    FAIL*) fail "${line#FAIL }" ;;
    *) pass ;;
  esac
done <<<"$(grep -v '^skip' <<<"$results")"
[ "$taken" -gt 1000 ] || fail "only $taken units taken"
finish
