/* The code generator's EEPROM read helper: a program that reads eeprom
   qualified objects gets this copy loop. */

extern unsigned char eeprom_read(unsigned char addr);

void __eecpymem(unsigned char *to, unsigned char from, unsigned char size)
{
	while (size--)
		*to++ = eeprom_read(from++);
}
