#!/usr/bin/env bash
# aszor reading the listing controls, the function-information directives
# and CONFIG items: warnings that do not fail the run, errors that do, and
# configuration data switched off.
set -u
. "$(dirname "$0")/lib.sh"
cfg=$QV_STAGE/zor/dat/cfgdata/16w1330.cfgdata

cat >a.as <<'A'
	opt list title "firmware"
	pagelength 60
	asmopt push
	asmopt off
	debug_source c
	callstack 4
	psect	text,class=CODE,delta=2
	global	_main
	fncall	_main,_helper
	fnsize	_main,2,0
	fnconf	rbss,?a,?b
	signat	_main,8249
_main:
	nop
	asmopt pop
	config FOSC = HS, WDTE = OFF
	config IDLOC0 = 5
A
run 0 -mcpu=16w1330 --cfgdata="$cfg" a.as || bad "controls, function information and CONFIG"
[ "$(grep -c '(2068)' err)" = 2 ] || bad "two OPT words, two warnings: $(cat err)"
grep -q '(1311)' err || bad "CONFIG2 is left to its defaults with a warning: $(cat err)"

printf '\tlist n=14\n\tfnsize _f,-1,2\n\tconfig FOSC = NOPE\n' >e.as
run 1 -mcpu=16w1330 --cfgdata="$cfg" e.as || bad "bad controls fail the run"
for n in 835 853 1363; do grep -q "($n)" err || bad "message $n: $(cat err)"; done

printf '\tconfig FOSC = HS\n\tconfig default_configs = off\n' >d.as
run 1 -mcpu=16w1330 --cfgdata=disabled d.as && grep -q '(1363)' err && ! grep -q 'default_configs' err \
    || bad "without configuration data a setting is unknown, a control word still works: $(cat err)"
finish
