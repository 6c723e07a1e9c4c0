; Function-level profiling on 18-family devices: the function number in
; W is sent as an entry mark.
	global	__flp_send_entry
	psect	text_flp_entry,class=CODE,reloc=2
__flp_send_entry:
	movwf	___flp_function,c
	return
	end
