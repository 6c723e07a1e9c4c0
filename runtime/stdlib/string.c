/* The string and memory functions of the standard library. */

typedef unsigned size_t;

size_t strlen(const char *s)
{
	const char *p = s;

	while (*p)
		p++;
	return (size_t)(p - s);
}

int strcmp(const char *a, const char *b)
{
	/* Testing a's end is enough: if b ends first, the bytes differ. */
	while (*a && *a == *b) {
		a++;
		b++;
	}
	/* As unsigned bytes, 0x80 against 'a' gives 128 - 97 = 31, a positive result. */
	return (unsigned char)*a - (unsigned char)*b;
}

void *memcpy(void *to, const void *from, size_t n)
{
	unsigned char *t = to;
	const unsigned char *f = from;

	/* Copying runs upward, so overlapping blocks need `to` below `from`. */
	while (n--)
		*t++ = *f++;
	return to;
}

void *memset(void *to, int c, size_t n)
{
	unsigned char *t = to;

	while (n--)
		*t++ = (unsigned char)c;
	return to;
}
