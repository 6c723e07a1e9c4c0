// Output and input files as every program opens them (see osdep_out.h).
// The one rule behind every function: a program may truncate, rename over
// or remove only a regular file, and removes only one it wrote itself.
#include "osdep_out.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "osdep_path.h"

namespace {

// A regular file opened for writing by this run, by identity, so that a
// file put in its place by someone else is never taken for it.
struct WrittenFile {
    // Device and inode together identify a file; an inode number alone may recur on another file
    // system.
    dev_t dev;
    ino_t ino;
};

// The module's state.
struct OutState {
    std::vector<WrittenFile> written;  // outputs this run created or truncated
};

OutState g_out;

// Takes a descriptor, not a path, so the identity recorded is that of the file really opened.
// Anything but a regular file is ignored, and each identity is held once, so that the single erase
// in osdep_outRemove forgets it fully.
void remember(int fd) {
    struct stat st;
    if (fd < 0 || fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return;
    for (const WrittenFile& w : g_out.written)
        if (w.dev == st.st_dev && w.ino == st.st_ino) return;
    g_out.written.push_back(WrittenFile{st.st_dev, st.st_ino});
}

// The path with its directories resolved (symbolic links, "." and "..")
// and its last name kept, for a file that need not exist.
std::string resolved(const char* path) {
    // realpath succeeds only for a path that exists; otherwise the directory part is resolved
    // alone below.
    if (char* real = realpath(path, nullptr)) {
        std::string r = real;
        free(real);
        return r;
    }
    char* abs = osdep_absPath(path);
    std::string a = abs ? abs : path;
    free(abs);
    const size_t slash = a.find_last_of('/');
    if (slash == std::string::npos) return a;
    std::string dir = slash == 0 ? "/" : a.substr(0, slash);
    const std::string last = a.substr(slash + 1);
    // A directory that cannot be resolved keeps its absolute spelling, so the comparison is then
    // by text.
    if (char* real = realpath(dir.c_str(), nullptr)) {
        dir = real;
        free(real);
    }
    return dir == "/" ? "/" + last : dir + "/" + last;
}

// The mode for a file that is not regular: appending writes to a device or
// FIFO as writing would, and never truncates.
const char* keep_mode(const char* mode) { return std::strchr(mode, '+') ? "a+" : "a"; }

// Whether the path exists as something other than a regular file; a
// directory sets EISDIR.
bool special(const char* path, bool* is_dir) {
    struct stat st;
    *is_dir = false;
    // stat follows symbolic links, so a link counts as what it points to. A path that cannot be
    // examined counts as not special, and the later open reports the error.
    if (stat(path, &st) != 0 || S_ISREG(st.st_mode)) return false;
    *is_dir = S_ISDIR(st.st_mode);
    return true;
}

}  // namespace

// Two existing files are compared by identity, which also catches hard links and different
// spellings. If either is missing, the resolved paths are compared.
int osdep_sameFile(const char* a, const char* b) {
    if (!a || !b) return 0;
    struct stat sa, sb;
    const bool ha = stat(a, &sa) == 0, hb = stat(b, &sb) == 0;
    if (ha && hb) return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
    return resolved(a) == resolved(b);
}

// Gives the index of the first input that is the same file as the output, or -1. Empty names and
// "-" are not files and never clash.
int osdep_outputClash(const char* output, const char* const* inputs, size_t count) {
    if (!output || !*output || std::strcmp(output, "-") == 0) return -1;
    for (size_t i = 0; i < count; ++i) {
        const char* in = inputs[i];
        if (!in || !*in || std::strcmp(in, "-") == 0 || !osdep_sameFile(output, in)) continue;
        struct stat st;
        // A character device such as /dev/null may be input and output at once, since writing to
        // it destroys no input.
        if (stat(in, &st) == 0 && S_ISCHR(st.st_mode)) continue;
        return static_cast<int>(i);
    }
    return -1;
}

int osdep_outputClash(const char* output, const std::vector<std::string>& inputs) {
    std::vector<const char*> names;
    names.reserve(inputs.size());
    for (const std::string& s : inputs) names.push_back(s.c_str());
    // The pointers borrow from the caller's strings, which outlive this call.
    return osdep_outputClash(output, names.data(), names.size());
}

void osdep_inputSetAdd(OsdepInputSet* set, const char* path) {
    if (!path || !*path || std::strcmp(path, "-") == 0) return;
    struct stat st;
    if (stat(path, &st) == 0) {
        if (S_ISCHR(st.st_mode)) return;
        set->ids.emplace(std::make_pair(st.st_dev, st.st_ino), path);
    }
    // The path is recorded for an existing input too, so that it can still be matched if the file
    // is gone by the time of the lookup.
    set->paths.emplace(resolved(path), path);
}

// An output that exists is judged by identity alone, and the path table serves only for one that
// does not. The text returned belongs to the set.
const char* osdep_inputSetFind(const OsdepInputSet* set, const char* output) {
    if (!output || !*output || std::strcmp(output, "-") == 0) return nullptr;
    struct stat st;
    if (stat(output, &st) == 0) {
        auto it = set->ids.find(std::make_pair(st.st_dev, st.st_ino));
        return it == set->ids.end() ? nullptr : it->second.c_str();
    }
    auto it = set->paths.find(resolved(output));
    return it == set->paths.end() ? nullptr : it->second.c_str();
}

int osdep_isRegularOrNew(const char* path) {
    bool dir;
    return special(path, &dir) ? 0 : 1;
}

FILE* osdep_outOpen(const char* path, const char* mode) {
    bool dir;
    if (special(path, &dir)) {
        if (dir) {
            errno = EISDIR;
            return nullptr;
        }
        return std::fopen(path, keep_mode(mode));
    }
    // a file appended to is the run's own only when the run made it
    struct stat st;
    // This must be asked before fopen, which would create a missing file and make it look as if it
    // had been there already.
    const bool kept = std::strchr(mode, 'a') && stat(path, &st) == 0;
    FILE* fp = std::fopen(path, mode);
    if (fp && !kept) remember(fileno(fp));
    return fp;
}

// A directory is refused before freopen is called, so the stream stays open in that case; a
// freopen that fails has already closed it.
FILE* osdep_outReopen(const char* path, const char* mode, FILE* stream) {
    bool dir;
    if (special(path, &dir)) {
        if (dir) {
            errno = EISDIR;
            return nullptr;
        }
        return std::freopen(path, keep_mode(mode), stream);
    }
    FILE* fp = std::freopen(path, mode, stream);
    if (fp) remember(fileno(fp));
    return fp;
}

int osdep_outOpenFd(const char* path, int flags, mode_t mode) {
    bool dir;
    if (special(path, &dir)) {
        if (dir) {
            errno = EISDIR;
            return -1;
        }
        // O_EXCL and O_CREAT go because the path already exists, and with both set the open would
        // fail.
        return open(path, flags & ~(O_TRUNC | O_CREAT | O_EXCL), mode);
    }
    struct stat st;
    const bool existed = stat(path, &st) == 0;
    const int fd = open(path, flags, mode);
    // An existing file opened without O_TRUNC still holds someone else's data, so it is not
    // recorded and osdep_outRemove will not delete it on this account.
    if (fd >= 0 && (!existed || (flags & O_TRUNC))) remember(fd);
    return fd;
}

int osdep_outFlush(FILE* fp) {
    if (!fp) {
        errno = EBADF;
        return -1;
    }
    if (std::fflush(fp) != 0) return -1;
    // fflush can succeed after an earlier write has failed; the stream's error flag still tells of
    // it. The original errno may be lost by then, hence EIO.
    if (std::ferror(fp)) {
        errno = EIO;
        return -1;
    }
    return 0;
}

int osdep_outClose(FILE* fp) {
    if (!fp) {
        errno = EBADF;
        return -1;
    }
    int rc = osdep_outFlush(fp);
    // The first error is the one reported: fclose runs in any case and may change errno, so the
    // flush's value is kept and put back.
    int err = errno;
    if (std::fclose(fp) != 0 && rc == 0) {
        rc = -1;
        err = errno;
    }
    errno = err;
    return rc;
}

int osdep_outRemove(const char* path) {
    struct stat st;
    if (!path || stat(path, &st) != 0 || !S_ISREG(st.st_mode)) return -1;
    for (size_t i = 0; i < g_out.written.size(); ++i) {
        const WrittenFile& w = g_out.written[i];
        if (w.dev != st.st_dev || w.ino != st.st_ino) continue;
        // The record goes with the file, since the system may give a freed inode number to a new
        // file that this run did not write.
        g_out.written.erase(g_out.written.begin() + static_cast<std::ptrdiff_t>(i));
        return unlink(path);
    }
    return -1;
}

// Tries path.tmp first, then path.tmp.<pid>.1 up to .99. O_EXCL makes each attempt fail on an
// existing name, so no other file is overwritten; an error other than EEXIST ends the search at
// once. Being in the same directory lets osdep_outReplace rename the file into place.
int osdep_outCreateBeside(const char* path, std::string* temp) {
    for (int n = 0; n < 100; ++n) {
        *temp = std::string(path) + ".tmp";
        if (n) *temp += "." + std::to_string(getpid()) + "." + std::to_string(n);
        const int fd = open(temp->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) {
            remember(fd);
            return fd;
        }
        if (errno != EEXIST) break;
    }
    temp->clear();
    return -1;
}

int osdep_outReplace(const char* temp, const char* path) {
    bool dir;
    if (!special(path, &dir)) {
        // rename puts the new file in place in one step, so a reader sees either the old content
        // or the new.
        if (std::rename(temp, path) != 0) return -1;
        if (int fd = open(path, O_RDONLY | O_CLOEXEC); fd >= 0) {
            remember(fd);
            close(fd);
        }
        return 0;
    }
    if (dir) {
        errno = EISDIR;
        return -1;
    }
    // Renaming over a device or FIFO would replace the node itself, so the content is copied into
    // it instead.
    FILE* in = std::fopen(temp, "rb");
    if (!in) return -1;
    FILE* out = std::fopen(path, "ab");
    if (!out) {
        const int err = errno;
        std::fclose(in);
        errno = err;
        return -1;
    }
    char block[8192];
    size_t n;
    bool ok = true;
    while (ok && (n = std::fread(block, 1, sizeof block, in)) > 0) ok = std::fwrite(block, 1, n, out) == n;
    // Saved before the closes below, which may overwrite it.
    int err = errno;
    if (std::ferror(in)) ok = false;
    std::fclose(in);
    if (osdep_outClose(out) != 0 && ok) {
        ok = false;
        err = errno;
    }
    if (!ok) {
        errno = err ? err : EIO;
        return -1;
    }
    // Reached only after a complete copy; on failure the temporary file is left for the caller.
    unlink(temp);
    return 0;
}

// Locks the directory holding the path, not the file, because a rename would put a different inode
// under the file's name. The call waits until the lock is free. The descriptor returned holds the
// lock, and the caller releases it by closing it.
int osdep_outLock(const char* path) {
    char* dir = osdep_dirname(path);
    const std::string where = !dir ? "." : *dir ? dir : "/";
    free(dir);
    const int fd = open(where.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return -1;
    int rc;
    while ((rc = flock(fd, LOCK_EX)) != 0 && errno == EINTR) {
    }
    if (rc != 0) {
        const int err = errno;
        close(fd);
        errno = err;
        return -1;
    }
    return fd;
}

FILE* osdep_inOpen(const char* path, const char* mode) {
    FILE* fp = std::fopen(path, mode);
    struct stat st;
    // On Linux, fopen for reading succeeds on a directory and only the reads fail, so it is turned
    // away here.
    if (fp && fstat(fileno(fp), &st) == 0 && S_ISDIR(st.st_mode)) {
        std::fclose(fp);
        errno = EISDIR;
        return nullptr;
    }
    return fp;
}

// After this, osdep_outRemove refuses files written earlier; the files themselves and open streams
// are untouched.
void osdep_outReset(void) { g_out = OutState{}; }
