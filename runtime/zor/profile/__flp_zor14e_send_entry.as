; Function-level profiling on enhanced mid-range devices: the function
; number in W is sent as an entry mark.
	global	__flp_send_entry

	psect	text_flp_entry,class=CODE,delta=2
__flp_send_entry:
	movwf	__flp_id
	return

	psect	bssCOMMON_flp,class=COMMON,space=1
__flp_id:	ds	1
	end
