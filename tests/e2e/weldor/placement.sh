#!/usr/bin/env bash
# Placement and symbols beyond the plain case: alignment, overlaid psects,
# a psect placed from the top of its class, memory a DABS entry reserves,
# local symbols of the same name in two modules, an alias, a module whose
# fields are big-endian, empty psects, ranges with a start limit, and the
# absolute object read back by dump.
source "$(dirname "$0")/lib.sh"

obj a.obj <<'D'
ident ZOR18 3.11
psect code GLOBAL
xpsect code class=CODE reloc=4
psect shared GLOBAL OVRLD
xpsect shared class=RAM space=1
psect top GLOBAL
xpsect top class=CODE
dabs 1 0x20 0x10 _reserved
sym _a 0 code GLOBAL ; _t 0 top GLOBAL ; lab 1 code LOCAL ; _b 0 "" GLOBAL EXTERN ; _alias 0 _b GLOBAL REDIRECT
text 0 code 00 00 00
reloc 0 RNAME 1 lab ; 1 RNAME 1 _b ; 2 RNAME 1 _alias
text 0 top 77
text 3 shared
end
D
# The second module's fields are big-endian: its addresses and values too.
obj b.obj <<'D'
ident ZOR18 3.11 map32=3210 map16=10
psect code GLOBAL
xpsect code class=CODE reloc=4
psect shared GLOBAL OVRLD
xpsect shared class=RAM space=1
sym _b 2 code GLOBAL ; lab 0 code LOCAL
text 0 code 00 00 00
reloc 0 RNAME 1 lab ; 1 RNAME 1 _a
text 5 shared
end
D
link -oab.abs -h+ab.sym --cmf=ab.cmf -ACODE=10h-3Fh -ARAM=20h-7Fh -ptop=-CODE a.obj b.obj
check "status" 0 "$?"
check "messages" "" "$(cat link.err)"
sym() { awk -v n="$1" '$1 == n { print $2 }' ab.sym; }
# code at 10h: a's piece 10h-12h, b's aligned to 14h; top at the class's top.
check "aligned pieces" "10 16" "$(sym _a) $(sym _b)"
check "from the top" "3F" "$(sym _t)"
check "alias" "16" "$(sym _alias)"
check "overlaid psect: the largest piece, past the DABS range" "30 35" "$(sym __Lshared) $(sym __Hshared)"
check "locals stay out of the symbol file" "" "$(sym lab)"
check "DABS in the CMF file" "_reserved 1 20 10" "$(sed -n '/^%DABS/,/^%/{/^_/p}' ab.cmf)"
expect_status 0 "$burnix" ab.abs ab.hex
# a: lab (11h), _b (16h), _alias (16h); b: its own lab (14h), _a (10h); top: 77.
check "each module's own local" "111616001410" "$(image ab.hex 0x10 6)"
check "the top byte" "77" "$(image ab.hex 0x3F 1)"
# A psect with neither class nor placement goes to the lowest free address
# of its space, past what is already there (here absolute data at 0-1).
obj u.obj <<'D'
ident ZOR14 3.11
psect abs GLOBAL ABS
psect loose GLOBAL
sym _loose 0 loose GLOBAL
text 0 abs 11 22
text 0 loose 33
end
D
link -ou.abs -h+u.sym u.obj
check "unclassed psect: status" 0 "$?"
check "unclassed psect: past the absolute data" "2" "$(awk '$1 == "_loose" { print $2 }' u.sym)"
# A psect whose only TEXT record is empty at 0 takes no room and no bytes.
obj e.obj <<'D'
ident ZOR18 3.11
psect none GLOBAL
xpsect none class=CODE
text 0 none
end
D
link -oe.abs -h+e.sym -ACODE=10h-3Fh e.obj
check "empty psect: status" "0 " "$? $(cat link.err)"
check "empty psect: bounds" "__Hnone 10 10 none 0" "$(grep __Hnone e.sym)"
# An empty psect of a class without ranges takes no memory either.
link -oe2.abs -h+e2.sym -AOTHER=10h-3Fh e.obj
check "empty psect, class without ranges: status" "0 " "$? $(cat link.err)"
# Ranges whose psects must start by a limit (lo-start-hi): the third psect
# would start past the limit of the first range, so it goes to the second.
obj s.obj <<'D'
ident ZOR18 3.11
psect p1 GLOBAL
xpsect p1 class=ENTRY
psect p2 GLOBAL
xpsect p2 class=ENTRY
psect p3 GLOBAL
xpsect p3 class=ENTRY
text 0 p1 01 02 03
text 0 p2 04 05
text 0 p3 06
end
D
link -os.abs -h+s.sym -AENTRY=0h-3h-7h,10h-13h-17h s.obj
check "start limits: status" "0 " "$? $(cat link.err)"
check "start limits: placement" "0 3 10" "$(for p in p1 p2 p3; do awk -v n=__L$p '$1 == n { printf "%s ", $2 }' s.sym; done | sed 's/ $//')"
link -os2.abs -h+s2.sym -AENTRY=4h-2h-7h s.obj
check "a start limit below the range's start" "1 bad range" "$? $(grep -o 'bad range' link.err)"
# The largest psects go first: in object order the two small ones would
# take both ranges and leave no room for the large one.
obj big.obj <<'D'
ident ZOR14 3.11
psect s1 GLOBAL
xpsect s1 class=CODE delta=2
psect s2 GLOBAL
xpsect s2 class=CODE delta=2
psect large GLOBAL
xpsect large class=CODE delta=2
text 0 s1 00 00 00 00
text 0 s2 00 00 00 00
text 0 large 00 00 00 00 00 00 00 00
end
D
link -obig.abs -h+big.sym -ACODE=0h-3h,4h-7h -DCODE=2 big.obj
check "largest first: status" "0 " "$? $(cat link.err)"
check "largest first: placement" "0 4 6" "$(for p in large s1 s2; do awk -v n=__L$p '$1 == n { printf "%s ", $2 }' big.sym; done | sed 's/ $//')"
# Sizes that fit only one way: two ranges of 10 words and psects of 5, 4,
# 3, 3, 3 and 2. Largest first leaves the last one out (5+4 and 3+3+3), so
# a search tries the other choices and finds 5+3+2 and 4+3+3.
obj fit.obj <<D
ident ZOR14 3.11
$(for p in q5 q4 q3 r3 s3 t2; do printf 'psect %s GLOBAL\nxpsect %s class=CODE delta=2\n' $p $p; done)
$(for p in q5 q4 q3 r3 s3 t2; do printf 'text 0 %s' $p; for i in $(seq $((2 * ${p#?}))); do printf ' 00'; done; printf '\n'; done)
end
D
link -ofit.abs -h+fit.sym -ACODE=0h-9h,10h-19h -DCODE=2 fit.obj
check "searched placement: status" "0 " "$? $(cat link.err)"
check "searched placement" "0 10 5 14 17 8" "$(for p in q5 q4 q3 r3 s3 t2; do awk -v n=__L$p '$1 == n { printf "%s ", $2 }' fit.sym; done | sed 's/ $//')"
expect_status 0 "$zorbin/dump" ab.abs
grep -q "START\|END" "$work/out" && pass || fail "dump of the absolute object: $(head -5 "$work/out")"
finish
