#!/usr/bin/env bash
# The jump pass's table, skip, jump and block-move rules on small sources,
# read back as -a text: each rule where it applies and where it must not
# (a register no test may read twice, another bit or sense, a target that
# does not select the bank again, a block something falls into).
. "$(dirname "$0")/../lib.sh"
aszor=$zorbin/aszor
cd "$work" || exit 1

# body DEVICE SOURCE: the instructions of psect text after -O -a, one per
# "|"-separated field. The source follows "psect text" and a label.
body() {
  printf '\tpsect\ttext,class=CODE,delta=2\nm:\n%b' "$2" >c.as
  timeout 20 "$aszor" -mcpu="$1" -O -a -Oc.out c.as >c.err 2>&1 || { echo "status $?: $(cat c.err)"; return; }
  sed -n '/^\tpsect\ttext$/,$p' c.out | tail -n +2 | grep -v callstack | sed 's/^\t//; s/\t/ /g' | tr '\n' '|' | sed 's/|$//'
}

# A jump table of four slots after the PCL write (the padding notes as a
# compiler writes them); rows below fill in the entry code.
table='\tmovf 20h,w\n\taddwf 2,f\n'
sp='\x3bswitch padding'

# name ; device ; source ; expected (instructions split by "|")
while IFS=';' read -r name dev src want; do
  [ -z "$name" ] && continue
  check "$name" "$(printf '%b' "$want")" "$(body "$dev" "$(printf '%s' "$src" | sed "s/TABLE/${table//\\/\\\\}/; s/SP/$sp/g")")"
done <<'T'
padding after a jump to the same place becomes a nop;16w724;TABLE\tgoto a\n\tgoto b\n\tgoto b\tSP\na:\tretlw 1\nb:\tretlw 2\n;movf 32,w|addwf 2,f|goto a|nop \x3bswitch padding|goto b|a:|retlw 1|b:|retlw 2
padding takes the one instruction before the shared jump;16w724;TABLE\tgoto a\n\tgoto b\tSP\n\tgoto b\na:\tincf 21h,f\n\tgoto b\nb:\tmovwf 22h\n\treturn\n;movf 32,w|addwf 2,f|incf 33,f|goto b|goto b|b:|movwf 34,f|return
no padding rewrite: the entry starts with a skip;16w724;TABLE\tgoto a\n\tgoto b\tSP\n\tgoto b\na:\tdecfsz 21h,f\n\tgoto b\nb:\tmovwf 22h\n\treturn\n;movf 32,w|addwf 2,f|goto a|goto b \x3bswitch padding|goto b|a:|decfsz 33,f|goto b|b:|movwf 34,f|return
no padding rewrite: the entry jumps elsewhere;16w724;TABLE\tgoto a\n\tgoto b\tSP\n\tgoto b\na:\tincf 21h,f\n\tgoto c\nb:\tmovwf 22h\n\treturn\nc:\tmovwf 23h\n\treturn\n;movf 32,w|addwf 2,f|goto a|goto b \x3bswitch padding|goto b|a:|incf 33,f|movwf 35,f|return|b:|movwf 34,f|return
a skip over a jump after a backward jump;16w724;k:\tmovwf 24h\n\tbtfsc 25h,0\n\tgoto k\nj:\tbtfsc 20h,1\n\tgoto L\n\tmovwf 21h\nL:\tmovwf 22h\n\tgoto j\n;k:|movwf 36,f|btfsc 37,0|goto k|j:|btfss 32,1|movwf 33,f|movwf 34,f|goto j
no inverted skip after a forward jump;16w724;\tbtfsc 25h,0\n\tgoto fw\nj:\tbtfsc 20h,1\n\tgoto L\n\tmovwf 21h\nL:\tmovwf 22h\nfw:\tmovwf 23h\n\tgoto j\n;btfsc 37,0|goto fw|j:|btfsc 32,1|goto L|movwf 33,f|L:|movwf 34,f|fw:|movwf 35,f|goto j
a return moves before the skipped jump;16w724;\tbtfsc 20h,1\n\tgoto L\n\tretlw 5\n\tmovwf 23h\nL:\tmovwf 22h\n\tincf 21h,f\n\treturn\n;btfss 32,1|retlw 5|movwf 34,f|incf 33,f|return
no return moved: the skip is itself skipped;16w724;\tbtfsc 21h,0\n\tbtfsc 20h,1\n\tgoto L\n\treturn\nL:\tmovwf 22h\n\treturn\n;btfsc 33,0|btfsc 32,1|goto L|return|L:|movwf 34,f|return
a jump passes a bsf of the bit that sent it;16w724;\tbtfsc 20h,1\n\tgoto L\n\tmovwf 21h\n\treturn\nL:\tbsf 20h,1\n\tmovwf 22h\n\treturn\n;btfsc 32,1|goto L1|movwf 33,f|return|L1:|movwf 34,f|return
a jump passes a bcf of the bit that sent it;16w724;\tbtfss 20h,1\n\tgoto L\n\tmovwf 21h\n\treturn\nL:\tbcf 20h,1\n\tmovwf 22h\n\treturn\n;btfss 32,1|goto L1|movwf 33,f|return|L1:|movwf 34,f|return
no jump past the other value;16w724;\tbtfsc 20h,1\n\tgoto L\n\tmovwf 21h\n\treturn\nL:\tbcf 20h,1\n\tmovwf 22h\n\treturn\n;btfsc 32,1|goto L|movwf 33,f|return|L:|bcf 32,1|movwf 34,f|return
no jump past a hardware register's bit;16w724;\tbtfsc 5,1\n\tgoto L\n\tmovwf 21h\n\treturn\nL:\tbsf 5,1\n\tmovwf 22h\n\treturn\n;btfsc 5,1|goto L|movwf 33,f|return|L:|bsf 5,1|movwf 34,f|return
a bank bit selected before a test of the carry;16w724;\tbtfsc 3,0\n\tgoto L\n\tbsf 3,5\n\tmovwf 20h\nL:\tbcf 3,5\n\tmovwf 21h\n\treturn\n;bsf 3,5|btfss 3,0|movwf 32,f|bcf 3,5|movwf 33,f|return
a bank selected before a test of the carry on the enhanced family;16w1330;\tbtfsc 3,0\n\tgoto L\n\tmovlb 1\n\tmovwf 20h\nL:\tmovlb 0\n\tmovwf 21h\n\treturn\n;movlb 1|btfss 3,0|movwf 32,f|movlb 0|movwf 33,f|return
no bank selection moved: the target reads the bank;16w724;\tbtfsc 3,0\n\tgoto L\n\tbsf 3,5\n\tmovwf 20h\nL:\tmovwf 21h\n\treturn\n;btfsc 3,0|goto L|bsf 3,5|movwf 32,f|L:|movwf 33,f|return
no bank selection moved: the test reads banked memory;16w724;\tbtfsc 20h,0\n\tgoto L\n\tbsf 3,5\n\tmovwf 20h\nL:\tbcf 3,5\n\tmovwf 21h\n\treturn\n;btfsc 32,0|goto L|bsf 3,5|movwf 32,f|L:|bcf 3,5|movwf 33,f|return
no bank selection moved: the test reads the bank bit;16w724;\tbtfsc 3,5\n\tgoto L\n\tbsf 3,5\n\tmovwf 20h\nL:\tbcf 3,5\n\tmovwf 21h\n\treturn\n;btfsc 3,5|goto L|bsf 3,5|movwf 32,f|L:|bcf 3,5|movwf 33,f|return
no bank selection moved: the test reads BSR;16w1330;\tbtfsc 8,0\n\tgoto L\n\tmovlb 1\n\tmovwf 20h\nL:\tmovlb 0\n\tmovwf 21h\n\treturn\n;btfsc 8,0|goto L|movlb 1|movwf 32,f|L:|movlb 0|movwf 33,f|return
a test and its opposite jumping alike;16w724;\tbtfsc 20h,1\n\tgoto L\n\tgoto T\nk:\tmovwf 23h\n\tbtfss 20h,1\n\tgoto T\nL:\tmovwf 22h\n\treturn\nT:\tmovwf 24h\n\tgoto k\n;L1:|btfss 32,1|goto T|movwf 34,f|return|T:|movwf 36,f|movwf 35,f|goto L1
no tests merged: the same sense;16w724;\tbtfsc 20h,1\n\tgoto L\n\tgoto T\nk:\tmovwf 23h\n\tbtfsc 20h,1\n\tgoto T\nL:\tmovwf 22h\n\treturn\nT:\tmovwf 24h\n\tgoto k\n;btfsc 32,1|goto L|T:|movwf 36,f|movwf 35,f|btfsc 32,1|goto T|L:|movwf 34,f|return
no tests merged: a hardware register;16w724;\tbtfsc 5,1\n\tgoto L\n\tgoto T\nk:\tmovwf 23h\n\tbtfss 5,1\n\tgoto T\nL:\tmovwf 22h\n\treturn\nT:\tmovwf 24h\n\tgoto k\n;btfsc 5,1|goto L|T:|movwf 36,f|movwf 35,f|btfss 5,1|goto T|L:|movwf 34,f|return
a loop's test moves to its top;16w724;\tmovlw 3\n\tmovwf 30h\n\tgoto t\nb:\tincf 21h,f\nt:\tmovf 30h,f\n\tbtfsc 3,2\n\tgoto x\n\tdecf 30h,f\n\tgoto b\nx:\tmovwf 22h\nd:\tgoto d\n;movlw 3|movwf 48,f|t:|movf 48,f|btfsc 3,2|goto x|decf 48,f|incf 33,f|goto t|x:|movwf 34,f|d:|goto d
no rotation: the loop's jump goes elsewhere;16w724;\tmovlw 3\n\tmovwf 30h\n\tgoto t\ne:\tmovwf 23h\nb:\tincf 21h,f\nt:\tmovf 30h,f\n\tbtfsc 3,2\n\tgoto x\n\tdecf 30h,f\n\tgoto b\nx:\tmovwf 22h\n\tbtfsc 20h,0\n\tgoto e\nd:\tgoto d\n;movlw 3|movwf 48,f|goto t|e:|movwf 35,f|b:|incf 33,f|t:|movf 48,f|btfsc 3,2|goto x|decf 48,f|goto b|x:|movwf 34,f|btfsc 32,0|goto e|d:|goto d
no rotation: the jump to the test is skipped;16w724;\tbtfsc 25h,0\n\tgoto t\nb:\tincf 21h,f\nt:\tmovf 30h,f\n\tbtfsc 3,2\n\tgoto x\n\tdecf 30h,f\n\tgoto b\nx:\tmovwf 22h\nd:\tgoto d\n;btfsc 37,0|goto t|b:|incf 33,f|t:|movf 48,f|btfsc 3,2|goto x|decf 48,f|goto b|x:|movwf 34,f|d:|goto d
no rotation: the jump back is under two skips;16w724;\tgoto t\nb:\tincf 21h,f\nt:\tbtfsc 20h,0\n\tbtfss 20h,1\n\tgoto b\n\tmovwf 22h\nd:\tgoto d\n;goto t|b:|incf 33,f|t:|btfsc 32,0|btfss 32,1|goto b|movwf 34,f|d:|goto d
a block reached only by jumps moves to its jump;16w724;\tmovwf 21h\n\tgoto b\nc:\tmovwf 24h\n\treturn\nb:\tmovwf 22h\n\tincf 23h,f\n\tgoto c\n;movwf 33,f|movwf 34,f|incf 35,f|movwf 36,f|return
no block move: code falls into the block;16w724;\tmovwf 21h\n\tgoto b\nk:\tincf 25h,f\nb:\tmovwf 22h\n\tdecfsz 23h,f\n\tgoto k\n\treturn\n;movwf 33,f|goto b|k:|incf 37,f|b:|movwf 34,f|decfsz 35,f|goto k|return
no block move for a skipped jump;16w724;\tbtfsc 20h,0\n\tgoto b\n\tmovwf 25h\n\treturn\nb:\tmovwf 22h\n\tincf 23h,f\n\treturn\n;btfsc 32,0|goto b|movwf 37,f|return|b:|movwf 34,f|incf 35,f|return
two equal jumps share the instructions before them;16w724;\tbtfsc 20h,1\n\tgoto p3\n\tbtfsc 20h,0\n\tgoto p2\n\tmovlw 1\n\tmovwf 21h\n\tincf 22h,f\n\tgoto done\np2:\tmovlw 2\n\tmovwf 21h\n\tincf 22h,f\n\tgoto done\np3:\tmovwf 25h\ndone:\tmovwf 26h\n\treturn\n;btfsc 32,1|goto p3|btfsc 32,0|goto p2|movlw 1|goto L1|p2:|movlw 2|L1:|movwf 33,f|incf 34,f|goto done|p3:|movwf 37,f|done:|movwf 38,f|return
two equal jumps share only the equal tail;16w724;\tbtfsc 20h,1\n\tgoto p3\n\tbtfsc 20h,0\n\tgoto p2\n\tmovlw 1\n\tmovwf 21h\n\tincf 22h,f\n\tgoto done\np2:\tmovlw 2\n\tmovwf 23h\n\tincf 22h,f\n\tgoto done\np3:\tmovwf 25h\ndone:\tmovwf 26h\n\treturn\n;btfsc 32,1|goto p3|btfsc 32,0|goto p2|movlw 1|movwf 33,f|goto L1|p2:|movlw 2|movwf 35,f|L1:|incf 34,f|goto done|p3:|movwf 37,f|done:|movwf 38,f|return
no cross-jump: the instructions before the jumps differ;16w724;\tbtfsc 20h,1\n\tgoto p3\n\tbtfsc 20h,0\n\tgoto p2\n\tmovlw 1\n\tmovwf 21h\n\tincf 22h,f\n\tgoto done\np2:\tmovlw 2\n\tmovwf 21h\n\tincf 24h,f\n\tgoto done\np3:\tmovwf 25h\ndone:\tmovwf 26h\n\treturn\n;btfsc 32,1|goto p3|btfsc 32,0|goto p2|movlw 1|movwf 33,f|incf 34,f|goto done|p2:|movlw 2|movwf 33,f|incf 36,f|goto done|p3:|movwf 37,f|done:|movwf 38,f|return
T
finish
