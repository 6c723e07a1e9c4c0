#!/usr/bin/env bash
# weavel: the numbered listing against nl, the annotation of p-code made
# from a host preprocessor's output (which holds #pragma lines), in place and
# to another file, and its usage errors.
source "$(dirname "$0")/../utils_lib.bash"
check_tool=$builddir/tests/tools/pcode/pcode_check

# -- listing mode --------------------------------------------------------------------------
printf 'int a;\n\n\tint  b; /* x */\r\n#pragma once\n%s\n' "$(printf 'x%.0s' {1..3000})" > s.c
"$weavel" s.c s.lst
check "listing: status" 0 $?
check "listing: as nl numbers it, byte for byte" 0 "$(cmp -s s.lst <(nl -ba -w6 -s': ' s.c); echo $?)"
"$weavel" s.c -oout.lst && cmp -s out.lst s.lst
check "listing: -o names the listing" 0 $?
printf 'last' > nonl.c
"$weavel" nonl.c nonl.lst
check "listing: a last line without its end keeps it so" "     1: last" "$(cat nonl.lst)"

# -- p-code mode ---------------------------------------------------------------------------
cat > h.h <<'C'
extern int shared;
C
cat > m.c <<'C'
#include "h.h"
#pragma pack(1)
int shared = 1;
int twice(int v)
{
    return v + v;
}
C
gcc -E m.c -o m.i
"$parq" m.i m.parq 2>/dev/null
[ -s m.parq ] || fail "parq made no p-code"
cp m.parq orig.parq
"$weavel" m.i m.parq -oann.parq
check "annotate: status" 0 $?
check "annotate: the input is untouched with -o" 0 "$(cmp -s m.parq orig.parq; echo $?)"
check "annotate: the p-code lines are all kept, in order" "$(cat orig.parq)" "$(grep -v '^\[; ;' ann.parq)"
check "annotate: a record per source line behind the markers" "[; ;m.c: 3: int shared = 1;" "$(grep -F '[; ;m.c: 3:' ann.parq)"
printf 'Version 3.2 OMBREL Software Intermediate Code\n"2 m.c\n' > p2.parq
"$weavel" m.i p2.parq -op2.out
check "annotate: a #pragma line is source text, not a marker" "[; ;m.c: 2: #pragma pack(1)" "$(grep -F '[; ;m.c: 2:' p2.out)"
if [ -x "$check_tool" ]; then
  "$check_tool" orig.parq > v1 2>&1; r1=$?
  "$check_tool" ann.parq > v2 2>&1; r2=$?
  check "annotate: the checker's verdict is kept" "$r1" "$r2"
fi
"$weavel" m.i m.parq
check "in place: status" 0 $?
check "in place: the same annotation" 0 "$(cmp -s m.parq ann.parq; echo $?)"
check "in place: no copy left beside it" 1 "$([ -e m.parq.out ]; echo $?)"

# Hand-made positions: repeated markers, a marker without a file name, and a
# marker that matches nothing.
cat > r.i <<'I'
# 1 "r.c"
one
two
# 1 "r.c"
uno
# 7
seven
I
cat > r.parq <<'P'
Version 3.2 OMBREL Software Intermediate Code
"1 r.c
[v _a `i ~T0 @X0 1 e ]
"7
"99
  "2 other.c
P
"$weavel" r.i r.parq -or.out
check "positions" 'Version 3.2 OMBREL Software Intermediate Code
"1 r.c
[; ;r.c: 1: one
[; ;r.c: 1: uno
[v _a `i ~T0 @X0 1 e ]
"7
[; ;r.c: 7: seven
"99
  "2 other.c' "$(cat r.out)"
printf 'Version 3.2 OMBREL Software Intermediate Code\n[v _a `i ~T0 @X0 1 e ]\n' > plain.parq
"$weavel" r.i plain.parq -oplain.out && cmp -s plain.out plain.parq
check "no marker: copied unchanged" 0 $?

# -- usage ------------------------------------------------------------------------------------
# usage NAME TEXT ARGS... : status 1 with this line.
usage() {
  local n=$1 text=$2; shift 2
  "$weavel" "$@" > "$n.out" 2> "$n.err"
  check "$n: status" 1 $?
  check "$n: text" "$text" "$(cat "$n.err" "$n.out")"
}
usage none "weavel: fatal error: no input files."
usage badopt "invalid option" -x s.c s.lst
usage twoparq 'More than one parq file was provided; "a.parq", "b.parq"' a.parq b.parq
usage twoc 'More than one source file was provided; "a.c", "b.c"' a.c b.c
usage twolst 'More than one lst file was provided; "a.lst", "b.lst"' a.lst b.lst
usage lstandoption 'More than one lst file was provided; "a.lst", "b.lst"' a.lst -ob.lst
usage baro "invalid option" -o s.c s.lst
usage upperv "invalid option" -V s.c s.lst
usage longv "invalid option" -vv s.c s.lst
usage dash "invalid option" - s.c s.lst
usage nosrc "Missing source file" m.parq
usage nodest "Missing parq file or output lst file" m.i
usage noopen 'could not open source file "nosuch.i"' nosuch.i m.parq
usage nolst 'could not open lst file "/no/such/dir/x.lst"' s.c /no/such/dir/x.lst
cp orig.parq keep.parq
"$weavel" nosuch.i keep.parq 2>/dev/null
check "a failed run leaves the p-code file as it was" 0 "$(cmp -s keep.parq orig.parq; echo $?)"
check "ignored options" 0 "$("$weavel" -v --edf=x s.c s.lst; echo $?)"
finish
