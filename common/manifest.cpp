// Installation manifest: walking a tree into digest lines, writing them
// through a temporary file, reading a list back and verifying files
// against it. The walk hashes regular files (and links to them) only, walks
// linked directories as directories (each directory once, so loops end) and
// never lists the manifest being written.
#include "manifest.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "alloc.h"
#include "fileid.h"
#include "osdep_host.h"
#include "osdep_temp.h"
#include "shahash.h"
#include "strcache.h"
#include "vector.h"

namespace {

struct FileId {
    dev_t dev;
    ino_t ino;
};

bool sameFile(const struct stat& st, const std::vector<FileId>& skip) {
    for (const FileId& id : skip)
        if (id.dev == st.st_dev && id.ino == st.st_ino) return true;
    return false;
}

// The directories a walk has entered, by device and inode: each is listed
// once, under the first name the walk reaches it by, so loops of links end.
using VisitedDirs = std::set<std::pair<dev_t, ino_t>>;

// What one walk needs besides the directory it is in.
struct Walk {
    uint32_t osFlags;
    Vector* entries;              // ShaListEntry*, in walk order
    std::vector<FileId> skip;     // files never listed (the manifest written)
    VisitedDirs visited;
    bool hash;                    // digest each file as it is met
    Vector* opened;               // when not hashing: the path to read each file by
};

void walk(Walk& w, const std::string& dir, const std::string& prefix) {
    DIR* d = opendir(dir.c_str());
    if (!d) return;
    const char* sep = (w.osFlags & SHAHASH_BACKSLASH_PATHS) ? "\\" : "/";
    while (struct dirent* e = readdir(d)) {
        if (strcmp(e->d_name, ".") == 0 || strcmp(e->d_name, "..") == 0) continue;
        std::string full = dir + "/" + e->d_name;
        std::string listed = prefix + sep + e->d_name;
        struct stat st;
        if (lstat(full.c_str(), &st) != 0) continue;
        // A link stands for what it leads to: a linked directory is walked
        // like any other (files behind it are checked too, wherever it
        // points), a link to a regular file is hashed, a dangling link is
        // passed over. Devices and pipes are never opened.
        if (S_ISLNK(st.st_mode) && stat(full.c_str(), &st) != 0) continue;
        if (S_ISDIR(st.st_mode)) {
            if (w.visited.insert({st.st_dev, st.st_ino}).second) walk(w, full, listed);
            continue;
        }
        if (!S_ISREG(st.st_mode) || sameFile(st, w.skip)) continue;
        auto* entry = static_cast<ShaListEntry*>(checked_calloc(sizeof(ShaListEntry)));
        entry->path = cache_string(listed.c_str());
        if (w.hash)
            entry->hex = sha256_pathHex(full.c_str());
        else if (w.opened)
            vec_add(w.opened, const_cast<char*>(cache_string(full.c_str())));
        vec_add(w.entries, entry);
    }
    closedir(d);
}

// Walks from `dir`, which counts as entered itself; `out`, when it names an
// existing file, is never listed.
void walkTree(Walk& w, const std::string& dir, const std::string& prefix, const char* out) {
    struct stat st;
    if (out && stat(out, &st) == 0) w.skip.push_back({st.st_dev, st.st_ino});
    if (stat(dir.c_str(), &st) == 0) w.visited.insert({st.st_dev, st.st_ino});
    walk(w, dir, prefix);
}

// Splits one list line at its first blank: the hex before it, the trimmed
// rest less one leading '*' as the path. False for a line without a blank.
bool splitLine(const char* line, const char** hex, const char** path) {
    const char* blank = strchr(line, ' ');
    if (!blank) return false;
    *hex = cache_substring(line, static_cast<unsigned>(blank - line));
    const char* rest = cache_trim(blank + 1);
    if (*rest == '*') rest = cache_string(rest + 1);
    *path = rest;
    return true;
}

}  // namespace

void process_dir(uint32_t osFlags, Vector* entries, const char* dir, const char* prefix) {
    if (!entries || !dir) return;
    Walk w{osFlags, entries, {}, {}, true, nullptr};
    walkTree(w, dir, prefix ? prefix : "", nullptr);
}

Vector* shahash_listFiles(uint32_t osFlags, const char* dir, const char* out, Vector* opened) {
    Vector* entries = vec_new();
    if (!dir) return entries;
    Walk w{osFlags, entries, {}, {}, false, opened};
    walkTree(w, dir, dir, out);
    return entries;
}

bool shahash_writeEntries(Vector* entries, const char* out) {
    if (!entries || !out) return false;
    char* tmp = osdep_tempFile();
    FILE* fp = tmp ? fopen(tmp, "w") : nullptr;
    if (!fp) {
        if (tmp) remove(tmp);
        free(tmp);
        return false;
    }
    bool ok = true;
    for (uint32_t i = 0; i < vec_size(entries); i++) {
        auto* e = static_cast<ShaListEntry*>(vec_elementAt(entries, i));
        if (ok && (!e->hex || fprintf(fp, "%s *%s\n", e->hex, e->path) < 0)) ok = false;
    }
    if (fclose(fp) != 0) ok = false;
    ok = ok && copyfile(tmp, out) == 1;
    remove(tmp);
    free(tmp);
    return ok;
}

bool shahash_writeList(uint32_t osFlags, const char* dir, const char* out) {
    if (!dir || !out) return false;
    // The walk comes first, so the temporary file lives only while the
    // lines are written and copied.
    Vector* entries = vec_new();
    Walk w{osFlags, entries, {}, {}, true, nullptr};
    walkTree(w, dir, dir, out);
    bool ok = shahash_writeEntries(entries, out);
    shahash_freeList(entries);
    return ok;
}

bool shahash_writeListDefault(const char* dir, const char* out) { return shahash_writeList(osdep_osFlags(), dir, out); }

Vector* shahash_readList(const char* listPath, const char* base) {
    FILE* fp = listPath ? fopen(listPath, "r") : nullptr;
    if (!fp) return nullptr;
    Vector* list = vec_new();
    bool ok = true;
    while (const char* line = cache_readLine(fp)) {
        const char *hex, *path;
        if (!splitLine(line, &hex, &path)) {
            ok = false;
            break;
        }
        auto* e = static_cast<ShaListEntry*>(checked_calloc(sizeof(ShaListEntry)));
        e->hex = hex;
        e->path = base ? cache_pathJoin(base, path) : path;
        vec_add(list, e);
    }
    fclose(fp);
    if (!ok || vec_size(list) == 0) {
        shahash_freeList(list);
        return nullptr;
    }
    return list;
}

void shahash_freeList(Vector* list) {
    if (!list) return;
    for (uint32_t i = 0; i < vec_size(list); i++) free(vec_elementAt(list, i));
    vec_destroy(list);
}

int shahash_checkFile(const char* hex, const char* path) {
    if (!hex || !path) return 0;
    struct stat st;
    if (stat(path, &st) != 0 || !S_ISREG(st.st_mode)) return 0;
    // An unreadable file fails its check; it does not end the verifier.
    FILE* fp = fopen(path, "rb");
    if (!fp) return 0;
    uint8_t* d = sha256_file(fp);
    fclose(fp);
    if (!d) return 0;
    int same = strcmp(sha256_toHex(d), hex) == 0;
    free(d);
    return same;
}

int shahash_verifyListFile(const char* dir, const char* listPath) {
    FILE* fp = listPath ? fopen(listPath, "r") : nullptr;
    if (!fp) return 0;
    int here = -1;
    if (dir) {
        here = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (here < 0 || chdir(dir) != 0) {
            if (here >= 0) close(here);
            fclose(fp);
            return 0;
        }
    }
    int result = 1, lines = 0;
    while (const char* line = cache_readLine(fp)) {
        const char *hex, *path;
        lines++;
        if (!splitLine(line, &hex, &path) || !shahash_checkFile(hex, path)) {
            result = 0;
            break;
        }
    }
    if (lines == 0) result = 0;
    fclose(fp);
    if (here >= 0) {
        if (fchdir(here) != 0) result = 0;
        close(here);
    }
    return result;
}
