// Host queries: the running program's path, platform flags, command-line
// limit, processor count, host name and the environment.
#pragma once

#include <cstdint>

char* osdep_programPath(void);   // new string, or null
uint32_t osdep_osFlags(void);    // 0x80000 here; 0x880000 without uname
int osdep_maxCmdLine(void);      // 65535 here
int osdep_cpuCount(int useEnv);  // at least 1
char* osdep_hostname(void);      // new string; "localhost" on failure
int osdep_setenv(const char* name, const char* value);
