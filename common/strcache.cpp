// String cache: the intern table (a hash table whose key and value are the
// interned copy), the scratch buffer shared by all builders, and the builders.
#include "strcache.h"

#include "alloc.h"
#include "contract.h"
#include "hash.h"
#include "osdep_host.h"
#include "osdep_path.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>
#include <strings.h>

namespace {

// The string cache's mutable state.
struct CacheState {
    // Read when the table is made, so a later nonzero value does not resize it. Setting 0 at any
    // time turns interning off.
    unsigned tableSize = 5077;    // buckets of the intern table; 0: interning off
    unsigned limit = 0;           // most strings to intern; 0: no limit
    unsigned interned = 0;        // strings interned so far under the limit
    HashTable* table = nullptr;   // the intern table, made on first use
    // Copies handed out while interning is off or the limit is hit: no one
    // frees them, and they stay reachable here for the rest of the run.
    Vector* loose = nullptr;
    // Valid until the next builder runs, which may overwrite or free it. Results are therefore
    // interned before they are returned.
    char* scratch = nullptr;      // the builders' shared scratch buffer
    std::size_t scratchSize = 0;  // its size in bytes
    std::string line;             // cache_readLine's line being gathered, reused
};

CacheState g_cache;

// The scratch buffer with room for n bytes; its old contents are not kept.
char* scratch(std::size_t n) {
    // Growth takes twice the request, with 4096 bytes as the floor: 10 gives 4096 and 3000 gives
    // 6000. Growing frees the old block, so a pointer from an earlier call must not be used after
    // this one.
    if (g_cache.scratchSize < n) {
        std::free(g_cache.scratch);
        g_cache.scratchSize = n * 2 > 4096 ? n * 2 : 4096;
        g_cache.scratch = static_cast<char*>(checked_calloc(g_cache.scratchSize));
    }
    return g_cache.scratch;
}

// Takes over a heap copy. Such strings are not shared, so equal texts can have different
// addresses.
const char* loose_copy(char* copy) {
    if (!g_cache.loose) g_cache.loose = vec_new_func(__FILE__, __LINE__);
    vec_add(g_cache.loose, copy);
    return copy;
}

// Interns the n bytes at p (which need not be terminated).
const char* intern_n(const char* p, std::size_t n) {
    // p must not lie in the scratch buffer if n + 1 exceeds its size, as growing would free the
    // source before it is copied.
    char* s = scratch(n + 1);
    if (s != p) std::memmove(s, p, n);
    s[n] = 0;
    return cache_string(s);
}

// strchr also finds the terminator, so without the test for 0 the trimming loops would run past
// the end of the text.
bool in_set(const char* set, char c) { return c != 0 && std::strchr(set, c) != nullptr; }

}  // namespace

const char* cache_string(const char* text) {
    if (!text) return nullptr;
    if (g_cache.tableSize == 0) return loose_copy(checked_strdup(text));
    if (!g_cache.table) g_cache.table = hash_new_func(g_cache.tableSize, hash_string, hash_strcmp, __FILE__, __LINE__);
    // A text already in the table gives the stored pointer, so equal interned strings can be
    // compared by address.
    if (void* found = hash_lookup(g_cache.table, text)) return static_cast<const char*>(found);
    char* copy = checked_strdup(text);
    if (g_cache.limit) {
        if (g_cache.interned > g_cache.limit) return loose_copy(copy);
        ++g_cache.interned;
    }
    // The copy is both key and value, so a lookup by content yields the pointer to hand out.
    hash_insert_func(g_cache.table, copy, copy, __FILE__, __LINE__);
    return copy;
}

// The table stores the caller's buffer itself, which must then stay allocated and unchanged. If an
// equal string is already there, that one is returned and the caller's buffer is neither kept nor
// freed.
const char* cache_stringNoCopy(char* text) {
    if (!text) return nullptr;
    if (g_cache.tableSize == 0) return text;
    if (!g_cache.table) g_cache.table = hash_new_func(g_cache.tableSize, hash_string, hash_strcmp, __FILE__, __LINE__);
    if (void* found = hash_lookup(g_cache.table, text)) return static_cast<const char*>(found);
    if (g_cache.limit) {
        if (g_cache.interned > g_cache.limit) return text;
        ++g_cache.interned;
    }
    hash_insert_func(g_cache.table, text, text, __FILE__, __LINE__);
    return text;
}

void cache_setTableSize(unsigned n) { g_cache.tableSize = n; }
void cache_setLimit(unsigned n) { g_cache.limit = n; }

// ---- formatting -------------------------------------------------------------

const char* cache_vsprintf(const char* format, va_list ap) {
    std::size_t flen = std::strlen(format);
    // Ten bytes per format byte is a first guess that spares most calls a second pass; the result
    // is measured below anyway.
    if (g_cache.scratchSize < 10 * flen) {
        std::free(g_cache.scratch);
        g_cache.scratchSize = 20 * flen > 4096 ? 20 * flen : 4096;
        g_cache.scratch = static_cast<char*>(checked_calloc(g_cache.scratchSize));
    }
    va_list again;
    // The first vsnprintf uses up ap, so a second pass needs its own copy.
    va_copy(again, ap);
    int n = std::vsnprintf(g_cache.scratch, g_cache.scratchSize, format, ap);
    // A result that just fills the buffer counts as too long, because the terminator needs a byte:
    // 5000 characters ask for 5001 and get 10002. An empty format on first use also comes through
    // here, with size 0, and gets its buffer this way.
    if (n >= 0 && static_cast<std::size_t>(n) >= g_cache.scratchSize) {
        scratch(static_cast<std::size_t>(n) + 1);  // the larger of 2(n+1) and 4096 bytes
        n = std::vsnprintf(g_cache.scratch, g_cache.scratchSize, format, again);
    }
    va_end(again);
    if (n < 0 || static_cast<std::size_t>(n) >= g_cache.scratchSize) {
        std::fputs("vsnprintf failed in a mysterious way\n", stderr);
        std::abort();
    }
    return cache_string(g_cache.scratch);
}

const char* cache_sprintf(const char* format, ...) {
    va_list ap;
    va_start(ap, format);
    const char* r = cache_vsprintf(format, ap);
    va_end(ap);
    return r;
}

const char* cache_vsprintfExpandTabs(const char* format, va_list ap) {
    // The formatted text is interned before the tabs are expanded, so the second use of the
    // scratch buffer cannot overwrite its own input.
    return cache_expandTabs(cache_vsprintf(format, ap));
}

const char* cache_sprintfExpandTabs(const char* format, ...) {
    va_list ap;
    va_start(ap, format);
    const char* r = cache_vsprintfExpandTabs(format, ap);
    va_end(ap);
    return r;
}

const char* cache_expandTabs(const char* text) {
    if (!text) return nullptr;
    std::size_t tabs = 0, n = 0;
    for (const char* p = text; *p; ++p, ++n) tabs += *p == '\t';
    // Each tab becomes four spaces whatever its column, a gain of three bytes: "a\tb" has 3 bytes
    // and 1 tab, so 3 + 3 + 1 = 7 with the terminator.
    char* out = scratch(n + 3 * tabs + 1);
    char* o = out;
    for (const char* p = text; *p; ++p) {
        if (*p == '\t') {
            std::memcpy(o, "    ", 4);
            o += 4;
        } else {
            *o++ = *p;
        }
    }
    *o = 0;
    return cache_string(out);
}

// ---- joining and pieces -----------------------------------------------------

const char* cache_concat(const char* a, const char* b) {
    // With one side null the other argument is returned as it stands, neither copied nor interned.
    if (!a) return b;
    if (!b) return a;
    std::size_t na = std::strlen(a), nb = std::strlen(b);
    char* s = scratch(na + nb + 1);
    std::memcpy(s, a, na);
    std::memcpy(s + na, b, nb);
    s[na + nb] = 0;
    return cache_string(s);
}

// The low byte of each element is one character. A zero byte ends the interned string there.
const char* cache_fromCharVector(const Vector* chars) {
    if (!chars) return nullptr;
    uint32_t n = vec_size(chars);
    char* s = scratch(std::size_t(n) + 1);
    for (uint32_t i = 0; i < n; ++i)
        s[i] = static_cast<char>(reinterpret_cast<uintptr_t>(vec_elementAt(chars, i)) & 0xFF);
    s[n] = 0;
    return cache_string(s);
}

const char* cache_pathJoin(const char* dir, const char* name) {
    if (!dir || !*dir) return name;
    if (!name || !*name) return dir;
    std::size_t nd = std::strlen(dir);
    // True when a separator has to be added. One leading slash of name is dropped, so "a" with
    // "b", "a/" with "b" and "a/" with "/b" all give "a/b".
    bool slash = dir[nd - 1] != '/';
    if (*name == '/') ++name;
    std::size_t nn = std::strlen(name);
    char* s = scratch(nd + slash + nn + 1);
    std::memcpy(s, dir, nd);
    if (slash) s[nd] = '/';
    std::memcpy(s + nd + slash, name, nn);
    s[nd + slash + nn] = 0;
    return cache_string(s);
}

const char* cache_unixPath(const char* path) {
    if (!path) return nullptr;
    if (!*path) return path;
    // A drive-letter path, or any path on a host whose separator is '\\',
    // is kept as it is.
    if (std::isalpha(static_cast<unsigned char>(path[0])) && path[1] == ':') return cache_string(path);
    if (osdep_osFlags() & 0x10000u) return cache_string(path);
    std::size_t n = std::strlen(path);
    char* s = scratch(n + 1);
    // Runs through i == n so that the terminator is copied too.
    for (std::size_t i = 0; i <= n; ++i) s[i] = path[i] == '\\' ? '/' : path[i];
    return cache_string(s);
}

const char* cache_unixPathJoin(const char* dir, const char* name) {
    return cache_pathJoin(cache_unixPath(dir), cache_unixPath(name));
}

const char* cache_translate(const char* text, const char* from, const char* to) {
    if (!text) return nullptr;
    unsigned char map[256];
    // Starts as the identity, so characters not in from stay as they are. Each character is mapped
    // once: from "ab" to "bc" turns "a" into "b", not "c". The shorter of the two sets decides how
    // many pairs count, and the last pair wins for a repeated character.
    for (int i = 0; i < 256; ++i) map[i] = static_cast<unsigned char>(i);
    if (from && to)
        for (std::size_t i = 0; from[i] && to[i]; ++i)
            map[static_cast<unsigned char>(from[i])] = static_cast<unsigned char>(to[i]);
    std::size_t n = std::strlen(text);
    char* s = scratch(n + 1);
    for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>(map[static_cast<unsigned char>(text[i])]);
    s[n] = 0;
    return cache_string(s);
}

const char* cache_substring(const char* text, unsigned n) {
    if (!text) return nullptr;
    // strnlen reads at most n bytes, so text needs no terminator within them and may also be
    // shorter than n.
    return intern_n(text, strnlen(text, n));
}

static const char* map_case(const char* text, int (*fn)(int)) {
    if (!text) return nullptr;
    std::size_t n = std::strlen(text);
    char* s = scratch(n + 1);
    // The cast matters: the C functions are undefined for negative values other than EOF, which a
    // signed char above 127 would give.
    for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>(fn(static_cast<unsigned char>(text[i])));
    s[n] = 0;
    return cache_string(s);
}

const char* cache_toLower(const char* text) { return map_case(text, ::tolower); }
const char* cache_toUpper(const char* text) { return map_case(text, ::toupper); }

const char* cache_replaceExt(const char* name, const char* ext) {
    if (!name) return nullptr;
    if (!ext) ext = "";
    if (*ext == '.') ++ext;
    const char* slash = std::strrchr(name, '/');
    // Only a dot after the last slash counts, so "a.d/b" with "o" becomes "a.d/b.o" and not "a.o".
    const char* dot = std::strrchr(slash ? slash + 1 : name, '.');
    int stem = static_cast<int>(dot ? dot - name : static_cast<std::ptrdiff_t>(std::strlen(name)));
    // Width and precision are both the stem length, so exactly that many bytes of name are
    // printed: "a/b.c" has stem 3 and gives "a/b.o". An empty ext leaves a closing dot.
    return cache_sprintf("%*.*s.%s", stem, stem, name, ext);
}

const char* cache_addExt(const char* name, const char* ext) {
    if (!name) return nullptr;
    if (!ext) ext = "";
    if (*ext == '.') ++ext;
    return cache_sprintf("%s.%s", name, ext);
}

const char* cache_stripExt(const char* name) {
    if (!name) return nullptr;
    const char* dot = std::strrchr(name, '.');
    // A slash after the last dot means that the dot belongs to a directory, so "a.d/b" is kept
    // whole.
    if (!dot || std::strchr(dot, '/')) return cache_string(name);
    return intern_n(name, static_cast<std::size_t>(dot - name));
}

const char* cache_trimChars(const char* text, const char* set) {
    if (!text) return nullptr;
    if (!set) set = "";
    const char* b = text;
    while (in_set(set, *b)) ++b;
    // Measured from b, so a text made up entirely of set characters gives the empty string, and
    // the backward loop stops at once.
    const char* e = b + std::strlen(b);
    while (e > b && in_set(set, e[-1])) --e;
    return intern_n(b, static_cast<std::size_t>(e - b));
}

const char* cache_trim(const char* text) {
    if (!text) return nullptr;
    auto space = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
    const char* b = text;
    while (*b && space(*b)) ++b;
    const char* e = b + std::strlen(b);
    while (e > b && space(e[-1])) --e;
    return intern_n(b, static_cast<std::size_t>(e - b));
}

const char* cache_stripLineEnd(const char* text) {
    if (!text) return nullptr;
    // Strips the whole run of line ends, not just one: "a\r\n\n" gives "a".
    std::size_t n = std::strlen(text);
    while (n && (text[n - 1] == '\r' || text[n - 1] == '\n')) --n;
    return intern_n(text, n);
}

const char* cache_firstLine(const char* text) {
    if (!text) return nullptr;
    return intern_n(text, std::strcspn(text, "\r\n"));
}

const char* cache_basename(const char* path) {
    if (!path) return nullptr;
    const char* slash = std::strrchr(path, '/');
    // A path that ends in a slash gives the empty string.
    return cache_string(slash ? slash + 1 : path);
}

const char* cache_dirname(const char* path) {
    if (!path) return nullptr;
    const char* slash = std::strrchr(path, '/');
    // No slash gives null, not ".", so callers must handle a bare file name.
    if (!slash) return nullptr;
    int n = static_cast<int>(slash - path);
    return cache_sprintf("%*.*s", n, n, path);
}

// cache_take frees the path from osdep_absPath once it is interned.
const char* cache_absPath(const char* path) { return path ? cache_take(osdep_absPath(path)) : nullptr; }

const char* cache_take(char* text, const char* fallback) {
    // Interned before text is freed, so the result never points into the caller's buffer. The
    // fallback is not freed.
    const char* r = cache_string(text ? text : fallback);
    std::free(text);
    return r;
}

// Pairs the first open with the first close after it, without nesting: "f(a(b)c)" gives "a(b". The
// positions point into text itself. openPos is set even when no close follows, which lets a caller
// tell the two failures apart.
const char* cache_between(const char* text, char open, char close, const char** openPos, const char** closePos) {
    if (openPos) *openPos = nullptr;
    if (closePos) *closePos = nullptr;
    if (!text) return nullptr;
    const char* o = open ? std::strchr(text, open) : nullptr;
    if (!o) return nullptr;
    if (openPos) *openPos = o;
    // Starting after o lets open and close be the same character, such as a quote.
    const char* c = close ? std::strchr(o + 1, close) : nullptr;
    if (!c) return nullptr;
    if (closePos) *closePos = c;
    return intern_n(o + 1, static_cast<std::size_t>(c - o - 1));
}

const char* cache_escape(const char* text, const char* set, char escape) {
    if (!text) return nullptr;
    if (!set) set = "";
    if (!escape) escape = '\\';
    std::size_t n = 0, marked = 0;
    // Counts the marked characters first, so that the buffer is sized exactly; the check after the
    // copy holds both passes to the same count.
    for (const char* p = text; *p; ++p, ++n) marked += in_set(set, *p);
    char* s = scratch(n + marked + 1);
    char* o = s;
    for (const char* p = text; *p; ++p) {
        if (in_set(set, *p)) *o++ = escape;
        *o++ = *p;
    }
    *o = 0;
    QV_REQUIRE(static_cast<std::size_t>(o - s) == n + marked);
    return cache_string(s);
}

const char* cache_quote(const char* text, char quote) {
    if (!text) return nullptr;
    const char set[2] = {quote, 0};
    const char* inner = cache_escape(text, set, '\\');
    std::size_t n = std::strlen(inner);
    // Room for two quotes and the terminator. inner is an interned string, so reusing the scratch
    // buffer does not harm it.
    char* s = scratch(n + 3);
    s[0] = quote;
    std::memcpy(s + 1, inner, n);
    s[n + 1] = quote;
    s[n + 2] = 0;
    return cache_string(s);
}

Vector* cache_split(const char* text, const char* delimiters) {
    // The caller gets a vector even for null text, then empty. The vector is new on each call,
    // while the words belong to the cache.
    Vector* words = vec_new_func(__FILE__, __LINE__);
    if (!text) return words;
    if (!delimiters) delimiters = "";
    const char* p = text;
    for (;;) {
        while (in_set(delimiters, *p)) ++p;
        const char* w = p;
        while (*p && !in_set(delimiters, *p)) ++p;
        // A run of delimiters counts as one, so there are no empty words: " a  b " split at spaces
        // gives "a" and "b". An empty word here means that the end was reached.
        if (p == w) break;
        vec_add(words, intern_n(w, static_cast<std::size_t>(p - w)));
        if (!*p) break;
    }
    return words;
}

// ---- tests ------------------------------------------------------------------

namespace {

const char* tail_of(const char* text, const char* suffix) {
    if (!text || !suffix) return nullptr;
    std::size_t nt = std::strlen(text), ns = std::strlen(suffix);
    // A suffix longer than the text gives null, which keeps the subtraction from going below the
    // start. "main.c" with ".c" gives 6 - 2 = 4, the tail ".c".
    return ns <= nt ? text + nt - ns : nullptr;
}

}  // namespace

const char* cache_suffixMatch(const char* text, const char* suffix) {
    const char* t = tail_of(text, suffix);
    return t && std::strcmp(t, suffix) == 0 ? cache_string(t) : nullptr;
}

const char* cache_suffixMatchNoCase(const char* text, const char* suffix) {
    const char* t = tail_of(text, suffix);
    // Returns the text's own spelling, not the suffix's: "A.C" with ".c" gives ".C".
    return t && strcasecmp(t, suffix) == 0 ? cache_string(t) : nullptr;
}

int cache_endsWith(const char* text, const char* suffix) {
    const char* t = tail_of(text, suffix);
    return t && std::strcmp(t, suffix) == 0;
}

int cache_endsWithNoCase(const char* text, const char* suffix) {
    const char* t = tail_of(text, suffix);
    return t && strcasecmp(t, suffix) == 0;
}

const char* cache_afterPrefix(const char* text, const char* prefix) {
    // startsWith rejects null arguments, so strlen is reached only with a real prefix.
    return startsWith(text, prefix) ? cache_string(text + std::strlen(prefix)) : nullptr;
}

const char* cache_afterPrefixNoCase(const char* text, const char* prefix) {
    return startsWithNoCase(text, prefix) ? cache_string(text + std::strlen(prefix)) : nullptr;
}

int startsWith(const char* text, const char* prefix) {
    // An empty prefix matches any text that is not null.
    return text && prefix && std::strncmp(text, prefix, std::strlen(prefix)) == 0;
}

int startsWithNoCase(const char* text, const char* prefix) {
    return text && prefix && strncasecmp(text, prefix, std::strlen(prefix)) == 0;
}

// ---- line reader --------------------------------------------------------------

void cache_resetLineReader() { std::string().swap(g_cache.line); }

const char* cache_readLine(FILE* stream) {
    // The line is gathered whole and interned once. Pieces of 1023 bytes
    // decide one boundary: a carriage return that ends such a piece ends the
    // line, and a line feed after it comes back as the next line.
    constexpr std::size_t piece = 1023;
    std::string& line = g_cache.line;
    line.clear();
    int c;
    while ((c = getc_unlocked(stream)) != EOF) {
        line.push_back(static_cast<char>(c));
        // The line end stays in the result; cache_stripLineEnd removes it.
        if (c == '\n') break;
        // A carriage return elsewhere is ordinary text. As byte 1023 or 2046 of the line it ends
        // the line, and a line feed after it is then read as a line of its own.
        if (c == '\r' && line.size() % piece == 0) break;
    }
    // Null means end of input with nothing gathered. A last line without a line feed is still
    // returned.
    if (line.empty()) return nullptr;
    return cache_string(line.c_str());
}
