/* 16-bit multiplication by shifts and adds. */

unsigned int __wmul(unsigned int a, unsigned int b)
{
	unsigned int r = 0;

	while (b) {
		if (b & 1)
			r += a;
		a <<= 1;
		b >>= 1;
	}
	return r;
}
