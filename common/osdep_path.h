// Path names (joining, splitting, normalising), directory tests and
// creation, in-place case conversion and strings of 32-bit characters.
// Returned strings are new (free with free()) unless said otherwise.
#pragma once

#include <cstdint>
#include <cwchar>

char* osdep_pathJoin(const char* dir, const char* name);
char* osdep_pathJoinWith(char sepChar, const char* sepText, const char* dir, const char* name);
char* osdep_pathJoinHost(uint32_t osFlags, const char* dir, const char* name);
char* osdep_cleanPath(const char* path);
char* osdep_absPath(const char* path);
char* osdep_relPath(const char* path);
char* osdep_getcwd(void);
int osdep_isAbsolute(const char* path);
const char* osdep_basename(const char* path);  // pointer into path
char* osdep_basenameDup(const char* path);
char* osdep_stemWithDot(const char* path);
char* osdep_basenameNoExt(const char* path);
const char* osdep_extension(const char* path);  // pointer into path, or ""
char* osdep_dirname(const char* path);
int osdep_canRead(const char* path);
int osdep_exists(const char* path);
int osdep_isDir(const char* path);
int osdep_mkdirs(const char* path);

char* osdep_strlwr(char* s);
char* osdep_strupr(char* s);
wchar_t* osdep_wcscpy(wchar_t* dst, const wchar_t* src);
wchar_t* osdep_wcsdup(const wchar_t* src);
size_t osdep_wcslen(const wchar_t* s);
int osdep_wcscmp(const wchar_t* a, const wchar_t* b);
wchar_t* osdep_wcslwr(wchar_t* s);
