#!/usr/bin/env bash
# Procedural abstraction under -O --opt=space, read back as -a text: equal
# runs become one "PL" procedure and calls (or jumps, when a run returns),
# a run may carry its own loop and skips, a final long call becomes a tail
# jump, comments go with the calls, the procedure goes to the psect holding
# most copies; runs entered from outside, in another psect list, in a psect
# whose code runs off its end, on the 12 family or without --opt=space are
# left alone, and a skip before a run keeps the word it skips.
. "$(dirname "$0")/../lib.sh"
aszor=$zorbin/aszor
cd "$work" || exit 1

# text DEVICE OPTIONS SOURCE: the psects' lines after -O -a, one per
# "|"-separated field, without the psect header lines and callstack notes.
text() {
  printf '%b' "$3" >t.as
  # shellcheck disable=SC2086
  timeout 20 "$aszor" -mcpu="$1" -O $2 -a -Ot.out t.as >t.err 2>&1 || { echo "status $?: $(cat t.err)"; return; }
  [ -s t.err ] && echo "stderr: $(cat t.err)"
  sed -n '/^\tpsect\ttext[0-9]*$/,$p' t.out | tail -n +2 | grep -v callstack | sed 's/^\t//; s/\t/ /g' | tr '\n' '|'
}

# (f0, g0: a lower-case label ends the mark that a psect's first lines carry
# as a possible jump table)
head='\tpsect\ttext,class=CODE,delta=2,merge=1\n\tcallstack 4\n\tglobal _f,_g\n'
# a run with a counted loop inside it (LP is replaced by a label per copy)
loop='\tmovlw 3\n\tmovwf 30h\nLP:\tincf 22h,f\n\txorwf 24h,f\n\tdecfsz 30h,f\n\tgoto LP\n\tswapf 25h,f\n\tcomf 26h,f\n\tandwf 27h,f\n'
proc='movlw 3|movwf 48,f|l1:|incf 34,f|xorwf 36,f|decfsz 48,f|goto l1|swapf 37,f|comf 38,f|andwf 39,f'
call='fcall PL1 ;call to abstracted procedure'
jump='ljmp PL1 ;call to abstracted procedure'

# Two copies of the loop followed by different code: one procedure ending
# in an added return, two calls; its loop label and branch moved with it.
two="${head}_f:\nf0:\n${loop//LP/l1}\tclrf 40h\n\treturn\n_g:\n${loop//LP/l2}\tclrf 41h\n\treturn\n"
check "two runs with a loop become one procedure and two calls" \
  "_f:|$call|clrf 64|return|_g:|$call|clrf 65|return|PL1:|$proc|return|__end_ofPL1:|" "$(text 16w724 --opt=space "$two")"
check "without --opt=space nothing changes" \
  "_f:|${proc}|clrf 64|return|_g:|${proc//l1/l2}|clrf 65|return|" "$(text 16w724 "" "$two")"
check "under callstack 0 nothing changes" \
  "_f:|${proc}|clrf 64|return|_g:|${proc//l1/l2}|clrf 65|return|" "$(text 16w724 --opt=space "${two//callstack 4/callstack 0}")"

# A comment line inside a replaced run stays in the text, before its call.
commented="${head}_f:\nf0:\n${loop//LP/l1}\tclrf 40h\n\treturn\n_g:\n${loop//LP/l2}\tclrf 41h\n\treturn\n"
commented=${commented/movwf 30h\\nl2:/movwf 30h\\n; the count\\nl2:}
check "comments of a run go with its call" \
  "_f:|$call|clrf 64|return|_g:||; the count|$call|clrf 65|return|PL1:|$proc|return|__end_ofPL1:|" \
  "$(text 16w724 --opt=space "$commented")"

# Runs that end in their routine's return: both places jump to the
# procedure, which returns for them (the second jump lands on the
# procedure itself and goes). The stores before the runs read W, so the
# runs' first load is not moved above them.
ret="${head}_f:\nf0:\n\tmovwf 40h\n${loop//LP/l1}\treturn\n_g:\n\tmovwf 41h\n${loop//LP/l2}\treturn\n"
check "a run ending in a return becomes a jump" \
  "_f:|movwf 64,f|$jump|_g:|movwf 65,f|PL1:|$proc|return|__end_ofPL1:|" "$(text 16w724 --opt=space "$ret")"

# A run ending in a long call: the procedure ends in a jump to the callee,
# whose return comes back to the caller of the procedure.
lcall="${head}_f:\nf0:\n\tmovwf 40h\n${loop//LP/l1}\tlcall _h\n\tclrf 42h\n\treturn\n_g:\n\tmovwf 41h\n${loop//LP/l2}\tlcall _h\n\tclrf 43h\n\treturn\n_h:\treturn\n"
check "a run ending in a long call ends in a tail jump" \
  "_f:|movwf 64,f|$call|clrf 66|return|_g:|movwf 65,f|$call|clrf 67|return|_h:|return|PL1:|$proc|ljmp _h|__end_ofPL1:|" \
  "$(text 16w724 --opt=space "$lcall")"

# A skip inside the run lands inside it and moves with it; a skip before
# the run keeps the instruction it jumps over, and the procedure starts
# where that skip lands.
inner="${head}_f:\nf0:\n\tbtfsc 20h,1\n${loop//LP/l1}\tclrf 40h\n\treturn\n_g:\n\tbtfsc 20h,1\n${loop//LP/l2}\tclrf 41h\n\treturn\n"
check "a skip at the top of the run moves with it" \
  "_f:|$call|clrf 64|return|_g:|$call|clrf 65|return|PL1:|btfsc 32,1|$proc|return|__end_ofPL1:|" \
  "$(text 16w724 --opt=space "$inner")"
before="${head}_f:\nf0:\n\tbtfsc 20h,1\n${loop//LP/l1}\tclrf 40h\n\treturn\n_g:\n\tbtfss 20h,2\n${loop//LP/l2}\tclrf 41h\n\treturn\n"
check "a skip before the run keeps the word it skips" \
  "_f:|btfsc 32,1|movlw 3|$call|clrf 64|return|_g:|btfss 32,2|movlw 3|$call|clrf 65|return|PL1:|${proc#movlw 3|}|return|__end_ofPL1:|" \
  "$(text 16w724 --opt=space "$before")"

# Left alone: a label inside the run that code outside jumps to; copies in
# different psect lists (a minkvg group and the general list); the 12
# family.
entered="${head}_f:\nf0:\n${loop//LP/l1}\tclrf 40h\n\tgoto l1\n_g:\n${loop//LP/l2}\tclrf 41h\n\treturn\n"
check "a run entered from outside at an inner label stays" \
  "_f:|${proc}|clrf 64|goto l1|_g:|${proc//l1/l2}|clrf 65|return|" "$(text 16w724 --opt=space "$entered")"
lists="${head}_f:\nf0:\n${loop//LP/l1}\tclrf 40h\n\treturn\n\tpsect\ttext2,class=CODE,delta=2,merge=1,minkvg,group=1\n\tcallstack 4\n_g:\ng0:\n${loop//LP/l2}\tclrf 41h\n\treturn\n"
check "runs in different psect lists stay" \
  "_f:|${proc}|clrf 64|return||psect text2|_g:|${proc//l1/l2}|clrf 65|return|" "$(text 16w724 --opt=space "$lists")"
base="${head}_f:\nf0:\n${loop//LP/l1}\tclrf 10h\n\tretlw 0\n_g:\n${loop//LP/l2}\tclrf 11h\n\tretlw 0\n"
base=${base//[23][0-9]h/1Fh}
plain=$(text 12w310 "" "$base")
check "the 12 family has no procedures" "$plain" "$(text 12w310 --opt=space "$base")"
case "$plain" in *status*|*stderr*|*PL1*|"") fail "the 12-family source did not assemble cleanly: $plain" ;; *) pass ;; esac
check "the same source on the 14 family has them" 4 "$(text 16w724 --opt=space "$base" | tr '|' '\n' | grep -c PL1)"

# Code after the program's own write of PCLATH (up to the next transfer)
# may rely on its value, which a call or jump put there would change; so
# may the interrupted code after a retfie: a psect of interrupt code takes
# no part, except on the enhanced core, which restores PCLATH itself.
pclath="${head}_f:\nf0:\n\tmovlw 8\n\tmovwf 0Ah\n${loop//LP/l1}\tclrf 40h\n\treturn\n_g:\n\tmovlw 8\n\tmovwf 0Ah\n${loop//LP/l2}\tclrf 41h\n\treturn\n"
check "code after a write of PCLATH stays" \
  "_f:|movlw 8|movwf 10,f|${proc}|clrf 64|return|_g:|movlw 8|movwf 10,f|${proc//l1/l2}|clrf 65|return|" \
  "$(text 16w724 --opt=space "$pclath")"
retfie="${head}_f:\nf0:\n\tmovwf 40h\n${loop//LP/l1}\tretfie\n_g:\n\tmovwf 41h\n${loop//LP/l2}\tretfie\n"
check "interrupt code stays on the 14-bit core" \
  "_f:|movwf 64,f|${proc}|retfie|_g:|movwf 65,f|${proc//l1/l2}|retfie|" "$(text 16w724 --opt=space "$retfie")"
check "a run ending in retfie becomes a jump on the enhanced core" \
  "_f:|movwf 64,f|$jump|_g:|movwf 65,f|PL1:|${proc}|retfie|__end_ofPL1:|" "$(text 16w1330 --opt=space "$retfie")"

# The words after a brw, up to the next label, are entered at a computed
# offset: none of them is replaced.
steps='\tincf 21h,f\n\tincf 22h,f\n\tincf 23h,f\n\tincf 24h,f\n\tincf 25h,f\n\tincf 26h,f\n\tincf 27h,f\n\tincf 28h,f\n'
brw="${head}_f:\nf0:\n\tmovf 20h,w\n\tbrw\n${steps}\tclrf 40h\n\treturn\n_g:\n\tmovf 20h,w\n\tbrw\n${steps}\tclrf 41h\n\treturn\n"
incs='incf 33,f|incf 34,f|incf 35,f|incf 36,f|incf 37,f|incf 38,f|incf 39,f|incf 40,f'
check "the words after a brw stay" \
  "_f:|movf 32,w|brw|$incs|clrf 64|return|_g:|movf 32,w|brw|$incs|clrf 65|return|" "$(text 16w1330 --opt=space "$brw")"
check "the same words without the brw are shared" 4 "$(text 16w1330 --opt=space "${brw//\\tbrw\\n/}" | tr '|' '\n' | grep -c PL1)"

# A psect whose last instruction runs on (into whatever the linker puts
# after it) takes no procedure: one placed there would be run by falling in.
open="${head}_f:\nf0:\n${loop//LP/l1}\tclrf 40h\n\treturn\n_g:\n${loop//LP/l2}\tclrf 41h\n"
check "a psect whose code runs off its end takes no procedure" \
  "_f:|${proc}|clrf 64|return|_g:|${proc//l1/l2}|clrf 65|" "$(text 16w724 --opt=space "$open")"

# Three copies of a run that enters its loop by a forward jump and skips
# over one instruction in it; the copies stand in two psects, and the
# procedure goes to the psect holding more of them (psects not merged).
fwd='\tmovlw 2\n\tmovwf 31h\n\tgoto LPt\nLP:\tbtfss 28h,0\n\tincf 29h,f\nLPt:\tdecfsz 31h,f\n\tgoto LP\n\tmovf 29h,w\n\tmovwf 2Ah\n'
three="${head}_f:\nf0:\n${fwd//LP/a}\tclrf 40h\n\treturn\n\tglobal _h\n\tpsect\ttext3,class=CODE,delta=2,merge=1\n\tcallstack 4\n_g:\ng0:\n${fwd//LP/b}\tclrf 41h\n\treturn\n_h:\n${fwd//LP/c}\tclrf 42h\n\treturn\n"
body='movlw 2|movwf 49,f|goto at|a:|btfss 40,0|incf 41,f|at:|decfsz 49,f|goto a|movf 41,w|movwf 42,f'
check "a run with a forward jump and an inner skip, in three places" \
  "_f:|$call|clrf 64|return||psect text3|_g:|$call|clrf 65|return|_h:|$call|clrf 66|return|PL1:|$body|return|__end_ofPL1:|" \
  "$(text 16w724 "--opt=space -NO_MERGE" "$three")"
# The code after a call of a procedure goes on with the flags the run left:
# a test of the digit carry after the call keeps the subtraction that sets
# it, though the run clears the carry afterwards.
flags='\tmovf 20h,w\n\tsubwf 21h,w\n\tmovf 22h,w\n\tbcf 3,0\n\tmovwf 23h\n\tmovwf 24h\n\tmovwf 25h\n\tmovwf 26h\n\tmovwf 27h\n\tmovwf 28h\n'
kept='movf 32,w|subwf 33,w|movf 34,w|bcf 3,0|movwf 35,f|movwf 36,f|movwf 37,f|movwf 38,f|movwf 39,f|movwf 40,f'
dc="${head}_f:\nf0:\n${flags}\tbtfsc 3,1\n\tincf 40h,f\n\treturn\n_g:\n${flags}\tbtfsc 3,1\n\tincf 41h,f\n\treturn\n"
check "a digit carry tested after the call keeps what sets it" \
  "_f:|$call|btfsc 3,1|incf 64,f|return|_g:|$call|btfsc 3,1|incf 65,f|return|PL1:|$kept|return|__end_ofPL1:|" \
  "$(text 16w724 --opt=space "$dc")"

# A procedure never makes its psect larger than a page: the copies stand in
# three psects and the one taking the procedure (the largest) is filled to
# a few words below a page, so the group is left alone; with room to spare
# the procedure goes there (psects not merged afterwards).
incs10=""
for r in 21 22 23 24 25 26 27 28 29 2A; do incs10="$incs10\tincf ${r}h,f\n"; done
pages() {
  printf "\tpsect\ttextb,class=CODE,delta=2,merge=1\n\tcallstack 4\n\tglobal _b\n_b:\nb0:\n${incs10}\treturn\n"
  printf "\tpsect\ttexta,class=CODE,delta=2,merge=1\n\tcallstack 4\n\tglobal _a\n_a:\na0:\n"
  printf "\tasmopt off\n\trept $1\n\tnop\n\tendm\n\tasmopt on\n${incs10}\treturn\n"
  printf "\tpsect\ttextc,class=CODE,delta=2,merge=1\n\tcallstack 4\n\tglobal _c\n_c:\nc0:\n${incs10}\treturn\n"
}
# words of psect texta in the -a text, and where the procedure went
placed() {
  pages "$1" >p.as
  timeout 60 "$aszor" -mcpu=16w724 -O --opt=space -NO_MERGE -a -Op.out p.as >p.err 2>&1 || { echo "status $?: $(cat p.err)"; return; }
  awk '/^\tpsect\t/ { in_a = ($2 == "texta") } in_a && /^\t[a-z]/ && !/^\tpsect|^\tcallstack/ { n++ } /^PL1:/ { where = in_a ? "texta" : "elsewhere" } END { print n, where ? where : "none" }' p.out
}
check "a procedure goes to a psect with room" "2011 texta" "$(placed 2000)"
check "no procedure overfills a psect close to a page" "2047 none" "$(placed 2036)"
finish
