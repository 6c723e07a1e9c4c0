#!/usr/bin/env bash
# The device reader hands every range key to the driver's family module as
# it reads the device file; the ranges an in-circuit debugger keeps
# (INDEL2, INDEL3 for zorc; INDEL2, FULVOR for zorc18) then leave the
# program and data classes the linker is given, and only under that
# debugger. Both families, a whole C build each.
. "$(dirname "$0")/../lib.sh"
unset QV_STANDIN_STATUS QV_STANDIN_ONLY QV_STANDIN_SCENARIO QV_STANDIN_SIGNAL QV_STANDIN_STDERR
cd "$work" || exit 1
printf 'int count;\nvoid main(void) { count++; }\n' >t.c
# The final link's class options named by the pattern, one per line.
classes() {  # driver chip debugger pattern
  "$zorbin/$1" -Q -V --chip="$2" --debugger="$3" t.c 2>&1 | grep '/weldor @' | tail -n 1 |
    grep -oE -- "-A($4)=[^ ]*"
}
while read -r driver chip dbg pattern want; do
  check "$driver $dbg" "${want//;/$'\n'}" "$(classes "$driver" "$chip" "$dbg" "$pattern")"
done <<'ROWS'
zorc 16w724 none CODE|BANK3 -ACODE=00h-07FFhx2;-ABANK3=01A0h-01EFh
zorc 16w724 indel2 CODE|BANK3 -ACODE=00h-07FFh,0800h-0EFFh;-ABANK3=01A0h-01E4h
zorc 16w724 indel3 CODE|BANK3 -ACODE=00h-07FFh,0800h-0DFFh;-ABANK3=01A0h-01DFh
zorc18 18w2410 none CODE|BANK2 -ACODE=00h-03FFFh;-ABANK2=0200h-02FFh
zorc18 18w2410 indel2 CODE|BANK2 -ACODE=00h-03DBFh;-ABANK2=0200h-02F3h
zorc18 18w2410 fulvor CODE|BANK2 -ACODE=00h-03DFFh;-ABANK2=0200h-02EFh
ROWS
finish
