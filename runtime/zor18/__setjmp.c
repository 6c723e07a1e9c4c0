/* The C side of setjmp and longjmp on 18-family devices: the value that a
   longjmp hands back is kept in the first byte of the buffer (never 0, as
   the standard asks), beside the return address and stack pointer that
   the code generator saves and restores around the calls. */

int __setjmp(unsigned char *env)
{
	env[0] = 0;
	return 0;
}

void __longjmp(unsigned char *env, int value)
{
	env[0] = value ? (unsigned char)value : 1;
}
