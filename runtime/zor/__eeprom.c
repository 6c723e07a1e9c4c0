/* EEPROM access for the 10/12/14/16 family devices that have one: one byte
   read or written at a time through the device's EEPROM registers, which
   the device's symbol table supplies at link time. */

extern volatile unsigned char EEADR, EEDATA, EECON1, EECON2;

#define EE_RD 0x01
#define EE_WR 0x02
#define EE_WREN 0x04

unsigned char eeprom_read(unsigned char addr)
{
	while (EECON1 & EE_WR)
		continue;
	EEADR = addr;
	EECON1 |= EE_RD;
	return EEDATA;
}

void eeprom_write(unsigned char addr, unsigned char value)
{
	while (EECON1 & EE_WR)
		continue;
	EEADR = addr;
	EEDATA = value;
	EECON1 |= EE_WREN;
	EECON2 = 0x55;
	EECON2 = 0xAA;
	EECON1 |= EE_WR;
	EECON1 &= ~EE_WREN;
}
