/* 32-bit multiplication by shifts and adds. */

unsigned long __lmul(unsigned long a, unsigned long b)
{
	unsigned long r = 0;

	while (b) {
		if (b & 1)
			r += a;
		a <<= 1;
		b >>= 1;
	}
	return r;
}
