/* printf for Zor devices: the format's conversions that the program uses
   (the code generator's first run tells the driver which, and the driver
   defines their feature macros) write through putch. */
#include <stdarg.h>
#include <stdio.h>

static void put_unsigned(unsigned long v, unsigned base)
{
	char digits[11];
	unsigned char n = 0;

	do {
		digits[n++] = "0123456789abcdef"[v % base];
		v /= base;
	} while (v);
	while (n)
		putch(digits[--n]);
}

int printf(const char *fmt, ...)
{
	va_list ap;
	const char *s;
	int v;

	va_start(ap, fmt);
	for (; *fmt; fmt++) {
		if (*fmt != '%') {
			putch(*fmt);
			continue;
		}
		switch (*++fmt) {
		case 'd':
			v = va_arg(ap, int);
			if (v < 0) {
				putch('-');
				v = -v;
			}
			put_unsigned((unsigned)v, 10);
			break;
		case 'u':
			put_unsigned(va_arg(ap, unsigned), 10);
			break;
		case 'x':
			put_unsigned(va_arg(ap, unsigned), 16);
			break;
		case 'c':
			putch((char)va_arg(ap, int));
			break;
		case 's':
			for (s = va_arg(ap, const char *); *s; s++)
				putch(*s);
			break;
		case '\0':
			fmt--;
			break;
		default:
			putch(*fmt);
			break;
		}
	}
	va_end(ap);
	return 0;
}
