; A busy wait of about 256 x 256 loop turns, counted in two bytes of
; bank 0.
	global	_delay

	psect	text,class=CODE,delta=2
_delay:
	clrf	_outer
1:	clrf	_inner
2:	decfsz	_inner,f
	goto	2b
	decfsz	_outer,f
	goto	1b
	return

	psect	bssBANK0,class=BANK0,space=1
_inner:	ds	1
_outer:	ds	1
	end
