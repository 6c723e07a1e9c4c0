/* Read before every C source the driver compiles (the driver's forced
   include): the helper routines of the runtime library that generated code
   calls for operations the devices have no instruction for, declared once
   so that programs and the library agree on them. */
#ifndef _LANGUAGE_SUPPORT_H_
#define _LANGUAGE_SUPPORT_H_

extern unsigned int __wmul(unsigned int a, unsigned int b);
extern unsigned long __lmul(unsigned long a, unsigned long b);
extern unsigned int __lwdiv(unsigned int a, unsigned int b);
extern unsigned int __lwmod(unsigned int a, unsigned int b);
extern int __awdiv(int a, int b);
extern int __awmod(int a, int b);

#endif /* _LANGUAGE_SUPPORT_H_ */
