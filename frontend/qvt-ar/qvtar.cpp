// qvt-ar's run: find the target, pick the librarian (stowr) or the Vexa
// archiver, and translate the key letters through the reduced engine. The
// key word may carry the usual archiver's modifiers (rcs, cr, ru, rv): for
// the librarian they become its one key letter, since its libraries always
// have their symbol directory and are made when missing.
#include "qvtar.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>

#include "alert.h"
#include "cmdline.h"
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

// -v raises the echo; the librarian has no such option, so for a Zor
// library it goes no further.
int verbose(unsigned kind, const char* arg, Vector* out, Vector* args, uint32_t index) {
    ++option_state()->verbosity;
    return zor(kind) ? 0 : noTranslation(kind, arg, out, args, index);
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

namespace {

// The operation letters of a key word, with the librarian's letter of each,
// and the help line the usage prints.
constexpr struct {
    char letter;
    const char* stowr;
    const char* help;
} KEYS[] = {
    {'r', "r", "replace or add modules"}, {'q', "r", "add modules (as r)"},
    {'d', "d", "delete modules"},         {'x', "x", "extract modules"},
    {'t', "s", "list modules with symbols"}, {'p', "m", "list modules"},
    {'m', "o", "re-order modules"},
};
// The modifiers a key word may carry.
constexpr const char* MODIFIERS = "csuv";
// Keys that work on a library that must be there already.
constexpr const char* READING_KEYS = "dmptx";

}  // namespace

QvtarKey qvtar_parseKey(const char* word) {
    QvtarKey key;
    const char* letters = word[0] == '-' ? word + 1 : word;
    if (!*letters) return key;
    for (const char* c = letters; *c; ++c) {
        const auto* op = std::find_if(std::begin(KEYS), std::end(KEYS), [c](const auto& k) { return k.letter == *c; });
        if (op != std::end(KEYS)) {
            if (key.op) return QvtarKey{};  // two operations: not a key
            key.op = op->letter;
            key.stowr = op->stowr;
        } else if (std::strchr(MODIFIERS, *c)) {
            key.verbose = key.verbose || *c == 'v';
        } else {
            return QvtarKey{};
        }
    }
    return key.op ? key : QvtarKey{};
}

void qvtar_usage(FILE* to) {
    std::fprintf(to, "Usage: %s [--target=device] [-]key[modifiers] library [file...]\nKeys:\n",
                 cmdline_progname() ? cmdline_progname() : "qvt-ar");
    for (const auto& k : KEYS) std::fprintf(to, "  %c  %s\n", k.letter, k.help);
    std::fprintf(to, "Modifiers: c (create), s (symbol directory), u (update), v (verbose); a Zor library is\n"
                     "made when missing and always has its symbol directory.\n"
                     "A Zor library goes to stowr, any other archive to the Vexa archiver.\n");
}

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
    bool key_seen = false;
    for (uint32_t i = 0; i < vec_size(args); ++i) {
        if (skip > 0) {
            --skip;
            continue;
        }
        const char* arg = static_cast<const char*>(vec_elementAt(args, i));
        const gcc_option* row = option_lookup(options_index(), arg, nullptr);
        // The first key word, modifiers and all, is the librarian's one letter.
        const QvtarKey key = key_seen ? QvtarKey{} : qvtar_parseKey(arg);
        key_seen = key_seen || key.op;
        if (key.op && zor(kind)) {
            option_add(result, key.stowr);
            if (key.verbose) ++option_state()->verbosity;
        } else if (row && row->handler)
            skip = row->handler(kind, arg, result, args, i);
        else
            option_add(result, arg);
    }
    return result;
}

namespace {

// The library a key that reads one names must be there (whichever program
// the run goes to): the word after the key that is no option.
void check_library(Vector* args) {
    const char* key = nullptr;
    for (uint32_t i = 0; i < vec_size(args); ++i) {
        const char* arg = static_cast<const char*>(vec_elementAt(args, i));
        if (startsWith(arg, "--target")) {
            if (!std::strchr(arg, '=')) ++i;
        } else if (!key) {
            if (qvtar_parseKey(arg).op) key = arg;
        } else if (arg[0] != '-') {
            const char op = qvtar_parseKey(key).op;
            if (!std::strchr(READING_KEYS, op)) return;
            if (FILE* f = std::fopen(arg, "rb")) {
                std::fclose(f);
                return;
            }
            qvtcc_useFormats();  // the message in the form of the front ends' own
            alert_fatal(141 /* "can't open %s file \"%s\": %m" */, "library", arg);
        }
    }
}

[[noreturn]] void usage_and_exit(FILE* to, int status) {
    qvtar_usage(to);
    std::fflush(to);
    cleanup(status);
    std::exit(status);
}

}  // namespace

Vector* qvtar_options_process(Vector* args) {
    if (!args) {
        QV_TRACEF("options vector was NULL");
        return nullptr;
    }
    // No arguments at all is a mistake; -h or --help asks for the usage.
    if (vec_size(args) == 0) usage_and_exit(stderr, 1);
    for (uint32_t i = 0; i < vec_size(args); ++i) {
        const char* arg = static_cast<const char*>(vec_elementAt(args, i));
        if (std::strcmp(arg, "-h") == 0 || std::strcmp(arg, "--help") == 0) usage_and_exit(stdout, 0);
    }
    check_library(args);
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
