/* Support the code generator expects on enhanced mid-range devices: the
   indirect call through a function pointer held in two bytes. */

unsigned char __fsr_save;

void __callind(void (*fn)(void))
{
	if (fn)
		(*fn)();
}
