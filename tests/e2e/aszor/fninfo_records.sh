#!/usr/bin/env bash
# aszor passing the code generator's function facts on to the linker: the
# records dump prints back, in module order, and the link to the listing.
set -u
. "$(dirname "$0")/lib.sh"

cat >f.as <<'A'
	psect	text,class=CODE,delta=2
	global	_main,_helper
	fnconf	rbss,?a,?b,4
	fncall	_main,_helper
	fnsize	_main,2,1
	fnroot	_main
	fnindir	_main,12
	signat	_main,8249
	fnalign	_main,_helper
	fnaddr	_isr
_main:
	nop
_helper:
	return
_isr:
	retfie
	end
A
"$as" -mcpu=16w724 -l f.as >out 2>err || { bad "status $?: $(cat err)"; exit 1; }
"$bin/dump" f.obj >d || bad "dump: $(cat d)"
# the record names in the order they were written
order=$(grep -oP '^\t\d+\t\K[A-Z]+' d | tr '\n' ' ')
case "$order" in
IDENT\ FNCONF\ PSECT*SIGNAT\ FNALIGN\ TEXT*SYM\ LISTRELOC\ FNINFO\ END\ ) ;;
*) bad "record order: $order" ;;
esac
grep -qP '^\t\tPSECT rbss; local prefix \?a; arg prefix \?b$' d || bad "FNCONF"
grep -qP '^\t\t_main\t8249$' d || bad "SIGNAT"
grep -qP "^\t\t'f.rlf' -> 'f.lst'$" d || bad "LISTRELOC"
grep -qP '^\t\t_isr\ttext\t2\tLOCAL' d || bad "a local function whose address is taken is a LOCAL symbol: $(grep _isr d)"
facts=$(awk '/\tFNINFO\t/{p=1; next} /^\t[0-9]/{p=0} p' d | tr '\t' ' ' | sed 's/^ *//')
want='FNADDR _isr
FNROOT _main
FNCALL _main -> _helper
FNINDIR _main -> 12
FNSIZE _main 2:1'
# the symbols come chain by chain, so _isr may stand before or after _main
[ "$(echo "$facts" | sort)" = "$(echo "$want" | sort)" ] || bad "FNINFO entries: $facts"
[ "$(echo "$facts" | grep _main | tr '\n' '|')" = "FNROOT _main|FNCALL _main -> _helper|FNINDIR _main -> 12|FNSIZE _main 2:1|" ] \
    || bad "facts of one function in the linker's order: $facts"
awk '/\tFNALIGN\t/{p=1; next} /^\t[0-9]/{p=0} p' d | tr -d '\t' | tr '\n' ' ' | grep -qx 'List: 0 _main _helper ' \
    || bad "FNALIGN: $(cat d)"

# without a listing there is no link to one
"$as" -mcpu=16w724 f.as >out 2>err || bad "without -l: $(cat err)"
"$bin/dump" f.obj | grep -q LISTRELOC && bad "LISTRELOC without a listing"
finish
