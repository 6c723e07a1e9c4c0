// The option engine: the per-run index over a table of option rows, the
// lookup, the translation loop with its group expansion and closing
// defaults, the library search, the help printer and the device classifier.
#include "options.h"

#include <strings.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "alert.h"
#include "hash.h"
#include "osdep.h"
#include "qvdebug.h"
#include "qvinstdir.h"
#include "strcache.h"
#include "vector.h"

#include "cmdline.h"

// Vexa parts are named after the family word or its two-letter short form;
// the other device lines of the maker (all 10/12/14/16-like) use one
// two-letter and two three-letter prefixes. Zor parts are told by the
// family digits that follow an optional "zor" (see option_deviceKindOfName).
const DevicePrefix option_devicePrefixes[] = {
    {"vexa", DEVICE_VEXA}, {"vx", DEVICE_VEXA}, {"kr", DEVICE_ZOR},
    {"krm", DEVICE_ZOR},   {"krt", DEVICE_ZOR}, {nullptr, 0},
};

namespace {

// The engine's state for one run.
struct OptionEngine {
    std::vector<gcc_option> rows;  // the run's copy of the table, null row included
    HashTable* index;              // key text -> row of `rows`, or null before the first build
    const char* separators;        // "=" and every opener's separator characters
    OptionState state;             // what the handlers noted
};
OptionEngine g_engine;

const char* elem(Vector* v, uint32_t i) { return static_cast<const char*>(vec_elementAt(v, i)); }

bool is_zor(unsigned kind) { return kind & DEVICE_ANY_ZOR; }
// The Zor bits win: a kind of 10, DEVICE_ZOR with DEVICE_VEXA, counts as Zor here and not as Vexa,
// so one kind never takes both paths.
bool is_vexa(unsigned kind) { return !is_zor(kind) && (kind & DEVICE_VEXA); }

[[noreturn]] void malformed(const char* text) { option_malformed(text); }

// The group name of an opener's group text ("LKR:," -> "LKR"); 1195 and
// the end of the run for a text without a colon and a character after it.
const char* group_name(const char* group) {
    const char* colon = group ? std::strchr(group, ':') : nullptr;
    if (!colon || !colon[1]) malformed(group);
    return cache_substring(group, unsigned(colon - group));
}

const char* key_of(const char* prefix, const char* name) { return cache_concat(prefix, name); }

void index_row(const gcc_option* row) {
    const char* prefix = "";
    // A member's key carries its group, as in "<LKR>-nostdlib", so the same name can also have a
    // row outside the group without the two keys meeting.
    if (row->flags & OPT_GROUP_MEMBER) prefix = cache_sprintf("<%s>", row->group ? row->group : "");
    if (row->flags & OPT_GROUP_OPENER) {
        // Called for its check alone: a group text without a separator after the colon ends the
        // run before the loop below steps past that colon. For "LKR:," the loop then adds the
        // comma, turning "=" into "=,".
        group_name(row->group);
        for (const char* c = std::strchr(row->group, ':') + 1; *c; ++c)
            if (!std::strchr(g_engine.separators, *c))
                g_engine.separators = cache_concat(g_engine.separators, cache_substring(c, 1));
    }
    if (row->flags & OPT_BOTH_CASES) {
        hash_insert(g_engine.index, key_of(prefix, cache_toLower(row->name)), row);
        hash_insert(g_engine.index, key_of(prefix, cache_toUpper(row->name)), row);
    } else {
        hash_insert(g_engine.index, key_of(prefix, row->name), row);
    }
}

// Directory D joined with x, or x alone for the empty first entry.
const char* in_dir(const char* dir, const char* x) { return *dir ? cache_pathJoin(dir, x) : x; }

// Candidate names of a library named without an extension, in search order.
constexpr const char* LIBRARY_FORMS[] = {"%s.a", "lib%s.a", "%s.lpp", "lib%s.lpp", "%s.lib", "lib%s.lib"};

// The first existing candidate for -l name, as an absolute path; null when
// no directory holds one.
const char* find_library(const char* name) {
    bool hasExt = *osdep_extension(name) != 0;
    Vector* dirs = g_engine.state.libDirs;
    // Directories are the outer loop, so any form of the name in an earlier directory wins over
    // every form in a later one.
    for (uint32_t d = 0; d < vec_size(dirs); ++d) {
        // The name as given is tried first. For "m" the forms then give "m.a", "libm.a", "m.lpp"
        // and so on; a name with an extension, such as "m.a", gets only "libm.a" as its second
        // candidate.
        std::vector<const char*> candidates{in_dir(elem(dirs, d), name)};
        if (!hasExt)
            for (const char* f : LIBRARY_FORMS) candidates.push_back(in_dir(elem(dirs, d), cache_sprintf(f, name)));
        else
            candidates.push_back(in_dir(elem(dirs, d), cache_sprintf("lib%s", name)));
        for (const char* c : candidates) {
            char* abs = osdep_absPath(c);
            const char* found = abs && osdep_exists(abs) ? cache_string(abs) : nullptr;
            std::free(abs);
            if (found) return found;
        }
    }
    return nullptr;
}

void close_vexa(Vector* out) {
    OptionState& s = g_engine.state;
    option_add(out, "-Wl,--info-linker");
    if (s.vexaDeviceOption && !s.deviceOptionGiven) option_add(out, s.vexaDeviceOption);
    if (!s.constDataGiven) option_add(out, "-mconst-data-in-progmem");
    if (!s.dfpGiven) {
        const char* version = qvinstdir(QVINSTDIR_VERSION);
        const char* dfp = version ? cache_pathJoin(cache_pathJoin(version, "dfp"), "qvt") : nullptr;
        if (dfp && osdep_isDir(dfp))
            option_add(out, cache_concat("-mdfp=", dfp));
        else
            QV_TRACEF("no device family pack at %s", dfp ? dfp : "(no installation)");
    }
}

void close_zor(Vector* out, unsigned kind) {
    OptionState& s = g_engine.state;
    // While translating, -c only sets a flag for Zor, because the word to add depends on the
    // sources met: assembler gives "-c", C gives "--pass1", and a mix gives both.
    if (s.sawAsmSource && s.compileOnly) option_add(out, "-c");
    if (s.sawCSource && s.compileOnly) option_add(out, "--pass1");
    if (s.sawPreprocessedAsm) option_add(out, "-P");
    if (!s.standardGiven) {
        option_add(out, "--std=c99");
        // C99 is this front end's default, not the user's choice: the 10/12/14/16
        // driver's note that the device's libraries are C90 ones would be about
        // an option the user never gave
        if (kind == DEVICE_ZOR) option_add(out, "--msgdisable=2049");
    }
    if (!s.callgraphGiven) option_add(out, "--callgraph=none");
    if (!s.warnLevelGiven) option_add(out, "--warn=-3");
    if (s.suppressWarnings && !s.c90) option_add(out, "-R-w");
    // Libraries come after the translated options, in the order of their -l options. A name that
    // starts with a slash, or that no directory holds, is passed as it was given, and without any
    // -L nothing is searched.
    for (uint32_t i = 0; i < vec_size(s.libNames); ++i) {
        const char* name = elem(s.libNames, i);
        const char* found = (name[0] == '/' || !s.libDirs) ? nullptr : find_library(name);
        option_add(out, found ? found : name);
    }
}

// Translates one argument (or group piece) into out; the skip count.
int translate_one(Vector* args, uint32_t i, unsigned kind, const gcc_option* opener, const char* group, bool topLevel,
                  option_handler_fn inputHandler, Vector* out) {
    const char* arg = elem(args, i);
    const gcc_option* row = option_lookup(g_engine.index, arg, group);
    if (row && row->handler && (row->flags & OPT_GROUP_OPENER)) {
        const char* seps = std::strchr(row->group ? row->group : "", ':');
        if (!seps || !seps[1]) malformed(row->group);
        // For "-Wl,-Map=a.map" the name has 3 characters, so skip is 4 and the pieces start at
        // "-Map=a.map". An argument no longer than that has no pieces.
        std::size_t skip = std::strlen(row->name) + 1;
        Vector* pieces = std::strlen(arg) > skip ? cache_split(arg + skip, seps + 1) : vec_new();
        // The pieces go through the same loop as a whole command line, but are looked up inside
        // the opener's group. Counts of consumed arguments stay within the pieces, so the caller
        // skips nothing when they gave words.
        Vector* words = options_handler(pieces, kind, row, topLevel, inputHandler);
        vec_destroy(pieces);
        int consumed = 0;
        // When the pieces gave no words at all, the opener's own handler gets the whole argument.
        // This is how a Vexa "-Wl,-x" can pass unchanged, since linker adds nothing for a bare
        // "-x".
        if (vec_size(words) > 0)
            vec_addAll(out, words);
        else
            consumed = row->handler(kind, arg, out, args, i);
        vec_destroy(words);
        return consumed;
    }
    if (row && row->handler) return row->handler(kind, arg, out, args, i);
    // A piece without a row of its own goes to the opener's handler, which knows how to wrap it:
    // for Zor, "-x" inside -Wl becomes "-L-x".
    if (group) {
        if (inputHandler) inputHandler(kind, arg, out, args, i);
        return opener->handler(kind, arg, out, args, i);
    }
    // Outside a group the argument is kept even without a row. The input handler sees it first and
    // may claim following arguments; only a Zor kind raises an alert, and only for text that
    // starts with a dash.
    int consumed = inputHandler ? inputHandler(kind, arg, out, args, i) : 0;
    if (is_zor(kind) && arg[0] == '-') alert_raise(2044 /* "unrecognized option \"%s\"" */, arg);
    option_add(out, arg);
    return consumed;
}

}  // namespace

OptionState* option_state() { return &g_engine.state; }

void options_reset() {
    if (g_engine.index) hash_destroy(g_engine.index);
    vec_destroy(g_engine.state.libNames);
    vec_destroy(g_engine.state.libDirs);
    // The fresh value nulls the index pointer, which is what lets the next options_initializeTable
    // build again; the two vectors are destroyed first because their pointers are lost here.
    g_engine = OptionEngine{};
}

void options_initializeTable(const gcc_option* table, uint32_t mask, bool keepHandlers, HashTable* override) {
    if (g_engine.index) return;
    g_engine.index = hash_new(127, hash_string, hash_strcmp);
    g_engine.separators = cache_string("=");
    std::size_t n = 0;
    while (table[n].name) ++n;
    // The whole copy is made before any row is indexed, since growing the vector later could move
    // the rows the index points to. The n + 1 takes the null row along, where option_printRows
    // stops.
    g_engine.rows.assign(table, table + n + 1);
    for (std::size_t i = 0; i < n; ++i) {
        gcc_option& row = g_engine.rows[i];
        // The replacement brings its own flags, so the mask test below judges the new row. The
        // override is found by plain name, so it applies to a group member and an ungrouped row of
        // that name alike.
        if (override)
            if (auto* o = static_cast<const gcc_option*>(hash_lookup(override, row.name))) row = *o;
        if (!(row.flags & mask)) {
            row.handler = nullptr;
            continue;
        }
        index_row(&row);
        if (!keepHandlers && !(row.flags & OPT_KEEP_HANDLER)) row.handler = noTranslation;
    }
}

void options_initialize(uint32_t mask, bool keepHandlers, HashTable* override) {
    options_initializeTable(qvtcc_options, mask, keepHandlers, override);
}

HashTable* options_index() { return g_engine.index; }

const gcc_option* options_rows() { return g_engine.rows.empty() ? nullptr : g_engine.rows.data(); }

const gcc_option* option_lookup(HashTable* index, const char* arg, const char* group) {
    if (!index || !arg) return nullptr;
    const char* prefix = group ? cache_sprintf("<%s>", group) : "";
    auto find = [&](const char* key) {
        return static_cast<const gcc_option*>(hash_lookup(index, key_of(prefix, key)));
    };
    // With the separators "=,", "-DX=1" is tried whole, then as "-DX", then as "-D". Trying the
    // whole text first lets a longer name such as "-MMD" win over the two-character row "-M".
    if (const gcc_option* row = find(arg)) return row;
    if (std::strlen(arg) <= 2) return nullptr;
    const char* seps = g_engine.separators ? g_engine.separators : "=";
    const char* start = arg + std::strspn(arg, seps);
    std::size_t len = std::strcspn(start, seps);
    if (const gcc_option* row = find(cache_substring(start, unsigned(len)))) return row;
    return find(cache_substring(arg, 2));
}

Vector* options_handler(Vector* args, unsigned kind, const gcc_option* opener, bool topLevel,
                        option_handler_fn inputHandler) {
    const char* group = opener ? group_name(opener->group) : nullptr;
    Vector* result = vec_new();
    // Number of following arguments the last handler used up as values; they are stepped over so
    // that they are not translated a second time.
    int skip = 0;
    for (uint32_t i = 0; i < vec_size(args); ++i) {
        if (skip > 0) {
            --skip;
            continue;
        }
        Vector* out = vec_new();
        skip = translate_one(args, i, kind, opener, group, topLevel, inputHandler, out);
        vec_addAll(result, out);
        vec_destroy(out);
    }
    // A group's pieces pass through here as well and must not collect the closing words, or each
    // -Wl would add them again.
    if (!topLevel || group) return result;
    if (is_vexa(kind))
        close_vexa(result);
    else if (is_zor(kind))
        close_zor(result, kind);
    return result;
}

unsigned option_deviceKindOfName(const char* name) {
    if (!name) return DEVICE_NONE;
    for (const DevicePrefix* p = option_devicePrefixes; p->prefix; ++p)
        if (startsWithNoCase(name, p->prefix)) {
            QV_TRACEF(p->kind == DEVICE_VEXA ? "device identified as an VEXA" : "device identified by its prefix");
            return p->kind;
        }
    // "zor18f45" and "18f45" both reach the digits "18". The "zor" is matched in either case, and
    // a name without a known family gives DEVICE_NONE.
    const char* digits = startsWithNoCase(name, "zor") ? name + 3 : name;
    if (std::strncmp(digits, "18", 2) == 0) return DEVICE_ZOR18;
    for (const char* family : {"10", "12", "14", "16"})
        if (std::strncmp(digits, family, 2) == 0) return DEVICE_ZOR;
    QV_TRACEF("device was not identified");
    return DEVICE_NONE;
}

unsigned option_DeviceType(const char* text) {
    if (!text) return DEVICE_NONE;
    const char* eq = std::strchr(text, '=');
    return option_deviceKindOfName(eq ? eq + 1 : text);
}

const char* skipTo(const char* text, char c) {
    const char* at = text ? std::strchr(text, c) : nullptr;
    if (!at || !at[1]) {
        QV_ENTER("skipTo", nullptr);
        malformed(text);
    }
    // Points at c itself, not past it: callers that want the value add 1, while those that format
    // "=value" use it directly.
    return at;
}

void option_malformed(const char* text) {
    QV_TRACEF("malformed option: %s\n", text ? text : "unknown");
    alert_raise(1195 /* "invalid syntax for \"%s\" option" */, text ? text : "unknown");
    cleanup(1);
    std::exit(1);
}

bool option_matchAny(const char* arg, ...) {
    if (!arg || arg[0] != '-') return false;
    va_list ap;
    va_start(ap, arg);
    bool found = false;
    while (const char* prefix = va_arg(ap, const char*))
        if (*prefix && startsWith(arg, prefix)) found = true;
    va_end(ap);
    return found;
}

int noTranslation(unsigned, const char* arg, Vector* out, Vector*, uint32_t) {
    option_add(out, arg);
    return 0;
}

// The help-class keywords of --help=.
constexpr struct {
    const char* word;
    uint32_t bits;
} HELP_CLASSES[] = {
    {"common", OPT_COMMON},     {"optimizers", OPT_OPTIMIZERS},     {"params", OPT_PARAMS}, {"target", OPT_TARGET},
    {"warnings", OPT_WARNINGS}, {"undocumented", OPT_UNDOCUMENTED}, {"joined", OPT_JOINED}, {"separate", OPT_SEPARATE},
};

uint32_t option_helpClasses(const char* list) {
    if (!list || !*list) malformed("--help=");
    uint32_t bits = 0;
    Vector* words = cache_split(list, ",");
    // Unknown words add no bit and raise nothing: "common,target,x" gives 0x1 | 0x8 = 0x9.
    for (uint32_t i = 0; i < vec_size(words); ++i)
        for (const auto& c : HELP_CLASSES)
            if (std::strcmp(elem(words, i), c.word) == 0) bits |= c.bits;
    vec_destroy(words);
    return bits;
}

void option_printRows(bool (*keep)(const gcc_option& row, uint32_t classes), uint32_t classes) {
    for (const gcc_option* row = options_rows(); row && row->name; ++row) {
        if (!row->handler || !keep(*row, classes)) continue;
        // Names of up to 25 characters fit the padded column; a longer one takes its own line and
        // its help starts in the same column on the next.
        if (std::strlen(row->name) > 25)
            std::printf("  %s\n  %-25s %s\n", row->name, "", row->help);
        else
            std::printf("  %-25s %s\n", row->name, row->help);
    }
}

int option_help(unsigned kind, const char* arg, Vector* out, Vector* args, uint32_t index) {
    if (is_vexa(kind)) return noTranslation(kind, arg, out, args, index);
    uint32_t classes = OPT_DEFAULT_HELP;
    // "--help=warnings" skips 7 characters and gives 0x10; plain "--help" keeps the default 0x1F,
    // and "--help=" ends the run in option_helpClasses.
    if (std::strlen(arg) > std::strlen("--help")) classes = option_helpClasses(arg + std::strlen("--help="));
    const char* name = cmdline_progname();
    std::printf("Usage: %s [options] file...\nOptions:\n", name ? name : "");
    option_printRows(
        [](const gcc_option& row, uint32_t c) {
            return (row.flags & c) && !(row.flags & (OPT_HIDDEN | OPT_GROUP_MEMBER)) &&
                   (row.flags & (OPT_QVTCC | OPT_ZORAS));
        },
        classes);
    std::fflush(stdout);
    cleanup(0);
    std::exit(0);
}

void option_add(Vector* out, const char* text) { vec_add(out, cache_string(text)); }

const char* option_next(Vector* args, uint32_t index, const char* option) {
    const char* next = elem(args, index + 1);
    if (!next) alert_fatal(2041 /* "missing argument after \"%s\"" */, option);
    return next;
}
