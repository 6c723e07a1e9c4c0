// String cache: interns strings so that each distinct text is kept once for
// the rest of the run and may be shared and compared by address, and the
// string builders (formatting, joining, case, trimming, path pieces, escaping,
// splitting) whose results are interned strings.
#pragma once

#include <cstdarg>
#include <cstdio>

#include "vector.h"

// Results of every cache_ function belong to the cache: never free or change
// them. With interning on (and no limit hit) equal texts share one address.

// ---- interning and settings -----------------------------------------------
const char* cache_string(const char* text);
// As cache_string, but a text not yet present is itself taken over by the
// cache (the caller gives it up) instead of being copied.
const char* cache_stringNoCopy(char* text);
void cache_setTableSize(unsigned n);  // 0 turns interning off at once
void cache_setLimit(unsigned n);      // 0: no limit

// ---- builders ---------------------------------------------------------------
const char* cache_sprintf(const char* format, ...) __attribute__((format(printf, 1, 2)));
const char* cache_vsprintf(const char* format, va_list ap);
const char* cache_sprintfExpandTabs(const char* format, ...) __attribute__((format(printf, 1, 2)));
const char* cache_vsprintfExpandTabs(const char* format, va_list ap);
const char* cache_expandTabs(const char* text);  // each TAB becomes four spaces
// a then b; a null a gives b itself, a null b gives a itself.
const char* cache_concat(const char* a, const char* b);
const char* cache_fromCharVector(const Vector* chars);
const char* cache_pathJoin(const char* dir, const char* name);
const char* cache_unixPath(const char* path);
const char* cache_unixPathJoin(const char* dir, const char* name);
const char* cache_translate(const char* text, const char* from, const char* to);
const char* cache_substring(const char* text, unsigned n);
const char* cache_toLower(const char* text);
const char* cache_toUpper(const char* text);
// The name less the extension of its file-name part, '.', and ext (less one
// leading '.'): a dot in a directory name is never taken for the extension.
const char* cache_replaceExt(const char* name, const char* ext);
const char* cache_addExt(const char* name, const char* ext);
const char* cache_stripExt(const char* name);
const char* cache_trimChars(const char* text, const char* set);
const char* cache_trim(const char* text);
const char* cache_stripLineEnd(const char* text);
const char* cache_firstLine(const char* text);
const char* cache_basename(const char* path);
const char* cache_dirname(const char* path);
// The absolute, cleaned form of the path (relative paths against the
// current directory).
const char* cache_absPath(const char* path);
// Interns a malloc'ed string and frees it; for a null string, interns
// `fallback` instead (null gives null).
const char* cache_take(char* text, const char* fallback = nullptr);
// Text between the first open char and the first close char after it; the
// out positions (either may be null) receive the two chars' addresses.
const char* cache_between(const char* text, char open, char close, const char** openPos, const char** closePos);
const char* cache_escape(const char* text, const char* set, char escape);  // escape 0: '\\'
const char* cache_quote(const char* text, char quote);
// New vector of the interned words between runs of delimiters.
Vector* cache_split(const char* text, const char* delimiters);

// ---- tests ------------------------------------------------------------------
const char* cache_suffixMatch(const char* text, const char* suffix);
const char* cache_suffixMatchNoCase(const char* text, const char* suffix);
int cache_endsWith(const char* text, const char* suffix);
int cache_endsWithNoCase(const char* text, const char* suffix);
const char* cache_afterPrefix(const char* text, const char* prefix);
const char* cache_afterPrefixNoCase(const char* text, const char* prefix);
int startsWith(const char* text, const char* prefix);
int startsWithNoCase(const char* text, const char* prefix);

// ---- line reader ------------------------------------------------------------
// The next line of the stream, line end included, as an interned string;
// null at end of file. A last line without a line end is returned as it is.
const char* cache_readLine(FILE* stream);
// Drops the line reader's reused line storage (for tests). The intern table
// is kept: strings already handed out stay valid for the rest of the run.
void cache_resetLineReader();
