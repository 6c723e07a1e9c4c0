; The example program's main module: the reset vector and the main loop.
; The loop counts from 0 to 7 over and over, shows each count's pattern
; (looked up in the table module) on port B and waits a while (the delay
; module) before the next one.
#include "regs.h"
	processor 16W724
	global	_main, _lookup, _delay, _count

	psect	reset_vec,class=CODE,delta=2
reset_vec:
	ljmp	_main

	psect	text,class=CODE,delta=2
_main:
	bsf	STATUS,RP0		; bank 1: port B all outputs
	clrf	TRISB&7Fh
	bcf	STATUS,RP0
	clrf	_count
loop:
	movf	_count,w
	andlw	7
	fcall	_lookup
	movwf	PORTB
	fcall	_delay
	incf	_count,f
	ljmp	loop

	psect	bssCOMMON,class=COMMON,space=1
_count:	ds	1
	end	reset_vec
