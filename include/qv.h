/* The toolchain's general header for C sources: what every program for a
   Zor device may rely on whichever device it is built for. The driver
   defines the device's own macros (_ZOR14, _ROMSIZE, ...) on the command
   line, so this header needs no device table. */
#ifndef _QV_H_
#define _QV_H_

/* Number of elements of an array. */
#define _countof(a) (sizeof(a) / sizeof((a)[0]))

#endif /* _QV_H_ */
