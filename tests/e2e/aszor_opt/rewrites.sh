#!/usr/bin/env bash
# The optimiser's rewrites on small sources, read back as -a text: each rule
# once where it applies and once where it must not (a register still read
# afterwards, a label in between, a different bank, optimisation off), and
# cycles of jumps that must finish.
. "$(dirname "$0")/../lib.sh"
aszor=$zorbin/aszor
cd "$work" || exit 1

# body DEVICE OPTIONS SOURCE: the instructions of psect text after -O -a,
# one per "|"-separated field. The source follows "psect text" and a label.
body() {
  local dev=$1 opts=$2
  printf '\tpsect\ttext,class=CODE,delta=2\nm:\n%b' "$3" >c.as
  # shellcheck disable=SC2086
  timeout 20 "$aszor" -mcpu="$dev" $opts -O -a -Oc.out c.as >c.err 2>&1 || { echo "status $?: $(cat c.err)"; return; }
  sed -n '/^\tpsect\ttext$/,$p' c.out | tail -n +2 | grep -v callstack | sed 's/^\t//; s/\t/ /g' | tr '\n' '|' | sed 's/|$//'
}

# name ; device ; options ; source ; expected (instructions split by "|")
while IFS=';' read -r name dev opts src want; do
  [ -z "$name" ] && continue
  check "$name" "$(printf '%b' "$want")" "$(body "$dev" "$opts" "$src")"
done <<'T'
literal fold;16w724;;\tmovlw 5\n\taddlw 3\n\tmovwf 20h\n\tmovlw 0\n\taddwf 21h,f\nd:\tgoto d\n;movlw 8|movwf 32,f|movlw 0|addwf 33,f|d:|goto d
literal fold of a subtraction;16w724;;\tmovlw 5\n\tsublw 3\n\tmovwf 20h\n\tclrf 22h\n\tbcf 3,0\nd:\tgoto d\n;movlw 254|movwf 32,f|clrf 34|bcf 3,0|d:|goto d
no fold: the carry is read;16w724;;\tmovlw 5\n\taddlw 3\n\tbtfsc 3,0\n\tmovwf 20h\nd:\tgoto d\n;movlw 5|addlw 3|btfsc 3,0|movwf 32,f|d:|goto d
no fold: a label in between;16w724;;\tmovlw 5\nk:\taddlw 3\n\tmovwf 20h\n\tclrf 22h\n\tbcf 3,0\n\tgoto k\n;movlw 5|k:|addlw 3|movwf 32,f|clrf 34|bcf 3,0|goto k
literal return;16w724;;\tmovlw 1\n\treturn\n;retlw 1
literal return: optimisation off;16w724;;\tasmopt off\n\tmovlw 1\n\treturn\n\tasmopt on\n;movlw 1|return
call and return become a jump;16w724;;\tgoto _main\n_main:\tmovwf 20h\n\tcall _f\n\treturn\n\tpsect text2,class=CODE,delta=2\n_f:\tmovwf 21h\n\treturn\n;movwf 32,f|goto _f||psect text2|_f:|movwf 33,f|return
a call before retfie stays;16w724;;\tgoto _main\n_f:\tmovwf 21h\n\treturn\n_main:\tcall _f\n\tretfie\n;call _f|retfie|_f:|movwf 33,f|return
increment and test become incfsz;16w724;;l:\tincf 20h,f\n\tbtfss 3,2\n\tgoto l\n\tmovwf 21h\n\tclrf 22h\nd:\tgoto d\n;l:|incfsz 32,f|goto l|movwf 33,f|clrf 34|d:|goto d
no incfsz: the zero flag is read later;16w724;;l:\tincf 20h,f\n\tbtfss 3,2\n\tgoto l\n\tbtfsc 3,2\n\tmovwf 21h\nd:\tgoto d\n;l:|incf 32,f|btfss 3,2|goto l|btfsc 3,2|movwf 33,f|d:|goto d
a skip over a jump becomes the inverted skip;16w724;;\tbtfsc 20h,1\n\tgoto L\n\tmovwf 21h\nL:\tmovwf 22h\nd:\tgoto d\n;btfss 32,1|movwf 33,f|movwf 34,f|d:|goto d
no inverted skip: a label in between;16w724;;\tbtfsc 20h,1\n\tgoto L\nk:\tmovwf 21h\nL:\tmovwf 22h\n\tgoto k\n;btfsc 32,1|goto L|k:|movwf 33,f|L:|movwf 34,f|goto k
a jump to a retlw is the retlw;16w724;;\tgoto L\n\tnop\nL:\tretlw 7\n;retlw 7
a load of what W holds goes;16w724;;\tmovwf 20h\n\tmovf 20h,w\n\tmovwf 21h\n\tclrf 22h\nd:\tgoto d\n;movwf 32,f|movwf 33,f|clrf 34|d:|goto d
no load removed: a different bank;16w724;;\tmovwf 20h\n\tbsf 3,5\n\tmovf 20h,w\n\tmovwf 21h\n\tclrf 22h\nd:\tgoto d\n;movwf 32,f|bsf 3,5|movf 32,w|movwf 33,f|clrf 34|d:|goto d
a store of a known zero is a clear;16w724;;\tmovlw 0\n\tmovwf 20h\n\tmovf 21h,w\n\tmovwf 22h\nd:\tgoto d\n;clrf 32|movf 33,w|movwf 34,f|d:|goto d
a load before a return that frees W goes;16w724;;\tmovwf 21h\n\tmovf 20h,w\n\treturn\t\x3bW free\n;movwf 33,f|return \x3bW free
a dead load goes;16w724;;\tmovf 20h,w\n\tmovlw 3\n\tmovwf 21h\n\tclrf 22h\nd:\tgoto d\n;movlw 3|movwf 33,f|clrf 34|d:|goto d
cross-jumping;16w724;;\tbtfsc 20h,0\n\tgoto p2\n\tmovlw 1\n\tmovwf 21h\n\tincf 22h,f\n\tgoto done\np2:\tmovlw 2\n\tmovwf 21h\n\tincf 22h,f\n\tgoto done\ndone:\tgoto done\n;btfsc 32,0|goto p2|movlw 1|L1:|movwf 33,f|incf 34,f|done:|goto done|p2:|movlw 2|goto L1
a computed-jump table stays;16w724;;\tmovf 20h,w\n\taddwf 2,f\n\tgoto a\n\tgoto a\n\tgoto b\na:\tretlw 1\nb:\tretlw 2\n;movf 32,w|addwf 2,f|goto a|goto a|goto b|a:|retlw 1|b:|retlw 2
code after a return goes up to the next label;16w724;;\tmovwf 20h\n\treturn\n\tmovwf 21h\n\tasmopt off\n\tnop\n\tasmopt on\n;movwf 32,f|return|nop
two movlb in a row;16w1330;;\tmovlb 1\n\tmovlb 2\n\tmovwf 20h\n\treturn\n;movlb 2|movwf 32,f|return
a bank bit set and cleared;16w724;;\tbsf 3,5\n\tbcf 3,5\n\tmovwf 20h\n\treturn\n;bcf 3,5|movwf 32,f|return
a literal form of a byte operation;16w724;;\tmovf 20h,w\n\tmovwf 21h\n\tmovlw 6\n\tandwf 21h,w\n\tmovwf 22h\nd:\tgoto d\n;movf 32,w|movwf 33,f|andlw 6|movwf 34,f|d:|goto d
no literal form: another register;16w724;;\tmovf 20h,w\n\tmovlw 6\n\tandwf 21h,w\n\tmovwf 22h\nd:\tgoto d\n;movlw 6|andwf 33,w|movwf 34,f|d:|goto d
no literal form: addwf on the 12-bit family;12w640;;\tmovf 10h,w\n\tmovwf 11h\n\tmovlw 6\n\taddwf 11h,w\n\tmovwf 12h\nd:\tgoto d\n;movf 16,w|movwf 17,f|movlw 6|addwf 17,w|movwf 18,f|d:|goto d
a load into a commutative operation;16w724;;\tmovf 20h,w\n\tmovwf 21h\n\tmovf 22h,w\n\tiorwf 21h,w\n\tmovwf 23h\nd:\tgoto d\n;movf 32,w|movwf 33,f|iorwf 34,w|movwf 35,f|d:|goto d
no commuted load: the register W held was written;16w724;;\tmovf 20h,w\n\tmovwf 21h\n\tincf 21h,f\n\tmovf 22h,w\n\tiorwf 21h,w\n\tmovwf 23h\nd:\tgoto d\n;movf 32,w|movwf 33,f|incf 33,f|movf 34,w|iorwf 33,w|movwf 35,f|d:|goto d
an and with W known zero is a clear;16w724;;\tclrw\n\tandwf 20h,f\n\tmovwf 21h\n\tbcf 3,2\nd:\tgoto d\n;clrw|clrf 32|clrf 33|bcf 3,2|d:|goto d
no clear: the zero flag is read;16w724;;\tclrw\n\tandwf 20h,f\n\tbtfsc 3,2\n\tmovwf 21h\nd:\tgoto d\n;clrw|andwf 32,f|btfsc 3,2|movwf 33,f|d:|goto d
a skip over a return before an equal return;16w724;;\tbtfsc 20h,1\n\treturn\n\tmovwf 21h\n\treturn\n;btfss 32,1|movwf 33,f|return
no skip folded: a label before the instruction;16w724;;\tbtfsc 20h,0\n\tgoto k\n\tbtfsc 20h,1\n\treturn\nk:\tmovwf 21h\n\treturn\n;btfsc 32,0|goto k|btfsc 32,1|return|k:|movwf 33,f|return
a literal load across bank selections to a return;16w724;;\tmovlw 9\n\tbcf 3,5\n\treturn\n;bcf 3,5|retlw 9
a literal load across a bank selection to a return on the enhanced family;16w1330;;\tmovlw 9\n\tmovlb 0\n\treturn\n;movlb 0|retlw 9
no literal return: W is changed in between;16w724;;\tmovlw 9\n\tbcf 3,5\n\taddwf 20h,w\n\treturn\n;movlw 9|bcf 3,5|addwf 32,w|return
a skip over one jump to after another (then over one instruction);16w724;;\tbtfsc 20h,1\n\tgoto L\n\tgoto K\nL:\tmovwf 21h\nK:\tmovwf 22h\nd:\tgoto d\n;btfsc 32,1|movwf 33,f|movwf 34,f|d:|goto d
two tests jumping to one place;16w724;;\tbtfsc 20h,1\n\tgoto L\n\tbtfsc 20h,2\n\tgoto L\n\tmovwf 21h\nL:\tmovwf 22h\nd:\tgoto d\n;btfss 32,1|btfsc 32,2|goto L|movwf 33,f|L:|movwf 34,f|d:|goto d
no merged tests: different places;16w724;;\tbtfsc 20h,1\n\tgoto L\n\tbtfsc 20h,2\n\tgoto K\n\tmovwf 21h\nL:\tmovwf 22h\nK:\tmovwf 23h\nd:\tgoto d\n;btfsc 32,1|goto L|btfsc 32,2|goto K|movwf 33,f|L:|movwf 34,f|K:|movwf 35,f|d:|goto d
a test repeated with the opposite sense;16w724;;\tbtfsc 20h,1\n\tgoto L\n\tmovwf 21h\n\tbtfss 20h,1\n\tmovwf 23h\nL:\tmovwf 22h\nd:\tgoto d\n;btfss 32,1|movwf 33,f|btfss 32,1|movwf 35,f|movwf 34,f|d:|goto d
no folded repeat on a hardware register;16w724;;\tbtfsc 5,1\n\tgoto L\n\tmovwf 21h\n\tbtfss 5,1\n\tmovwf 23h\nL:\tmovwf 22h\nd:\tgoto d\n;btfsc 5,1|goto L|movwf 33,f|btfss 5,1|movwf 35,f|L:|movwf 34,f|d:|goto d
a jump to the first of several labels;16w724;;\tgoto L\nk:\tmovwf 21h\nL:\nM:\tmovwf 22h\n\tbtfsc 20h,0\n\tgoto k\n\tgoto M\n;goto M|k:|movwf 33,f|M:|movwf 34,f|btfsc 32,0|goto k|goto M
a load before a skipped store runs on both paths;16w724;;\tbtfsc 20h,1\n\tgoto L\n\tmovf 21h,w\n\tmovwf 22h\nL:\tmovlw 4\n\tmovwf 23h\n\tclrf 24h\nd:\tgoto d\n;movf 33,w|btfss 32,1|movwf 34,f|movlw 4|movwf 35,f|clrf 36|d:|goto d
no load moved: W is read after the label;16w724;;\tbtfsc 20h,1\n\tgoto L\n\tmovf 21h,w\n\tmovwf 22h\nL:\tmovwf 23h\n\tclrf 24h\nd:\tgoto d\n;btfsc 32,1|goto L|movf 33,w|movwf 34,f|L:|movwf 35,f|clrf 36|d:|goto d
no load moved: the test reads STATUS;16w724;;\tbtfsc 3,0\n\tgoto L\n\tmovf 21h,w\n\tmovwf 22h\nL:\tmovlw 4\n\tmovwf 23h\n\tclrf 24h\nd:\tgoto d\n;btfsc 3,0|goto L|movf 33,w|movwf 34,f|L:|movlw 4|movwf 35,f|clrf 36|d:|goto d
cross-jumping into the fall-through;16w724;;\tbtfsc 20h,0\n\tgoto p2\n\tmovlw 1\n\tmovwf 21h\n\tincf 22h,f\n\tgoto done\np2:\tmovlw 2\n\tmovwf 21h\n\tincf 22h,f\ndone:\tgoto done\n;btfsc 32,0|goto p2|movlw 1|goto L1|p2:|movlw 2|L1:|movwf 33,f|incf 34,f|done:|goto done
no cross-jump into the fall-through: the runs differ;16w724;;\tbtfsc 20h,0\n\tgoto p2\n\tmovlw 1\n\tmovwf 21h\n\tgoto done\np2:\tmovlw 2\n\tmovwf 23h\ndone:\tgoto done\n;btfsc 32,0|goto p2|movlw 1|movwf 33,f|goto done|p2:|movlw 2|movwf 35,f|done:|goto done
an increment that skips over the arithmetic;16w724;;\tincfsz 20h,f\n\tgoto L1\n\tgoto L2\nL1:\taddwf 21h,f\nL2:\tclrf 22h\nd:\tgoto d\n;incfsz 32,f|addwf 33,f|clrf 34|d:|goto d
no skip over the arithmetic: a label inside;16w724;;\tincfsz 20h,f\n\tgoto L1\n\tgoto L2\nL1:\taddwf 21h,f\nk:\tmovwf 23h\nL2:\tclrf 22h\n\tgoto k\n;incfsz 32,f|goto L1|goto L2|L1:|addwf 33,f|k:|movwf 35,f|L2:|clrf 34|goto k
a bit given the value just tested goes;16w724;;\tbtfsc 20h,1\n\tretlw 1\n\tbcf 20h,1\n\tretlw 1\n;btfsc 32,1|retlw 1|retlw 1
no bit dropped: the other value;16w724;;\tbtfsc 20h,1\n\tretlw 1\n\tbsf 20h,1\n\tretlw 1\n;btfsc 32,1|retlw 1|bsf 32,1|retlw 1
no bit dropped: a hardware register;16w724;;\tbtfsc 5,1\n\tretlw 1\n\tbcf 5,1\n\tretlw 1\n;btfsc 5,1|retlw 1|bcf 5,1|retlw 1
no bit dropped: a label before it;16w724;;\tbtfsc 20h,0\n\tgoto k\n\tbtfsc 20h,1\n\tretlw 1\nk:\tbcf 20h,1\n\tretlw 1\n;btfsc 32,0|goto k|btfsc 32,1|retlw 1|k:|bcf 32,1|retlw 1
loop: goto loop finishes;16w724;;loop:\tgoto loop\n;loop:|goto loop
two jumps round each other finish;16w724;;a:\tgoto b\nb:\tgoto a\n;a:|goto a
a wait on a flag finishes;16w724;;l:\tbtfss 3,2\n\tgoto l\n\treturn\n;l:|btfsc 3,2|return|goto l
a position-counting jump keeps its psect as it is;16w724;;\tbtfsc 20h,1\n\tgoto $+2\n\tmovwf 21h\n\tmovlw 1\n\treturn\n;btfsc 32,1|goto ($+2)|movwf 33,f|movlw 1|return
T

# The bank-zero rewrite at a function's entry on a device with two
# page-select bits, and not with -no_bankop or at _main. clrf STATUS also
# clears IRP, C and DC and sets Z: each must be given anew before anything
# reads it (a return hands IRP and C back).
entry='\tglobal _f\n_f:\n\tbcf 3,5\n\tbcf 3,6\n\tmovwf 20h\n\tbcf 3,7\n\tbcf 3,0\n\tclrf 21h\n\treturn\n'
bz() {
  printf '\tpsect\ttext,class=CODE,delta=2\n%b' "$1" >bz.as
  # shellcheck disable=SC2086
  "$aszor" -mcpu=16w724 -R2000 $2 -O -a -Obz.out bz.as >bz.err 2>&1
  sed -n '/^\tpsect\ttext$/,$p' bz.out | grep -v callstack | sed 's/^\t//; s/\t/ /g' | tr '\n' '|'
}
check "bank-zero rewrite" "psect text|_f:|clrf 3 ;select bank 0|movwf 32,f|bcf 3,7|bcf 3,0|clrf 33|return|" "$(bz "$entry" "")"
check "bank-zero rewrite off with -no_bankop" \
  "psect text|_f:|bcf 3,5|bcf 3,6|movwf 32,f|bcf 3,7|bcf 3,0|clrf 33|return|" "$(bz "$entry" -no_bankop)"
check "no bank-zero rewrite at _main" "psect text|_main:|bcf 3,5|bcf 3,6|movwf 32,f|bcf 3,7|bcf 3,0|clrf 33|return|" \
  "$(bz "${entry//_f/_main}" "")"
# left alone where IRP or DC is still read: IRP by an access through INDF
# (or by the caller after the return), DC by a test of STATUS bit 1
while IFS=';' read -r name body; do
  src="\tglobal _f\n_f:\n\tbcf 3,5\n\tbcf 3,6\n$body"
  check "no bank-zero rewrite: $name" "psect text|_f:|bcf 3,5|bcf 3,6|$(printf '%b' "$body" | sed 's/^\t//; s/\t/ /g; s/20h/32/; s/21h/33/; s/ 0,w/ 0,w/' | tr '\n' '|')" \
    "$(bz "$src" "")"
done <<'T'
an access through INDF;\tmovf 0,w\n\tbcf 3,7\n\tbcf 3,0\n\tclrf 21h\n\treturn\n
IRP handed back;\tmovwf 20h,f\n\tbcf 3,0\n\tclrf 21h\n\treturn\n
a test of the digit carry;\tbcf 3,7\n\tbtfsc 3,1\n\tmovwf 20h,f\n\tbcf 3,0\n\tclrf 21h\n\treturn\n
T
check "no bank-zero rewrite when the carry is read" \
  "psect text|_f:|bcf 3,5|bcf 3,6|movwf 32,f|rlf 33,f|return|" \
  "$(bz '\tglobal _f\n_f:\n\tbcf 3,5\n\tbcf 3,6\n\tmovwf 20h\n\trlf 21h,f\n\treturn\n' "")"

# The first lines of a psect count as a table until a lower-case label
# ends it; another label leaves them alone.
check "a lower-case label ends the table mark" "psect text|_f:|movlw 3|movwf 33,f|l1:|movwf 34,f|clrf 35|goto l1|" \
  "$(bz '\tglobal _f\n_f:\tmovf 20h,w\n\tmovlw 3\n\tmovwf 21h\nl1:\tmovwf 22h\n\tclrf 23h\n\tgoto l1\n' "")"
check "another label keeps the table mark" "psect text|_f:|movf 32,w|movlw 3|movwf 33,f|L1:|movwf 34,f|clrf 35|goto L1|" \
  "$(bz '\tglobal _f\n_f:\tmovf 20h,w\n\tmovlw 3\n\tmovwf 21h\nL1:\tmovwf 22h\n\tclrf 23h\n\tgoto L1\n' "")"
check "a table's last jump keeps the mark" "psect text|_t:|goto a|goto b|a:|retlw 1|b:|retlw 2|" \
  "$(bz '\tglobal _t\n_t:\tgoto a\n\tgoto b\nl1:\na:\tretlw 1\nb:\tretlw 2\n' "")"
# A computed jump's table keeps every entry, in size and order, up to its
# end, whatever labels stand among the entries: a table of retlw goes on
# over a label, one of two-word entries up to the label its jumps share.
check "a label among a table's retlw entries" "psect text|_f:|movf 32,w|addwf 2,f|retlw 1|retlw 2|retlw 3|retlw 3|" \
  "$(bz '\tglobal _f\n_f:\nf0:\tmovf 20h,w\n\taddwf 2,f\n\tretlw 1\n\tretlw 2\nx:\tretlw 3\n\tretlw 3\n' "")"
check "a lower-case label after an entry of a computed jump" \
  "psect text|_f:|movf 32,w|addwf 2,f|movlw 5|goto done|movlw 5|goto done|movlw 6|done:|movwf 33,f|return|" \
  "$(bz '\tglobal _f\n_f:\nf0:\tmovf 20h,w\n\taddwf 2,f\n\tmovlw 5\n\tgoto done\n\tmovlw 5\nlab:\tgoto done\n\tmovlw 6\ndone:\tmovwf 21h\n\treturn\n' "")"

# A page select whose page is selected again before anything reads it goes
# on enhanced 14-bit devices; one a return hands to the caller (which may
# go on in that page) or a jump within the psect reads stays.
check "page selects nobody reads" "m:|pagesel k|movwf 32,f|return|k:|pagesel k|goto k" \
  "$(body 16w1330 "" '\tpagesel m\n\tpagesel k\n\tmovwf 20h\n\treturn\nk:\tpagesel k\n\tgoto k\n')"
check "page selects stay on the 14-bit family" "m:|pagesel m|movwf 32,f|return" \
  "$(body 16w724 "" '\tpagesel m\n\tmovwf 20h\n\treturn\n')"

# The initializer fetch: a call of a retlw entry of an idata psect becomes
# the literal load; an entry that is no retlw is still called.
cat >ci.as <<'A'
	psect	idata,class=CODE,delta=2
idat:	retlw	12
	retlw	34
idat2:	retlw	56
idat3:	dw	7
	psect	cinit,class=CODE,delta=2
	global	start
start:	fcall	idat	;fetch initializer
	movwf	20h
	fcall	idat2	;fetch initializer
	movwf	21h
	fcall	idat3	;fetch initializer
	movwf	22h
	return
A
"$aszor" -mcpu=16w724 -O -a -Oci.out ci.as >ci.err 2>&1
check "initializer fetch" "start:|movlw 12|movwf 32,f|movlw 56|movwf 33,f|fcall idat3 ;fetch initializer|movwf 34,f|return|" \
  "$(sed -n '/^\tpsect\tcinit$/,$p' ci.out | tail -n +2 | grep -v callstack | sed 's/^\t//; s/\t/ /g' | tr '\n' '|')"

# Inlining: a routine of a psect with the inline flag is copied into each
# caller, its labels renamed per copy; one with a retfie is not (1433).
cat >in.as <<'A'
	psect	itext,class=CODE,delta=2,inline,merge=1
_sq:	movwf	20h
lp:	decfsz	20h,f
	goto	lp
	retlw	3
__end_of_sq:
	psect	jtext,class=CODE,delta=2,inline,merge=1
_bad:	retfie
__end_of_bad:
	psect	text,class=CODE,delta=2
	global	_main
_main:
m:	call	_sq
	movwf	21h
	call	_sq
	movwf	22h
	call	_bad
d:	goto	d
A
"$aszor" -mcpu=16w724 -O -a -Oin.out in.as >in.err 2>&1
check "inlining" "_main:|iL1:|i1L_sq:|movwf 32,f|i1Llp:|decfsz 32,f|ljmp i1Llp|movlw 3|iL2:|movwf 33,f|iL3:|i2L_sq:|movwf 32,f|i2Llp:|decfsz 32,f|ljmp i2Llp|movlw 3|iL4:|movwf 34,f|call _bad|d:|goto d|" \
  "$(sed -n '/^\tpsect\ttext$/,/^$/p' in.out | tail -n +2 | grep -v callstack | sed 's/^\t//; s/\t/ /g' | tr '\n' '|')"
check "a routine with retfie is not inlined" 'in.as: 8: (1433) function "_bad" could not be inlined (warning)' "$(cat in.err)"

# -auto_inline: a call of a routine no bigger than a call and its return is
# copied though its psect has no inline flag (the routine stays for other
# callers); a longer routine is still called; without the option nothing is.
cat >ai.as <<'A'
	psect	stext,class=CODE,delta=2,merge=1
_inc:	incf	20h,f
	return
__end_of_inc:
	psect	ltext,class=CODE,delta=2,merge=1
_long:	incf	20h,f
	incf	21h,f
	incf	22h,f
	incf	23h,f
	incf	24h,f
	incf	25h,f
	return
__end_of_long:
	psect	text,class=CODE,delta=2
	global	_main
_main:
m:	call	_inc
	movwf	30h
	call	_long
	movwf	31h
d:	goto	d
A
text_of() { sed -n '/^\tpsect\ttext$/,/^$/p' "$1" | tail -n +2 | grep -v callstack | sed 's/^\t//; s/\t/ /g' | tr '\n' '|'; }
"$aszor" -mcpu=16w724 -O -auto_inline -a -Oai.out ai.as >ai.err 2>&1
check "-auto_inline copies the small routine only" "_main:|iL1:|i1L_inc:|incf 32,f|iL2:|movwf 48,f|call _long|movwf 49,f|d:|goto d|" "$(text_of ai.out)"
check "-auto_inline keeps the routine's psect" 1 "$(grep -c '^__end_of_inc:' ai.out)"
"$aszor" -mcpu=16w724 -O -a -Oai2.out ai.as >ai.err 2>&1
check "without -auto_inline both are called" "_main:|call _inc|movwf 48,f|call _long|movwf 49,f|d:|goto d|" "$(text_of ai2.out)"

# Psect merging: a psect that calls into another mergeable one takes its
# code; not with -NO_MERGE, and not on a device of one page.
cat >mg.as <<'A'
	psect	text,class=CODE,delta=2,merge=1
	global	_main
_main:
m:	call	_g
	call	_g
d:	goto	d
	psect	text2,class=CODE,delta=2,merge=1
_g:	movwf	20h
	return
A
psects() { "$aszor" -mcpu="$1" -O $2 -a -Omg.out mg.as >mg.err 2>&1; grep -c '^	psect	text2$' mg.out; }
check "merging" 0 "$(psects 16w724 "")"
check "no merging with -NO_MERGE" 1 "$(psects 16w724 -NO_MERGE)"
check "no merging on a device of one page" 1 "$(psects 12w640 "")"

# Procedural abstraction: two equal runs ending in a return become one
# procedure and two jumps (the code after a lower-case label, as a
# compiler writes it: a psect's first lines may be a table); the same source without --opt=space, under
# "callstack 0", or with a label inside one run is left alone.
pa() {
  printf '\tpsect\ttext,class=CODE,delta=2,merge=1\n%b' "$1" >pa.as
  # shellcheck disable=SC2086
  "$aszor" -mcpu=16w724 -O $2 -a -Opa.out pa.as >pa.err 2>&1
  sed -n '/^\tpsect\ttext$/,$p' pa.out | tail -n +2 | grep -v callstack | sed 's/^\t//; s/\t/ /g' | tr '\n' '|'
}
runs='\tcallstack 4\n\tglobal _f,_g\n_f:\nf1:\tmovf 20h,w\n\taddwf 21h,f\n\tincf 22h,f\n\txorwf 24h,f\n\tswapf 25h,f\n\tcomf 26h,f\n\treturn\n_g:\ng1:\tmovf 20h,w\n\taddwf 21h,f\n\tincf 22h,f\n\txorwf 24h,f\n\tswapf 25h,f\n\tcomf 26h,f\n\treturn\n'
# the jump from _f and _g then lands on the next node and goes
check "two equal runs become one procedure" \
  "_f:|_g:|PL1:|movf 32,w|addwf 33,f|incf 34,f|xorwf 36,f|swapf 37,f|comf 38,f|return|__end_ofPL1:|" "$(pa "$runs" --opt=space)"
three='\tcallstack 4\n\tglobal _f,_g,_h\n'
for f in f g h; do three+="_$f:\\n${f}1:\\tmovf 20h,w\\n\\taddwf 21h,f\\n\\tincf 22h,f\\n\\txorwf 24h,f\\n\\tswapf 25h,f\\n\\tcomf 26h,f\\n\\tclrf 3${f/[fgh]/$f}h\\n\\treturn\\n"; done
three=${three//3fh/30h}; three=${three//3gh/31h}; three=${three//3hh/32h}
call="fcall PL1 ;call to abstracted procedure"
check "three equal runs become one procedure and three calls" \
  "_f:|$call|clrf 48|return|_g:|$call|clrf 49|return|_h:|$call|clrf 50|return|PL1:|movf 32,w|addwf 33,f|incf 34,f|xorwf 36,f|swapf 37,f|comf 38,f|return|__end_ofPL1:|" \
  "$(pa "$three" --opt=space)"
plain="_f:|movf 32,w|addwf 33,f|incf 34,f|xorwf 36,f|swapf 37,f|comf 38,f|return|_g:|movf 32,w|addwf 33,f|incf 34,f|xorwf 36,f|swapf 37,f|comf 38,f|return|"
check "no procedure without --opt=space" "$plain" "$(pa "$runs" "")"
check "no procedure under callstack 0" "$plain" "$(pa "${runs//callstack 4/callstack 0}" --opt=space)"
check "no procedure across a label" "_f:|movf 32,w|addwf 33,f|incf 34,f|k:|xorwf 36,f|swapf 37,f|comf 38,f|goto k|_g:|movf 32,w|addwf 33,f|incf 34,f|xorwf 36,f|swapf 37,f|comf 38,f|return|" \
  "$(pa "$(printf '%s' "$runs" | sed 's/\\tincf 22h,f\\n\\txorwf/\\tincf 22h,f\\nk:\\txorwf/; s/\\tcomf 26h,f\\n\\treturn\\n_g/\\tcomf 26h,f\\n\\tgoto k\\n_g/')" --opt=space)"
finish
