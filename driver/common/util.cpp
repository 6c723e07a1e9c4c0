// Driver file names, the removal register, temporary names and the
// linker-option reconciliation.
#include "util.h"

#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

#include "alert.h"
#include "drvstate.h"
#include "memclass.h"
#include "osdep_out.h"
#include "osdep_path.h"
#include "osdep_temp.h"
#include "strcache.h"

namespace {
struct UtilState {
    Vector* removals = nullptr;     // interned paths, registration order
    const char* private_dir = nullptr;  // the run's own temporary directory
    uint32_t private_count = 0;     // names handed out inside it
    Vector* unused = nullptr;       // UnusedRange*, file order
    OsdepInputSet inputs;           // the user's input files, by identity
    uint32_t inputs_taken = 0;      // the input words already in `inputs`
};
UtilState util;

// The user's input files, each taken in once; a summary .xml among them is
// where a report goes, not an input.
const OsdepInputSet& user_inputs() {
    Vector* raw = drv().raw_inputs;
    for (; raw && util.inputs_taken < vec_size(raw); util.inputs_taken++) {
        const char* p = static_cast<const char*>(vec_elementAt(raw, util.inputs_taken));
        if (!cache_endsWithNoCase(p, ".xml")) osdep_inputSetAdd(&util.inputs, p);
    }
    return util.inputs;
}

// A file the driver has a pass write, or registers for removal, may not be
// one of the user's inputs: refused before any pass runs on it.
const char* output_checked(const char* path) {
    if (const char* in = path ? osdep_inputSetFind(&user_inputs(), path) : nullptr)
        alert_fatal(1296 /* "source file \"%s\" conflicts with \"%s\"" */, in, path);
    return path;
}

int is_ident(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '$' || c == '?' || c == '_';
}

size_t ident_len(const char* s) {
    size_t n = 0;
    while (s[n] && is_ident(s[n])) n++;
    return n;
}

// Whether one of the user's options of this letter has an item whose leading
// name is `name` (length n), letter case ignored. The items of a user option
// are the text after its letter and each part after a comma.
bool user_has_item(char letter, const char* name, size_t n) {
    Vector* user = drv().linker_options;
    for (uint32_t i = 0; user && i < vec_size(user); i++) {
        const char* u = static_cast<const char*>(vec_elementAt(user, i));
        if (std::strlen(u) < 2 || std::tolower((unsigned char)u[1]) != std::tolower((unsigned char)letter))
            continue;
        for (const char* item = u + 2;; ) {
            size_t m = ident_len(item);
            if (m == n && strncasecmp(item, name, n) == 0) return true;
            const char* comma = std::strchr(item, ',');
            if (!comma) break;
            item = comma + 1;
        }
    }
    return false;
}

const char* relative_below_cwd(const char* path) { return cache_take(osdep_relPath(path), path); }

const char* stem_of(const char* name) {
    const char* base = osdep_basename(name);
    const char* dot = std::strrchr(base, '.');
    return dot ? cache_substring(base, unsigned(dot - base)) : cache_string(base);
}

const char* with_ext(const char* dir, const char* stem, const char* ext) {
    const char* file = cache_sprintf("%s.%s", stem, ext ? ext : "");
    return relative_below_cwd(dir ? cache_pathJoin(dir, file) : file);
}
}  // namespace

const char* util_checkOutput(const char* path) { return output_checked(path); }

void util_checkLinkerOutput(const char* option) {
    const char* name = nullptr;
    if (std::strncmp(option, "--cmf=", 6) == 0) name = option + 6;
    else if (std::strncmp(option, "-h+", 3) == 0) name = option + 3;
    else if (std::strncmp(option, "-o", 2) == 0 || std::strncmp(option, "-M", 2) == 0) name = option + 2;
    if (name && *name) output_checked(name);
}

const char* util_registerTemp(const char* path) {
    if (!path) return nullptr;
    if (!util.removals) util.removals = vec_new();
    const char* p = cache_string(output_checked(path));
    vec_add(util.removals, p);
    osdep_registerTempPath(p);  // removed by the signal handler too
    return p;
}

const char* util_tempFile() {
    char* t = osdep_tempFile();
    if (!t) alert_fatal(2082 /* "can't create temporary file" */);
    const char* r = util_registerTemp(t);
    std::free(t);
    return r;
}

const char* util_privateDir() {
    if (!util.private_dir) {
        char* d = osdep_tempDir();
        if (!d) alert_fatal(2082 /* "can't create temporary file" */);
        util.private_dir = cache_string(d);
        std::free(d);
    }
    return util.private_dir;
}

const char* util_tempWithExt(const char* ext) {
    const char* name = cache_sprintf("%s/qv%u.%s", util_privateDir(), ++util.private_count, ext);
    return util_registerTemp(name);
}

const char* src_output_name(const char* path, const char* ext) {
    const DriverState& d = drv();
    if (d.compile_only && d.output_named && d.output_name)
        return output_checked(with_ext(d.output_dir, stem_of(d.output_name), ext));
    return output_checked(with_ext(d.obj_dir, stem_of(path), ext));
}

const char* out_output_name(const char* ext) {
    const DriverState& d = drv();
    return output_checked(with_ext(d.output_dir, stem_of(d.output_name ? d.output_name : ""), ext));
}

// Only a regular file that is none of the user's inputs is removed: never a
// device or FIFO named as an output.
void util_removeFile(const char* path) {
    if (!path || drv().nodel || !osdep_exists(path)) return;
    if (!osdep_isRegularOrNew(path) || osdep_inputSetFind(&user_inputs(), path)) return;
    if (drv().verbose) alert_printf("rm %s", path);
    std::remove(path);
}

void util_removeTemps() {
    for (uint32_t i = 0; util.removals && i < vec_size(util.removals); i++)
        util_removeFile(static_cast<const char*>(vec_elementAt(util.removals, i)));
}

int is_asm_name(const char* name) {
    static constexpr const char* exts[] = {".as", ".asm", ".s", ".sx"};
    for (const char* e : exts)
        if (cache_endsWithNoCase(name, e)) return 1;
    return 0;
}

void add_link_option(arglist* list, const char* text) { linker_option_filter(list, cache_string(text)); }

void add_link_optionf(arglist* list, const char* format, ...) {
    va_list ap;
    va_start(ap, format);
    const char* text = cache_vsprintf(format, ap);
    va_end(ap);
    linker_option_filter(list, text);
}

void linker_option_filter(arglist* list, const char* text) {
    Vector* user = drv().linker_options;
    if (!std::strchr(text, '=') || !user || vec_size(user) == 0 || std::strlen(text) < 2) {
        arglist_addWithFlags(list, ARG_CONFIGURABLE, text);
        return;
    }
    const char letter = text[1];
    if (std::tolower((unsigned char)letter) == 'p') {
        // Psect placements: cut the option before the first psect the user
        // placed too; the user's placement of it (and what follows) wins.
        const char* item = text + 2;
        for (;;) {
            size_t n = ident_len(item);
            if (user_has_item(letter, item, n)) {
                // Before the "p" for the first item, before its comma otherwise.
                size_t keep = item == text + 2 ? 1 : size_t(item - 1 - text);
                if (keep > 1) arglist_addWithFlags(list, ARG_CONFIGURABLE, cache_substring(text, unsigned(keep)));
                return;
            }
            const char* comma = std::strchr(item, ',');
            if (!comma) break;
            item = comma + 1;
        }
        arglist_addWithFlags(list, ARG_CONFIGURABLE, text);
        return;
    }
    const char* name = text + 2;
    if (user_has_item(letter, name, ident_len(name))) return;
    arglist_addWithFlags(list, ARG_CONFIGURABLE, text);
}

void add_class_options(MemorySpace* space, arglist* list) {
    for (MemClass* c = space ? space->ms_classes : nullptr; c; c = c->mc_next) {
        const char* t = class_range_text(c, "-A", nullptr);
        if (t && *t) linker_option_filter(list, t);
    }
}

void util_addUnusedRange(const char* class_name, uint32_t lo, uint32_t hi, int32_t delta) {
    if (!util.unused) util.unused = vec_new();
    UnusedRange* r = static_cast<UnusedRange*>(std::calloc(1, sizeof(UnusedRange)));
    if (!r) alert_fatal(296 /* "out of memory" */);
    *r = UnusedRange{cache_string(class_name), lo, hi, delta};
    vec_add(util.unused, r);
}

void for_each_unused_range(unused_range_fn fn) {
    for (uint32_t i = 0; util.unused && i < vec_size(util.unused); i++) {
        const UnusedRange* r = static_cast<UnusedRange*>(vec_elementAt(util.unused, i));
        fn(r->class_name, r->lo, r->hi, r->delta);
    }
}

void* strprefix_lookup(Vector* records, const char* text) {
    for (uint32_t i = 0; records && i < vec_size(records); i++) {
        void* r = vec_elementAt(records, i);
        const char* name = *static_cast<const char* const*>(r);
        if (name && startsWith(name, text)) return r;
    }
    return nullptr;
}

void util_clearUnusedRanges() {
    if (!util.unused) return;
    for (uint32_t i = 0; i < vec_size(util.unused); i++) std::free(vec_elementAt(util.unused, i));
    vec_destroy(util.unused);
    util.unused = nullptr;
}

void util_reset() {
    if (util.removals) vec_destroy(util.removals);
    util_clearUnusedRanges();
    util = UtilState{};
}
