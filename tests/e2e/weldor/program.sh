#!/usr/bin/env bash
# A program of several modules and a library, linked for a word-addressed
# device: a reset vector placed at 0 with the code after it, calls and gotos
# into another code page, data in two banks, a configuration word, library
# members pulled in only for symbols still undefined. The image that burnix
# makes from the absolute object holds the patched words at their addresses,
# and the map, symbol and CMF files agree with the placement.
source "$(dirname "$0")/lib.sh"

obj main.obj <<'D'
ident ZOR14 3.11
psect reset_vec GLOBAL
xpsect reset_vec class=CODE delta=2
psect text GLOBAL
xpsect text class=CODE delta=2
psect bank0 GLOBAL
xpsect bank0 class=BANK0 space=1
psect config GLOBAL
xpsect config class=CONFIG space=4 delta=2
sym _main 0 text GLOBAL ; _x 0 bank0 GLOBAL ; _func 0 "" GLOBAL EXTERN ; _y 0 "" GLOBAL EXTERN ; _far 0 "" GLOBAL EXTERN
text 0 reset_vec 00 28
reloc 0 RBITS_RNAME 11 _main
# call _func; movlw low(_x); movwf _y&7Fh; goto _far&7FFh (another page); goto $
text 0 text 00 20 00 30 80 00 00 28 04 28
reloc 0 RBITS_RNAME 11 _func ; 2 RBITS_COMPLEX 8 sym:_x low end ; 4 RBITS_COMPLEX 7 0x7F sym:_y & end ; 6 RBITS_COMPLEX 11 0x7FF sym:_far & end ; 8 RBITS_RPSECT 11 text ; 0 COMPLEX 0 key:Branch sym:_func 0x7FF >=
text 1 bank0
text 0 config FF 3F
start 0 text
end
D
obj func.obj <<'D'
ident ZOR14 3.11
psect text GLOBAL
xpsect text class=CODE delta=2
psect bank0 GLOBAL
xpsect bank0 class=BANK0 space=1
sym _func 0 text GLOBAL ; _count 0 bank0 GLOBAL ; _libfn 0 "" GLOBAL EXTERN
sym func.c 0 "" FILNAM ; 12 2 text LINENO ; 11 0 text LINENO
# retlw 5; call _libfn; return
text 0 text 05 34 00 20 08 00
reloc 2 RBITS_RNAME 11 _libfn
text 2 bank0
end
D
obj libfn.obj <<'D'
ident ZOR14 3.11
psect text GLOBAL
xpsect text class=CODE delta=2
psect bank1 GLOBAL
xpsect bank1 class=BANK1 space=1
sym _libfn 0 text GLOBAL ; _y 0 bank1 GLOBAL
text 0 text 08 00
text 1 bank1
end
D
obj far.obj <<'D'
ident ZOR14 3.11
psect fartext GLOBAL
xpsect fartext class=CODE delta=2
sym _far 0 fartext GLOBAL ; _helper 0 "" GLOBAL EXTERN
# retlw low(_helper)
text 0 fartext 00 34
reloc 0 RBITS_COMPLEX 8 sym:_helper low end
end
D
# Stored before the member that needs it: pulled in on a later round.
obj helper.obj <<'D'
ident ZOR14 3.11
psect bank1 GLOBAL
xpsect bank1 class=BANK1 space=1
sym _helper 0 bank1 GLOBAL
text 1 bank1
end
D
obj unused.obj <<'D'
ident ZOR14 3.11
psect text GLOBAL
xpsect text class=CODE delta=2
sym _unused 0 text GLOBAL
text 0 text FF 3F
end
D
"$stowr" r lib.lib helper.obj unused.obj libfn.obj far.obj > /dev/null 2>&1 || fail "stowr"

link -z -w9 -Qzor14w1 -oprog.abs -Mprog.map -h+prog.sym --cmf=prog.cmf \
  -ACODE=0h-07FFh,0800h-0FFFh -DCODE=2 -ABANK0=020h-06Fh -ABANK1=0A0h-0EFh \
  -ACONFIG=08007h-08007h -DCONFIG=2 -preset_vec=0h,text -pfartext=0800h -pconfig=CONFIG \
  main.obj func.obj lib.lib
check "link status" 0 "$?"
check "no messages" "" "$(cat link.err)"
expect_status 0 "$burnix" prog.abs prog.hex
check "srec_info reads the image" 0 "$(srec_info prog.hex -intel > /dev/null 2>&1; echo $?)"
# Words 0-9: goto _main (1); call _func (6); movlw 20h; movwf of _y (A0h
# less the bank bits, in the opcode 0080h); goto 800h&7FFh; goto 5 (main's
# contribution at 1, plus 4); retlw 5; call _libfn (9); return; return.
check "code words" "012806202030a000002805280534092008000800" "$(image prog.hex 0 20)"
check "far page: retlw low(_helper)" "a134" "$(image prog.hex 0x1000 2)"
check "configuration word" "ff3f" "$(image prog.hex 0x1000E 2)"
check "nothing more in the image" "000000 - 000013
001000 - 001001
01000E - 01000F" "$(srec_info prog.hex -intel 2>/dev/null | sed -n 's/^Data: *//p; s/^  *\([0-9A-F]* - \)/\1/p')"

sym() { awk -v n="$1" '$1 == n { print $2 }' prog.sym; }
check "symbols" "1 6 9 800 20 21 A0 A1" "$(for s in _main _func _libfn _far _x _count _y _helper; do printf '%s ' "$(sym $s)"; done | sed 's/ $//')"
check "library module left out" "" "$(sym _unused)"
check "psect bounds" "1 A" "$(sym __Ltext) $(sym __Htext)"
check "symbol file sections" "%segments %locals" "$(grep '^%' prog.sym | tr '\n' ' ' | sed 's/ $//')"

# The map's class blocks: the psect lines' link addresses are the symbols'.
maprow() { awk -v n="$1" 'f && $1 == n { print $2, $4; exit } /^TOTAL/ { f = 1 }' prog.map; }
check "map text" "1 9" "$(maprow text)"
check "map fartext" "800 1" "$(maprow fartext)"
check "map bank0" "20 3" "$(maprow bank0)"
check "map bank1" "A0 2" "$(maprow bank1)"
check "map config" "8007 1" "$(maprow config)"
check "map classes" "BANK0 BANK1 CODE CONFIG" "$(awk '$1 == "CLASS" { printf "%s ", $2 }' prog.map | sed 's/ $//')"

check "CMF sections" "%CMF %PSECTS %UNUSED %LINETAB %SYMTAB %SPLITSTAB %DABS %SEGMENTS %NOTES" \
  "$(grep '^%' prog.cmf | tr '\n' ' ' | sed 's/ $//')"
check "CMF psects of func.obj" "text CODE 0 6 6 3 2
bank0 BANK0 1 21 21 2 1" "$(sed -n '/^%PSECTS/,/^%UNUSED/p' prog.cmf | awk '/^\$/ { f = ($0 == "$func.obj") ; next } /^%/ { f = 0 } f' | sort -r)"
check "CMF unused code" "CODE A-7FF 2
CODE 801-FFF 2" "$(grep '^CODE ' prog.cmf)"
check "CMF line table, by address" '$func.obj
6 text CODE >11:func.c
8 text CODE >12:func.c' "$(sed -n '/^%LINETAB/,/^%/{/^%/d;p}' prog.cmf)"
check "CMF symbol in bytes" "_func C 0 CODE 0 text func.obj" "$(grep '^_func ' prog.cmf)"

check "logged options" "ignored -z
ignored -w9" "$(grep '^ignored' "$QV_STANDIN_LOG")"

# A scenario file still replaces an output for the driver tests.
mkdir scen && printf 'scenario map\n' > scen/weldor.map
QV_STANDIN_SCENARIO=$work/scen link -oprog.abs -Mprog.map main.obj func.obj lib.lib \
  -ACODE=0h-07FFh,0800h-0FFFh -DCODE=2 -ABANK0=020h-06Fh -ABANK1=0A0h-0EFh -ACONFIG=08007h-08007h -DCONFIG=2 -pfartext=0800h
check "scenario map" "scenario map" "$(cat prog.map)"

# The calling protocol.
"$weldor" main.obj > /dev/null 2>&1
check "protocol status" 2 "$?"
finish
