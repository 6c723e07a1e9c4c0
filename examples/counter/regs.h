/* Plain text macros for register addresses and bit positions; they emit no code. */
; Registers of the 16W724 the example uses (through the preprocessor:
; each module is assembled with zorc -P).
#define STATUS	3
#define CARRY	0
#define RP0	5
#define PCL	2
#define PCLATH	0Ah
#define PORTB	6
#define TRISB	86h
