// The pass command builders of the compile passes: preprocessor, C99 front
// end, parser (with the prototype-file rewrite), code generator, assembler,
// listing tool and librarian. The link and the output conversions are in
// link.cpp. Each builder starts the stage timer with its stage's name.
#include "passes.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "alert.h"
#include "app.h"
#include "chipinfo.h"
#include "cfgdata.h"
#include "config.h"
#include "drvstate.h"
#include "family.h"
#include "getline.h"
#include "interrupts.h"
#include "main.h"
#include "memclass.h"
#include "metadata.h"
#include "obj.h"
#include "osdep_path.h"
#include "pipeline.h"
#include "qvdebug.h"
#include "qvt/pro/chip.h"
#include "reg.h"
#include "strcache.h"
#include "util.h"

namespace {

// Matches every dialect bit. A row carrying it still needs at least one bit set in ccmode, because
// the filter in add_builtin_qualifiers takes the bitwise AND of the two words.
constexpr uint64_t kAll = ~uint64_t(0);
// Bits of the driver's ccmode. The helpers below test them as a mask, while dialect_text compares
// the whole word, so these values must stay distinct single bits.
constexpr uint64_t kObc = 0x1, kTovan = 0x2, kTovane = 0x4, kPlx = 0x40, kIar = 0x80;

// Rows go to the tools in table order. Two rows may share a name or a kind letter: "eeprom"
// appears twice with different signatures, and both can pass the dialect test, which leaves the
// choice between them to builtin_applies.
constexpr BuiltinQualifier kQualifiers[] = {
    {"__big_endian", '0', "", 1440, 0, kIar, false, false},
    {"const", 'C', "u", 0, 0x200000, kAll, false, false},
    {"volatile", 'V', "", 0, 0x2, kAll, false, true},
    {"near", 'N', "_", 0, 0x8, kAll, true, false},
    {"interrupt", 'I', "_", 0, 0x10, kAll, false, false},
    {"__irq", 'I', "", 0, 0x10, kIar, false, false},
    {"__fiq", 'K', "", 0, 0x200, kIar, false, false},
    {"persistent", 'S', "_", 0, 0x20, kAll, false, false},
    {"__no_init", 'S', "", 0, 0x20, kIar, false, false},
    {"inline", 'T', "_", 0, 0x100, kAll, false, false},
    {"__pack", 'Q', "", 0, 0x2000000, kObc | kPlx, false, false},
    {"reentrant", 'R', "_", 0, 0x40, kAll, false, false},
    {"software", 'R', "_", 0, 0x40, kAll, false, false},
    {"nonreentrant", 'J', "_", 0, 0x400, kAll, false, false},
    {"compiled", 'J', "_", 0, 0x400, kAll, false, false},
    {"__discrete", 'U', "", 0, 0x800, kAll, false, false},
    {"__minkvg", 'A', "x", 0, 0x1000, kAll, false, false},
    {"eeprom", 'E', "_0", 1479, 0, kAll, false, false},
    {"eeprom", 'E', "_", 0, 0x4000002, kAll, false, false},
    {"low_priority", 'L', "_", 0, 0x2000, kAll, false, false},
    {"high_priority", 'H', "_", 0, 0x4000, kAll, false, false},
    {"__invariant", '0', "", 1512, 0, kAll, false, false},
    {"__stable", '0', "", 1512, 0, kAll, false, false},
    {"restrict", '0', "", 0, 0, kObc | kPlx, false, false},
    {"bank0", 'W', "_s", 0, 0x8000, kAll, true, false},
    {"bank1", 'X', "_s", 0, 0x10000, kAll, true, false},
    {"bank2", 'Y', "_s", 0, 0x20000, kAll, true, false},
    {"bank3", 'Z', "_s", 0, 0x40000, kAll, true, false},
    {"bdata", 'B', "_", 0, 0x100000, kObc, true, false},
    {"far", 'F', "u_", 0, 0x4, kAll, false, false},
    {"rom", 'P', "u", 0, 0x400000, kTovan | kTovane, true, false},
    {"ram", 'M', "u", 0, 0x800000, kTovan | kTovane, true, false},
    {"__rom", 'P', "u", 0, 0x400000, kObc | kPlx, false, false},
    {"__ram", 'M', "u", 0, 0x800000, kObc | kPlx, false, false},
    {"overlay", 'O', "", 0, 0x1000000, kTovan | kTovane, false, false},
};

// State that outlives a single pass: option texts built once and reused, and the findings of the
// first code-generator run that shape the second. passes_reset puts it all back to the defaults.
struct PassesState {
    const char* dialect = nullptr;   // "--cmode=..." once made
    // Kept apart from the pointer because null is a valid result; without the flag a null answer
    // would be worked out again on each call.
    bool dialect_made = false;
    bool depfile_warned = false;     // warning 2073 is given once
    const char* volsfrs = nullptr;   // "--volsfrs=..." once made
    bool volsfrs_made = false;
    FirstRunFacts first;             // what the first code-generator run reported
    // Bit 0x2 is set once the first run reports long longs and stays set until passes_reset.
    // codegen_args combines it with bit 0x1 of lang_features.
    uint32_t longlong = 0;           // the long-long word of the code generator
};
PassesState st;

const DriverState& ds() { return drv(); }
const char* at(Vector* v, uint32_t i) { return static_cast<const char*>(vec_elementAt(v, i)); }
// A null vector counts as empty, so loops over optional lists need no guard of their own.
uint32_t count(Vector* v) { return v ? vec_size(v) : 0; }

// Picks between two spellings of an extension by the legacy_names setting. Callers add the text to
// a stem that already ends in a dot, so the values for stems carry none.
const char* legacy(const char* old_ext, const char* new_ext) { return ds().legacy_names ? old_ext : new_ext; }
const char* pre_ext() { return legacy("pre", "i"); }

bool dep_stop() { return (ds().dep & 0x1) != 0; }
bool has_cmacros() { return (ds().runtime & 0x1000) != 0; }
bool c99() { return ds().std_ == 2; }
// True for three of the five dialects; the tovan pair is left out.
bool obc_like() { return (ds().ccmode & (kObc | kPlx | kIar)) != 0; }

void zip(const char* path, const char* what) {
    // A null path means there is no file to record, as when the preprocessor writes to standard
    // output.
    if (path) qvdebug_zipAdd(path, what);
}

// ---- the predefined macros of a preprocessor run --------------------------------


void add_product_macros(arglist* a) {
    // Reached only when runtime bit 0x1000 is set. The macros let a source test the driver's
    // settings by name, so the constants are defined next to the macro that selects one of them.
    const DriverState& d = ds();
    arglist_addDefine(a, "_KALT_CODE_", nullptr);
    arglist_addDefine(a, "__STACK_COMPILED", "1");
    arglist_addDefine(a, "__STACK_HYBRID", "2");
    arglist_addDefine(a, "__STACK_REENTRANT", "4");
    // The value is the name of another macro, which the preprocessor expands in turn: stack 2
    // gives __STACK as __STACK_HYBRID and so 2. Any value other than 1, 2 or 4 gives a plain 0.
    const char* stack = d.stack == 1 ? "__STACK_COMPILED" : d.stack == 2 ? "__STACK_HYBRID"
                        : d.stack == 4 ? "__STACK_REENTRANT" : "0";
    arglist_addDefine(a, "__STACK", stack);
    arglist_addDefine(a, "__ADDRQUAL_IGNORE", "1");
    arglist_addDefine(a, "__ADDRQUAL_REQUEST", "2");
    arglist_addDefine(a, "__ADDRQUAL_REQUIRE", "4");
    arglist_addDefine(a, "__ADDRQUAL_REJECT", "8");
    // Unlike __STACK there is no fallback: for a value outside the four, such as 0, __ADDRQUAL
    // stays undefined.
    if (const char* q = d.addrqual == 1 ? "__ADDRQUAL_IGNORE" : d.addrqual == 2 ? "__ADDRQUAL_REQUEST"
                        : d.addrqual == 4 ? "__ADDRQUAL_REQUIRE" : d.addrqual == 8 ? "__ADDRQUAL_REJECT" : nullptr)
        arglist_addDefine(a, "__ADDRQUAL", q);
    if (obc_like()) {
        for (const char* m : {"__QV", "__QVT", "__QV__", "__QVT__"}) arglist_addDefine(a, m, nullptr);
        arglist_addDefine(a, "__QVT_VERSION", "2320");
        if (d.ccmode & kIar) {
            arglist_addDefine(a, "__IAR__", nullptr);
            // This is an option rather than a macro, so the header is pulled in ahead of the
            // source without an #include in it.
            arglist_add(a, "--include=iar.h");
        }
        if (d.ccmode & kPlx) arglist_addDefine(a, "__PLX__", nullptr);
        if (d.ccmode & kObc) arglist_addDefine(a, "OMBREL_C", nullptr);
        // The _OBC_VER_ macros are tied to the older language standard; under C99 they stay
        // undefined even in the same dialect.
        if (!c99()) {
            arglist_addDefine(a, "_OBC_VER_MAJOR_", "11");
            arglist_addDefine(a, "_OBC_VER_MINOR_", "32");
            arglist_addDefine(a, "_OBC_VER_PLVL_", "0");
            arglist_addDefine(a, "_OBC_VER_PATCH_", "48");
        }
    }
    if (d.chip && d.chip->c_make && std::strcmp(d.chip->c_make, "TEST") == 0)
        arglist_addDefine(a, "_TEST_CHIP_", nullptr);
    if (d.strict) arglist_addDefine(a, "__STRICT", nullptr);
    if (d.runtime & 0x100) arglist_addDefine(a, "_HAS_FUNCTIONLEVELPROF_", nullptr);
    arglist_addDefine(a, "__CC_NONE", "0x0");
    arglist_addDefine(a, "__CC_RAM", "0x1");
    arglist_addDefine(a, "__CODECOV", d.codecov == 1 ? "__CC_RAM" : "__CC_NONE");
    const uint64_t o = d.opt;
    if (o & 0x20000) arglist_addDefine(a, "__OPTIMIZE_SPEED__", nullptr);
    if (o & 0x40000) {
        arglist_addDefine(a, "__OPTIMIZE_SIZE__", nullptr);
        arglist_addDefine(a, "__OPTIMIZE_SPACE__", nullptr);
    }
    // Tests the whole word, not just the speed and space bits, so a single bit anywhere in opt
    // keeps this macro undefined.
    if (o == 0) arglist_addDefine(a, "__OPTIMIZE_NONE__", nullptr);
    // Bit 0x10000 is masked out before printing: an opt word of 0x50001 is shown to the source as
    // 0x40001.
    arglist_addDefine(a, "__OPTIM_FLAGS", cache_sprintf("0x%lX", (unsigned long)(o & ~uint64_t(0x10000))));
    static constexpr struct {
        const char* name;
        unsigned value;
    } kOptim[] = {{"__OPTIM_NONE", 0x0},      {"__OPTIM_ASM", 0x1},      {"__OPTIM_ASMFILE", 0x2},
                  {"__OPTIM_SPEED", 0x20000}, {"__OPTIM_3", 0x20000},    {"__OPTIM_SPACE", 0x40000},
                  {"__OPTIM_SIZE", 0x40000},  {"__OPTIM_S", 0x40000},    {"__OPTIM_DEBUG", 0x80000},
                  {"__OPTIM_G", 0x80000},     {"__OPTIM_LOCAL", 0x200000}, {"__OPTIM_1", 0x100},
                  {"__OPTIM_2", 0x200}};
    // Several names share a value on purpose, for instance __OPTIM_SPEED and __OPTIM_3, so a
    // source may test __OPTIM_FLAGS with either spelling.
    for (const auto& r : kOptim) arglist_addDefine(a, r.name, cache_sprintf("0x%X", r.value));
    // The first match wins, so the order matters. Bit 0x400000 forces level 0 whatever else is
    // set, and level 1 needs both 0x100 and 0x1. Thus 0x101 gives "1", 0x300 falls through to "2",
    // and 0x20101 gives "1" although the 0x20000 bit is set.
    const char* level = (o & 0x400000) ? "0" : ((o & 0x100) && (o & 0x1)) ? "1" : (o & 0x200) ? "2"
                        : (o & 0x20000) ? "3" : (o & 0x40000) ? "4" : "0";
    arglist_addDefine(a, "__OPTIM_LEVEL", level);
    const bool clib = (d.runtime & 0x404) != 0;
    // Runtime bit 0x400 outranks the language standard: with it the answer is 1990 even under C99.
    // With bit 0x4 alone the standard decides, 1990 for std_ 1 and 1999 for std_ 2.
    const char* clib_version = !clib ? "0" : ((d.runtime & 0x400) || d.std_ == 1) ? "1990" : c99() ? "1999" : "0";
    arglist_addDefine(a, "_CLIB_VERSION", clib_version);
}

// A single preprocessor run of one dependency style.
int preprocess_once(uint32_t pass, const char* stem, const char* source, uint64_t style) {
    const DriverState& d = ds();
    // Null on entry asks preprocessor_args for the default extension; on return it holds the
    // output path, or null for standard output.
    const char* out = nullptr;
    arglist* a = preprocessor_args(pass, stem, source, style, &out);
    if (pass == PASS_CLANG) {
        arglist_add(a, "-E");
        // A later run_clang_parse of the same source would report the same warnings again, so they
        // are silenced here unless preprocessing or dependencies are the goal.
        if (!d.preprocess_only && !dep_stop()) arglist_add(a, "-w");
    } else if (d.preprocess_only && (d.info & 0x6)) {
        // Only the other preprocessor gets the option here; for clang, preprocessor_args has
        // already added it when it was due.
        arglist_add(a, "-dM");
    }
    // The preprocessed text is an intermediate unless it is what was asked for.
    if (out && style == 0 && !d.preprocess_only) util_registerTemp(out);
    stage_timer("Preprocessor");
    const int ok = run_pass(a);
    // Recorded before the result is looked at, so the output of a failed run is kept for diagnosis
    // too.
    zip(out, "Preprocessor output");
    return ok;
}

// The old-style form of a prototype line: its parameter list becomes "()".
std::string old_style(const std::string& line) {
    // The search for the last ")" starts at the last semicolon, so text after the declaration does
    // not mislead it. A line with no semicolon is searched from its end.
    const size_t semi = line.rfind(';');
    const size_t close = line.rfind(')', semi == std::string::npos ? std::string::npos : semi);
    if (close == std::string::npos) return line;
    int depth = 0;
    // Walks back from the closing parenthesis to its partner, counting nested pairs. For "extern
    // int f(int (*)(char));" the depth goes 1, 2, 1, 2, 1, 0 and the cut falls after "f", giving
    // "extern int f();". The test-then-decrement form visits index 0 and ends without wrapping the
    // unsigned counter.
    for (size_t i = close + 1; i-- > 0;) {
        if (line[i] == ')') depth++;
        else if (line[i] == '(' && --depth == 0) return line.substr(0, i) + "();\n";
    }
    // Reached when the parentheses do not balance; the line is then passed on unchanged rather
    // than cut at a wrong place.
    return line;
}

// Writes the same declarations twice, in full and with empty parameter lists, under one #if. Each
// line must bring its own newline, which rewrite_prototypes ensures before calling.
void write_block(FILE* f, const std::vector<std::string>& lines) {
    std::fputs("#if        PROTOTYPES\n", f);
    for (const std::string& l : lines) std::fputs(l.c_str(), f);
    std::fputs("#else /* PROTOTYPES */\n", f);
    for (const std::string& l : lines) std::fputs(old_style(l).c_str(), f);
    std::fputs("#endif /* PROTOTYPES */\n\n", f);
}

// Resolves a library name to a path by trying two extensions in order of preference. Here the
// extensions include their dot, unlike those added to a stem.
const char* library_path(const char* name, const char* first_ext, const char* second_ext) {
    const char* base = osdep_isAbsolute(name) ? name : reg_mkpath(REG_LIB, name);
    // Without a library directory to join with, the bare name is used as it stands.
    if (!base) base = name;
    const char* first = cache_concat(base, first_ext);
    if (osdep_exists(first)) return first;
    const char* second = cache_concat(base, second_ext);
    if (osdep_exists(second)) return second;
    // Neither file exists. The preferred path is returned instead of null so the caller can name
    // it in its message, which means the caller must check for existence itself.
    return first;
}

// A p-code library of the code generator: named by the family, found in the
// library directory, required to exist.
void add_pcode_library(arglist* a, const char* base) {
    const char* name = library_name(base);
    // Both extensions are accepted either way; legacy naming only changes which is tried first
    // when both files are present.
    const char* path = ds().legacy_names ? library_path(name, ".lpp", ".a") : library_path(name, ".a", ".lpp");
    if (!osdep_exists(path)) alert_fatal(141 /* "can't open %s file \"%s\": %m" */, "library", path);
    arglist_add(a, path);
}

// Appends the entries in vector order; a null vector adds nothing.
void add_files(arglist* a, Vector* files) {
    for (uint32_t i = 0; files && i < vec_size(files); i++) arglist_add(a, at(files, i));
}

// Takes over the vector and destroys it, so this suits only lists made for the call. Lists held in
// the driver state must go through add_files.
void add_owned_files(arglist* a, Vector* files) {
    add_files(a, files);
    if (files) vec_destroy(files);
}

// Tells the code generator and the assembler which names the objects still need: an undefined
// "_foo" becomes "-B_foo". Names without a leading underscore are skipped, and so is "_main".
void add_undefined_symbols(arglist* a) {
    Vector* syms = object_symbols();
    for (uint32_t i = 0; syms && i < vec_size(syms); i++) {
        const ObjSymbol* s = static_cast<const ObjSymbol*>(vec_elementAt(syms, i));
        if (!s->defined_by && s->name[0] == '_' && std::strcmp(s->name, "_main") != 0) arglist_addf(a, "-B%s", s->name);
    }
    if (syms) vec_destroy(syms);
}

// Joins the chip's address ranges into one option: a list of F80 to F82 and FF0 to FFF gives
// "--volsfrs=F80h-F82h,FF0h-FFFh". The result is kept, so the chip must be chosen before the first
// call; with no chip or no ranges it stays null.
const char* volsfrs_option() {
    if (!st.volsfrs_made) {
        st.volsfrs_made = true;
        const DriverState& d = ds();
        const AddrRange* r = d.chip ? d.chip->c_chip.volsfrs : nullptr;
        if (r) {
            std::string t = "--volsfrs=";
            for (bool first = true; r; r = r->next, first = false) {
                if (!first) t += ',';
                t += cache_sprintf("%Xh-%Xh", unsigned(r->lo), unsigned(r->hi));
            }
            st.volsfrs = cache_string(t.c_str());
        }
    }
    return st.volsfrs;
}

}  // namespace

// ---- builtin qualifiers and the dialect ------------------------------------------------

const BuiltinQualifier* builtin_qualifiers(uint32_t* n) {
    *n = uint32_t(sizeof kQualifiers / sizeof kQualifiers[0]);
    // The caller gets the static table itself, unfiltered: rows for other dialects are included
    // and it must not be freed.
    return kQualifiers;
}

// Sends the rows that hold for the current dialect, addressing-qualifier setting and chip state.
// The cheap tests come first and builtin_applies is asked only about the rows that survive them.
void add_builtin_qualifiers(arglist* list, bool for_clang) {
    const DriverState& d = ds();
    for (const BuiltinQualifier& q : kQualifiers) {
        if (q.never || (q.reject_drops && d.addrqual == 8) || !(q.dialects & d.ccmode) || !builtin_applies(&q))
            continue;
        // The clang driver forwards just the one argument that follows -Xclang, so the prefix is
        // repeated for each option.
        if (for_clang) arglist_add(list, "-Xclang");
        // The first "eeprom" row, for example, becomes "-QE_0,1479,eeprom": kind and signature run
        // together, then the message number and the name.
        arglist_addf(list, "-Q%c%s,%u,%s", q.kind, q.signature, q.message, q.name);
    }
}

// Compares for equality, not by bit: ccmode 0x80 gives "--cmode=iar", while a word with two bits
// set matches no row and leaves the text null. The answer is fixed at the first call until
// passes_reset.
const char* dialect_text() {
    if (!st.dialect_made) {
        st.dialect_made = true;
        static constexpr struct {
            uint64_t value;
            const char* name;
        } kDialects[] = {{kObc, "obc"}, {kTovan, "tovan"}, {kTovane, "tovane"}, {kPlx, "plx"}, {kIar, "iar"}};
        for (const auto& k : kDialects)
            if (ds().ccmode == k.value) st.dialect = cache_sprintf("--cmode=%s", k.name);
    }
    return st.dialect;
}

// ---- preprocessor -----------------------------------------------------------------

arglist* preprocessor_args(uint32_t pass, const char* stem, const char* source, uint64_t style, const char** output) {
    // Serves both preprocessors and also the clang parse, which adds its own options to the
    // returned list. Anything changed here therefore affects real compilation as well as
    // preprocessing.
    const DriverState& d = ds();
    const bool clang = pass == PASS_CLANG;
    const bool asm_source = is_asm_name(source) != 0;
    // The output parameter works both ways: on entry it holds the wanted extension or null, on
    // return the full path.
    const char* ext = output ? *output : nullptr;
    arglist* a = arglist_new(pass);
    bool own_h = false, own_dm = false;
    for (uint32_t i = 0; i < count(d.macrox_options); i++) {
        const char* z = at(d.macrox_options, i);
        if (std::strcmp(z, "-dM") == 0) {
            // With -dM the tool prints macro definitions in place of the source text, which would
            // leave the next stage nothing to compile, so it is honoured only when preprocessing
            // is the goal.
            if (!d.preprocess_only) continue;
            own_dm = true;
        }
        if (std::strcmp(z, "-H") == 0) own_h = true;
        arglist_add(a, z);
    }
    // Added for the driver's own setting only if the user's options have not already brought it.
    if (!own_h && (d.info & 0x10)) arglist_add(a, "-H");
    if (clang) {
        if (d.preprocess_only && !own_dm && (d.info & 0x6)) arglist_add(a, "-dM");
        if (has_cmacros()) {
            // Clang predefines __GNUC__; removing it keeps sources from taking their GNU branches.
            arglist_add(a, "-U__GNUC__");
            arglist_addDefine(a, "__CLANG__", nullptr);
        }
        // Clang applies a language option to the inputs that come after it, so this has to precede
        // the source name.
        arglist_add(a, asm_source ? "--language=assembler-with-cpp" : "--language=c");
        arglist_add(a, "-std=c99");
        arglist_add(a, "-Wconversion");
        if (d.ccmode & kPlx) arglist_add(a, "-pedantic");
        add_files(a, d.clang_options);
    }
    add_files(a, d.pp_options);
    if (style & 0x2) {
        if (!clang) arglist_add(a, "-Llist");
        else alert_printf("list style depency files are not supported with PLX C mode");
    }
    if (style & 0x4) {
        if (clang) {
            // -MD lists system headers as well, -MMD leaves them out. Bit 0x8 of dep makes that
            // choice here, and for the other preprocessor through --dep_nosys below.
            arglist_add(a, (d.dep & 0x8) ? "-MD" : "-MMD");
            arglist_addf(a, "-MF%s", d.dep_file ? d.dep_file : cache_concat(stem, "d"));
        } else {
            arglist_add(a, "-Lgcc");
            if (d.dep_file && !st.depfile_warned) {
                // Set before raising the warning, so later sources and further runs stay quiet.
                st.depfile_warned = true;
                alert_raise(
                    2073 /* "when compiling for C90, specifying an output file for dependencies is not supported and will be ignored" */);
            }
        }
    }
    if (!clang) {
        if (d.formats_set) arglist_add(a, "-E1");
        if ((style & 0x6) && !(d.dep & 0x8)) arglist_add(a, "--dep_nosys");
    }
    if (has_cmacros()) add_product_macros(a);
    if (!clang) {
        // Assembler sources get a fixed identifier length of 255 whatever the C setting is.
        arglist_addf(a, "-N%u", asm_source ? 255u : d.ident_len);
        define_asm_macros(source, a);
    } else {
        define_c_macros(source, a);
    }
    arglist_add(a, source);
    // The output: for a dependency run the dependency file, else the
    // preprocessed text (on standard output under --pre without -O).
    const char* pre_out;
    // These names matter mainly for the non-clang tool, which writes one kind of file per run. A
    // stem of "main." gives "main.d", "main.dep" or the preprocessed file.
    if (style & 0x4) pre_out = cache_concat(stem, "d");
    else if (style & 0x2) pre_out = cache_concat(stem, "dep");
    else if (d.preprocess_only && d.output_named)
        pre_out = cache_pathJoin(d.obj_dir, cache_replaceExt(osdep_basename(d.output_name), pre_ext()));
    else if (d.preprocess_only) pre_out = nullptr;
    else pre_out = cache_concat(stem, pre_ext());
    const char* out = pre_out;
    if (!clang) {
        // This tool takes its output as a second positional argument right after the source;
        // leaving it out sends the text to standard output.
        if (out) arglist_add(a, out);
    } else {
        // Clang writes the dependency file through -MF alongside its main output, so the name
        // chosen above is replaced. Otherwise a run with style 0x4 would send both to the same
        // ".d" file.
        if (!d.preprocess_only) out = cache_concat(stem, ext ? ext : pre_ext());
        if (out) arglist_addf(a, "-o%s", out);
    }
    if (!asm_source) arglist_add(a, "--include=language_support.h");
    if (output) *output = out;
    return a;
}

// Clang can produce text and dependencies in one run, so it returns after the first. The other
// tool needs one run per result: dep 0x6 means a text run, then style 0x2, then style 0x4. Under
// scandep the text run is skipped for both tools.
int run_preprocessor(const char* stem, const char* source) {
    const DriverState& d = ds();
    const uint32_t pass = c99() ? PASS_CLANG : PASS_MACROX;
    if (!d.scandep) {
        const uint64_t style = (pass == PASS_CLANG && !d.preprocess_only) ? d.dep : 0;
        const int ok = preprocess_once(pass, stem, source, style);
        if (pass == PASS_CLANG || !ok) return ok;
    }
    // Each requested style gets its own run, and the first failure ends the sequence.
    for (uint64_t style : {uint64_t(0x2), uint64_t(0x4)})
        if ((d.dep & style) && !preprocess_once(pass, stem, source, style)) return 0;
    return 1;
}

// ---- front ends ---------------------------------------------------------------------

int run_clang_parse(const char* stem, const char* source) {
    const DriverState& d = ds();
    // Seeds the extension for preprocessor_args, which replaces it with the complete output path
    // used below.
    const char* out = first_stage_suffix();
    arglist* a = preprocessor_args(PASS_CLANG, stem, source, d.dep, &out);
    arglist_add(a, "-S");
    if (d.opt & 0x200000) {
        arglist_add(a, "-Xclang");
        arglist_add(a, "--minkvg");
    }
    if (d.shroud) {
        arglist_add(a, "-Xclang");
        arglist_add(a, "--shroud");
    }
    add_builtin_qualifiers(a, true);
    clang_options(a);
    stage_timer("Parser");
    if (!run_pass(a)) return 0;
    zip(out, "p-code");
    // The annotation reads the preprocessed text, which this run does not write; an earlier
    // preprocessor run must have left it under the same stem.
    if (d.asmlist) return run_weavel(stem, cache_concat(stem, pre_ext()), 1);
    return 1;
}

// Builds the C90 parser's command line. The last three arguments are the input, the output and a
// temporary, in that order, and run_parq finds two of them by counting from the end.
arglist* parq_args(const char* stem) {
    const DriverState& d = ds();
    arglist* a = arglist_new(PASS_PARQ);
    arglist_add(a, dialect_text());
    // Parser bit 0x2 takes precedence over leanparq; with neither set the tool's own default
    // holds.
    if (d.parser & 0x2) arglist_add(a, "--richparq");
    else if (d.leanparq) arglist_add(a, "--leanparq");
    for (const char* w : {"-Tunsupported,s", "-Tdeprecated", "-Taddress,i"}) arglist_add(a, w);
    arglist_addf(a, "--longlong=%u", 0u);
    add_builtin_qualifiers(a, false);
    arglist_add(a, "-v");
    arglist_addf(a, "-N%u", d.ident_len);
    if (d.formats_set) arglist_add(a, "-E1");
    // Shrouded output suppresses -S even when a listing or assembler output is asked for.
    if (d.shroud) arglist_add(a, "--shroud");
    else if (d.asmlist || d.asm_only) arglist_add(a, "-S");
    if (d.strict) arglist_add(a, "-strict");
    // Names the prototype file that rewrite_prototypes later opens as stem plus "pro"; the two
    // spellings must agree.
    if (d.proto) arglist_addf(a, "-p%spro", stem);
    if (obc_like()) arglist_add(a, "-u");
    arglist_add(a, "-fp");
    if (!cfg_isEnabled()) {
        arglist_add(a, "--cfgdata=disabled");
        arglist_add(a, "--cfgmap=disabled");
    } else {
        arglist_addf(a, "--cfgdata=%s", cfgdata_path(nullptr));
        if (const char* map = cfgmap_pathIfPresent(nullptr)) arglist_addf(a, "--cfgmap=%s", map);
    }
    add_files(a, d.clang_options);
    if (d.opt & 0x200000) arglist_add(a, "--minkvg");
    parser_options(a);
    // Nothing may be appended after these three lines, or run_parq would pick up the wrong paths.
    arglist_add(a, cache_concat(stem, pre_ext()));
    arglist_add(a, cache_concat(stem, first_stage_suffix()));
    arglist_add(a, util_tempFile());
    return a;
}

int run_parq(const char* stem) {
    const DriverState& d = ds();
    arglist* a = parq_args(stem);
    const char* out = arglist_at(a, arglist_count(a) - 2)->text;
    const char* temp = arglist_at(a, arglist_count(a) - 1)->text;
    stage_timer("Parser");
    const int ok = run_pass(a);
    // The output is recorded before the failure branch deletes it, so a failed parse can still be
    // examined.
    zip(out, "p-code");
    zip(temp, "Parser temporary");
    if (!ok) {
        // What a failed parse leaves is not p-code to go on with.
        util_removeFile(out);
        return 0;
    }
    // Trouble with the prototype file is only printed: the parse itself succeeded and the function
    // still returns 1.
    if (d.proto && !d.get_mode) rewrite_prototypes(stem);
    return 1;
}

// Reads the parser's raw prototype list, sorts it and writes it back over the same file as two
// guarded sections. The whole file has to be in memory and closed before it is reopened, since
// opening for writing empties it.
void rewrite_prototypes(const char* stem) {
    const char* path = cache_concat(stem, "pro");
    FILE* in = std::fopen(path, "r");
    if (!in) {
        std::perror(path);
        return;
    }
    std::vector<std::string> lines;
    while (char* line = getline_read(in)) {
        std::string l = line;
        // getline_read hands over an allocated line; it is copied first and then released.
        std::free(line);
        // A last line without a newline would otherwise merge with the next one after sorting. It
        // also guarantees that no entry is empty, which the l[0] test below depends on.
        if (l.empty() || l.back() != '\n') l += '\n';
        lines.push_back(std::move(l));
    }
    std::fclose(in);
    // Sorting puts lines starting with "extern" ahead of those starting with "static", so a single
    // split point divides the two groups.
    std::sort(lines.begin(), lines.end());
    FILE* out = std::fopen(path, "w");
    if (!out) {
        std::perror(path);
        return;
    }
    std::string name = stem;
    // A stem such as "main." loses its dot here so the headings can read "main.c".
    if (!name.empty() && name.back() == '.') name.pop_back();
    const auto statics = std::find_if(lines.begin(), lines.end(), [](const std::string& l) { return l[0] == 's'; });
    std::fprintf(out, "/* Prototypes from %s.c */\n\n", name.c_str());
    std::fputs("/* extern functions - include these in a header file */\n\n", out);
    write_block(out, std::vector<std::string>(lines.begin(), statics));
    // The static section is left out when there are none, whereas the extern section is written
    // even if it is empty.
    if (statics != lines.end()) {
        std::fprintf(out, "/* static functions - include these in %s.c only */\n\n", name.c_str());
        write_block(out, std::vector<std::string>(statics, lines.end()));
    }
    // Buffered text may reach the disk only at this point, so a full disk can first show up as a
    // failed close.
    if (std::fclose(out) != 0) std::perror(path);
}

// ---- code generator --------------------------------------------------------------------

void codegen_takeFirstRunFacts() {
    Metadata* md = ds().metadata;
    // Without metadata the facts already held stay as they are.
    if (!md) return;
    FirstRunFacts& f = st.first;
    f.reentrant = md_getGenAttr(md, "any_reent___") != 0;
    f.minkvg = md_getGenAttr(md, "any_minkvg___") != 0;
    f.indir_calls = md_getGenAttr(md, "any_indir_calls___") != 0;
    f.duplicates = md_getGenAttr(md, "any_duplicates___") != 0;
    f.interrupts = uint32_t(md_getGenAttr(md, "any_interrupts___"));
    f.addrqual = md_getGenAttr(md, "any_addrqual___");
    f.longlongs = md_getGenAttr(md, "any_longlongs___") != 0;
    // Only ever sets the bit; a later report without long longs does not clear it.
    if (f.longlongs) st.longlong |= 0x2;
    // Two of the facts are also copied into the driver state, where code outside these builders
    // can see them. All of this must happen between the two code-generator runs, because
    // codegen_args reads the facts for the second.
    drv().reentrant = f.reentrant;
    drv().local_opt = f.minkvg;
}

// The reference points into the pass state, so its contents change with the next
// codegen_takeFirstRunFacts or passes_reset.
const FirstRunFacts& codegen_firstRunFacts() { return st.first; }

// Builds either code-generator run. The first one surveys the program; the second is told what was
// found, so codegen_takeFirstRunFacts has to come in between.
arglist* codegen_args(const char* o, Vector* inputs, bool first) {
    const DriverState& d = ds();
    const FirstRunFacts& f = st.first;
    arglist* a = arglist_new(PASS_CODEGEN);
    arglist_add(a, dialect_text());
    const char* mode = (d.opt & 0x40000) ? "s" : (d.opt & 0x20000) ? "f" : "";
    // Any of the bits 0x70000 raises the level from 1 to 9, and the space bit wins over speed for
    // the suffix: 0x40000 gives "-Og9s", 0x10000 gives "-Og9" and 0 gives "-Og1".
    arglist_addf(a, "-Og%ld%s", (d.opt & 0x70000) ? 9L : 1L, mode);
    if (d.codecov == 1) arglist_add(a, "--codecov=ram");
    arglist_addf(a, "--std=%s", c99() ? "c99" : "c90");
    if (const char* lib = reg_get_c_stdlib()) arglist_addf(a, "--stdlib=%s", lib);
    if (!(d.opt & 0x60000)) arglist_add(a, "-q");
    if (d.formats_set) arglist_add(a, "-E1");
    if (first) {
        arglist_add(a, "-w9");
    } else {
        arglist_addf(a, "-D%ssdb", o);
        if (f.duplicates) arglist_add(a, "--duplicates");
        if (f.indir_calls) arglist_add(a, "--indir_calls");
        arglist_addf(a, "--interrupts=%u", f.interrupts);
    }
    if (d.maxizor) arglist_add(a, "--maxizor");
    arglist_add(a, ivtinit_option());
    if (d.chip) {
        arglist_addf(a, "-C%s", chip_iniPath(d.chip->c_name));
        arglist_addf(a, "-PZOR%s", d.chip->c_name);
    }
    // Each memory class with a non-empty range becomes one option. Number 2, name "data", value 1
    // and range text "20h-7Fh" would give "-PMS2:data:1@20h-7Fh". Classes with null or empty text
    // are skipped.
    for (MemorySpace* s = d.spaces; s; s = s->ms_next)
        for (MemClass* c = s->ms_classes; c; c = c->mc_next)
            if (const char* t = class_range_text(c, "", nullptr); t && *t)
                arglist_addf(a, "%s%d:%s:%lX@%s", "-PMS", int(s->ms_number), s->ms_name, (unsigned long)c->mc_value, t);
    if (cfg_isEnabled()) {
        arglist_addf(a, "--cfgdata=%s", cfgdata_path(nullptr));
        arglist_addf(a, "--cfgprefix=%s", "__CFG_");
    } else {
        arglist_add(a, "--cfgdata=disabled");
    }
    arglist_addf(a, "--cgen_inc=%s", reg_mkpath(REG_INC, "proc"));
    // The first run cannot know about reentrancy yet, so it assumes "auto" for stack 2 and
    // "compiled" for stack 1. In the second run stack 2 drops to "compiled" if no reentrancy was
    // reported, and stack 1 rises to "hybrid" if it was.
    if (d.stack == 4) arglist_add(a, "--stack=reentrant");
    else if (d.stack == 2) arglist_add(a, first || f.reentrant ? "--stack=auto" : "--stack=compiled");
    else if (d.stack == 1) arglist_add(a, !first && f.reentrant ? "--stack=hybrid" : "--stack=compiled");
    if (d.opt & 0x200000) arglist_add(a, "--minkvg=all");
    else if (f.minkvg) arglist_add(a, "--minkvg");
    codegen_options(a);
    // run_codegen finds the generated file by looking for the "-A" option, so each branch must add
    // one.
    if (first) {
        arglist_add(a, "-fp");
        arglist_addf(a, "-A%s", o);
    } else if ((d.runtime & 0x10) || (d.asm_only && !(d.opt & 0xFF))) {
        // The assembly gets a name derived from the output when it is to be kept or is itself the
        // product; otherwise the second run reuses the first run's file.
        arglist_addf(a, "-A%s%s", o, legacy("as", "s"));
    } else {
        arglist_addf(a, "-A%s", pipeline_firstRunAsm());
    }
    arglist_addf(a, "--funcdat=%s", pipeline_functionData());
    uint64_t q = d.addrqual;
    // Settings 0 and 1 give way to what the first run reported, while 2, 4 and 8 stand. With a
    // setting of 1 and a report of 4 the option reads "require".
    if (q < 2 && f.addrqual) q = f.addrqual;
    if (const char* n = q == 1 ? "ignore" : q == 2 ? "request" : q == 4 ? "require" : q == 8 ? "reject" : nullptr)
        arglist_addf(a, "--addrqual=%s", n);
    static constexpr struct {
        uint64_t bit;
        const char* text;
    } kRuntime[] = {
        {0x10, "--runtime=keep"}, {0x1, "--runtime=init"}, {0x2, "--runtime=clear"}, {0x100, "--runtime=flp"}};
    for (const auto& r : kRuntime)
        if (d.runtime & r.bit) arglist_add(a, r.text);
    if (d.debugflp) arglist_add(a, "--debugflp");
    if (d.runtime & 0x80) arglist_add(a, "--runtime=config");
    // The two sources use different bits: a long-long report together with the language bit gives
    // "--ll=3".
    arglist_addf(a, "--ll=%u", st.longlong | (d.lang_features & 0x1));
    if (!first) arglist_add(a, volsfrs_option());
    arglist_add(a, undefints_option());
    if (d.pragmaconfig == 1 || d.pragmaconfig == 2)
        arglist_addf(a, "--pragmaconfig=%s", d.pragmaconfig == 1 ? "driver" : "as");
    arglist_addf(a, "--md=%s", d.metadata_path);
    add_undefined_symbols(a);
    Vector* sizes = object_fnsizes();
    for (uint32_t i = 0; sizes && i < vec_size(sizes); i++) {
        const FnSize* s = static_cast<const FnSize*>(vec_elementAt(sizes, i));
        arglist_addf(a, "-N%s:%u:%u", s->name, s->first, s->second);
    }
    Vector* calls = object_fncalls();
    for (uint32_t i = 0; calls && i < vec_size(calls); i++) {
        const FnCall* c = static_cast<const FnCall*>(vec_elementAt(calls, i));
        arglist_addf(a, "-Q%s:%s", c->caller, c->callee);
    }
    add_files(a, inputs);
    // Libraries follow the program's own inputs, and the user's leading and trailing lists enclose
    // the built-in ones. A p-code-only build takes none of them.
    if (!d.pcode_only) {
        add_owned_files(a, leading_libraries());
        for (uint32_t i = 0; i < count(d.cg_libs); i++) add_pcode_library(a, at(d.cg_libs, i));
        // zorc's code generator takes the libraries of its own families.
        const bool zor18 = std::strcmp(pass_tool_name(PASS_CODEGEN), "cgzor18") == 0;
        add_pcode_library(a, zor18 ? "zor18-intlib" : "zor-intlib");
        // The same two runtime bits decide whether _CLIB_VERSION is non-zero in
        // add_product_macros.
        if (d.runtime & 0x404) add_pcode_library(a, zor18 ? "zor18-stdlib" : "zor-stdlib");
        add_owned_files(a, trailing_libraries());
    }
    return a;
}

// Returns the path of the generated assembly, or null if the run failed, so the caller can hand it
// straight to the assembler.
const char* run_codegen(const char* o, Vector* inputs, bool first) {
    const DriverState& d = ds();
    stage_timer("Code generator");
    arglist* a = codegen_args(o, inputs, first);
    // The generated file is the one named by the -A option.
    const char* generated = nullptr;
    // The name is read back from the finished argument list instead of being worked out twice. If
    // several options start with "-A", the last one counts.
    for (uint32_t i = 0; i < arglist_count(a); i++)
        if (const char* t = arglist_at(a, i)->text; std::strncmp(t, "-A", 2) == 0) generated = t + 2;
    // The tool is given the metadata file's path, so the driver's current state must be on disk
    // before the run and be read back after it. Skipping the load would leave
    // codegen_takeFirstRunFacts with old values.
    metadata_save();
    if (!run_pass(a)) return nullptr;
    // In this mode the metadata is not read back and nothing is recorded.
    if (d.get_mode) return generated;
    metadata_load();
    zip(d.metadata_path, "Metadata post-cgen");
    if (!first) zip(cache_sprintf("%ssdb", o), "sdb");
    zip(generated, "Generated assembly");
    zip(pipeline_functionData(), "Function data");
    return generated;
}

// ---- assembler ------------------------------------------------------------------------

arglist* assembler_args(const char* stem, const char* input, int flags) {
    const DriverState& d = ds();
    arglist* a = arglist_new(PASS_ASSEMBLER);
    // Assembly made by the driver's own stages is treated differently from the user's: it goes
    // without -v and follows other optimization bits.
    const bool generated = (flags & (ASM_GENERATED | ASM_STARTUP_TEMP)) != 0;
    arglist_add(a, dialect_text());
    if (!generated) arglist_add(a, "-v");
    if (d.formats_set) arglist_add(a, "-E1");
    if (d.asm_only) arglist_add(a, "-a");
    add_undefined_symbols(a);
    if (!(flags & ASM_STARTUP) && d.codecov != 1) {
        // A bare "-o" asks for optimization and is distinct from the "-o" with a path added near
        // the end. Generated code follows bits 0x60001, user sources only bit 0x2; startup code
        // and coverage builds never get it.
        if (generated ? (d.opt & 0x60001) : (d.opt & 0x2)) arglist_add(a, "-o");
    }
    if (cfg_isEnabled()) arglist_addf(a, "--cfgdata=%s", cfgdata_path(nullptr));
    else arglist_add(a, "--cfgdata=disabled");
    if (d.maxizor) arglist_add(a, "--maxizor");
    if (flags & ASM_USER) arglist_add(a, "-no_trans");
    if (d.chip) arglist_addf(a, "-C%s", chip_iniPath(d.chip->c_name));
    arglist_addf(a, "-ver=V%s", version_string());
    // The user's assembler options are kept away from the startup code.
    if (!(flags & ASM_STARTUP)) add_files(a, d.asm_options);
    if (d.asmlist) arglist_addf(a, "-l%slst", stem);
    std::string opt;
    // The parts combine: 0xC0000 gives "debug,space", and 0x20000 alone gives "speed". The comma
    // belongs to the first part, so the second can simply be appended.
    if (d.opt & 0x80000) opt = "debug,";
    if (d.opt & 0x40000) opt += "space";
    else if (d.opt & 0x20000) opt += "speed";
    if (!opt.empty()) arglist_addf(a, "--opt=%s", opt.c_str());
    assembler_options(a, !generated, (flags & ASM_STARTUP) != 0);
    // Must stay second to last, with the input last: run_assembler takes the output path from that
    // position.
    arglist_addf(a, "-o%s%s", stem, d.asm_only ? legacy("as", "s") : legacy("obj", "o"));
    arglist_add(a, input);
    return a;
}

int run_assembler(const char* stem, const char* input, int flags) {
    const DriverState& d = ds();
    stage_timer("Assembler");
    arglist* a = assembler_args(stem, input, flags);
    // Steps over the two characters of "-o" to reach the path.
    const char* out = arglist_at(a, arglist_count(a) - 2)->text + 2;
    const int ok = run_pass(a);
    zip(out, "Assembler output");
    if (flags & ASM_STARTUP) zip(input, "Runtime startup source");
    zip(cache_concat(stem, "lst"), "Listing");
    zip(cache_concat(stem, "rlf"), "Relocatable listing");
    // A partial object left behind could be taken for a good one by a later step. Assembly text
    // from an asm_only run is kept.
    if (!ok && !d.asm_only) util_removeFile(out);
    return ok;
}

// ---- listing tool and librarian -------------------------------------------------------

// Mode 0: the C listing of a source; mode 1: the p-code file annotated with
// the lines of its preprocessed source.
int run_weavel(const char* stem, const char* source, int mode) {
    arglist* a = arglist_new(PASS_WEAVEL);
    arglist_add(a, source);
    // The second file changes role with the mode: in mode 0 it is the listing to be written, in
    // mode 1 the existing p-code file.
    const char* second = cache_concat(stem, mode == 0 ? "lst" : first_stage_suffix());
    arglist_add(a, second);
    const int ok = run_pass(a);
    // In mode 1 nothing is recorded, since run_clang_parse has already recorded the p-code file.
    if (mode == 0) zip(second, "C listing");
    return ok;
}

// Wraps a file in a temporary library and feeds that back as if it had been given as an input, so
// its modules follow the usual route for libraries.
int library_add_modules(const char* file) {
    const char* lib = util_tempWithExt("a");
    arglist* a = arglist_new(PASS_STOWR);
    arglist_add(a, dialect_text());
    arglist_add(a, "r");
    arglist_add(a, lib);
    arglist_add(a, file);
    stage_timer("Library builder");
    if (!run_pass(a)) return 0;
    // Must follow the successful run, because the library does not exist before it.
    if (!ds().get_mode) classify_input(lib);
    zip(lib, "Temporary library");
    return 1;
}

int build_library(bool pcode_stage) {
    const DriverState& d = ds();
    const bool a_lib = (d.output & OUT_A) != 0;
    const bool tovan = (d.ccmode & (kTovan | kTovane)) != 0;
    // Modern naming, or an explicit request for that format, gives "a". Legacy naming gives "lpp"
    // at the p-code stage and "lib" otherwise; the tovan dialects use "lib" at both stages.
    const char* ext = !d.legacy_names || a_lib ? "a" : (pcode_stage && !tovan) ? "lpp" : "lib";
    const char* lib = out_output_name(ext);
    arglist* a = arglist_new(PASS_STOWR);
    // Both tovan dialects share one librarian mode, which differs from the name dialect_text would
    // give.
    arglist_add(a, tovan ? "--cmode=sondrel" : dialect_text());
    add_files(a, d.stowr_options);
    arglist_add(a, "r");
    arglist_add(a, lib);
    // An "a" library holds p-code files and objects together, p-code first. With the other
    // extensions the stage decides: p-code files alone at the p-code stage, objects alone after
    // it.
    if (pcode_stage || std::strcmp(ext, "a") == 0) add_files(a, d.pcode_files);
    if (!(pcode_stage && std::strcmp(ext, "a") != 0)) add_files(a, d.link_objects);
    stage_timer("Library builder");
    const int ok = run_pass(a);
    zip(lib, "Library");
    return ok;
}

// Drops the cached option texts, the warning flag and the first-run facts together. A further
// build in the same process needs this, or it would reuse the previous chip's ranges and the
// previous dialect.
void passes_reset() { st = PassesState{}; }
