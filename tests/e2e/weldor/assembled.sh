#!/usr/bin/env bash
# A program assembled by aszor and linked by the linker stand-in: modules and
# a library made by stowr, calls and gotos across code pages, data in two
# banks, a configuration word. The fields of complex relocations hold only
# the opcode bits, the expression carrying every offset, so an offset in an
# operand must reach the image once and only once.
source "$(dirname "$0")/lib.sh"
aszor=$zorbin/aszor

cat > main.as <<'A'
	psect reset_vec,class=CODE,delta=2
	global _main, _func, _far, _x, _y
	goto _main
	psect text,class=CODE,delta=2
_main:
	call _func
	movlw low(_x+3)
	movwf (_y+2)&7Fh
	pagesel _far
	goto _far
	dw _x+5
	goto $
	psect config,class=CONFIG,delta=2
	dw 0x3F72
	end _main
A
cat > func.as <<'A'
	psect text,class=CODE,delta=2
	global _func, _count, _x
_func:
	movlw high(_x+0x101)
	movlw low(_x)+3
	return
	psect bank0,class=BANK0,space=1
_x:	ds 4
_count:	ds 2
	end
A
# library members: _y's bank1 data, the far-page code, and one never needed
cat > data1.as <<'A'
	psect bank1,class=BANK1,space=1
	global _y
	ds 3
_y:	ds 4
	end
A
cat > far.as <<'A'
	psect fartext,class=CODE,delta=2
	global _far, _main
_far:	nop
	pagesel _main
	goto _main
	end
A
cat > unused.as <<'A'
	psect text,class=CODE,delta=2
	global _unused
_unused:	retlw 9
	end
A
for m in main func data1 far unused; do
  expect_status 0 "$aszor" -mcpu=16w724 $m.as
done
expect_status 0 "$stowr" r lib.lib data1.obj far.obj unused.obj

link -Q16w724 -oprog.abs -Mprog.map -h+prog.sym \
  -ACODE=0h-07FFh,0800h-0FFFh -DCODE=2 -ABANK0=020h-06Fh -ABANK1=0A0h-0EFh \
  -ACONFIG=02007h-02007h -DCONFIG=2 -preset_vec=0h,text -pfartext=0800h -pconfig=CONFIG \
  main.obj func.obj lib.lib
check "link status" 0 "$?"
check "no messages" "" "$(cat link.err)"
expect_status 0 "$burnix" prog.abs prog.hex
check "srec_info reads the image" 0 "$(srec_info prog.hex -intel > /dev/null 2>&1; echo $?)"

# Word 0: the page select and goto _main (2). Then at 2: call _func (Ah);
# movlw low(_x+3) = 23h; movwf (_y+2)&7Fh with _y at A3h; two page selects
# for page 1 and goto _far&7FFh; dw _x+5; goto $ (9). _func: movlw
# high(_x+101h) = 1; movlw low(_x)+3, whose offset sits outside the
# operator, = 23h; return.
check "code words" "8a1102280a202330a5008a158a150028250009280130 2330 0800" \
  "$(image prog.hex 0 22) $(image prog.hex 22 2) $(image prog.hex 24 2)"
check "far page: back to page 0" "00008a118a110228" "$(image prog.hex 0x1000 8)"
check "configuration word" "723f" "$(image prog.hex 0x400E 2)"
check "nothing more in the image" "0000 - 0019
1000 - 1007
400E - 400F" "$(srec_info prog.hex -intel 2>/dev/null | sed -n 's/^Data: *//p; s/^  *\([0-9A-F]* - \)/\1/p')"

sym() { awk -v n="$1" '$1 == n { print $2 }' prog.sym; }
check "symbols" "2 A 800 20 24 A3" "$(for s in _main _func _far _x _count _y; do printf '%s ' "$(sym $s)"; done | sed 's/ $//')"
check "library member left out" "" "$(sym _unused)"

# The map's psect lines: link addresses equal the symbols' values.
maprow() { awk -v n="$1" 'f && $1 == n { print $2, $4; exit } /^TOTAL/ { f = 1 }' prog.map; }
check "map reset_vec" "0 2" "$(maprow reset_vec)"
check "map text" "$(sym __Ltext) B" "$(maprow text)"
check "map fartext" "$(sym _far) 4" "$(maprow fartext)"
check "map bank0" "$(sym _x) 6" "$(maprow bank0)"
check "map bank1" "$(sym __Lbank1) 7" "$(maprow bank1)"
check "map config" "2007 1" "$(maprow config)"
finish
