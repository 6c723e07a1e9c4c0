/* Variable argument lists for Zor devices: the arguments after the last
   named one follow it in the argument area, one after another. */
#ifndef _STDARG_H_
#define _STDARG_H_

typedef unsigned char *va_list;

#define va_start(ap, last) ((ap) = (va_list)&(last) + sizeof(last))
#define va_arg(ap, type) (*(type *)(((ap) += sizeof(type)) - sizeof(type)))
#define va_end(ap) ((void)0)

#endif /* _STDARG_H_ */
