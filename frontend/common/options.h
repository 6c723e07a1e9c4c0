// The gcc-style option engine of qvt-cc, zor-as and qvt-ar: option rows with
// their handlers, the per-run index that finds a row for an argument (with
// joined values and comma groups such as -Wl,...), the translation loop with
// its closing defaults and library search, the help printer and the device
// classifier. The run state that handlers write lives in one record.
#pragma once

#include <cstdint>

struct HashTable;
struct Vector;

// A handler: (translation kind, argument, output, all arguments, index of
// the argument) -> the number of arguments after this one it consumed.
typedef int (*option_handler_fn)(unsigned kind, const char* arg, Vector* out, Vector* args, uint32_t index);

// One option row. A null name ends a table.
struct gcc_option {
    uint32_t flags;             // OPT_ bits below
    const char* name;           // the option as typed
    const char* group;          // "LKR:," for an opener, "LKR" for a member, else null
    const char* help;           // one-line help text
    option_handler_fn handler;  // null: the row does not belong to the run
};

enum : uint32_t {
    OPT_COMMON = 0x1,  // help classes
    OPT_OPTIMIZERS = 0x2,
    OPT_PARAMS = 0x4,
    OPT_TARGET = 0x8,
    OPT_WARNINGS = 0x10,
    OPT_UNDOCUMENTED = 0x20,
    OPT_HIDDEN = 0x40,  // never printed by the help printers
    OPT_VALUE = 0x80,   // carried by the value rows; nothing reads it
    OPT_JOINED = 0x100,
    OPT_SEPARATE = 0x200,
    OPT_QVTCC = 0x400,        // a row of qvt-cc (and of qvt-ar's own table)
    OPT_BOTH_CASES = 0x1000,  // indexed in lower and in upper case
    OPT_GROUP_OPENER = 0x2000,
    OPT_GROUP_MEMBER = 0x4000,
    OPT_ZORAS = 0x8000,  // a row of zor-as
    OPT_KEEP_HANDLER = 0x10000,
    OPT_DEFAULT_HELP = 0x1F,  // common, optimizers, params, target, warnings
};

// Device kinds, tested as bits; also the translation kind of the handlers.
enum : unsigned {
    DEVICE_NONE = 0,
    DEVICE_ZOR = 2,    // 10/12/14/16 families
    DEVICE_ZOR18 = 4,  // 18 family
    DEVICE_VEXA = 8,
    DEVICE_ANY_ZOR = DEVICE_ZOR | DEVICE_ZOR18,
};

// The part-number prefixes that classify a device name before its family
// digits are looked at; the one table of them.
struct DevicePrefix {
    const char* prefix;  // compared without regard to case
    unsigned kind;
};
extern const DevicePrefix option_devicePrefixes[];  // ends with a null prefix

// What the handlers note during one translation.
struct OptionState {
    bool compileOnly;              // -c for a Zor kind
    bool sawCSource;               // the input handler met a C source
    bool sawAsmSource;             // ... an assembler source
    bool sawPreprocessedAsm;       // ... one to be preprocessed (S, sx)
    bool standardGiven;            // -ansi or -std: no "--std=c99" at the end
    bool c90;                      // a C90 standard: no "-R-w" at the end
    bool pedanticDone;             // -Wpedantic translated once
    bool callgraphGiven;           // -mcallgraph: no "--callgraph=none"
    bool warnLevelGiven;           // -mwarn: no "--warn=-3"
    bool suppressWarnings;         // -w: "-R-w" at the end
    const char* vexaDeviceOption;  // "-mdevice=" + the -mcpu device (Vexa), or null
    bool deviceOptionGiven;        // -mdevice (Vexa): vexaDeviceOption is not added
    bool constDataGiven;           // a -m[no-]const-data-in-progmem option (Vexa)
    bool dfpGiven;                 // -mdfp (Vexa): no default "-mdfp="
    bool printBuiltins;            // -mprint-builtins (Vexa)
    bool errFormatGiven;           // -Xqvt --errformat...
    bool warnFormatGiven;          // -Xqvt --warnformat...
    bool msgFormatGiven;           // -Xqvt --msgformat...
    Vector* libNames;              // -l names in order (Zor kinds), or null
    Vector* libDirs;               // -L directories after an empty first entry, or null
    int verbosity;                 // raised by each -v: the echo of the command
};

// The run state; options_reset clears it and forgets the index (tests).
OptionState* option_state();
void options_reset();

// The qvt-cc table (also zor-as's, through its 0x8000 rows).
extern const gcc_option qvtcc_options[];

// Builds the index of `table` once per run from the rows that share a bit
// with `mask`; rows named in `override` (name -> gcc_option*) are replaced
// first. Without keepHandlers, rows lacking OPT_KEEP_HANDLER translate with
// noTranslation. Later calls do nothing.
void options_initializeTable(const gcc_option* table, uint32_t mask, bool keepHandlers, HashTable* override);
// The same over qvtcc_options.
void options_initialize(uint32_t mask, bool keepHandlers, HashTable* override);
// The index built for the run, or null.
HashTable* options_index();
// The run's copy of the table (rows that do not belong to it have no handler).
const gcc_option* options_rows();

// The row for an argument (whole, cut at its first separator, or its first
// two characters), inside `group` when one is given; null when none.
const gcc_option* option_lookup(HashTable* index, const char* arg, const char* group);
// The translation of args; the closing defaults and libraries are added at
// the top level outside a group.
Vector* options_handler(Vector* args, unsigned kind, const gcc_option* opener, bool topLevel,
                        option_handler_fn inputHandler);

// The device kind of "-mcpu=name" or of a plain name.
unsigned option_DeviceType(const char* text);
// The kind of a device name alone (no "=" is looked for).
unsigned option_deviceKindOfName(const char* name);
// The position of c in text; error 1195 and the end of the run (status 1)
// when c is missing or last.
const char* skipTo(const char* text, char c);
// Error 1195 naming the text ("unknown" for null), then the end of the run
// with status 1.
[[noreturn]] void option_malformed(const char* text);
// Whether arg begins with '-' and with one of the non-empty prefixes (the
// list ends with null).
bool option_matchAny(const char* arg, ...);
// The handler that appends its argument unchanged.
int noTranslation(unsigned kind, const char* arg, Vector* out, Vector* args, uint32_t index);
// The help classes named after "--help=" (1195 and status 1 when empty).
uint32_t option_helpClasses(const char* list);
// Prints "  name help" lines of the run's rows that pass `keep`.
void option_printRows(bool (*keep)(const gcc_option& row, uint32_t classes), uint32_t classes);
// The handler of --help: passes for Vexa, else prints and ends the run.
int option_help(unsigned kind, const char* arg, Vector* out, Vector* args, uint32_t index);

// The handler of -c: compileOnly for Zor kinds, passed for Vexa.
int option_compileOnly(unsigned kind, const char* arg, Vector* out, Vector* args, uint32_t index);

// Handler helpers shared by the tables.
void option_add(Vector* out, const char* text);  // appends an interned copy
// The argument after index, consumed; fatal 2041 naming `option` when none.
const char* option_next(Vector* args, uint32_t index, const char* option);
