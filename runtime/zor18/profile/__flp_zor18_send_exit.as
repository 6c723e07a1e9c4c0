; Function-level profiling on 18-family devices: the function number in
; W is sent as an exit mark.
	global	__flp_send_exit
	psect	text_flp_exit,class=CODE,reloc=2
__flp_send_exit:
	movwf	___flp_function,c
	return
	end
