// The pass command builders: one per pass, each turning the run's option
// words, lists, device and metadata into the argument list of one run of
// its pass, in the order the pass expects, and handing it to the pass
// runner. The `*_args` forms build a list without running it (tests).
#pragma once
#include <cstdint>
#include <cstdio>
#include <vector>

#include "arglist.h"
#include "vector.h"

struct LinkSymbol;

// A qualifier the front ends know as a builtin ("-Q%c%s,%u,%s").
struct BuiltinQualifier {
    const char* name;
    char kind;              // the front end's kind letter ('0': none)
    const char* signature;
    unsigned message;       // reported by the front end on use; 0 none
    uint32_t attributes;    // read by the family's builtin_applies hook
    uint64_t dialects;      // --ccmode bits the row applies to
    bool reject_drops;      // left out under --addrqual=reject
    bool never;             // never given
};

// Assembler flags.
enum : int {
    ASM_STARTUP = 1, ASM_GENERATED = 2, ASM_RUNTIME = 4, ASM_USER = 8, ASM_STARTUP_TEMP = 16,
};

// Image and debug format bits of the --output word.
enum : uint64_t {
    OUT_HEX = 0x1, OUT_TEK = 0x2, OUT_AAHEX = 0x4, OUT_S19 = 0x8, OUT_UBR = 0x10, OUT_BIN = 0x20,
    OUT_COD = 0x400, OUT_COF = 0x800, OUT_KCOF = 0x1000, OUT_ELF = 0x4000, OUT_OMF = 0x8000,
    OUT_EOMF = 0x10000, OUT_LIB = 0x200000, OUT_LPP = 0x400000, OUT_INHX032 = 0x800000,
    OUT_A = 0x2000000,
    OUT_DEBUG_FORMATS = 0xFFC00, OUT_OTHER_IMAGES = 0x8003FE,
};

// What the first code-generator run reported, for the final run.
struct FirstRunFacts {
    bool reentrant = false, minkvg = false, indir_calls = false, duplicates = false, longlongs = false;
    uint32_t interrupts = 0;
    uint64_t addrqual = 0;
};

// The builtin qualifier rows and the options the front ends get from them.
const BuiltinQualifier* builtin_qualifiers(uint32_t* count);
void add_builtin_qualifiers(arglist* list, bool for_clang);
// "--cmode=..." of the --ccmode word, made once; none when no keyword fits.
const char* dialect_text();

arglist* preprocessor_args(uint32_t pass, const char* stem, const char* source, uint64_t style, const char** output);
int run_preprocessor(const char* stem, const char* source);
int run_clang_parse(const char* stem, const char* source);
arglist* parq_args(const char* stem);
int run_parq(const char* stem);
// Rewrites the parser's prototype file of `stem` sorted, externs and
// statics apart, each in its prototyped and old-style forms.
void rewrite_prototypes(const char* stem);
arglist* codegen_args(const char* output, Vector* inputs, bool first_run);
const char* run_codegen(const char* output, Vector* inputs, bool first_run);
void codegen_takeFirstRunFacts();
const FirstRunFacts& codegen_firstRunFacts();
arglist* assembler_args(const char* stem, const char* input, int flags);
int run_assembler(const char* stem, const char* input, int flags);
int run_weavel(const char* stem, const char* source, int mode);
int library_add_modules(const char* file);
int build_library(bool pcode_stage);
// The file names the link writes, made by the pipeline before the link.
void link_setNames(const char* sym, const char* cmf, const char* map);
const char* link_symbolFile();
const char* link_cmfFile();
const char* link_mapFile();
const char* link_outputFile();
int link_stage();
int build_link_command(int prelink, const char* startup_stem);
// Reports the features the prelink's "nosup@@" symbols name, each with the
// advice of the "alt@@" symbol of its key.
void process_nosup_symbols(const std::vector<LinkSymbol>& symbols);
// The startup module's header comment.
void write_startup_header(FILE* out, bool prelink);
arglist* burnix_args(const char* file, uint64_t* bit);
int run_burnix(const char* file, uint64_t bit);
arglist* mergula_args(const char* file, uint64_t bits);
int run_mergula(const char* file, uint64_t bits);
arglist* travon_args(const char* hex, const char* cmf, uint64_t bit);
int run_travon(const char* hex, const char* cmf, uint64_t bit);
// The -F value for burnix of a fill text ("0x1234", "0x1234@0x100:0x1FF"):
// written "-F0<hex digits>h", the form burnix reads as that number.
const char* burnix_fill_option(const char* fill_text);
void passes_reset();
