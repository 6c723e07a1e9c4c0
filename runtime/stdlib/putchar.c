/* Character output of the standard library, through the program's putch. */

extern void putch(char c);

int putchar(int c)
{
	putch((char)c);
	return c;
}

int puts(const char *s)
{
	while (*s)
		putch(*s++);
	putch('\n');
	return 0;
}
