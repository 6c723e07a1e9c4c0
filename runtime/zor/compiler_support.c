/* Support the code generator expects on enhanced mid-range devices: the
   call through a function pointer, which does nothing for a null one. */

void __callind(void (*fn)(void))
{
	if (fn)
		(*fn)();
}
