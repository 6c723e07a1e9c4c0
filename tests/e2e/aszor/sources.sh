#!/usr/bin/env bash
# aszor reading sources: several files read as one input, include files and
# their cross-reference lines, errors that fail the run before any output,
# warnings that do not, and sources whose nesting or repetition has no end.
set -u
. "$(dirname "$0")/lib.sh"

mkdir inc
printf '\tnop\n' >inc/defs.inc
cat >a.as <<'A'
	psect	text,class=CODE,delta=2
	global	_main
_main:
	include	"inc/Defs.INC"
	movlw	0FFh
	goto	_main
A
printf 'other:\n\tclrw\n' >b.as
run 0 -mcpu=16w1330 -C a.as b.as || bad "two sources and an include"
grep -qx '~a.as' a.crf && grep -qx '~inc/Defs.INC' a.crf && grep -qx '~b.as' a.crf && grep -qx '_main 3' a.crf || bad "cross reference: $(cat a.crf)"
[ "$(grep -c '^~a.as$' a.crf)" = 2 ] || bad "the includer is named again when it resumes"

printf '\tpsect text\n\tbogus\n\tmovlw 1\n' >e.as
run 1 -mcpu=16w1330 -L e.as && grep -q 'e.as: 2: (1235) unknown keyword bogus' err && [ ! -e e.lst ] || bad "a syntax error ends the run before the listing"
grep -q '^e.as: *2:\|e.as:2:' err || bad "the error names its file and line: $(cat err)"
printf '\tpsect text\n\tnop' >w.as
run 0 -mcpu=16w1330 w.as && grep -q '(337)' err || bad "a warning alone does not fail the run"
run 1 -mcpu=16w1330 missing.as a.as && grep -q '(140) can.t open  file "missing.as"' err || bad "a source that cannot be opened"
printf '\taddfsr fsr0,1\n' >c.as
run 1 -mcpu=12w640 c.as && grep -q '(876)' err || bad "fsr0 is no keyword on a mid-range device"
printf '\tlslf 20h\n' >d.as
run 1 -mcpu=12w640 d.as && grep -q '(849) illegal instruction for this processor' err || bad "849"
run 0 -mcpu=16w1330 d.as || bad "lslf on an enhanced device"

# nesting without end: a message, not a crash
printf 'self macro\n\tnop\n\tself\n\tendm\n\tself\n' >self.as
run 1 -mcpu=16w1330 self.as && grep -q '(2090)' err || bad "a macro that calls itself"
awk 'BEGIN { for (i = 0; i < 10000; i++) print "\trept 1"; print "\tnop"; for (i = 0; i < 10000; i++) print "\tendm" }' >deep.as
run 1 -mcpu=16w1330 deep.as && grep -q '(2090)' err || bad "10000 nested REPT blocks"
# a repetition that would take all memory stops with a message and no
# object; a count past 32 bits does not wrap around to a small one
for count in 0FFFFFFFh 100000001h; do
  printf '\tpsect text,class=CODE,delta=2\n\trept %s\n\tnop\n\tendm\n' "$count" >big.as
  rm -f big.obj
  run 1 -mcpu=16w1330 -Obig.obj big.as && grep -q '(296) out of memory' err && [ ! -e big.obj ] || bad "rept $count"
done
# the work of repetitions is bounded where their bodies make no nodes
# (an empty body, nested blocks); a count is an integer, not the bits of a
# floating-point constant
while IFS='|' read -r what body want; do
  printf '\tpsect text,class=CODE,delta=2\n%b\tnop\n' "$body" >rep.as
  rm -f rep.obj
  timeout 30 "$as" -mcpu=16w1330 -Orep.obj rep.as >out 2>err
  rc=$?
  [ "$rc" = 1 ] && grep -q "$want" err && [ ! -e rep.obj ] || bad "$what: status $rc: $(cat err)"
done <<'T'
a huge count of an empty body|\trept 0FFFFFFFFh\n\tendm\n|(296) out of memory
nested repetitions of nothing|\trept 65536\n\trept 65536\n\tendm\n\tendm\n|(296) out of memory
a floating-point count|\trept 2.\n\tnop\n\tendm\n|(991) integer expression required
a floating-point term in a count|\trept 1+2.5\n\tnop\n\tendm\n|(991) integer expression required
T
printf '\tpsect text,class=CODE,delta=2\n\trept 3\n\tnop\n\tendm\n\trept 200000\n\tendm\n\tnop\n' >rep.as
run 0 -mcpu=16w1330 -Orep.obj rep.as && "$dump" rep.obj | grep -qP '^\t\ttext\t0x0\t0x8$' ||
  bad "a small repetition and many empty ones: $("$dump" rep.obj | grep -A1 TEXT)"

finish
