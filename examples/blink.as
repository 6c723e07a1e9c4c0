; A first file for the assembler: a relocatable module for a mid-range part.
	psect text,class=CODE,delta=2
	global _main
_main:
	movlw 0x08
	movwf 0x06
	goto _main
	end _main
