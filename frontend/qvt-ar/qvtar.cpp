// qvt-ar's run: find the target, pick the librarian (stowr) or the Vexa
// archiver, and translate the key letters through the reduced engine.
#include "qvtar.h"

#include <cstring>

#include "alert.h"
#include "fileid.h"
#include "options.h"
#include "osdep.h"
#include "qvdebug.h"
#include "qvinstdir.h"
#include "qvtcc.h"
#include "reg.h"
#include "strcache.h"
#include "vector.h"

namespace {

bool zor(unsigned kind) { return kind & QVTAR_ZOR_FILE; }

// The file kinds that decide the target, in the order they are tested.
constexpr struct {
    FileKind kind;
    const char* trace;
    unsigned target;
} FILE_TARGETS[] = {
    {0x40, "file identified as a ZOR intermediate file", QVTAR_ZOR_FILE},
    {0x10020, "file identified as a ZOR OBJ file", QVTAR_ZOR_FILE},
    {0x6010, "file identified as a ZOR .A library", QVTAR_ZOR_FILE},
    {0x2010, "file identified as a ZOR LPP file", QVTAR_ZOR_FILE},
    {0x4010, "file identified as a ZOR LIB file", QVTAR_ZOR_FILE},
    {0x8010, "file identified as a non-ZOR .A library", DEVICE_VEXA},
};

// A key letter: the librarian's letter for Zor, unchanged for Vexa.
int stowr_key(unsigned kind, const char* arg, Vector* out, const char* letter) {
    option_add(out, zor(kind) ? letter : arg);
    return 0;
}

#define KEY(letter)                                                                                                    \
    [](unsigned kind, const char* arg, Vector* out, Vector*, uint32_t) -> int {                                        \
        return stowr_key(kind, arg, out, letter);                                                                      \
    }

int dropped(unsigned, const char*, Vector*, Vector*, uint32_t) { return 0; }

int keep_temporaries(unsigned, const char*, Vector*, Vector*, uint32_t) {
    osdep_keepTempFiles(1);
    return 0;
}

int verbose(unsigned kind, const char* arg, Vector* out, Vector* args, uint32_t index) {
    ++option_state()->verbosity;
    return noTranslation(kind, arg, out, args, index);
}

int target(unsigned, const char* arg, Vector*, Vector* args, uint32_t index) {
    return (!std::strchr(arg, '=') && vec_elementAt(args, index + 1)) ? 1 : 0;
}

const char* find_program(const char* name, bool zorTarget) {
    const char* exe = (osdep_osFlags() & 0x10000) ? cache_concat(name, ".exe") : name;
    const char* first = nullptr;
    if (zorTarget) {
        first = reg_instdir(REG_BIN);
    } else if (const char* vexa = qvinstdir(QVINSTDIR_VEXA)) {
        first = cache_pathJoin(vexa, "bin");
    }
    for (const char* dir : {first, qvinstdir(QVINSTDIR_BIN)}) {
        if (!dir) continue;
        const char* path = cache_pathJoin(dir, exe);
        if (osdep_exists(path)) {
            QV_TRACEF("archiver: %s", path);
            return path;
        }
    }
    alert_fatal(2045 /* "could not find executable \"%s\"" */, exe);
}

}  // namespace

const gcc_option qvtar_options[] = {
    {0x540, "--qvdebug", nullptr, "turns on qv debug features", dropped},
    {0x540, "--nodel", nullptr, "don't delete temporary files", keep_temporaries},
    {0x400, "-d", nullptr, "delete modules", KEY("d")},
    {0x400, "d", nullptr, "delete modules", KEY("d")},
    {0x400, "-m", nullptr, "re-order modules", KEY("o")},
    {0x400, "m", nullptr, "re-order modules", KEY("o")},
    {0x400, "-p", nullptr, "list modules", KEY("m")},
    {0x400, "p", nullptr, "list modules", KEY("m")},
    {0x400, "-r", nullptr, "replace modules", KEY("r")},
    {0x400, "r", nullptr, "replace modules", KEY("r")},
    {0x400, "-t", nullptr, "list modules with symbols", KEY("s")},
    {0x400, "t", nullptr, "list modules with symbols", KEY("s")},
    {0x400, "-x", nullptr, "extract modules", KEY("x")},
    {0x400, "x", nullptr, "extract modules", KEY("x")},
    {0x400, "-v", nullptr, "turn on verbose messages", verbose},
    {0x600, "--target", nullptr, "specify target device", target},
    // Never reached: its index key is the row's before, whose insert wins.
    {0x500, "--target", nullptr, "specify target device", target},
    {0, nullptr, nullptr, nullptr, nullptr},
};

unsigned TargetFile(const char* path) {
    if (!osdep_exists(path)) return 0;
    FileKind fid = fileid(path);
    for (const auto& f : FILE_TARGETS)
        if (fileid_match(fid, f.kind)) {
            QV_TRACEF("%s", f.trace);
            return f.target;
        }
    return 0;
}

unsigned qvtar_target(Vector* args) {
    bool afterTarget = false;
    for (uint32_t i = 0; i < vec_size(args); ++i) {
        const char* arg = static_cast<const char*>(vec_elementAt(args, i));
        if (afterTarget)
            if (unsigned kind = option_deviceKindOfName(arg)) return kind;
        if (startsWith(arg, "--target")) {
            if (const char* eq = std::strchr(arg, '=')) {
                if (unsigned kind = option_deviceKindOfName(eq + 1)) return kind;
                alert_raise(1195 /* "invalid syntax for \"%s\" option" */, cache_substring(arg, unsigned(eq - arg)));
            }
            afterTarget = true;
            continue;
        }
        afterTarget = false;
        if (arg[0] == '-' || std::strlen(arg) == 1) continue;
        if (unsigned kind = TargetFile(arg)) return kind;
    }
    QV_TRACEF("could not determine target device, assuming VEXA");
    return DEVICE_VEXA;
}

Vector* qvtar_translate(Vector* args, unsigned kind) {
    Vector* result = vec_new();
    int skip = 0;
    for (uint32_t i = 0; i < vec_size(args); ++i) {
        if (skip > 0) {
            --skip;
            continue;
        }
        const char* arg = static_cast<const char*>(vec_elementAt(args, i));
        const gcc_option* row = option_lookup(options_index(), arg, nullptr);
        if (row && row->handler)
            skip = row->handler(kind, arg, result, args, i);
        else
            option_add(result, arg);
    }
    return result;
}

Vector* qvtar_options_process(Vector* args) {
    if (!args) {
        QV_TRACEF("options vector was NULL");
        return nullptr;
    }
    Vector* result = vec_new();
    unsigned kind = qvtar_target(args);
    if (zor(kind)) {
        option_add(result, find_program("stowr", true));
        qvtcc_useFormats();
    } else {
        option_add(result, find_program("vexa-ar", false));
    }
    options_initializeTable(qvtar_options, OPT_QVTCC, true, nullptr);
    Vector* translated = qvtar_translate(args, kind);
    vec_addAll(result, translated);
    vec_destroy(translated);
    return result;
}
