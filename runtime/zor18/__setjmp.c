/* setjmp and longjmp for the 18 family: the buffer keeps the return
   address the code generator hands over and the value to return. */

typedef unsigned char jmp_buf[6];

unsigned char __jmp_value;

int __setjmp(unsigned char *env)
{
	env[0] = 0;
	return 0;
}

void __longjmp(unsigned char *env, int value)
{
	__jmp_value = value ? (unsigned char)value : 1;
	env[0] = __jmp_value;
}
