#!/usr/bin/env bash
# aszor writing objects: the records that dump reads back, absolute programs
# whose Intel HEX from burnix holds exactly the encoded words, and the
# faults that must fail the run without leaving an object behind.
set -u
. "$(dirname "$0")/lib.sh"
# The bytes of an object's image as one line of hex pairs.
image() { "$bin/burnix" "$1" img.hex >/dev/null 2>&1 && srec_cat img.hex -Intel -o - -HEX_Dump | cut -c11-58 | tr -s ' \n' ' ' | sed 's/^ //; s/ $//'; }

# absolute programs: every word at its address, low byte first
cat >mid.as <<'A'
	psect code,abs,class=CODE,delta=2
	org 0x10
start:
	movlw 0x55
	movwf 0x25
	bsf 3,3
	goto start
	dw 0x3FFF
	end
A
run 0 -mcpu=16w724 mid.as || bad "absolute mid-range program"
[ "$(image mid.obj)" = "55 30 A5 00 83 15 10 28 FF 3F" ] || bad "mid-range image: $(image mid.obj)"
"$bin/dump" mid.obj | grep -qP '^\t\tcode\tstart=0010\tend=0014 delta = 02 space = 0 class=CODE\tGLOBAL\tABS' || bad "PSECTBOUND of a psect placed by ORG"

cat >base.as <<'A'
	psect code,abs,class=CODE,delta=2
	org 0x200
top:
	movlw 0xFF
	tris 6
	goto top
	call 0x10
	end
A
run 0 -mcpu=12w310 base.as || bad "absolute baseline program"
[ "$(image base.obj)" = "FF 0C 06 00 00 0A 10 09" ] || bad "baseline image: $(image base.obj)"

cat >enh.as <<'A'
	psect code,abs,class=CODE,delta=2
	org 0
L:	movlb 3
	moviw ++FSR1
	addfsr fsr0,-1
	bra L
	end
A
run 0 -mcpu=16w1330 enh.as || bad "absolute enhanced program"
[ "$(image enh.obj)" = "23 00 14 00 3F 31 FC 33" ] || bad "enhanced image: $(image enh.obj)"

# a baseline device with eight pages and eight banks: the third page bit
# is STATUS bit 7 and the third bank bit FSR bit 7
sed -e 's/\[12W310\]/[BIG12]/; s/ROMSIZE=400/ROMSIZE=1000/; s/BANKS=2/BANKS=8/; s/BANKSELBITS=1/BANKSELBITS=3/; s/PCBITS=a/PCBITS=c/; s/IDLOC=400-403/IDLOC=1000-1003/' \
  "$QV_STAGE/zor/dat/ini/12w310.ini" >big.ini
printf '\tpsect code,abs,class=CODE,delta=2\n\torg 0\n\tgoto 0xE00\n\tgoto 0x200\n\tbanksel 0xE0\n\tend\n' >big.as
run 0 -mcpu=big12 -Cbig.ini big.as || bad "eight-page baseline device"
[ "$(image big.obj)" = "E3 05 C3 05 A3 05 00 0A E3 04 C3 04 A3 05 00 0A E4 05 C4 05 A4 05" ] || bad "third page and bank bits: $(image big.obj)"

# a relocatable module: psects, relocations, symbols and the start address
cat >rel.as <<'A'
	psect text,class=CODE,delta=2
	global _main, _ext
	extrn _ext
_main:
	call _ext
	goto _main
plain:
	dw _ext+2
	ds 3
	end _main
A
run 0 -mcpu=16w724 rel.as || bad "relocatable module"
"$bin/dump" rel.obj >rel.txt 2>&1 || bad "dump reads the object"
grep -q 'Object code version	= 3.11' rel.txt || bad "IDENT version"
grep -q 'Machine			= 16W724' rel.txt || bad "IDENT machine"
grep -qP '^\t\ttext\tGLOBAL' rel.txt || bad "PSECT text"
grep -q 'text space = 00 delta = 02 class=CODE' rel.txt || bad "XPSECT class"
grep -qP '^\t\t_ext\t\t0\tGLOBAL\tEXTERN' rel.txt || bad "undefined global is an external"
grep -qP '^\t\t_main\ttext\t0\tGLOBAL' rel.txt || bad "global label with its psect"
! grep -q "plain" rel.txt || bad "a plain local label is no symbol"
grep -q '_ext & 0x7FF' rel.txt || bad "call target relocation"
grep -qP 'RELWORD NAME\t\t_ext|_ext' rel.txt || bad "data relocation"
grep -qP '^\t\ttext\t0$' rel.txt || bad "START record"
run 0 -mcpu=16w724 -L rel.as && "$bin/dump" rel.rlf >rlf.txt 2>&1 && grep -q "Korvel ZOR" rlf.txt && grep -q "END" rlf.txt || bad "relocatable listing beside the object"
# the trailing ds leaves the psect's bytes short of its top: an empty TEXT declares it
grep -qP '^\t\ttext\t0xC\t0x0$' rel.txt || bad "empty TEXT record at the top: $(grep -A1 TEXT rel.txt | tr '\n' ' ')"

# line information of the high-level source: file once, each new line with its location
printf '\tpsect text,class=CODE,delta=2\n\tfile "main.c"\n\tline 10\n\tmovlw 1\n\tline 11\n\tmovwf 0x20\n\tnop\n\tline 12\n\treturn\n' >ln.as
run 0 -mcpu=16w724 ln.as && "$bin/dump" ln.obj >ln.txt || bad "line information module"
[ "$(grep -cP 'FILNAM$' ln.txt)" = 1 ] && grep -qP '^\t\t11\ttext\t1\tLINENO' ln.txt && grep -qP '^\t\t12\ttext\t3\tLINENO' ln.txt || bad "FILNAM and LINENO symbols: $(cat ln.txt)"

# faults: a message, a failed status and no object
printf '\tpsect text,class=CODE,delta=2\nL:\tnop\n\tds 300\n\tbra L\n' >far.as
run 1 -mcpu=16w1330 far.as && grep -q '(1175) branch out of range' err && [ ! -e far.obj ] || bad "far backward bra"
printf '\tpsect text,class=CODE,delta=2\n\tcall 0x180\n' >half.as
run 1 -mcpu=12w310 half.as && grep -q '(2097)' err && [ ! -e half.obj ] || bad "baseline call to the upper half of a page"
printf '\tpsect text,class=CODE,delta=2\n\tgoto nowhere\n' >undef.as
run 1 -mcpu=16w724 undef.as && grep -q '(800) undefined symbol "nowhere"' err && [ ! -e undef.obj ] || bad "undefined symbol"
printf '\tpsect text,class=CODE,delta=2\n\terror "stop here"\n' >err.as
run 1 -mcpu=16w724 err.as && grep -q 'stop here' err && [ ! -e err.obj ] || bad "error directive"
printf '\tpsect text,class=CODE,delta=2\n\tmovlw 0x1FF\n' >trunc.as
run 0 -mcpu=16w724 trunc.as && grep -q '(1352)' err || bad "truncated operand warns"
[ "$(image trunc.obj)" = "FF 30" ] || bad "truncated operand keeps its low bits: $(image trunc.obj)"

# a global name is written whole or the run fails at the line where it was
# entered: a SYM entry holds 8 bytes, the psect's name and the symbol's in
# a body of 509, so a label of psect text takes 497 characters, an external
# 501, and one more stops the run with no object
while read -r form len want; do
  name=$(printf 'g%.0s' $(seq "$len"))
  if [ "$form" = label ]; then
    printf '\tpsect text,class=CODE,delta=2\n\tnop\n\tglobal %s\n%s:\treturn\n' "$name" "$name" >long.as
  else
    printf '\tpsect text,class=CODE,delta=2\n\tnop\n\tglobal %s\n\tmovlw low %s\n' "$name" "$name" >long.as
  fi
  rm -f long.obj
  if [ "$want" = 0 ]; then
    run 0 -mcpu=16w724 long.as && "$bin/dump" long.obj | grep -q "$name" || bad "a $len-character $form kept whole"
  else
    run 1 -mcpu=16w724 long.as && grep -q 'long.as: 3: (506) object file record too long: 3+' err && [ ! -e long.obj ] ||
      bad "a $len-character $form: $(cat err)"
  fi
done <<'T'
label 497 0
label 498 1
extern 501 0
extern 502 1
label 4000 1
T
# a psect's name is written whole with its code or the run fails at the
# psect: its XPSECT record holds 19 bytes besides the name (class CODE), so
# 490 characters fit and one more stops the run with no object; past 503
# not even a TEXT record could carry a byte of data
while read -r len want; do
  name=$(printf 'p%.0s' $(seq "$len"))
  printf '\tpsect %s,class=CODE,delta=2\n\tmovlw 0x55\n\tnop\n' "$name" >lp.as
  rm -f lp.obj
  if [ "$want" = 0 ]; then
    run 0 -mcpu=16w724 lp.as && "$bin/dump" lp.obj >lp.dump 2>&1 && ! grep -q 'too long' lp.dump &&
      grep -q '0: 55 30 00 00' lp.dump || bad "a $len-character psect name kept whole with its code"
  else
    run 1 -mcpu=16w724 lp.as && grep -q 'lp.as: 1: (506) object file record too long: 3+' err && [ ! -e lp.obj ] ||
      bad "a $len-character psect name: $(cat err)"
  fi
done <<'T'
490 0
491 1
504 1
1000 1
T
finish
