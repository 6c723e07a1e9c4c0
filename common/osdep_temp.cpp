// Temporary files and directories of the run, and their removal at exit.
// The registry is kept in plain arrays of C strings so that the signal
// handler can walk it without allocating.
#include "osdep_temp.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

// Each path remembers the process that made it: a copy made by fork that
// exits (or takes a signal before it execs) leaves its parent's paths alone.
struct PathList {
    char** items = nullptr;
    pid_t* owners = nullptr;
    size_t count = 0;
    size_t cap = 0;
};

// The run's registry of temporary paths; the signal handler reads it.
struct TempRegistry {
    PathList files;                  // temporary files, removed at exit
    PathList dirs;                   // temporary directories, removed with their contents
    volatile sig_atomic_t keep = 0;  // the trace facility asked to keep them
    bool handlerInstalled = false;   // the exit handler is registered
};
TempRegistry reg;

// Appends with every signal blocked, so that the handler never sees a list
// half grown.
void list_add(PathList& l, char* path) {
    sigset_t all, old;
    sigfillset(&all);
    sigprocmask(SIG_BLOCK, &all, &old);
    if (l.count == l.cap) {
        size_t ncap = l.cap ? l.cap * 2 : 16;
        char** n = static_cast<char**>(realloc(l.items, ncap * sizeof *n));
        if (n) l.items = n;
        pid_t* o = n ? static_cast<pid_t*>(realloc(l.owners, ncap * sizeof *o)) : nullptr;
        if (o) l.owners = o;
        if (!n || !o) {
            sigprocmask(SIG_SETMASK, &old, nullptr);
            abort();
        }
        l.cap = ncap;
    }
    l.owners[l.count] = getpid();
    l.items[l.count++] = path;
    sigprocmask(SIG_SETMASK, &old, nullptr);
}

void list_free(PathList& l) {
    sigset_t all, old;
    sigfillset(&all);
    sigprocmask(SIG_BLOCK, &all, &old);
    for (size_t i = 0; i < l.count; ++i) free(l.items[i]);
    free(l.items);
    free(l.owners);
    l = PathList{};
    sigprocmask(SIG_SETMASK, &old, nullptr);
}

// Tree removal with system calls only (open, getdents64, unlinkat, rmdir),
// usable from a signal handler. Depth is bounded by the descriptor limit.
int remove_tree_at(int parent, const char* name, int depth) {
    if (depth > 64) return -1;
    int fd = openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return unlinkat(parent, name, 0);
    alignas(8) char buf[4096];
    for (;;) {
        long n = syscall(SYS_getdents64, fd, buf, sizeof buf);
        if (n <= 0) break;
        for (long off = 0; off < n;) {
            struct Dirent64 {
                uint64_t ino;
                int64_t off;
                unsigned short reclen;
                unsigned char type;
                char name[1];
            };
            auto* d = reinterpret_cast<Dirent64*>(buf + off);
            off += d->reclen;
            if (!strcmp(d->name, ".") || !strcmp(d->name, "..")) continue;
            if (d->type == DT_DIR)
                remove_tree_at(fd, d->name, depth + 1);
            else if (unlinkat(fd, d->name, 0) != 0 && d->type == DT_UNKNOWN)
                remove_tree_at(fd, d->name, depth + 1);
        }
    }
    close(fd);
    return unlinkat(parent, name, AT_REMOVEDIR);
}

void exit_handler() { osdep_cleanup(); }

void install_exit_handler() {
    if (!reg.handlerInstalled) {
        reg.handlerInstalled = true;
        atexit(exit_handler);
    }
}

// Whether a registered file may be removed: it is gone, a regular file or
// a link (stat and lstat are async-signal-safe).
bool removable(const char* path) {
    struct stat st;
    return lstat(path, &st) != 0 || S_ISREG(st.st_mode) || S_ISLNK(st.st_mode);
}

}  // namespace

char* osdep_mktemp(const char* suffix, int dir) {
    std::string tmpl = "/tmp/qvXXXXXXX";
    if (suffix) tmpl += suffix;
    char* path = strdup(tmpl.c_str());
    if (!path) return nullptr;
    if (dir) {
        // mkdtemp wants the X at the very end, so a directory with a suffix is
        // made by an exclusive mkdir of a fresh random name plus the suffix.
        if (!suffix || !*suffix) {
            if (!mkdtemp(path)) {
                free(path);
                return nullptr;
            }
        } else {
            bool made = false;
            for (int attempt = 0; attempt < 100 && !made; ++attempt) {
                char probe[] = "/tmp/qvXXXXXXX";
                int fd = mkstemp(probe);
                if (fd < 0) break;
                close(fd);
                unlink(probe);
                std::string cand = std::string(probe) + suffix;
                if (mkdir(cand.c_str(), 0700) == 0) {
                    free(path);
                    path = strdup(cand.c_str());
                    made = path != nullptr;
                    if (!made) rmdir(cand.c_str());
                } else if (errno != EEXIST) {
                    break;
                }
            }
            if (!made) {
                free(path);
                return nullptr;
            }
        }
    } else {
        int fd = (suffix && *suffix) ? mkstemps(path, static_cast<int>(strlen(suffix))) : mkstemp(path);
        if (fd < 0) {
            free(path);
            return nullptr;
        }
        close(fd);
    }
    char* kept = strdup(path);
    if (!kept) {
        dir ? rmdir(path) : unlink(path);
        free(path);
        return nullptr;
    }
    install_exit_handler();
    list_add(dir ? reg.dirs : reg.files, kept);
    return path;
}

void osdep_registerTempPath(const char* path) {
    char* kept = path ? strdup(path) : nullptr;
    if (!kept) return;
    install_exit_handler();
    list_add(reg.files, kept);
}

char* osdep_tempFile(void) { return osdep_mktemp(nullptr, 0); }
char* osdep_tempDir(void) { return osdep_mktemp(nullptr, 1); }
char* osdep_tempFileSuffix(const char* suffix) { return osdep_mktemp(suffix, 0); }

void osdep_keepTempFiles(int keep) { reg.keep = keep ? 1 : 0; }

void osdep_cleanup(void) {
    if (!reg.keep) {
        const pid_t self = getpid();
        struct stat st;
        for (size_t i = 0; i < reg.files.count; ++i)
            if (reg.files.owners[i] == self && lstat(reg.files.items[i], &st) == 0 && removable(reg.files.items[i]))
                remove(reg.files.items[i]);
        for (size_t i = 0; i < reg.dirs.count; ++i)
            if (reg.dirs.owners[i] == self && lstat(reg.dirs.items[i], &st) == 0) osdep_removeTree(reg.dirs.items[i]);
    }
    list_free(reg.files);
    list_free(reg.dirs);
}

void osdep_cleanupFromSignal(void) {
    if (reg.keep) return;
    const pid_t self = getpid();
    for (size_t i = 0; i < reg.files.count; ++i)
        if (reg.files.owners[i] == self && removable(reg.files.items[i])) unlink(reg.files.items[i]);
    for (size_t i = 0; i < reg.dirs.count; ++i)
        if (reg.dirs.owners[i] == self) remove_tree_at(AT_FDCWD, reg.dirs.items[i], 0);
}

int osdep_removeTree(const char* path) {
    struct stat st;
    if (!path || lstat(path, &st) != 0 || !S_ISDIR(st.st_mode)) return -1;
    DIR* d = opendir(path);
    if (!d) return 0;
    int rc = 0;
    while (struct dirent* e = readdir(d)) {
        if (!strcmp(e->d_name, ".") || !strcmp(e->d_name, "..")) continue;
        std::string sub = std::string(path) + "/" + e->d_name;
        struct stat es;
        if (lstat(sub.c_str(), &es) == 0 && S_ISDIR(es.st_mode))
            rc = osdep_removeTree(sub.c_str());
        else
            rc = remove(sub.c_str());
        if (rc != 0) break;
    }
    closedir(d);
    if (rc != 0) return rc;
    return rmdir(path);
}
