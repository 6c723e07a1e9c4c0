#!/usr/bin/env bash
# Errors a user can cause: each small case ends the link with status 1, a
# message that names the fault, and none of the output files (a stale one
# from an earlier run is removed, so it cannot pass for the result).
source "$(dirname "$0")/lib.sh"

code='ident ZOR14 3.11
psect text GLOBAL
xpsect text class=CODE delta=2'
obj far.obj <<D
$code
psect fartext GLOBAL
xpsect fartext class=CODE delta=2
sym _far 0 fartext GLOBAL
text 0 fartext 08 00
end
D
opts=(-oout.abs -Mout.map -h+out.sym --cmf=out.cmf -ACODE=0h-07FFh,0800h-0FFFh -DCODE=2 -pfartext=0800h)

# case NAME MESSAGE DESCRIPTION [EXTRA-WORDS...]: the description is linked
# with far.obj; the link must fail with MESSAGE on standard error.
case_() {
  local name=$1 msg=$2 desc=$3
  shift 3
  printf '%s\n' "$desc" | "$mkobj" - case.obj || { fail "$name: mkobj"; return; }
  for f in out.abs out.map out.sym out.cmf; do echo stale > $f; done
  link "${opts[@]}" "$@" case.obj far.obj
  check "$name: status" 1 "$?"
  grep -qF -- "$msg" link.err && pass || fail "$name: no \"$msg\" in: $(cat link.err)"
  check "$name: no output" "" "$(ls out.abs out.map out.sym out.cmf 2>/dev/null)"
}

case_ undefined 'undefined symbol "_gone" (referenced in case.obj)' "$code
sym _gone 0 \"\" GLOBAL EXTERN
text 0 text 00 20
reloc 0 RBITS_RNAME 11 _gone
end"
case_ "does not fit" 'psect "small" (0x3 units) does not fit in class "TINY"' 'ident ZOR14 3.11
psect small GLOBAL
xpsect small class=TINY delta=2
text 0 small 00 00 00 00 00 00
end' -ATINY=0h-1h,4h-5h
case_ "range check" 'range check failed (Branch): 2048 is above the bound 2047' "$code
sym _far 0 \"\" GLOBAL EXTERN
text 0 text 00 28
reloc 0 COMPLEX 0 key:Branch sym:_far 0x7FF >=
end"
case_ "field too narrow" 'value 2048 does not fit the 11-bit field in psect "text" of case.obj at offset 0x2' "$code
sym _far 0 \"\" GLOBAL EXTERN
text 0 text 00 00 00 28
reloc 2 RBITS_RNAME 11 _far
end"
case_ "overlapping absolute psects" 'overlaps absolute psect "vec_a" of case.obj' 'psect vec_a ABS
psect vec_b ABS
text 0 vec_a 01 02
text 1 vec_b 03
end'
case_ "placement over another psect" 'psect "text" at 0x800-0x800 overlaps psect "fartext"' "$code
text 0 text 08 00
end" -ptext=0800h
case_ "defined twice" 'symbol "_far" is defined in case.obj and in far.obj' "$code
sym _far 0 text GLOBAL
text 0 text 08 00
end"
case_ "class without ranges" 'class "BANK0" of psect "bank0" has no ranges (no -A option)' 'psect bank0 GLOBAL
xpsect bank0 class=BANK0 space=1
text 1 bank0
end'
case_ "past the psect limit" 'psect "text" ends at 0x3, past its limit 0x2' "$code
psectlim text 2
text 0 text 00 00 00 00 00 00
end"
# A module's alias may not take a name the linker makes itself (a psect's
# bounds); a field wider than the 64 bits the linker computes in is a bad
# object. Both once read outside their tables.
case_ "alias named like a psect bound" 'symbol "__Htext" of case.obj is a name the linker defines itself' "$code
sym _x 0 text GLOBAL ; __Htext 0 _x GLOBAL REDIRECT
text 0 text 00 00
end"
case_ "relocation wider than 64 bits" 'relocation field of 9 bytes (at most 8)' "$code
text 0 text 00 00 00 00 00 00 00 00 00 00
reloc 0 RPSECT 9 text
end"
# Placed by address: inside its class's memory and within one of its ranges.
case_ "placed past its class's memory" 'psect "text" placed at 0x1000-0x1000 lies outside the memory of its class "CODE"' "$code
text 0 text 00 00
end" -ptext=1000h
case_ "placed across a page" 'psect "text" placed at 0x7FF-0x800 crosses a boundary between the ranges of its class "CODE"' "$code
text 0 text 00 00 00 00
end" -ptext=07FFh
case_ "division by zero" 'bad relocation expression in psect "text" of case.obj at offset 0x0: division by zero' "$code
text 0 text 00
reloc 0 COMPLEX 1 0 4 / end
end"
case_ "unknown psect" 'unknown psect "nowhere"' "$code
text 0 text 00
reloc 0 RPSECT 1 nowhere
end"

# Bad objects: not an object at all, cut off inside a record, no END, a
# relocation past its TEXT data.
printf 'not an object file at all\n' > junk.obj
for f in out.abs out.map; do echo stale > $f; done
link "${opts[@]}" junk.obj far.obj
check "junk: status" 1 "$?"
check "junk: message" 'weldor: error: bad object file "junk.obj": unknown record type' "$(cat link.err)"
check "junk: no output" "" "$(ls out.abs out.map 2>/dev/null)"
case_ "cut off" 'bad object file "case.obj": the file ends inside a record' "$code
rawlen 20 1 00 00"
case_ "no END" 'bad object file "case.obj": no END record' "$code
text 0 text 00 00"
case_ "reloc past its data" 'relocation outside the data of its TEXT record' "$code
text 0 text 00
reloc 0 RNAME 2 _far
end"
link "${opts[@]}" missing.obj
check "missing input: status" 1 "$?"
check "missing input: message" 'weldor: error: can'"'"'t open input file "missing.obj": No such file or directory' "$(cat link.err)"
link "${opts[@]}" -ACODE=7FFh-0h far.obj
check "bad class option" 1 "$?"
grep -qF 'bad range "7FFh-0h" in class option "-ACODE=7FFh-0h"' link.err && pass || fail "bad class option: $(cat link.err)"
finish
