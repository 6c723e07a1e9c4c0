/* 16-bit unsigned division and remainder by restoring shifts; a zero
   divisor gives a zero quotient and leaves the dividend as remainder. */

unsigned int __lwdiv(unsigned int a, unsigned int b)
{
	unsigned int q = 0, r = 0;
	unsigned char i;

	if (!b)
		return 0;
	for (i = 16; i; i--) {
		r = (r << 1) | (a >> 15);
		a <<= 1;
		q <<= 1;
		if (r >= b) {
			r -= b;
			q |= 1;
		}
	}
	return q;
}

unsigned int __lwmod(unsigned int a, unsigned int b)
{
	if (!b)
		return a;
	return a - __lwdiv(a, b) * b;
}
