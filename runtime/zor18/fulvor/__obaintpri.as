; The Fulvor debugger's interrupt entry on 18-family devices: the high
; priority vector hands over to the debug executive.
	global	__ob_intpri
	psect	text_obint,class=CODE,reloc=2
__ob_intpri:
	retfie	f
	end
