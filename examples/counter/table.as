; The pattern table: a computed jump into a run of RETLW instructions
; returns the seven-segment pattern of the digit in W (0 to 7).
#include "regs.h"
	global	_lookup

	psect	table,class=CODE,delta=2
_lookup:
	movwf	_index
	movlw	high(_digits)
	movwf	PCLATH
	movf	_index,w
	addlw	low(_digits)
	btfsc	STATUS,CARRY		; carry: the table crosses a 256-word boundary
	incf	PCLATH,f
	movwf	PCL
_digits:
	retlw	3Fh			; 0
	retlw	06h			; 1
	retlw	5Bh			; 2
	retlw	4Fh			; 3
	retlw	66h			; 4
	retlw	6Dh			; 5
	retlw	7Dh			; 6
	retlw	07h			; 7

	psect	bssCOMMON,class=COMMON,space=1
_index:	ds	1
	end
