#!/usr/bin/env bash
# Line markers: gcc, compiling macrox's output, must place every error at the
# file and line where it stands in the sources (entering and leaving
# includes, calls over several lines, skipped blocks, comments and splices
# over lines, long runs of blank lines, #line).
. "$(dirname "$0")/../lib.sh"
mx=$zorbin/macrox
cd "$work"
printf 'int h1 = @ 1;\n#include "m2.h"\nint h2 = @ 1;\n' >m1.h
printf '\nint d1 = @ 1;\n' >m2.h
cat >main.c <<'SRC'
#include "m1.h"
int e1 = @ 1;
#define F(a, b) a + b
int v = F(1,
  2); int e2 = @ 1;
int e3 = @ 1;
#if 0
one
two
three
four
five
six
#endif
int e4 = @ 1;
/* comment
   spanning
   lines */ int e5 = @ 1;
int lo\
ng = 1; int e6 = @ 1;
int w = F(
1
,
2
);
int e7 = @ 1;







int e8 = @ 1;
#define G(x) x
G
(3); int e9 = @ 1;
#line 200 "other.c"
int e10 = @ 1;
SRC
locations() { grep 'stray' | grep -o '^[^: ]*:[0-9]*'; }
gcc -std=c90 -fsyntax-only main.c 2>&1 | locations >want
"$mx" main.c main.i || { echo "FAIL macrox failed"; exit 1; }
gcc -std=c90 -fsyntax-only -x cpp-output main.i 2>&1 | locations >got
if [ "$(wc -l <want)" -lt 12 ]; then echo "FAIL too few errors from gcc"; cat want; exit 1; fi
if ! diff -u want got; then echo "FAIL markers do not map back to the sources"; cat main.i; exit 1; fi
echo "markers map back to $(wc -l <want) source lines"
