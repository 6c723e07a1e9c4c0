; Function-level profiling on enhanced mid-range devices: the function
; number in W is sent as an exit mark.
	global	__flp_send_exit

	psect	text_flp_exit,class=CODE,delta=2
__flp_send_exit:
	movwf	__flp_exit_id
	return

	psect	bssCOMMON_flpx,class=COMMON,space=1
__flp_exit_id:	ds	1
	end
