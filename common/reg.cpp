// Path registry: maps path kinds to directories below the installation's
// family directory, honouring per-kind overrides and the standard C
// library, whose name is appended to the lib, sources and include paths.
#include "reg.h"

#include "osdep.h"
#include "qvdebug.h"
#include "strcache.h"
#include "qvinstdir.h"

#include <cstdlib>
#include <string>

namespace {

// The registry's settings of a run.
struct RegState {
    const char* stdlib = nullptr;              // standard C library's name (interned), or null
    const char* overrides[REG_CINC + 1] = {};  // per kind (bin, lib, inc, dat, src): a directory or null
};
RegState rs;

const char* intern(const std::string& s) { return cache_string(s.c_str()); }

// Sub-directory of each kind; kind 9 has none and gives no directory.
const char* subdir(int kind) {
    // REG_INC and REG_CINC share "include"; they differ only in the library name that
    // reg_create_path appends for REG_CINC. REG_BASE ends in the default branch, so callers handle
    // it beforehand.
    switch (kind) {
    case REG_BIN:
        return "bin";
    case REG_LIB:
        return "lib";
    case REG_HELP:
        return "help";
    case REG_INC:
        return "include";
    case REG_DAT:
        return "dat";
    case REG_SRC:
        return "sources";
    case REG_RESOURCES:
        return "resources";
    case REG_DOCS:
        return "docs";
    case REG_CINC:
        return "include";
    default:
        return nullptr;
    }
}

// Also guards the overrides array: both users test the kind here before indexing, so an
// out-of-range kind never reaches it.
bool overridable(int kind) {
    return kind == REG_BIN || kind == REG_LIB || kind == REG_INC || kind == REG_DAT || kind == REG_SRC;
}

const char* join(const char* a, const char* b) { return cache_take(osdep_pathJoin(a, b)); }

}  // namespace

// Null clears the name, after which reg_instdir treats REG_CINC as REG_INC.
void reg_set_c_stdlib(const char* name) {
    QV_ENTER("reg_set_c_stdlib", "\"%s\"", name ? name : "(null)");
    rs.stdlib = name ? intern(name) : nullptr;
    QV_EXIT("reg_set_c_stdlib", nullptr);
}

const char* reg_get_c_stdlib(void) { return rs.stdlib; }

void reg_reset() { rs = RegState{}; }

// Returns 1 when the override was set or cleared. A kind without overrides, or a path that is not
// a directory, gives 0 and leaves any earlier override in place.
int reg_set_path(int kind, const char* dir) {
    QV_ENTER("reg_set_path", "%d, \"%s\"", kind, dir ? dir : "(null)");
    int rc = 0;
    if (overridable(kind)) {
        if (!dir) {
            rs.overrides[kind] = nullptr;
            rc = 1;
        } else if (osdep_isDir(dir)) {
            rs.overrides[kind] = intern(dir);
            rc = 1;
        }
    }
    QV_EXIT("reg_set_path", "%d", rc);
    return rc;
}

int reg_clear_path(int kind) { return reg_set_path(kind, nullptr); }

// With the base "/v/zor" and the library name "abc", REG_LIB gives "/v/zor/lib/abc" but REG_BIN
// gives "/v/zor/bin". A null base or a kind without a sub-directory gives null.
const char* reg_create_path(const char* base, int kind) {
    QV_ENTER("reg_create_path", "\"%s\", %d", base ? base : "(null)", kind);
    const char* r = nullptr;
    if (base) {
        if (kind == REG_BASE) {
            r = intern(base);
        } else if (const char* sub = subdir(kind)) {
            r = join(base, sub);
            if (r && rs.stdlib && (kind == REG_LIB || kind == REG_SRC || kind == REG_CINC)) r = join(r, rs.stdlib);
        }
    }
    QV_EXIT("reg_create_path", "\"%s\"", r ? r : "(null)");
    return r;
}

const char* reg_instdir(int kind) {
    QV_ENTER("reg_instdir", "%d", kind);
    // Without a library name both kinds mean the plain include directory.
    if (kind == REG_CINC && !rs.stdlib) kind = REG_INC;
    const char* r = nullptr;
    // REG_CINC has no override of its own and borrows the one for REG_INC; kind itself stays
    // unchanged so that the library name is still appended.
    int okind = kind == REG_CINC ? REG_INC : kind;
    if (overridable(okind) && rs.overrides[okind]) {
        // The override takes the place of the base, so the sub-directory is still added: "/o" set
        // for REG_BIN gives "/o/bin".
        r = reg_create_path(rs.overrides[okind], kind);
    } else {
        const char* base = qvinstdir(QVINSTDIR_ZOR);
        // qvinstdir only composes the "zor" path, so its existence is tested here before falling
        // back to the version directory.
        if (!base || !osdep_isDir(base)) base = qvinstdir(QVINSTDIR_VERSION);
        if (!base) {
            QV_TRACEF("Could not locate installation directory");
        } else {
            r = kind == REG_BASE ? base : reg_create_path(base, kind);
        }
    }
    QV_EXIT("reg_instdir", "\"%s\"", r ? r : "(null)");
    return r;
}

// An absolute name is returned as it is, without consulting kind or the installation. A null name
// is joined as an empty one, and an unknown directory gives null.
const char* reg_mkpath(int kind, const char* name) {
    QV_ENTER("reg_mkpath", "%d, \"%s\"", kind, name ? name : "(null)");
    const char* r = nullptr;
    if (name && osdep_isAbsolute(name)) {
        r = intern(name);
    } else if (const char* dir = reg_instdir(kind)) {
        r = join(dir, name ? name : "");
    }
    QV_EXIT("reg_mkpath", "\"%s\"", r ? r : "(null)");
    return r;
}

int reg_saveInstdir(const char*) { return 0; }
