/* The Fulvor debug channel of enhanced mid-range devices: the byte the
   debugger last sent, and the one to send back. */

volatile unsigned char __dc_in;
volatile unsigned char __dc_out;

extern unsigned char __spi_exchange(unsigned char out);

void __dc_poll(void)
{
	__dc_in = __spi_exchange(__dc_out);
}
