// The legacy drivers' run state: every option word, every list and flag that
// the option handlers, the pass runner, the pipeline and the family hooks
// share, in one record with a reset for tests. One run, one record.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>

#include "vector.h"

struct ChipInfo;
struct MemorySpace;
struct Metadata;

// Pass numbers: the index of the pass runner's tool table and of the
// per-pass option files.
enum : uint32_t {
    PASS_WEAVEL = 0, PASS_MACROX = 1, PASS_PARQ = 2, PASS_CODEGEN = 3, PASS_ASSEMBLER = 4,
    PASS_LINKER = 5, PASS_BURNIX = 6, PASS_MERGULA = 7, PASS_TRAVON = 8, PASS_STOWR = 9,
    PASS_LINWICK = 10, PASS_DUMP = 11, PASS_CLANG = 12, PASS_COUNT = 13,
};

// The --checksum request.
struct ChecksumSpec {
    const char* text = nullptr;   // the option's argument as given
    uint64_t start = 0, end = 0, dest = 0;
    uint64_t offset = 0;
    int32_t width = -2;           // signed: the sign is the result's byte order
    uint32_t width_given = 0;
    uint32_t algorithm = 1;       // the family's default is set by its defaults hook
    uint64_t polynomial = 0;
    uint32_t code_given = 0;
    std::string code;             // up to 8 hexadecimal characters
    uint32_t code_repeat = 1;
    uint32_t revword = 0;
    uint32_t skip_count = 0;
    uint32_t skip_value = 1;
};

struct DriverState {
    // ---- keyword words (64-bit) -------------------------------------------
    uint64_t opt = 0;           // --opt: level in the low byte and mode bits
    uint64_t std_ = 0;          // --std: 1 c90, 2 c99
    uint64_t ccmode = 0;        // --ccmode dialect
    uint64_t debugger = 0;      // --debugger
    uint64_t warn = 0;          // --warn level (two's complement for negatives)
    uint64_t summary = 0;       // --summary report bits
    uint64_t info = 0;          // --info listing bits
    uint64_t errata = 0;        // --errata work-around bits
    uint64_t undefints = 0;     // --undefints
    uint64_t codecov = 0;       // --codecov
    uint64_t isa = 0;           // --isa
    uint64_t addrqual = 0;      // --addrqual
    uint64_t parser = 0;        // --parser
    uint64_t pragmaconfig = 0;  // --pragmaconfig
    uint64_t stack = 0;         // --stack model
    uint64_t output = 0;        // --output formats ("formats in use" of the builders)
    uint64_t char_ = 0;         // --char (defunct)
    uint64_t callgraph = 0;     // --callgraph
    uint64_t double_ = 0;       // --double: 1 24-bit, 2 32-bit
    uint64_t float_ = 0;        // --float: 0x400 as double, 1 24-bit, 2 32-bit
    uint64_t runtime = 0;       // --runtime
    uint64_t dep = 0;           // --dep
    uint64_t emi = 0;           // --emi
    uint64_t memmodel = 0;      // -B
    uint64_t cp = 0;            // --cp code-pointer size
    // ---- keyword value texts (the part after "name:") ---------------------
    std::string elf_text;       // --output=elf:...
    std::string oscval_text;    // --runtime=oscval:...
    std::string ivt_text;       // --runtime=ivt:...
    std::string stack_text;     // --stack=model:sizes
    uint32_t elf_suboptions = 1;  // bit 0 multilocs
    // ---- flags and numbers (32-bit) ---------------------------------------
    uint32_t quiet = 0;         // -Q
    uint32_t maxizor = 0;       // --maxizor
    uint32_t errors = 0;        // --errors: the error limit when not 0
    uint32_t compile_only = 0;  // -C
    uint32_t asm_only = 0;      // -S
    uint32_t echo = 0;          // --echo
    uint32_t nodel = 0;         // --nodel
    uint32_t asmlist = 0;       // --asmlist
    uint32_t weavel = 0;        // --weavel
    uint32_t shroud = 0;        // --shroud
    uint32_t time = 0;          // --time
    uint32_t proto = 0;         // --proto
    uint32_t scandep = 0;       // --scandep
    uint32_t preprocess_asm = 0;  // -P
    uint32_t exefailmsg = 0;    // --exefailmsg
    uint32_t ptr = 0;           // --ptr
    uint32_t debugflp = 0;      // --debugflp
    uint32_t leanparq = 0;      // --leanparq
    uint32_t forcebank = 0;     // --forcebank (defunct)
    uint32_t preprocess_only = 0;  // --pre
    uint32_t pcode_only = 0;       // --pass1: stop after p-code
    // ---- handler state ------------------------------------------------------
    FILE* error_stream = nullptr;          // -E
    const char* err_format = nullptr;      // line formats (interned)
    const char* warn_format = nullptr;
    const char* msg_format = nullptr;
    // Also called "formats-in-use": one flag, set when a format came from the
    // environment or an option, or -E was given.
    uint32_t formats_set = 0;
    const char* option_files[PASS_COUNT] = {};  // --getoption / --setoption
    uint32_t get_mode = 0;
    uint32_t noexec = 0;        // --noexec: each pass's command shown, none run (get_mode is set too)
    uint32_t set_mode = 0;
    const char* msgdisable = nullptr;      // numbers joined by ","
    Vector* pp_options = nullptr;          // -D, -I, -U and set-up additions
    Vector* lkrmac = nullptr;              // --lkrmac -D texts
    Vector* link_objects = nullptr;
    Vector* pcode_files = nullptr;
    Vector* pcode_libs = nullptr;
    Vector* link_libs = nullptr;           // -L names for the link
    Vector* cg_libs = nullptr;             // -L names for code generation
    Vector* c_sources = nullptr;
    Vector* asm_sources = nullptr;
    Vector* linker_scripts = nullptr;
    Vector* asm_options = nullptr;         // -A
    Vector* travon_options = nullptr;      // -W
    Vector* macrox_options = nullptr;      // -Z
    Vector* clang_options = nullptr;       // -R
    Vector* stowr_options = nullptr;       // -T
    Vector* linker_options = nullptr;      // -L-...: the user's own
    Vector* hex_inputs = nullptr;
    Vector* raw_inputs = nullptr;
    Vector* include_slots = nullptr;       // 5 include options of the standard directories
    uint32_t map_flag = 0;                 // -M
    const char* map_name = nullptr;
    uint32_t sym_flag = 0;                 // -G
    const char* sym_name = nullptr;
    const char* fill_text = nullptr;       // --fill, --checksum
    const char* serial_text = nullptr;     // --serial
    uint64_t serial_addr = 0;
    uint32_t serial_size = 0;
    ChecksumSpec checksum;
    const char* output_name = nullptr;     // stem, ".", extension
    const char* output_dir = nullptr;      // absolute
    const char* obj_dir = nullptr;
    // Also called "output-name-given": -O named the output.
    uint32_t output_named = 0;
    const char* metadata_path = nullptr;
    // The memory.xml path or folder: owned here, so that no caller can
    // leave it pointing at freed text (which would become a file's name).
    std::string summary_dir;
    const char* summary_cmp = nullptr;
    const char* dfp_dir = nullptr;
    const char* info_file = nullptr;
    const char* dep_file = nullptr;
    const char* ini_dir = nullptr;         // the device INI directory
    uint32_t ident_len = 255;              // -N
    uint32_t verbose = 0;                  // -V count
    uint32_t strict = 0;
    uint32_t debug_macro = 0;              // a -D__DEBUG... was given
    // Also called "legacy-extension": 1 for "obj"/"pre"/"as", 0 for "o"/"i"/"s".
    uint8_t legacy_names = 1;
    uint32_t front_end = 0;                // run by a gcc-style front end
    ChipInfo* chip = nullptr;
    FILE* chip_dump = nullptr;             // --chipinfodump
    uint32_t chip_dump_count = 0;
    // ---- main and set-up ----------------------------------------------------
    int saved_stdout = -1, saved_stderr = -1;
    Vector* args = nullptr;                // the expanded argument vector
    uint32_t failures = 0;                 // passes that failed
    const char* warn_level_text = nullptr; // "-W%ld" for the passes when --warn is not 0
    uint32_t input_count = 0;
    uint32_t lkr_named = 0;                // a .lkr input on the command line
    Metadata* metadata = nullptr;
    MemorySpace* spaces = nullptr;         // every memory space of the device
    MemorySpace* code_space = nullptr;
    MemorySpace* data_space = nullptr;
    uint32_t banner_done = 0;
    const char* parts_version = nullptr;
    uint32_t chips_dir_made = 0;           // --chipinfohtml made "chips"
    // ---- words the family modules share -----------------------------------
    uint32_t reentrant = 0;        // metadata has any_reent___
    uint32_t local_opt = 0;        // metadata has any_minkvg___
    uint32_t longlong64 = 0;       // 64-bit long long
    uint32_t lang_features = 0;    // bit 0x1 C99, 0x2 long long types (value 3: 8-byte long long)
    uint32_t memseg_request = 0;   // memory-segment option request
    uint32_t defaults_applied = 0;
    uint32_t link_count = 0;       // links run so far
    uint32_t profiling_sources = 0;
};

DriverState& drv();
// Frees the lists and closes the streams, then starts a fresh record.
void drv_reset();
// Makes the driver lists (the first step of the driver set-up).
void drv_makeLists();
