#!/usr/bin/env bash
# The peephole pass's pointer knowledge, literal hoist, common heads of
# both arms of a skip and bank selections after a C routine's call, read
# back as -a text: each rewrite where it applies and where it must not.
. "$(dirname "$0")/../lib.sh"
aszor=$zorbin/aszor
cd "$work" || exit 1

# code DEVICE PSECT SOURCE: the instructions of PSECT after -O -a, one per
# "|"-separated field; the source follows "psect PSECT" and a label.
code() {
  printf '\tpsect\t%s,class=CODE,delta=2\nm:\n%b' "$2" "$3" >c.as
  timeout 20 "$aszor" -mcpu="$1" -O -a -Oc.out c.as >c.err 2>&1 || { echo "status $?: $(cat c.err)"; return; }
  sed -n "/^\tpsect\t$2\$/,\$p" c.out | tail -n +2 | grep -v callstack | sed 's/^\t//; s/\t/ /g' | tr '\n' '|' | sed 's/|$//'
}

# name ; device ; source ; expected (instructions split by "|")
run_table() {
  local psect=$1 name dev src want
  while IFS=';' read -r name dev src want; do
    [ -z "$name" ] && continue
    check "$name" "$(printf '%b' "$want")" "$(code "$dev" "$psect" "$src")"
  done
}

# A literal load moves back over nodes that leave W alone, but never over a
# label, a skipped instruction, a bank selection or a frozen node, and never
# away from a node it joins with.
run_table text <<'T'
a literal load moves back;16w724;\tmovwf 20h\n\tbsf 21h,1\n\tincf 22h,f\n\tmovlw 5\n\tmovwf 23h\nd:\tgoto d\n;movwf 32,f|movlw 5|bsf 33,1|incf 34,f|movwf 35,f|d:|goto d
no move over a label;16w724;\tbsf 21h,1\nk:\tmovlw 5\n\tmovwf 23h\n\tgoto k\n;bsf 33,1|k:|movlw 5|movwf 35,f|goto k
no move over a skipped instruction;16w724;\tbtfsc 20h,0\n\tincf 21h,f\n\tmovlw 5\n\tmovwf 22h\nd:\tgoto d\n;btfsc 32,0|incf 33,f|movlw 5|movwf 34,f|d:|goto d
no move over a bank selection;16w724;\tmovwf 20h\n\tbsf 3,5\n\tmovlw 5\n\tmovwf 22h\nd:\tgoto d\n;movwf 32,f|bsf 3,5|movlw 5|movwf 34,f|d:|goto d
no move over a frozen node;16w724;\tmovwf 20h\n\tasmopt off\n\tbsf 21h,1\n\tasmopt on\n\tmovlw 5\n\tmovwf 22h\nd:\tgoto d\n;movwf 32,f|bsf 33,1|movlw 5|movwf 34,f|d:|goto d
the fold comes before the move;16w724;\tmovwf 20h\n\tbsf 21h,1\n\tmovlw 5\n\taddlw 3\n\tmovwf 22h\n\tclrf 23h\n\tbcf 3,0\nd:\tgoto d\n;movwf 32,f|movlw 8|bsf 33,1|movwf 34,f|clrf 35|bcf 3,0|d:|goto d
the literal return comes before the move;16w724;\tincf 20h,f\n\tmovlw 9\n\tbcf 3,5\n\treturn\n;incf 32,f|bcf 3,5|retlw 9
no move over an indirect register that may be WREG;16w1330;\tmovwf 20h\n\tincf 0,f\n\tmovlw 5\n\tmovwf 22h\nd:\tgoto d\n;movwf 32,f|incf 0,f|movlw 5|movwf 34,f|d:|goto d
T

# The file-select registers: a load of the value one holds goes (after
# steps, addfsr and moviw/movwi modes too); anything that may change it
# unseen keeps the next load.
run_table text <<'T'
a pointer load of the value it holds goes;16w724;\tmovlw 24h\n\tmovwf 4\n\tmovwf 0\n\tmovlw 24h\n\tmovwf 4\n\tmovwf 0\nd:\tgoto d\n;movlw 36|movwf 4,f|movwf 0,f|movwf 0,f|d:|goto d
a pointer load after a step;16w724;\tmovlw 24h\n\tmovwf 4\n\tmovwf 0\n\tdecf 4,f\n\tmovlw 23h\n\tmovwf 4\n\tmovwf 0\nd:\tgoto d\n;movlw 36|movwf 4,f|movwf 0,f|movlw 35|decf 4,f|movwf 0,f|d:|goto d
no pointer load removed: another value;16w724;\tmovlw 24h\n\tmovwf 4\n\tmovwf 0\n\tmovlw 25h\n\tmovwf 4\n\tmovwf 0\nd:\tgoto d\n;movlw 36|movwf 4,f|movwf 0,f|movlw 37|movwf 4,f|movwf 0,f|d:|goto d
no pointer load removed: a label in between;16w724;\tmovlw 24h\n\tmovwf 4\nk:\tmovlw 24h\n\tmovwf 4\n\tmovwf 0\n\tgoto k\n;movlw 36|movwf 4,f|k:|movlw 36|movwf 4,f|movwf 0,f|goto k
no pointer load removed: the pointer points at itself;16w724;\tmovlw 84h\n\tmovwf 4\n\tincf 0,f\n\tmovlw 84h\n\tmovwf 4\n\tmovwf 0\nd:\tgoto d\n;movlw 132|movwf 4,f|incf 0,f|movwf 4,f|movwf 0,f|d:|goto d
no pointer load removed: a step under a skip;16w724;\tmovlw 24h\n\tmovwf 4\n\tbtfsc 20h,0\n\tincf 4,f\n\tmovlw 24h\n\tmovwf 4\n\tmovwf 0\nd:\tgoto d\n;movlw 36|movwf 4,f|btfsc 32,0|incf 4,f|movwf 4,f|movwf 0,f|d:|goto d
no pointer load removed: a call in between;16w724;\tmovlw 24h\n\tmovwf 4\n\tcall sub\n\tmovlw 24h\n\tmovwf 4\n\tmovwf 0\nd:\tgoto d\nsub:\treturn\n;movlw 36|movwf 4,f|call sub|movlw 36|movwf 4,f|movwf 0,f|d:|goto d|sub:|return
a clear of a pointer known zero goes;16w724;\tclrf 4\n\tmovwf 20h\n\tclrf 4\n\tbcf 3,2\nd:\tgoto d\n;clrf 4|movwf 32,f|bcf 3,2|d:|goto d
no clear removed: the zero flag is read;16w724;\tclrf 4\n\tmovwf 20h\n\tclrf 4\n\tbtfsc 3,2\n\tmovwf 21h\nd:\tgoto d\n;clrf 4|movwf 32,f|clrf 4|btfsc 3,2|movwf 33,f|d:|goto d
addfsr and a post-increment followed;16w1330;\tmovlw 24h\n\tmovwf 4\n\tclrf 5\n\taddfsr FSR0,2\n\tmoviw FSR0++\n\tmovlw 27h\n\tmovwf 4\n\tclrf 5\n\tmovwf 20h\n\tclrf 21h\nd:\tgoto d\n;movlw 36|movwf 4,f|clrf 5|addfsr 0,2|moviw fsr0++|movlw 39|movwf 32,f|clrf 33|d:|goto d
an indexed store elsewhere keeps the pointer;16w1330;\tmovlw 24h\n\tmovwf 4\n\tclrf 5\n\tmovwi 2[FSR0]\n\tmovlw 24h\n\tmovwf 4\n\tmovwf 20h\nd:\tgoto d\n;movlw 36|movwf 4,f|clrf 5|movwi [2]fsr0|movlw 36|movwf 32,f|d:|goto d
a high byte known after a borrow out of the low byte;16w1330;\tclrf 4\n\tmovlw 1\n\tmovwf 5\n\taddfsr FSR0,-1\n\tclrf 5\n\tmovwf 20h\n\tclrf 21h\nd:\tgoto d\n;movlw 1|clrf 4|movwf 5,f|addfsr 0,-1|movwf 32,f|clrf 33|d:|goto d
no pointer load removed: a store through the pointer reached the pointer;16w1330;\tmovlw 5\n\tmovwf 4\n\tclrf 5\n\tmovlw 9\n\tmovwi --FSR0\n\tmovlw 4\n\tmovwf 4\n\tmovwf 20h\nd:\tgoto d\n;movlw 5|movwf 4,f|movlw 9|clrf 5|movwi --fsr0|movlw 4|movwf 4,f|movwf 32,f|d:|goto d
no high byte removed: addfsr carried into it;16w1330;\tmovlw 0FFh\n\tmovwf 4\n\tclrf 5\n\taddfsr FSR0,1\n\tclrf 5\n\tmovwf 20h\n\tclrf 21h\nd:\tgoto d\n;movlw 255|movwf 4,f|clrf 5|addfsr 0,1|clrf 5|movwf 32,f|clrf 33|d:|goto d
no pointer load removed: brw may enter at any node up to the label;16w1330;\tmovf 21h,w\n\tbrw\n\tmovlw 24h\n\tmovwf 4\n\tmovlw 24h\n\tmovwf 4\n\tmovwf 0\nD:\tgoto D\n;movf 33,w|brw|movlw 36|movwf 4,f|movlw 36|movwf 4,f|movwf 0,f|D:|goto D
no pointer load removed: a store through an unknown pointer;16w1330;\tmovlw 24h\n\tmovwf 4\n\tmovwi FSR1++\n\tmovlw 24h\n\tmovwf 4\n\tmovwf 20h\nd:\tgoto d\n;movlw 36|movwf 4,f|movwi fsr1++|movlw 36|movwf 4,f|movwf 32,f|d:|goto d
T

# Both arms of a test of a core register begin alike: the common
# instructions run before the test, unless they may change the tested bit,
# select a bank, or end on a skip.
run_table text <<'T'
common code before the skip;16w724;\tbtfsc 3,0\n\tgoto L\n\tmovwf 21h\n\tincf 22h,f\n\tmovlw 1\n\tgoto E\nL:\tmovwf 21h\n\tincf 22h,f\n\tmovlw 2\nE:\tmovwf 23h\nd:\tgoto d\n;movwf 33,f|incf 34,f|btfsc 3,0|goto L1|movlw 1|goto E|L1:|movlw 2|E:|movwf 35,f|d:|goto d
common code with a skip and its instruction;16w724;\tbtfss 3,2\n\tgoto L\n\tbtfsc 21h,0\n\tbsf 22h,1\n\tmovlw 1\n\tgoto E\nL:\tbtfsc 21h,0\n\tbsf 22h,1\n\tmovlw 2\nE:\tmovwf 23h\nd:\tgoto d\n;btfsc 33,0|bsf 34,1|btfss 3,2|goto L1|movlw 1|goto E|L1:|movlw 2|E:|movwf 35,f|d:|goto d
common code before a test of a pointer bit;16w1330;\tbtfsc 4,0\n\tgoto L\n\tmovwf 21h\n\tmovlw 1\n\tgoto E\nL:\tmovwf 21h\n\tmovlw 2\nE:\tmovwf 23h\nd:\tgoto d\n;movwf 33,f|btfsc 4,0|goto L1|movlw 1|goto E|L1:|movlw 2|E:|movwf 35,f|d:|goto d
no common code: it changes the tested flag;16w724;\tbtfsc 3,2\n\tgoto L\n\tincf 22h,f\n\tmovlw 1\n\tgoto E\nL:\tincf 22h,f\n\tmovlw 2\nE:\tmovwf 23h\nd:\tgoto d\n;btfsc 3,2|goto L|movlw 1|goto L1|L:|movlw 2|L1:|incf 34,f|movwf 35,f|d:|goto d
no common code: a store through the tested pointer;16w1330;\tbtfsc 4,0\n\tgoto L\n\tmovwf 0\n\tmovlw 1\n\tgoto E\nL:\tmovwf 0\n\tmovlw 2\nE:\tmovwf 23h\nd:\tgoto d\n;btfsc 4,0|goto L|movwf 0,f|movlw 1|goto E|L:|movwf 0,f|movlw 2|E:|movwf 35,f|d:|goto d
no common code: a banked register is tested;16w724;\tbtfsc 20h,0\n\tgoto L\n\tmovwf 21h\n\tmovlw 1\n\tgoto E\nL:\tmovwf 21h\n\tmovlw 2\nE:\tmovwf 23h\nd:\tgoto d\n;btfsc 32,0|goto L|movwf 33,f|movlw 1|goto E|L:|movwf 33,f|movlw 2|E:|movwf 35,f|d:|goto d
no common code: it ends on a skip;16w724;\tbtfsc 3,0\n\tgoto L\n\tbtfsc 21h,0\n\tmovlw 1\n\tgoto E\nL:\tbtfsc 21h,0\n\tmovlw 2\nE:\tmovwf 23h\nd:\tgoto d\n;btfsc 3,0|goto L|btfsc 33,0|movlw 1|goto E|L:|btfsc 33,0|movlw 2|E:|movwf 35,f|d:|goto d
no common code: a bank selection;16w724;\tbtfsc 3,0\n\tgoto L\n\tbsf 3,5\n\tmovlw 1\n\tgoto E\nL:\tbsf 3,5\n\tmovlw 2\nE:\tmovwf 23h\nd:\tgoto d\n;btfsc 3,0|goto L|bsf 3,5|movlw 1|goto E|L:|bsf 3,5|movlw 2|E:|movwf 35,f|d:|goto d
no common code: a label in the first arm;16w724;\tbtfsc 3,0\n\tgoto L\nk:\tmovwf 21h\n\tmovlw 1\n\tgoto E\nL:\tmovwf 21h\n\tmovlw 2\nE:\tmovwf 23h\n\tgoto k\n;btfsc 3,0|goto L|k:|movwf 33,f|movlw 1|goto E|L:|movwf 33,f|movlw 2|E:|movwf 35,f|goto k
no fold: the digit carry is tested;16w724;\tmovlw 5\n\taddlw 3\n\tbtfsc 3,1\n\tmovwf 20h\n\tbcf 3,0\n\tclrf 21h\nd:\tgoto d\n;movlw 5|addlw 3|btfsc 3,1|movwf 32,f|bcf 3,0|clrf 33|d:|goto d
T

# A C routine may return in any bank and its callers select one again:
# the bank selections between such a call and the return go (a tail call),
# also under a skip and before retfie where the core restores the bank.
# The callees of the compiled-code cases stand in a psect of their own, so
# that the jump pass moves no blocks around them.
run_table mycode <<'T'
no selection removed: the caller is no compiled code;16w724;\tgoto _main\n_f:\tbsf 3,5\n\treturn\n_main:\tmovwf 20h\n\tcall _f\n\tbcf 3,5\n\tbcf 3,6\n\treturn\n;m:|goto _main|_f:|bsf 3,5|return|_main:|movwf 32,f|call _f|bcf 3,5|bcf 3,6|return
T
run_table text <<'T'
bank selections before a tail call go;16w724;\tmovwf 20h\n\tcall _f\n\tbcf 3,5\n\tbcf 3,6\n\treturn\n\tpsect text2,class=CODE,delta=2\n_f:\tbsf 3,5\n\treturn\n;movwf 32,f|goto _f||psect text2|_f:|bsf 3,5|return
a BSR bit before a tail call goes;16w1330;\tmovwf 20h\n\tcall _f\n\tbcf 8,0\n\treturn\n\tpsect text2,class=CODE,delta=2\n_f:\tmovlb 1\n\treturn\n;movwf 32,f|goto _f||psect text2|_f:|movlb 1|return
a call under a skip keeps the call;16w724;\tbtfsc 20h,1\n\tcall _f\n\tbcf 3,5\n\treturn\n\tpsect text2,class=CODE,delta=2\n_f:\tbsf 3,5\n\treturn\n;btfsc 32,1|call _f|return||psect text2|_f:|bsf 3,5|return
retfie restores BSR on the enhanced core;16w1330;\tcall _f\n\tclrf 8\n\tretfie\n\tpsect text2,class=CODE,delta=2\n_f:\tmovlb 1\n\treturn\n;call _f|retfie||psect text2|_f:|movlb 1|return
no selection removed before retfie on the 14-bit core;16w724;\tcall _f\n\tbcf 3,5\n\tretfie\n\tpsect text2,class=CODE,delta=2\n_f:\tbsf 3,5\n\treturn\n;call _f|bcf 3,5|retfie||psect text2|_f:|bsf 3,5|return
no selection removed: the callee is no C routine;16w724;\tmovwf 20h\n\tcall sub\n\tbcf 3,5\n\treturn\n\tpsect text2,class=CODE,delta=2\nsub:\tbsf 3,5\n\treturn\n;movwf 32,f|call sub|bcf 3,5|return||psect text2|sub:|bsf 3,5|return
no selection removed: clrf STATUS also clears the carry;16w724;\tmovwf 20h\n\tcall _f\n\tclrf 3\n\treturn\n\tpsect text2,class=CODE,delta=2\n_f:\tbsf 3,5\n\treturn\n;movwf 32,f|call _f|clrf 3|return||psect text2|_f:|bsf 3,5|return
no selection removed: the indirect bank bit;16w724;\tmovwf 20h\n\tcall _f\n\tbcf 3,7\n\treturn\n\tpsect text2,class=CODE,delta=2\n_f:\tbsf 3,5\n\treturn\n;movwf 32,f|call _f|bcf 3,7|return||psect text2|_f:|bsf 3,5|return
T

# A store of W into the variable W was just loaded from or stored to goes;
# a write of the variable, a bank selection or a label in between keeps it,
# and so does a store to a plain address (it may be a special register).
vars='\tpsect\tdata,class=BANK0,space=1\nx:\tds 1\ny:\tds 1\n'
run_table text <<T
a variable keeps what it was loaded from;16w724;\tmovf x,w\n\tmovwf x\n\tmovwf 21h\nd:\tgoto d\n$vars;movf x,w|movwf 33,f|d:|goto d||psect data|x:|ds 1|y:|ds 1
a second store of a variable goes;16w724;\tmovwf y\n\tmovwf y\nd:\tgoto d\n$vars;movwf y,f|d:|goto d||psect data|x:|ds 1|y:|ds 1
no store removed: the variable was written;16w724;\tmovwf y\n\tincf y,f\n\tmovwf y\nd:\tgoto d\n$vars;movwf y,f|incf y,f|movwf y,f|d:|goto d||psect data|x:|ds 1|y:|ds 1
no store removed: another bank;16w724;\tmovf x,w\n\tbsf 3,5\n\tmovwf x\nd:\tgoto d\n$vars;movf x,w|bsf 3,5|movwf x,f|d:|goto d||psect data|x:|ds 1|y:|ds 1
no store removed: a label between;16w724;\tmovf x,w\nl:\tmovwf x\n\tgoto l\n$vars;movf x,w|l:|movwf x,f|goto l||psect data|x:|ds 1|y:|ds 1
no store removed: a plain address;16w724;\tmovf 20h,w\n\tmovwf 20h\nd:\tgoto d\n;movf 32,w|movwf 32,f|d:|goto d
T

# The 12 family keeps its bank bits in FSR: a clear of FSR that finds it
# cleared already goes (a bcf of a bank bit keeps it clear); a set bank
# bit, a write through INDF, a label or a read of the zero flag keeps it.
run_table text <<'T'
a second clear of FSR goes;12w310;\tclrf 4\n\tmovwf 10h\n\tclrf 4\n\tmovwf 11h\n\tclrf 12h\nd:\tgoto d\n;clrf 4|movwf 16,f|movwf 17,f|clrf 18|d:|goto d
a cleared bank bit keeps FSR clear;12w310;\tclrf 4\n\tbcf 4,5\n\tclrf 4\n\tmovwf 11h\n\tclrf 12h\nd:\tgoto d\n;clrf 4|bcf 4,5|movwf 17,f|clrf 18|d:|goto d
no clear removed: a bank bit set;12w310;\tclrf 4\n\tbsf 4,5\n\tclrf 4\n\tmovwf 11h\n\tclrf 12h\nd:\tgoto d\n;clrf 4|bsf 4,5|clrf 4|movwf 17,f|clrf 18|d:|goto d
no clear removed: a write through INDF;12w310;\tclrf 4\n\tmovwf 0\n\tclrf 4\n\tmovwf 11h\n\tclrf 12h\nd:\tgoto d\n;clrf 4|movwf 0,f|clrf 4|movwf 17,f|clrf 18|d:|goto d
no clear removed: a label between;12w310;\tclrf 4\nl:\tclrf 4\n\tmovwf 11h\n\tclrf 12h\n\tgoto l\n;clrf 4|l:|clrf 4|movwf 17,f|clrf 18|goto l
no clear removed: the zero flag is read;12w310;\tclrf 4\n\tclrf 4\n\tmovf 3,w\n\tmovwf 11h\n\tclrf 12h\nd:\tgoto d\n;clrf 4|clrf 4|movf 3,w|movwf 17,f|clrf 18|d:|goto d
T

# The select of the current page a compiled caller writes before calling
# the table of function pointers is not written under -O (the long call
# selects the table's page itself); any other select, or another callee,
# keeps its words. Prints the listed words of the pagesel line, then the
# address of the instruction after the call.
fptable() {
  printf '\tpsect\ttext,class=CODE,delta=2\nm:\n\tmovlw 3\n\tpagesel\t$\t;%s\n\tfcall\t%s\n\tmovwf 20h\nd:\tgoto d\n\tpsect\tfar,class=CODE,delta=2\nfptable:\tmovwf 2\nother:\tmovwf 2\n' "$2" "$3" >f.as
  "$aszor" -mcpu=16w724 $1 -Lf.lst -Of.obj f.as >f.err 2>&1 || { echo "status $?: $(cat f.err)"; return; }
  printf '%s|%s' "$(grep -P '\tpagesel\t' f.lst | awk '{ $1 = ""; sub(/pagesel.*/, ""); gsub(/ +/, " "); print }' | sed 's/^ //; s/ $//')" \
    "$(grep -P '\tmovwf\t32' f.lst | awk '{ print $2 }')"
}
check "a select of the current page before the table call goes" "|0004'" "$(fptable -O 'select current page' fptable)"
check "without -O the select stays" "0001' 118A'|0005'" "$(fptable '' 'select current page' fptable)"
check "a select with another note stays" "0001' 118A'|0005'" "$(fptable -O 'another' fptable)"
check "a select before another callee stays" "0001' 118A'|0005'" "$(fptable -O 'select current page' other)"
finish
