#!/usr/bin/env bash
# Behaviour kept: generated programs (arithmetic, skips, loops, bank
# switches, calls within and across code pages, computed-jump tables) are
# assembled without -O, with -O and with -O --opt=space (the 14-bit ones
# also with -O as for a device of four pages), linked, turned into HEX
# images and run in the test simulator; the final W, carry and register
# files must be equal.
# The simulator itself is first checked on a program with known results.
. "$(dirname "$0")/../lib.sh"
aszor=$zorbin/aszor
weldor=$zorbin/weldor
burnix=$zorbin/burnix
zorsim=$builddir/tests/tools/zorsim/zorsim
cd "$work" || exit 1
unset QV_STANDIN_STATUS QV_STANDIN_ONLY QV_STANDIN_SCENARIO

# image ARCH DEVICE SOURCE OPTIONS... : assembles, links and runs; prints
# the simulator's report (or a line saying which step failed).
image() {
  local arch=$1 dev=$2 src=$3 code
  shift 3
  "$aszor" -mcpu="$dev" "$@" -Oprog.obj "$src" >as.err 2>&1 || { echo "assembly failed: $(head -3 as.err)"; return; }
  if [ "$arch" = 14 ]; then code=-ACODE=0h-07FFh,0800h-0FFFh; else code=-ACODE=0h-07FFh,0800h-0FFFh,1000h-17FFh,1800h-1FFFh; fi
  printf '%s\n' "-Q$dev" -oprog.abs "$code" -DCODE=2 -preset_vec=0h,text -ptabtext=0700h -pfartext=0800h -pvars=50h prog.obj >link.cmd
  "$weldor" @link.cmd >link.err 2>&1 || { echo "link failed: $(head -3 link.err)"; return; }
  "$burnix" prog.abs prog.hex >burnix.err 2>&1 || { echo "burnix failed: $(head -3 burnix.err)"; return; }
  "$zorsim" run "$arch" prog.hex 2>&1
}

# The simulator on a program whose results are worked out by hand: a sum
# with carry, a loop of three, a far call that returns a literal, a table.
cat >known.as <<'A'
	psect	reset_vec,class=CODE,delta=2
	global	_main
	goto	_main
	psect	tabtext,class=CODE,delta=2
tab:	movwf	7Fh
	movlw	high(tabx)
	movwf	0Ah
	movf	7Fh,w
tabx:	addwf	2,f
	retlw	11h
	retlw	22h
	retlw	33h
	psect	fartext,class=CODE,delta=2
	global	_far
_far:	retlw	5Ah
	psect	text,class=CODE,delta=2
_main:
m:	movlw	0F0h
	movwf	20h
	movlw	20h
	addwf	20h,f
	rlf	21h,f
	movlw	3
	movwf	30h
loop:	incf	22h,f
	decfsz	30h,f
	goto	loop
	fcall	_far
	movwf	23h
	bsf	3,5
	movwf	24h
	bcf	3,5
	movlw	2
	call	tab
	movwf	25h
done:	goto	done
A
report=$(image 14 16w724 known.as)
check "simulator on known results" "W=33 C=0
bank 0: 10 01 03 5A 00 33" "$(printf '%s\n' "$report" | head -2 | sed '2s/\( 00\)*$//')"
check "simulator: bank 1" "5A" "$(printf '%s\n' "$report" | sed -n 3p | awk '{print $7}')"

# The enhanced core's pointers on known results: moviw/movwi in each mode
# and at an offset, addfsr, and INDF0/INDF1.
cat >known14e.as <<'A'
	psect	reset_vec,class=CODE,delta=2
	global	_main
	goto	_main
	psect	text,class=CODE,delta=2
_main:	movlw	24h
	movwf	4
	clrf	5
	movlw	11h
	movwi	FSR0++
	movlw	22h
	movwi	++FSR0
	addfsr	FSR0,-2
	moviw	2[FSR0]
	movwi	1[FSR0]
	moviw	FSR0--
	movwf	20h
	incf	0,f
	movlw	2Ah
	movwf	6
	movlw	5
	movwi	--FSR1
	movf	1,w
done:	goto	done
A
check "simulator: the enhanced core's pointers" "W=05 C=0
bank 0: 11 00 00 01 11 22 22 00 00 05
fsr: 23 00 29 00" "$(image 14e 16w1330 known14e.as | sed -n '1,2p;$p' | sed '2s/\( 00\)*$//')"

# Generated programs on both instruction sets.
# ZORSIM_SEEDS programs per set from seed ZORSIM_FIRST (wider runs by hand)
seeds=${ZORSIM_SEEDS:-150}
first=${ZORSIM_FIRST:-1}
# One worker's share: every Nth seed from the Kth, on both instruction sets;
# prints "smaller" for each program -O made smaller and "abstracted" for each
# one --opt=space made smaller still.
share() {
  local k=$1 n=$2 arch dev seed plain opt space four plain_words opt_words space_words got
  for arch in 14 14e; do
    dev=16w724
    [ "$arch" = 14e ] && dev=16w1330
    for ((seed = first + k; seed < first + seeds; seed += n)); do
      "$zorsim" gen "$arch" "$seed" >p.as
      plain=$(image "$arch" "$dev" p.as)
      plain_words=$(wc -c <prog.hex)
      opt=$(image "$arch" "$dev" p.as -O)
      opt_words=$(wc -c <prog.hex)
      space=$(image "$arch" "$dev" p.as -O --opt=space)
      space_words=$(wc -c <prog.hex)
      # as if the device had four pages: the bank-zero rewrite runs only
      # where the bank selects it replaces are two
      four=$plain
      [ "$arch" = 14 ] && four=$(image "$arch" "$dev" p.as -O -R2000)
      case "$plain$opt$space$four" in
      *failed*|*zorsim*) fail "$arch seed $seed: $plain $opt $space $four"; continue ;;
      esac
      for got in "$opt" "$space" "$four"; do
        if [ "$plain" != "$got" ]; then
          fail "$arch seed $seed: optimisation changed the result"
          diff <(printf '%s\n' "$plain") <(printf '%s\n' "$got") | head -6 >&2
        fi
      done
      [ "$opt_words" -lt "$plain_words" ] && echo smaller
      [ "$space_words" -lt "$opt_words" ] && echo abstracted
    done
  done
}
before=$fails
workers "$test_jobs" share
differ=$((fails - before))
smaller=$(cat "$work"/w*.out | grep -c '^smaller$')
abstracted=$(cat "$work"/w*.out | grep -c '^abstracted$')
check "every generated program keeps its behaviour" 0 "$differ"
# the check is worth something only when -O really rewrote the programs
[ "$smaller" -gt $((seeds)) ] && pass || fail "only $smaller of $((2 * seeds)) programs got smaller"
[ "$abstracted" -gt $((seeds / 4)) ] && pass || fail "only $abstracted of $((2 * seeds)) programs got procedures"
finish
