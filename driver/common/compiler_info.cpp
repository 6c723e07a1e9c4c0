// Compiler information registry: builtins in a vector, macros in a hash
// table by name, both interned; written sorted by compiler_info_write.
#include "compiler_info.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "alert.h"
#include "alloc.h"
#include "osdep_out.h"
#include "chipinfo.h"
#include "drvstate.h"
#include "hash.h"
#include "strcache.h"
#include "vector.h"

namespace {
// One record per macro name, allocated by compiler_info_addMacro and owned by the hash table in
// info; its two strings belong to the string cache, so freeing a record leaves them alone.
struct MacroRecord {
    const char* name;   // interned
    const char* value;  // interned, or null
};

// Both containers stay null until the first add, so every reader has to handle null as an empty
// list.
struct InfoState {
    Vector* builtins = nullptr;  // interned names, each once
    HashTable* macros = nullptr; // name -> MacroRecord*
};
InfoState info;

HashTable* info_macros() {
    if (!info.macros) info.macros = hash_new(127, hash_string, hash_strcmp);
    return info.macros;
}

const char* skip_underscores(const char* s) {
    while (*s == '_') s++;
    return s;
}

// The sorted slots hold record pointers, so the address of each record's name field is passed on
// to give the shared comparator the pointer-to-name it expects.
int compare_records(const void* a, const void* b) {
    const MacroRecord* x = *static_cast<MacroRecord* const*>(a);
    const MacroRecord* y = *static_cast<MacroRecord* const*>(b);
    return name_compareSkipUnderscores(&x->name, &y->name);
}

// Sorts a copy, leaving the registry in insertion order; the caller destroys the vector returned,
// which is empty rather than null when nothing was added.
Vector* sorted_builtins() {
    Vector* v = info.builtins ? vec_copy(info.builtins) : vec_new();
    vec_sort(v, name_compareSkipUnderscores);
    return v;
}

// The vector is the caller's to destroy, but the records in it still belong to the table and must
// not be freed through it.
Vector* sorted_macros() {
    Vector* v = info.macros ? hash_values(info.macros) : vec_new();
    vec_sort(v, compare_records);
    return v;
}

// Where the device names go; the append failure is reported once.
struct DeviceSink {
    const char* path;  // null: standard output
    bool failed;
};

// Called back by chipinfo_loadAll for a chip; the file is reopened in append mode for each name,
// so it must already have been emptied and closed by compiler_info_write.
int list_device(void* user, ChipInfo* chip) {
    DeviceSink* sink = static_cast<DeviceSink*>(user);
    const char* path = sink->path;
    if (!path) {
        std::printf("%s\n", chip->c_name);
        return 0;
    }
    FILE* f = std::fopen(path, "a");
    if (!f) {
        if (!sink->failed)
            alert_raise(461 /* "can't create %s file \"%s\"" */, "compiler info", path);
        sink->failed = true;
        return 0;
    }
    std::fprintf(f, "%s\n", chip->c_name);
    std::fclose(f);
    return 0;
}
}  // namespace

int name_compareSkipUnderscores(const void* a, const void* b) {
    const char* x = *static_cast<const char* const*>(a);
    const char* y = *static_cast<const char* const*>(b);
    int r = std::strcmp(skip_underscores(x), skip_underscores(y));
    // Ties between names differing only in leading underscores are settled here: _foo precedes foo
    // because '_' is 0x5F and 'f' is 0x66, while FOO precedes _FOO because 'F' is 0x46.
    if (r == 0) r = std::strcmp(x, y);
    return r == 0 ? 1 : r;
}

void compiler_info_addBuiltin(const char* name) {
    if (!info.builtins) info.builtins = vec_new();
    const char* s = cache_string(name);
    vec_addNotPresent(info.builtins, s);
}

void compiler_info_addMacro(const char* name, const char* value) {
    MacroRecord* r = static_cast<MacroRecord*>(checked_calloc(sizeof(MacroRecord)));
    r->name = cache_string(name);
    r->value = value ? cache_string(value) : nullptr;
    // A repeated name drops its earlier record before the new one goes in, so the last value given
    // wins and the old record is not leaked.
    if (void* old = hash_remove(info_macros(), r->name)) std::free(old);
    hash_insert(info_macros(), r->name, r);
}

void compiler_info_write() {
    const DriverState& d = drv();
    const uint64_t word = d.info;
    FILE* out = stdout;
    // Opening with "w" happens even when only devices are selected, which clears an earlier file
    // before list_device appends to it.
    if (d.info_file) {
        out = osdep_outOpen(d.info_file, "w");
        if (!out) {
            alert_raise(461 /* "can't create %s file \"%s\"" */, "compiler info", d.info_file);
            return;
        }
    }
    Vector* builtins = sorted_builtins();
    Vector* macros = sorted_macros();
    if (word & INFO_BUILTINS)
        for (uint32_t i = 0; i < vec_size(builtins); i++)
            std::fprintf(out, "%s\n", static_cast<const char*>(vec_elementAt(builtins, i)));
    if ((word & (INFO_DEFINES | INFO_DEFVALS)) && vec_size(macros)) {
        for (uint32_t i = 0; i < vec_size(macros); i++) {
            const MacroRecord* m = static_cast<MacroRecord*>(vec_elementAt(macros, i));
            // INFO_DEFINES outranks INFO_DEFVALS: with both bits set (0x6) X=1 prints as "#define
            // X", with 0x4 alone as "#define X 1". A macro without a value prints its name either
            // way.
            if (!m->value || (word & INFO_DEFINES)) std::fprintf(out, "#define %s\n", m->name);
            else std::fprintf(out, "#define %s %s\n", m->name, m->value);
        }
    }
    if (word & INFO_CONF) {
        for (uint32_t i = 0; i < vec_size(macros); i++)
            std::fprintf(out, "#define %s\n", static_cast<MacroRecord*>(vec_elementAt(macros, i))->name);
        if (vec_size(builtins)) {
            std::fputc('\n', out);
            for (uint32_t i = 0; i < vec_size(builtins); i++)
                std::fprintf(out, "#function %s\n", static_cast<const char*>(vec_elementAt(builtins, i)));
        }
    }
    vec_destroy(builtins);
    vec_destroy(macros);
    // a list that did not reach its file whole is reported, not left behind
    if (out != stdout && osdep_outClose(out) != 0) {
        osdep_outRemove(d.info_file);
        alert_raise(413 /* "write error on \"%s\"" */, d.info_file);
    }
    else std::fflush(stdout);
    // Device names come last because list_device opens the path itself, so the stream above has to
    // be closed first or the two would write to the file independently.
    if (word & INFO_DEVICES) {
        DeviceSink sink{d.info_file, false};
        chipinfo_loadAll(d.ini_dir, &sink, list_device);
        std::fflush(stdout);
    }
}

// Records are freed through a value list before the table goes, since the table is the only holder
// of their pointers.
void compiler_info_reset() {
    if (info.builtins) vec_destroy(info.builtins);
    if (info.macros) {
        Vector* v = hash_values(info.macros);
        for (uint32_t i = 0; i < vec_size(v); i++) std::free(vec_elementAt(v, i));
        vec_destroy(v);
        hash_destroy(info.macros);
    }
    // Nulling both pointers lets later adds build fresh containers instead of using destroyed
    // ones.
    info = InfoState{};
}
