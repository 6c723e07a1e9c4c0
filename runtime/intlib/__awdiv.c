/* 16-bit signed division and remainder: the quotient rounds toward zero,
   the remainder takes the dividend's sign. */

extern unsigned int __lwdiv(unsigned int a, unsigned int b);

int __awdiv(int a, int b)
{
	unsigned char neg = 0;

	if (a < 0) {
		a = -a;
		neg = 1;
	}
	if (b < 0) {
		b = -b;
		neg ^= 1;
	}
	a = (int)__lwdiv((unsigned int)a, (unsigned int)b);
	return neg ? -a : a;
}

int __awmod(int a, int b)
{
	return a - __awdiv(a, b) * b;
}
