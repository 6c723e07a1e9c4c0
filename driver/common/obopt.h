// The legacy drivers' option table and its generic parser: every row names
// an option, its argument rule, how the argument becomes a value, where the
// value goes and when (priority) the row is processed; hook rows run the
// driver's set-up steps at fixed points between the options.
#pragma once
#include <cstdint>
#include <string>

#include "drvstate.h"

struct option_desc;

typedef void (*option_handler_fn)(option_desc* row, const char* arg);
typedef void (*option_hook_fn)(option_desc* row);
typedef void (*option_hex_fn)(option_desc* row, uint64_t value);
typedef int (*option_source_fn)(const char* name);

// Row flags.
enum : uint64_t {
    OPT_ARG_REQUIRED = 0x1,
    OPT_ARG_OPTIONAL = 0x2,
    OPT_STOPS = 0x100,    // the run stops after this option ("!" in the help list)
    OPT_DEFUNCT = 0x200,
};

// Row kinds: how the argument becomes a value.
enum : uint64_t {
    OPT_KIND_HANDLER = 0, OPT_KIND_SET = 1, OPT_KIND_CHOICE = 2, OPT_KIND_FLAG = 5,
    OPT_KIND_NUMBER = 7, OPT_KIND_HEX = 8,
};

enum : uint32_t { KW_SELECTED = 0x1 };

struct option_keyword {
    uint64_t value;
    const char* names;   // ";"-separated aliases; a ":..." tail is not part of them
    const char* help;    // null: accepted but not listed
    std::string DriverState::* buffer;  // receives the text after ":", or null
    uint32_t flags;      // KW_SELECTED: part of the default
};

struct option_help {
    const char* short_text;  // null: hidden from the help list
    const char* long_text;
};

// Where a row's value goes: one of these is set, by kind.
struct option_target {
    option_handler_fn handler = nullptr;   // kind 0, named rows
    option_hook_fn hook = nullptr;         // kind 0, hook rows
    option_hex_fn hex = nullptr;           // kind 8
    uint64_t DriverState::* word64 = nullptr;  // kinds 1, 2
    uint32_t DriverState::* word32 = nullptr;  // kinds 5, 7
};

struct option_desc {
    uint32_t id;
    const char* name;        // null on hook rows
    int64_t priority;        // 0 only in the end row
    uint64_t flags;
    uint64_t kind;
    option_target target;
    option_keyword* keywords;  // ends with a row whose names are null
    const option_help* help;
    uint32_t count;          // times processed in this run
};

// Which family's keyword rows the table carries.
enum OptionFamily { OPTFAM_18 = 18, OPTFAM_ZOR = 16 };

// The run's option table (built on first use for the family last reset to;
// 18 by default). It ends with a row of priority 0.
option_desc* option_table();
void obopt_reset(OptionFamily family);

int parse_options(option_desc* table, int argc, char** argv, option_source_fn source,
                  const char* program);
int option_apply(option_desc* row, const char* arg);
void keyword_list_apply(int mode, const char* text, option_keyword* table, option_desc* row);
void option_init_value(option_desc* row);
void option_set_value(option_desc* row, uint64_t value);
uint64_t option_value(const option_desc* row);
// What follows every processed row (--output's ELF text, --ccmode's sizes).
void post_option_step(uint32_t id);
option_desc* option_find_by_id(option_desc* table, uint32_t id);
option_desc* option_find_by_name(option_desc* table, const char* name);
option_keyword* keyword_find_by_bit(option_keyword* table, uint64_t value);
uint32_t option_get_id(const option_desc* row);
int option_has_long_name(const option_desc* row);
// "--name" or "-X", in one shared buffer that the next call overwrites.
const char* option_display_name(const option_desc* row);
// Whether one of a keyword's names equals `item` (letter case ignored).
int keyword_names_match(const option_keyword* kw, const char* item);
// The number of rows before the end row.
uint32_t option_count(const option_desc* table);
// Whether the .QVT_OPTIONS file was read (its path, or null).
const char* obopt_optionsFileRead();

// Option ids the shared code refers to.
enum : uint32_t {
    OPT_SETUP = 2, OPT_PRE = 21, OPT_E = 3, OPT_Q = 4, OPT_MSGDISABLE = 5, OPT_ERRFORMAT = 6,
    OPT_WARNFORMAT = 7, OPT_MSGFORMAT = 8, OPT_HELP = 9, OPT_CHIPINFOHTML = 10,
    OPT_CHIPINFO = 11, OPT_CALLGRAPH = 12, OPT_VER = 13, OPT_MEMMAP = 14, OPT_GETOPTION = 15,
    OPT_SETOPTION = 16, OPT_CHIP = 17, OPT_C = 19, OPT_G = 20, OPT_PASS1 = 22, OPT_D = 23,
    OPT_I = 24, OPT_L = 25, OPT_A = 26, OPT_W = 27, OPT_Z = 28, OPT_R = 29, OPT_T = 30,
    OPT_M = 31, OPT_NODEL = 33, OPT_HTML = 37, OPT_CCMODE = 40, OPT_N = 43, OPT_O = 44,
    OPT_OUTDIR = 45, OPT_STRICT = 47, OPT_U = 49, OPT_V = 50, OPT_WARN = 52, OPT_OPT = 53,
    OPT_RUNTIME = 54, OPT_DEP = 55, OPT_OUTPUT = 56, OPT_SUMMARY = 57, OPT_DOUBLE = 59,
    OPT_FLOAT = 60, OPT_CHIPINFORAW = 62, OPT_CHIPINFODUMP = 63, OPT_DEBUGGER = 65,
    OPT_ROM = 66, OPT_RAM = 67, OPT_FILL = 68, OPT_SERIAL = 69, OPT_CHECKSUM = 70,
    OPT_LANG = 73, OPT_ERRORS = 74, OPT_OBJDIR = 75, OPT_PRAGMACONFIG = 78, OPT_STACK = 79,
    OPT_ERRATA = 84, OPT_CP = 85, OPT_METADATA = 93, OPT_SUMMARYDIR = 94, OPT_DFP = 95,
    OPT_MEMORYSUMMARY = 96, OPT_QVDEBUG = 97, OPT_SUMMARYCMP = 98, OPT_UNDEFINTS = 100,
    OPT_STD = 101, OPT_QVTCC = 102, OPT_INFO = 103, OPT_INFOFILE = 104, OPT_DEPFILE = 105,
    OPT_VERSION = 108, OPT_NOEXEC = 109, OPT_CODEOFFSET = 1024, OPT_LKRMAC = 1026,
};
