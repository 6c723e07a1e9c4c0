/* The toolchain's general header for C sources on Vexa devices: what every
   program may rely on whichever device it is built for. The compiler
   defines the device's own macros, so this header needs no device table. */
#ifndef _QV_H_
#define _QV_H_

/* Number of elements of an array. */
#define _countof(a) (sizeof(a) / sizeof((a)[0]))

#endif /* _QV_H_ */
