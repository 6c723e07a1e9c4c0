#!/usr/bin/env bash
# Line markers: gcc, compiling macrox's output, must place every error at the
# file and line where it stands in the sources (entering and leaving
# includes, calls over several lines, skipped blocks, comments and splices
# over lines, long runs of blank lines, #line), and after calls of every
# shape over several lines.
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
char *sp = "ab\
cd"; int e11 = @ 1;
int e12 = @ 1;
#line 200 "other.c"
int e10 = @ 1;
SRC
# Calls spanning 2 to 6 lines, each with and without text after its ")":
# the line after the call must keep its number either way.
{
  echo '#define F(a, b) a + b'
  for n in 2 3 4 5 6; do
    for tail in '' ' int t = @ 1;'; do
      echo "int v = F"
      case $n in
        2) echo "(1, 2)$tail" ;;
        3) printf '(1,\n2)%s\n' "$tail" ;;
        4) printf '(\n1,\n2)%s\n' "$tail" ;;
        5) printf '(\n1\n,\n2)%s\n' "$tail" ;;
        6) printf '(\n1\n,\n2\n)%s\n' "$tail" ;;
      esac
      echo "int e = @ 1;"
    done
  done
} >calls.c
locations() { grep 'stray' | grep -o '^[^: ]*:[0-9]*'; }
for src in main.c calls.c; do
  gcc -std=c90 -fsyntax-only $src 2>&1 | locations >want
  "$mx" $src out.i || { echo "FAIL macrox failed on $src"; exit 1; }
  gcc -std=c90 -fsyntax-only -x cpp-output out.i 2>&1 | locations >got
  if [ "$(wc -l <want)" -lt 12 ]; then echo "FAIL too few errors from gcc in $src"; cat want; exit 1; fi
  if ! diff -u want got; then echo "FAIL markers do not map back to $src"; cat out.i; exit 1; fi
  echo "markers map back to $(wc -l <want) source lines of $src"
done
