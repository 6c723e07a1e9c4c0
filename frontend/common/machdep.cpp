// The Vexa built-in functions and their listing order.
#include "machdep.h"

#include <cstdio>
#include <cstring>

#include "strcache.h"
#include "vector.h"

namespace {

// Keeps the Vexa built-in names in a fixed table and prints them in sorted order. The first call
// of machdep_builtins builds one vector from the table and holds it in g_machdep; later calls hand
// out that same vector. printBuiltinList sorts it in place with machdep_compareNames before
// printing, so the order a caller sees depends on whether the list has been printed.
constexpr const char* BUILTINS[] = {
    "__builtin_vexa_nop",           "__builtin_vexa_sei",
    "__builtin_vexa_cli",           "__builtin_vexa_sleep",
    "__builtin_vexa_wdr",           "__builtin_vexa_swap",
    "__builtin_vexa_fmul",          "__builtin_vexa_fmuls",
    "__builtin_vexa_fmulsu",        "__builtin_vexa_delay_cycles",
    "__builtin_vexa_flash_segment", "__builtin_vexa_insert_bits",
    "__builtin_vexa_nops",          "__builtin_software_breakpoint",
};

// The module's state: the vector of names, made on first use.
struct MachdepState {
    Vector* builtins;  // interned names in table order, or null
};
MachdepState g_machdep;

}  // namespace

Vector* machdep_builtins() {
    if (!g_machdep.builtins) {
        g_machdep.builtins = vec_new();
        for (const char* b : BUILTINS) vec_add(g_machdep.builtins, cache_string(b));
    }
    return g_machdep.builtins;
}

int machdep_compareNames(const void* a, const void* b) {
    // vec_sort passes pointers to the elements, not the elements, so each side is dereferenced
    // once to reach its name.
    const char* x = *static_cast<const char* const*>(a);
    const char* y = *static_cast<const char* const*>(b);
    const char* xs = x + std::strspn(x, "_");
    const char* ys = y + std::strspn(y, "_");
    if (int c = std::strcmp(xs, ys)) return c;
    if (int c = std::strcmp(x, y)) return c;
    return 1;
}

void printBuiltinList() {
    Vector* names = machdep_builtins();
    vec_sort(names, machdep_compareNames);
    for (uint32_t i = 0; i < vec_size(names); ++i)
        std::printf("%s\n", static_cast<const char*>(vec_elementAt(names, i)));
}
