#!/usr/bin/env bash
# Exact output formats of macrox: line markers, blank lines, blanks, #asm
# blocks, #line, pragmas, comments kept with -C, the -dM list, the dependency
# files of both styles, and the -V and -H listings.
. "$(dirname "$0")/../lib.sh"
mx=$zorbin/macrox
cd "$work"
fail=0
# check_out NAME EXPECTED-TEXT (printf %b) COMMAND...: the command's standard output must be exact
check_out() {
  local name=$1 want=$2; shift 2
  "$@" >out 2>err
  printf '%b' "$want" >want
  if ! cmp -s want out; then
    echo "FAIL $name"; echo "--- expected"; od -c want | head -20; echo "--- got"; od -c out | head -20; cat err
    fail=1
  fi
}
src() { printf '%b' "$2" >"$1"; }

src four.c 'x\n\n\n\n\ny\n'
check_out "four blank lines stay lines" '\n# 1 "four.c"\nx\n\n\n\n\ny\n' "$mx" four.c
src five.c 'x\n\n\n\n\n\ny\n'
check_out "five blank lines become a marker without name" '\n# 1 "five.c"\nx\n\n# 7\ny\n' "$mx" five.c
check_out "standard input without -F has an empty name" '\n# 1 ""\nx\n' sh -c "printf 'x\n' | '$mx' -"
check_out "-F names the primary input" '\n# 1 "shown.c"\nx\n' sh -c "printf 'x\n' | '$mx' -Fshown.c - -"
src h.h 'in_h\n'
src main.c '#include "h.h"\nafter\n'
check_out "entering and leaving an include" '\n# 1 "main.c"\n\n# 1 "h.h"\nin_h\n\n# 2 "main.c"\nafter\n' "$mx" main.c
src blanks.c '   a   b \t "x  y"   \n\tc\n'
check_out "leading blanks dropped, runs of blanks one space" '\n# 1 "blanks.c"\na b "x  y"\nc\n' "$mx" blanks.c
# 0x1F counts as a blank, on a line of plain tokens as after a macro
src unit.c '#define X x\nint a \037 b;\nX \037 b;\n'
check_out "the unit separator is a blank" '\n# 1 "unit.c"\n\nint a b;\nx b;\n' "$mx" unit.c
src asm.c '#asm\n\tmov 1\n\n\n\n\n\n  add 0Fh\n#endasm tail\nx\n'
check_out "#asm block with a marker inside" \
  '\n# 1 "asm.c"\n\n# 1\n#asm\n mov 1\n\n#endasm\n# 7\n#asm\n  add 0Fh\n#endasm  tail\nx\n' "$mx" asm.c
src line.c '#line 100 "x.c"\ny\n#line 7\nz\n'
check_out "#line sets number and name" '\n# 1 "line.c"\n\n# 100 "x.c"\ny\n\n# 7\nz\n' "$mx" line.c
src pragma.c '#define X 1\n#pragma foo X\ny\n'
check_out "#pragma passes through with macros expanded" '\n# 1 "pragma.c"\n\n#pragma foo 1\ny\n' "$mx" pragma.c
src call.c '#define f(a, b) a b\nf(1,\n2)\nx\n'
check_out "a call over two lines is followed by a marker" '\n# 1 "call.c"\n\n1 2\n\n# 4\nx\n' "$mx" call.c
src cmt.c 'a /* c */ b\nd/**/e\n'
check_out "-C keeps comments" '\n# 1 "cmt.c"\na /* c */ b\nd/**/ e\n' "$mx" -C cmt.c
check_out "comments go without -C" '\n# 1 "cmt.c"\na b\nd e\n' "$mx" cmt.c
src neg.c '#define NEG -1\n#define E\na-NEG b E+E+ c\n'
check_out "a blank only where tokens would join" '\n# 1 "neg.c"\n\n\na- -1 b + + c\n' "$mx" neg.c

src defs.c '#define A 1\n#define F(x, y) x ## y #x\n#define G() body\n#define S "s\\t"\n'
"$mx" -dM -U__DATE__ -U__TIME__ defs.c defs.out 2>err
printf '#define A 1\n#define F(val0,val1) val0 ##val1 val0\n#define G body\n#define S "s\\t"\n#define __STDC__ 1\n' >want
sort defs.out >got
sort want >want.sorted
if ! cmp -s want.sorted got; then echo "FAIL -dM list"; cat defs.out; fail=1; fi
[ "$(wc -l <defs.out)" = 5 ] || { echo "FAIL -dM holds only the definitions"; fail=1; }

mkdir -p d/sys
src d/a.h '#include "b.h"\n'
src d/b.h 'b\n'
src d/sys/s.h 's\n'
src dep.c '#include "d/a.h"\n#include <s.h>\n'
"$mx" -Lgcc -Id/sys dep.c dep.d 2>err
case "$(cat dep.d)" in " dep.d  dep.parq:  dep.c "*) ;; *) echo "FAIL gcc dependency head: $(cat dep.d)"; fail=1;; esac
[ "$(tail -c 1 dep.d)" != "" ] || { echo "FAIL gcc dependency file has no final newline"; fail=1; }
got=$(cut -c 25- dep.d | tr ' ' '\n' | sed '/^$/d' | sort | tr '\n' ' ')
[ "$got" = "d/a.h d/b.h d/sys/s.h " ] || { echo "FAIL gcc dependency entries: $got"; fail=1; }
"$mx" -Llist -Id/sys dep.c dep.l 2>err
got=$(sort dep.l | tr '\n' '|')
[ "$got" = " d/a.h| d/b.h| d/sys/s.h|" ] || { echo "FAIL list dependency file: $got"; fail=1; }
"$mx" -Lgcc --cmode=quenra -Id/sys dep.c dep2.d 2>err
case "$(cat dep2.d)" in " dep2.d  dep2.o:  dep.c "*) ;; *) echo "FAIL suffix o outside the obc and plx modes: $(cat dep2.d)"; fail=1;; esac
src nodep.c 'x\n'
"$mx" -Lgcc nodep.c nodep.d; "$mx" -Llist nodep.c nodep.l
[ -f nodep.d ] && [ ! -s nodep.d ] && [ ! -s nodep.l ] || { echo "FAIL no includes gives empty dependency files"; fail=1; }
"$mx" -Lgcc -Id/sys dep.c >nohead.d 2>err
got=$(tr ' ' '\n' <nohead.d | sed '/^$/d' | sort | tr '\n' ' ')
[ "$got" = "d/a.h d/b.h d/sys/s.h " ] || { echo "FAIL gcc style without output name writes no head: $(cat nohead.d)"; fail=1; }
mkdir -p "sp ace"; src "sp ace/x.h" 'x\n'
src esc.c '#include "sp ace/x.h"\n'
"$mx" -Llist esc.c esc.l
[ "$(cat esc.l)" = ' sp\ ace/x.h' ] || { echo "FAIL blank in a dependency name: $(cat esc.l)"; fail=1; }

src v.c 'x\n'
"$mx" -V -Ione -Itwo v.c /dev/null 2>err
printf '#include "..." search starts here:\n#include <...> search starts here:\none\ntwo\nEnd of search list.\n' >want
cmp -s want err || { echo "FAIL -V list"; cat err; fail=1; }
"$mx" -H main.c /dev/null 2>err
[ "$(cat err)" = "h.h" ] || { echo "FAIL -H"; cat err; fail=1; }
src udf.c '#define LT(a) (a < 0 && b > 1)\n#define P "p&q"\nLT(x) P\n'
"$mx" --udf=page.html udf.c /dev/null 2>err
for want in '<td><code>LT</code></td><td>1</td><td>(<0> &lt; 0 &amp;&amp; b &gt; 1)</td>' \
            '<td><code>P</code></td><td>none</td><td>"p&amp;q"</td>' \
            '<td><code>__LINE__</code></td><td>none</td><td><i>dynamic replacement</i></td>' '</HTML>'; do
  grep -qF "$want" main_page.html || { echo "FAIL --udf page lacks: $want"; fail=1; }
done
# two rows for each of LT and P: the definition, then the expansion
[ "$(grep -c '<code>LT</code>' main_page.html)" = 2 ] || { echo "FAIL --udf rows for definitions and expansions"; fail=1; }
src udferr.c '#error stop\n'
"$mx" --udf=bad.html udferr.c /dev/null 2>err
grep -q '</HTML>' main_bad.html && { echo "FAIL --udf page of a failed run is closed"; fail=1; }
# a #define whose string is not closed ends with its line
src s113.c '#define S "abc\nnext\n'
"$mx" s113.c s113.out 2>err; grep -q '^next$' s113.out || { echo "FAIL the line after error 113 is text"; fail=1; }
# text after an include's name is dropped, not written after the included file
src trail.c '#include "h.h" stray\nlast\n'
"$mx" trail.c trail.out 2>err; grep -q stray trail.out && { echo "FAIL text after #include reached the output"; fail=1; }
grep -q '(163)' err || { echo "FAIL text after #include gives 163"; fail=1; }
# 31 open levels are accepted, in a true and in a false outer block
{ for i in $(seq 31); do echo '#if 1'; done; echo deep; for i in $(seq 31); do echo '#endif'; done; } >l31.c
"$mx" l31.c l31.out 2>err && grep -q '^deep$' l31.out || { echo "FAIL 31 levels"; cat err; fail=1; }
{ echo '#if 0'; for i in $(seq 30); do echo '#if 1'; done; for i in $(seq 31); do echo '#endif'; done; echo after; } >l31f.c
"$mx" l31f.c l31f.out 2>err && grep -q '^after$' l31f.out || { echo "FAIL 31 levels under a false block"; cat err; fail=1; }
# the depth guard: 999 nested calls expand, 1001 stop with 115 and the run goes on
{ echo '#define f(x) x'; printf 'a '; for i in $(seq 998); do printf 'f('; done; printf 1; for i in $(seq 998); do printf ')'; done; echo; echo b; } >d999.c
"$mx" d999.c d999.out 2>err && grep -q '^a 1$' d999.out || { echo "FAIL 998 nested calls"; head -c 300 err; fail=1; }
# messages echo the source line once, with the caret under the last character read
src car.c 'x\n#if 1 , 2\n#endif\n#if\t1 +\n#endif\n'
"$mx" car.c /dev/null 2>got
printf 'car.c:\n     2:\t#if 1 , 2\n\t      ^ (124) illegal character "," in #if\n\t        ^ (163) unexpected text in control line ignored (warning)\n     4:\t#if\t1 +\n\t          ^ (120) operator "end of expression" in incorrect context\n' >want
cmp -s want got || { echo "FAIL source echo and caret"; diff want got; fail=1; }
[ $fail = 0 ] && echo "all formats exact"
exit $fail
