/* The code generator's EEPROM write helper: a program that writes eeprom
   qualified objects gets this copy loop. */

extern void eeprom_write(unsigned char addr, unsigned char value);

void __memcpyee(unsigned char to, const unsigned char *from, unsigned char size)
{
	while (size--)
		eeprom_write(to++, *from++);
}
