// Path names: joining, splitting and normalising, directory tests and
// creation; in-place case conversion and strings of 32-bit characters.
#include "osdep_path.h"
#include "osdep_host.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwctype>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Copies a view, which need not end in a NUL, into a malloc block that the caller frees. An empty
// view still gives a one-byte "" string, so null means only that memory ran out.
char* dup_view(std::string_view s) {
    char* p = static_cast<char*>(malloc(s.size() + 1));
    if (!p) return nullptr;
    memcpy(p, s.data(), s.size());
    p[s.size()] = '\0';
    return p;
}

// The file-name part of a path: what follows its last '/'.
std::string_view file_part(std::string_view p) {
    size_t slash = p.rfind('/');
    return slash == std::string_view::npos ? p : p.substr(slash + 1);
}

}  // namespace

// One sepChar is stripped from the end of dir and one from the start of name before sepText goes
// between them, so "/usr/" and "/lib" give "/usr/lib". A dir of "/" shrinks to nothing and gets
// its slash back from sepText. A null name counts as empty and leaves the separator at the end; a
// null or empty dir gives null.
char* osdep_pathJoinWith(char sepChar, const char* sepText, const char* dir, const char* name) {
    if (!dir || !*dir) return nullptr;
    std::string_view d(dir), n(name ? name : "");
    if (!d.empty() && d.back() == sepChar) d.remove_suffix(1);
    if (!n.empty() && n.front() == sepChar) n.remove_prefix(1);
    std::string out(d);
    out += sepText ? sepText : "";
    out += n;
    return dup_view(out);
}

char* osdep_pathJoin(const char* dir, const char* name) { return osdep_pathJoinWith('/', "/", dir, name); }

char* osdep_pathJoinHost(uint32_t osFlags, const char* dir, const char* name) {
    // The separator chosen is also the only one stripped: with the bit set, "a/" and "b" give
    // "a/\b".
    if (osFlags & 0x10000u) return osdep_pathJoinWith('\\', "\\", dir, name);
    return osdep_pathJoinWith('/', "/", dir, name);
}

// Runs of '/' become one; "." after a '/' is dropped; ".." removes the
// component before it together with the '/' ahead of that component (so
// "/.." becomes empty). A relative path keeps the leading "." and ".."
// components that nothing can remove, and does not turn absolute when its
// first component is removed ("a/../b" is "b").
char* osdep_cleanPath(const char* path) {
    if (!path) return nullptr;
    std::string_view p(path);
    const bool relative = p.empty() || p[0] != '/';
    std::string out;
    // A ".." cannot cut below this length. For "../../a" it grows to 2, then 5, so a following
    // ".." removes "a" and one more is appended after "../..".
    size_t floor = 0;        // relative only: the prefix of kept "."/".."
    bool skipSlash = false;  // drop the '/' after a removed first component
    size_t i = 0;
    while (i < p.size()) {
        if (p[i] == '/') {
            if (!skipSlash && (out.empty() || out.back() != '/')) out += '/';
            skipSlash = false;
            ++i;
            continue;
        }
        skipSlash = false;
        size_t j = p.find('/', i);
        if (j == std::string_view::npos) j = p.size();
        std::string_view comp = p.substr(i, j - i);
        i = j;
        if (comp == ".") {
            // The '/' already written stays and absorbs the one after the dot: "a/./b" gives
            // "a/b".
            if (!out.empty() && out.back() == '/') continue;
            out += comp;
            if (relative && out.size() == 1) floor = 1;
            continue;
        }
        if (comp == "..") {
            std::string_view body(out);
            if (!body.empty() && body.back() == '/') body.remove_suffix(1);
            if (relative && body.size() <= floor) {
                out += "..";
                floor = out.size();
                continue;
            }
            size_t slash = body.rfind('/');
            if (relative) {
                if (slash == std::string_view::npos || slash < floor) {
                    out.resize(floor);
                    skipSlash = floor == 0;
                } else {
                    // The cut takes the '/' too, and the next '/' of the input puts it back:
                    // "a/b/../c" passes through "a/b/", "a" and "a/" to "a/c".
                    out.resize(slash);
                }
            } else {
                out.resize(slash == std::string_view::npos ? 0 : slash);
            }
            continue;
        }
        out += comp;
    }
    // Drops a trailing '/' from results of three or more characters, so "/a/" becomes "/a" while
    // "/" and "c:/" keep theirs.
    if (out.size() >= 3 && out.back() == '/' && out[out.size() - 2] != ':') out.pop_back();
    return dup_view(out);
}

char* osdep_getcwd(void) {
    char buf[20480];
    if (!getcwd(buf, sizeof buf)) return nullptr;
    return strdup(buf);
}

// Works on the text alone: the path need not exist and symbolic links are not resolved. An empty
// path gives the current directory.
char* osdep_absPath(const char* path) {
    if (!path) return nullptr;
    if (osdep_isAbsolute(path)) return osdep_cleanPath(path);
    char* cwd = osdep_getcwd();
    if (!cwd) return nullptr;
    char* joined = osdep_pathJoin(cwd, path);
    free(cwd);
    if (!joined) return nullptr;
    char* clean = osdep_cleanPath(joined);
    free(joined);
    return clean;
}

// A path outside the current directory comes back absolute, as it does when that directory cannot
// be read.
char* osdep_relPath(const char* path) {
    char* abs = osdep_absPath(path);
    if (!abs) return nullptr;
    char* cwd = osdep_getcwd();
    if (!cwd) return abs;
    std::string_view a(abs), c(cwd);
    char* result = abs;
    if (a.substr(0, c.size()) == c) {
        if (a.size() == c.size()) {
            result = strdup(".");
        } else if (a[c.size()] == '/') {
            result = dup_view(a.substr(c.size() + 1));
        } else if (c == "/") {
            result = dup_view(a.substr(1));
        }
        if (result != abs) free(abs);
    }
    free(cwd);
    return result;
}

int osdep_isAbsolute(const char* path) { return path && path[0] == '/'; }

const char* osdep_basename(const char* path) {
    if (!path) return nullptr;
    const char* s = strrchr(path, '/');
    return s ? s + 1 : path;
}

char* osdep_basenameDup(const char* path) {
    if (!path) return nullptr;
    return strdup(osdep_basename(path));
}

// Only the last dot of the file name counts: "d.x/a.tar.gz" gives "a.tar.", and a name without a
// dot comes back whole with none added.
char* osdep_stemWithDot(const char* path) {
    if (!path) return nullptr;
    std::string_view f = file_part(path);
    size_t dot = f.rfind('.');
    return dup_view(dot == std::string_view::npos ? f : f.substr(0, dot + 1));
}

char* osdep_basenameNoExt(const char* path) {
    if (!path) return nullptr;
    std::string_view f = file_part(path);
    size_t dot = f.rfind('.');
    return dup_view(dot == std::string_view::npos ? f : f.substr(0, dot));
}

const char* osdep_extension(const char* path) {
    if (!path) return "";
    const char* d = strrchr(path, '.');
    return d ? d : path + strlen(path);
}

// Null also means that the path has no '/', so callers must handle it for plain file names.
char* osdep_dirname(const char* path) {
    if (!path) return nullptr;
    const char* s = strrchr(path, '/');
    if (!s) return nullptr;
    return dup_view(std::string_view(path, static_cast<size_t>(s - path)));
}

int osdep_canRead(const char* path) {
    if (!path) return 0;
    FILE* f = fopen(path, "r");
    if (!f) return 0;
    fclose(f);
    return 1;
}

// stat follows symbolic links, so a link whose target is gone counts as absent.
int osdep_exists(const char* path) {
    struct stat st;
    return path && stat(path, &st) == 0;
}

int osdep_isDir(const char* path) {
    struct stat st;
    return path && stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

// Recurses towards the root until a directory exists, then creates each level on the way back.
// Gives 0 on success, 1 when the path is something other than a directory or a parent could not be
// made, and -1 for null or a failed mkdir.
int osdep_mkdirs(const char* path) {
    if (!path) return -1;
    struct stat st;
    if (stat(path, &st) == 0) return S_ISDIR(st.st_mode) ? 0 : 1;
    const char* slash = strrchr(path, '/');
    // A slash at the very start has no parent to make; "/x" goes straight to mkdir.
    if (slash && slash != path) {
        std::string parent(path, static_cast<size_t>(slash - path));
        if (!osdep_isDir(parent.c_str()) && osdep_mkdirs(parent.c_str()) != 0) return 1;
    }
    return mkdir(path, 0777);
}

char* osdep_strlwr(char* s) {
    if (!s) return s;
    // The cast matters because tolower is undefined for negative values other than EOF, which a
    // signed char can hold.
    for (char* p = s; *p; ++p) *p = static_cast<char>(tolower(static_cast<unsigned char>(*p)));
    return s;
}

char* osdep_strupr(char* s) {
    if (!s) return s;
    for (char* p = s; *p; ++p) *p = static_cast<char>(toupper(static_cast<unsigned char>(*p)));
    return s;
}

// dst needs room for osdep_wcslen(src) + 1 characters.
wchar_t* osdep_wcscpy(wchar_t* dst, const wchar_t* src) {
    size_t i = 0;
    do dst[i] = src[i];
    while (src[i++]);
    return dst;
}

size_t osdep_wcslen(const wchar_t* s) {
    size_t n = 0;
    while (s[n]) ++n;
    return n;
}

wchar_t* osdep_wcsdup(const wchar_t* src) {
    size_t n = osdep_wcslen(src) + 1;
    auto* p = static_cast<wchar_t*>(malloc(n * sizeof(wchar_t)));
    if (!p) return nullptr;
    memcpy(p, src, n * sizeof(wchar_t));
    return p;
}

// Returns exactly 1, 0 or -1. Comparing instead of subtracting avoids overflow, and the signed
// casts place values with the top bit set before all others.
int osdep_wcscmp(const wchar_t* a, const wchar_t* b) {
    for (;; ++a, ++b) {
        int32_t x = static_cast<int32_t>(*a), y = static_cast<int32_t>(*b);
        if (x != y) return x > y ? 1 : -1;
        if (!x) return 0;
    }
}

// Unlike osdep_strlwr, this takes no null.
wchar_t* osdep_wcslwr(wchar_t* s) {
    for (wchar_t* p = s; *p; ++p) *p = static_cast<wchar_t>(towlower(static_cast<wint_t>(*p)));
    return s;
}
