; The configuration word: oscillator, watchdog off, code protection off.
	psect	config,class=CONFIG,delta=2
	dw	3F72h
	end
