/* The serial link of the Fulvor debug channel: one byte out, one byte in,
   through the device's serial port registers (from its symbol table). */

extern volatile unsigned char SSPBUF, SSPSTAT;

unsigned char __spi_exchange(unsigned char out)
{
	SSPBUF = out;
	while (!(SSPSTAT & 0x01))
		continue;
	return SSPBUF;
}
