#!/usr/bin/env bash
# aszor -a: the program written back as assembler text, a golden output for
# a small source, and the round trip: the text assembled again with -a gives
# the same text, for sources of every statement group.
set -u
. "$(dirname "$0")/lib.sh"
cfg=$QV_STAGE/zor/dat/cfgdata/16w1330.cfgdata

cat >small.as <<'A'
	psect	text,class=CODE,delta=2
	global	_main
	fncall	_main,_helper
_main:
	movlw	0FFh
	addwf	21h,w
	goto	_main
A
cat >small.want <<'A'
	global	_main
	FNCALL	_main,_helper
	processor	16W1330
	psect	text,global,class=CODE,delta=2

	psect	text
_main:
	callstack 0
	movlw	255
	addwf	33,w
	goto	_main
A
"$as" -mcpu=16w1330 -a -Osmall.out small.as 2>err || bad "small source: $(cat err)"
diff small.want small.out >/dev/null || { bad "golden -a output"; diff small.want small.out; }

cat >insn.as <<'A'
	psect	text,class=CODE,delta=2,merge=1,optim=inline:jump
_f:	clrf	20h
	bsf	3,5
	btfss	3,2
	decfsz	22h,f
	moviw	++fsr0
	movwi	2[fsr1]
	addfsr	fsr0,3
	retlw	7
	brw
1:	goto	1b
	return
A
cat >data.as <<'A'
	psect	data,class=BANK0,space=1,delta=1
	global	_tab
_tab:	db	1,2,3
	dw	1234h
	ds	4
v	equ	5
	org	10
	align	2
	dabs	1,0x70,2,_keep
A
cat >ctl.as <<'A'
	fnconf	rbss,?a,?b,2
	pagelength 60
	pagewidth 132
	title	"t"
	psect	text,class=CODE,delta=2
	global	_main,_g
	fnsize	_main,4,2
	fnroot	_main
	fnaddr	_g
	signat	_main,8249
	fnindir	_main,7
	fnalign	_main,_g
	callstack 3
_main:	nop
	config	FOSC = HS, IDLOC0 = 5
A
cat >mac.as <<'A'
	psect	text,class=CODE,delta=2
m	macro	a
	movlw	a
	endm
	m	3
	rept	2
	nop
	endm
A
for s in small insn data ctl mac; do
    "$as" -mcpu=16w1330 --cfgdata="$cfg" -a -O$s.1 $s.as 2>err || { bad "$s: $(cat err)"; continue; }
    cp $s.1 $s.1.as
    "$as" -mcpu=16w1330 --cfgdata="$cfg" -a -O$s.2 $s.1.as 2>err || { bad "$s again: $(cat err)"; continue; }
    cmp -s $s.1 $s.2 || { bad "$s: the text does not read back as itself"; diff $s.1 $s.2; }
done
grep -q '^	FNSIZE	_main,4,2$' ctl.1 && grep -q '^	fnconf	rbss,?a,?b,2$' ctl.1 && grep -q '^	pagelength 60$' ctl.1 \
    && grep -q '^	FNALIGN	_main,_g$' ctl.1 && grep -q '^	callstack 3$' ctl.1 || bad "directives printed back: $(cat ctl.1)"
finish
