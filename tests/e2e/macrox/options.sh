#!/usr/bin/env bash
# The command line of macrox: the argument file read through standard input,
# positional arguments, -D/-U against the predefined macros, --include,
# the compatibility modes, the error limits, warnings as errors and --ver.
. "$(dirname "$0")/../lib.sh"
mx=$zorbin/macrox
cd "$work"
fail=0
bad() { echo "FAIL $*"; fail=1; }
printf 'A B __STDC__ __LINE__\n' >t.c
# the drivers' form: one argument, @ and a response file, one argument a line
printf -- '-DA=alpha\n-DB\n-U__STDC__\nt.c\nt.out\n' >t.cmd
"$mx" @t.cmd || bad "@ response file run failed"
grep -q '^alpha 1 __STDC__ 1$' t.out || bad "-D, -U through the response file: $(cat t.out)"
# no argument at all: the list comes from standard input
printf -- '-DA=x\nt.c\nt2.out\n' | "$mx" && grep -q '^x B 1 1$' t2.out || bad "arguments from standard input"
"$mx" @missing.cmd 2>err; [ $? = 1 ] && grep -q '(141) can.t open command file "missing.cmd"' err || bad "missing response file: $(cat err)"
"$mx" t.c o1 o2 2>err; [ $? = 1 ] && grep -q '(110)' err || bad "a third file argument"
"$mx" -Q -DA=still t.c o3 2>err; [ $? = 1 ] && grep -q '(168) unknown option "-Q"' err && grep -q '^still' o3 || bad "unknown option, the others still read"
"$mx" -i. -dlower t.c o5 2>/dev/null; grep -q . o5 || bad "lower-case option letters"
"$mx" --VER >ver.out; [ $? = 0 ] && grep -q 'Component:	preprocessor' ver.out || bad "--ver banner"
printf '#define FROM_INC 7\n' >inc.h
printf 'FROM_INC\n' >u.c
"$mx" --include=inc.h -I. u.c u.out && grep -q '^7$' u.out || bad "--include= read ahead of the primary input: $(cat u.out)"
"$mx" -Iinc_missing --include=inc.h u.c u2.out 2>err; [ $? = 1 ] && grep -q '(141)' err || bad "--include= of a file not found"
# spellings: -dM exactly (any other -d word defines), -C only alone, long
# keywords in any case and whole-word ones whole
printf '#define M 1\n/* c */ M\n' >sp.c
"$mx" -dM sp.c dm.out; grep -q '^#define M 1$' dm.out || bad "-dM lists the macros: $(cat dm.out)"
"$mx" -DM sp.c dM.out; grep -q '^1$' dM.out && ! grep -q '#define' dM.out || bad "-DM defines M: $(cat dM.out)"
"$mx" -c sp.c c.out; grep -q '^/\* c \*/1$' c.out || bad "-c keeps comments: $(cat c.out)"
"$mx" -Cx sp.c cx.out 2>err; grep -q '(168) unknown option "-Cx"' err && ! grep -q '/\*' cx.out || bad "-C with a value is unknown"
"$mx" --DISL=177 -Unever sp.c dl.out 2>err; [ ! -s err ] || bad "--disl= in any case: $(cat err)"
"$mx" --dep_nosysx sp.c dx.out 2>err; grep -q '(168) unknown option "--dep_nosysx"' err || bad "a whole-word option matches whole"
# error limit: 10 by default, --emax, 1 in dependency mode
for i in $(seq 12); do echo '#error e'; done >many.c
"$mx" many.c /dev/null 2>err; [ "$(grep -c '(103)' err)" = 10 ] && grep -q 'too many errors (11)' err || bad "default error limit 10"
"$mx" --emax=3 many.c /dev/null 2>err; [ "$(grep -c '(103)' err)" = 3 ] || bad "--emax=3"
"$mx" -Llist many.c dep.out 2>err; [ "$(grep -c '(103)' err)" = 1 ] || bad "error limit 1 in dependency mode"
# warnings: -W level and !
printf '#warning w\n' >w.c
"$mx" w.c /dev/null 2>/dev/null || bad "a warning alone succeeds"
"$mx" -W! w.c /dev/null 2>/dev/null && bad "-W! makes warnings fail"
"$mx" -W1 w.c /dev/null 2>err; [ ! -s err ] || bad "-W1 hides level-0 warnings"
# message formats: -E1 with the environment's formats
OBC_WARN_FORMAT='%a:%n:%l' "$mx" -E1 w.c /dev/null 2>err; grep -q '^preprocessor:162:1$' err || bad "-E1 formats: $(cat err)"
"$mx" -Eerrs.txt w.c /dev/null; grep -q '(162)' errs.txt || bad "-E<file> appends the messages"
# compatibility modes
printf '#define f(x) x\nf(1, 2) __interrupt\n#define __interrupt(a) a\n__interrupt(1, 2)\n' >plx.c
"$mx" --cmode=plx plx.c /dev/null 2>err; grep -q '(171)' err && bad "plx mode: no argument-count warning"
"$mx" plx.c /dev/null 2>err; [ "$(grep -c '(171)' err)" = 1 ] || bad "171 for f, none for __interrupt: $(cat err)"
printf '#IFDEF X\nno\n#fi\n#Define Y 2\nY\n' >trelvo.c
"$mx" --cmode=trelvo trelvo.c tr.out 2>err; grep -q '^2$' tr.out && ! grep -q no tr.out || bad "trelvo: directive names in capitals and #fi"
printf '#define D 1\n\tifdef D ; a comment\n\tIFNDEF D\n\tifdef E\n#undefine D\nD\n' >q.s
"$mx" --cmode=quenra q.s q.out 2>err
grep -q '^if 1$' q.out && grep -q '^if 0$' q.out && [ "$(grep -c '^if 0$' q.out)" = 2 ] && grep -q '^D$' q.out || bad "quenra: assembler conditionals, ; comments, #undefine: $(cat q.out)"
# __FILE__ of an included file is the path it was opened under
mkdir -p sub; printf '__FILE__\n' >sub/f.h; printf '#include "sub/f.h"\n' >file.c
"$mx" file.c f.out; grep -q '^"sub/f.h"$' f.out || bad "__FILE__ in an include"
# in dependency mode a header included twice is read once
printf '#warning read\n' >twice.h; printf '#include "twice.h"\n#include "twice.h"\n' >twice.c
"$mx" -W-9 -Llist twice.c tw.d 2>err; [ "$(cat tw.d)" = " twice.h" ] || bad "dependency entry once"
"$mx" twice.c /dev/null 2>err; [ "$(grep -c '(162)' err)" = 2 ] || bad "outside dependency mode a header is read each time"
# --dep_nosys leaves out the files of the installation; the head stays
sys=$stage/zor/include/qv_nosys_$$.h
printf 'x\n' >"$sys"; printf 'y\n' >mine.h
printf '#include "%s"\n#include "mine.h"\n' "$sys" >ns.c
"$mx" -Lgcc --dep_nosys ns.c ns.d; rc=$?; rm -f "$sys"
[ $rc = 0 ] && [ "$(cat ns.d)" = " ns.d  ns.parq:  ns.c mine.h" ] || bad "--dep_nosys: $(cat ns.d)"
# a dependency run ended by a fatal message still writes what it found
printf '#include "mine.h"\n#include "absent.h"\n' >fat.c
"$mx" -Llist fat.c fat.d 2>err; [ $? = 1 ] && [ "$(cat fat.d)" = " mine.h" ] || bad "dependency list after a fatal message: $(cat fat.d)"
# -N clamps the identifier length to 31..255
long=$(printf 'i%.0s' $(seq 300))
printf '%s\n' "$long" >n.c
"$mx" -N10 n.c n10.out; [ "$(grep -v '^#' n10.out | tr -d '\n' | wc -c)" = 31 ] || bad "-N10 gives 31"
"$mx" -N300 n.c n300.out; [ "$(grep -v '^#' n300.out | tr -d '\n' | wc -c)" = 255 ] || bad "-N300 gives 255"
# an unknown --cmode word is told on standard error, never in the text
printf 'x\n' >cm.c
"$mx" --cmode=bogus cm.c cm.out 2>err
grep -q 'Unknown cmode (bogus)' err && ! grep -q Unknown cm.out && grep -q '^x$' cm.out || bad "unknown --cmode: $(cat cm.out) / $(cat err)"
# a directory is no source: as input or as an include it is error 141 with
# the system's reason, and a dependency list leaves it out
mkdir -p adir
"$mx" adir ad.out 2>err; [ $? = 1 ] && grep -q '(141) can.t open input file "adir": Is a directory' err || bad "directory as input: $(cat err)"
printf '#include "mine.h"\n#include "adir"\nafter\n' >incdir.c
"$mx" incdir.c incdir.out 2>err; [ $? = 1 ] && grep -q '(141) can.t open include file "adir": Is a directory' err || bad "directory as include: $(cat err)"
"$mx" -Llist incdir.c incdir.d 2>err; [ $? = 1 ] && [ "$(cat incdir.d)" = " mine.h" ] || bad "directory in a dependency list: $(cat incdir.d)"
[ $fail = 0 ] && echo "command line behaves"
exit $fail
