/* Standard input and output for programs on Zor devices: characters go
   through putch and come from getch, which the program supplies. */
#ifndef _STDIO_H_
#define _STDIO_H_

#ifndef _SIZE_T_DEFINED
#define _SIZE_T_DEFINED
typedef unsigned size_t;
#endif

#ifndef NULL
#define NULL ((void *)0)
#endif

#define EOF (-1)

extern void putch(char c);
extern char getch(void);

extern int printf(const char *fmt, ...);
extern int sprintf(char *buf, const char *fmt, ...);
extern int puts(const char *s);
extern int putchar(int c);
extern int getchar(void);

#endif /* _STDIO_H_ */
