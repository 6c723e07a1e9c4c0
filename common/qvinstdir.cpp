// Installation directories derived from the running program's own path:
// the program lies in <version>/bin, <version>/zor/bin or <version>/zor-as/bin,
// the version directory holds "zor", and the install directory is its parent.
#include "qvinstdir.h"

#include "osdep.h"
#include "qvdebug.h"
#include "strcache.h"

#include <cstdlib>
#include <string>
#include <strings.h>

namespace {

// The two top directories, derived on first use (or set for tests).
struct InstallDirs {
    const char* instDir = nullptr;  // kind 0: the version directory's parent
    const char* verDir = nullptr;   // kind 1: the version directory
};
// Both pointers refer to interned strings, so replacing or clearing them needs no free.
InstallDirs dirs;

// Indexed by kind, so the order must follow the QVINSTDIR_ values. The first two entries are null
// because qvinstdir answers those kinds from dirs and never reads a name for them.
const char* const level_names[QVINSTDIR_LAST] = {nullptr, nullptr, "bin",  "docs",    "include",
                                                 "etc",   "zor",   "vexa", "quenrax", "zor-as"};

const char* intern(const std::string& s) { return cache_string(s.c_str()); }

// Takes ownership of a malloc'd string and frees it. Null becomes an empty string, so a caller
// that must tell the two apart tests the pointer first.
std::string take(char* p) {
    std::string s = p ? p : "";
    free(p);
    return s;
}

// Works from the end and keeps at least one character, so "/" survives. For example,
// "/x/v1/bin/./" loses "/", "." and "/" to become "/x/v1/bin".
void strip_dots_and_slashes(std::string& s) {
    while (s.size() > 1 && (s.back() == '.' || s.back() == '/')) s.pop_back();
}

// Derives both top directories; leaves them unset on any failure.
bool set_qvinstall_paths() {
    char* prog = osdep_programPath();
    if (!prog) {
        QV_TRACEF("ERROR - couldn't get a path based on progname");
        return false;
    }
    char* d = osdep_dirname(prog);
    free(prog);
    if (!d) {
        QV_TRACEF("ERROR - couldn't get a path based on progname");
        return false;
    }
    std::string dir = take(d);
    strip_dots_and_slashes(dir);
    QV_TRACEF("Application appears to be running from directory: \"%s\"", dir.c_str());
    if (strcasecmp(osdep_basename(dir.c_str()), "bin") != 0) {
        QV_TRACEF("ERROR - the application is not running from a 'bin' directory");
        return false;
    }
    char* up = osdep_dirname(dir.c_str());
    // An empty parent counts as a failure like null, but may still be an allocated string, hence
    // the free; freeing null does nothing.
    if (!up || !*up) {
        free(up);
        QV_TRACEF("ERROR - path not deep enough?");
        return false;
    }
    std::string holder = take(up);
    std::string last = take(osdep_stemWithDot(holder.c_str()));
    if (last.empty()) {
        QV_TRACEF("ERROR - couldn't get a basename from the path: \"%s\"", holder.c_str());
        return false;
    }
    bool isZor = strcasecmp(last.c_str(), "zor") == 0;
    bool isZorAs = strcasecmp(last.c_str(), "zor-as") == 0;
    if (isZor || isZorAs) {
        QV_TRACEF(isZor ? "Identified as running from the 'zor' directory: \"%s\""
                        : "Identified as running from the 'zor-as' directory: \"%s\"",
                  holder.c_str());
        // The program sits one level deeper here, so climb once more: "/x/v1/zor/bin" gave the
        // holder "/x/v1/zor" and now gives "/x/v1". For "/x/v1/bin" the holder is already "/x/v1".
        char* u2 = osdep_dirname(holder.c_str());
        if (!u2 || !*u2) {
            free(u2);
            QV_TRACEF("ERROR - path not deep enough?");
            return false;
        }
        holder = take(u2);
    }
    // Every layout must pass this test. It rejects an unrelated "bin" directory whose parent has
    // no "zor" beside it.
    std::string zor = holder + "/zor";
    if (!osdep_isDir(zor.c_str())) {
        QV_TRACEF("The 'zor' directory could not be found: \"%s\"", zor.c_str());
        return false;
    }
    QV_TRACEF("Identified 'zor' directory: \"%s\"", zor.c_str());
    char* parent = osdep_dirname(holder.c_str());
    if (!parent || !*parent) {
        free(parent);
        QV_TRACEF("ERROR - path not deep enough?");
        return false;
    }
    // Stored only after the last check has passed, so a failed derivation leaves dirs as it was.
    dirs.verDir = intern(holder);
    dirs.instDir = intern(take(parent));
    QV_TRACEF("qvinstall_ver has been set to: \"%s\"", dirs.verDir);
    QV_TRACEF("qvinstall_dir has been set to: \"%s\"", dirs.instDir);
    return true;
}

}  // namespace

// The range test comes first because kind later indexes level_names. A failed derivation is not
// remembered, so the next call tries again.
const char* qvinstdir(int kind) {
    QV_ENTER("qvinstdir", "%d", kind);
    if (kind < QVINSTDIR_FIRST || kind >= QVINSTDIR_LAST) {
        db_assert("(path >= QVINSTDIR_FIRST) && (path < QVINSTDIR_LAST)", __FILE__, __LINE__);
        QV_EXIT("qvinstdir", "%s", "(null)");
        return nullptr;
    }
    if ((!dirs.instDir || !dirs.verDir) && !set_qvinstall_paths()) {
        QV_EXIT("qvinstdir", "%s", "(null)");
        return nullptr;
    }
    // The levels from QVINSTDIR_BIN up are composed as text and not looked up on disk: with
    // "/x/v1" as the version directory, kind 2 gives "/x/v1/bin" whether or not it exists.
    const char* r;
    if (kind == QVINSTDIR_INSTALL)
        r = dirs.instDir;
    else if (kind == QVINSTDIR_VERSION)
        r = dirs.verDir;
    else
        r = intern(std::string(dirs.verDir) + "/" + level_names[kind]);
    QV_EXIT("qvinstdir", "\"%s\"", r);
    return r;
}

// Takes the path as given: unlike the derivation, it strips nothing and does not ask for a "zor"
// directory below it.
int qvinstdir_set(const char* path) {
    QV_ENTER("qvinstdir_set", "\"%s\"", path ? path : "(null)");
    int rc = 1;
    if (path && osdep_exists(path)) {
        dirs.verDir = intern(path);
        char* parent = osdep_dirname(path);
        if (parent && *parent && osdep_exists(parent)) {
            dirs.instDir = intern(parent);
            rc = 0;
        }
        free(parent);
    }
    QV_EXIT("qvinstdir_set", "%d", rc);
    return rc;
}

// Drops only the pointers; strings returned earlier belong to the string cache.
void qvinstdir_reset() { dirs = InstallDirs{}; }
