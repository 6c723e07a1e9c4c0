// The linker stand-in's model of one link: the options that shape the
// program, the modules read from objects and libraries, the psects they
// contribute to, the symbols they define and the fields left to patch.
// Every step of the link (load, place, relocate, write) reads and fills it.
#pragma once
#include <cstdint>
#include <map>
#include <string>
#include <vector>

// One address range of a class, in the class's address units.
struct WlRange {
    uint64_t lo, hi;  // inclusive
    uint64_t start_hi = ~uint64_t(0);  // the highest address a psect may start at
};

// A class named by a -A option (ranges) and optionally a -D option (delta).
struct WlClass {
    std::string name;
    std::vector<WlRange> ranges;  // in option order
    unsigned delta = 0;           // bytes per address unit from -D, 0 when not given
};

// One item of a -P option: a psect and where it goes.
struct WlPlacement {
    std::string psect;
    enum Kind { AFTER_PREVIOUS, AT_ADDRESS, IN_CLASS, IN_CLASS_TOP } kind = AFTER_PREVIOUS;
    uint64_t address = 0;  // AT_ADDRESS
    std::string cls;       // IN_CLASS, IN_CLASS_TOP
};

// The command line as the link reads it.
struct WlOptions {
    std::vector<std::string> inputs;               // objects and libraries, in order
    std::string output;                            // -o: the absolute object
    std::string mapFile;                           // -M
    std::string symFile;                           // -h+
    std::string cmfFile;                           // --cmf=
    std::string chip;                              // -Q: the machine name of the output
    std::map<std::string, WlClass> classes;        // -A and -D, by class name
    std::vector<std::vector<WlPlacement>> places;  // one list per -P option
    std::vector<std::string> logged;               // options accepted but without effect here
    std::vector<std::string> words;                // every word, for the map's command line
};

// A fixup of one field, as the object's RELOC record states it.
struct WlReloc {
    uint32_t at;                // byte offset of the field in its contribution
    uint8_t kindsize;           // kind (high nibble) and size (low nibble)
    std::string name;           // simple kinds: psect or symbol name
    std::vector<uint8_t> expr;  // complex kinds and range checks: the stream
};

// What one module puts into one psect.
struct WlContrib {
    int module;                  // index into WlLink::modules
    std::vector<uint8_t> bytes;  // the data, by byte offset from the contribution's start
    std::vector<bool> written;   // which bytes a TEXT record gave
    uint64_t sizeBytes = 0;      // extent declared by TEXT records
    uint64_t offset = 0;         // from the psect's base, in address units (set by placement)
    std::vector<WlReloc> relocs;
};

// An output psect: every module's psect of that name.
struct WlPsect {
    std::string name;
    uint16_t flags = 0;
    std::string cls;  // class from XPSECT ("" when none)
    unsigned space = 0;
    unsigned delta = 0;  // bytes per address unit (0: not stated)
    unsigned align = 1;  // reloc= in address units
    uint32_t limit = 0;  // PSECTLIM, 0 when none
    std::vector<WlContrib> contribs;
    uint64_t base = 0;  // link address, in address units
    uint64_t size = 0;  // in address units
    bool placed = false;
};

// A symbol definition or reference of a module.
struct WlSymbol {
    std::string name;
    std::string psect;  // "" for absolute; for REDIRECT the symbol it stands for
    uint32_t value = 0;
    uint16_t flags = 0;
    int module = -1;
};

// A DABS entry: absolute data memory that a module reserves.
struct WlDabs {
    unsigned space;
    uint64_t address, size;  // bytes
    std::string name;
    int module;
};

struct WlModule {
    std::string file;     // object file name (for a library member: library(member))
    std::string machine;  // from IDENT
    std::vector<WlSymbol> symbols;
    std::map<std::string, int> psectIndex;  // psect name -> contribution index in that psect
    bool hasStart = false;
    uint32_t startAddress = 0;
    std::string startPsect;
};

// A resolved symbol of the program.
struct WlResolved {
    int psect = -1;      // index into WlLink::psects, -1 absolute
    uint64_t value = 0;  // address units (absolute: the value itself)
    int module = -1;     // defining module, -1 for the linker's own symbols
    bool global = true;
};

// The whole link.
struct WlLink {
    WlOptions opt;
    std::vector<WlModule> modules;
    std::vector<WlPsect> psects;  // in order of first appearance
    std::map<std::string, int> psectByName;
    std::map<std::string, WlResolved> globals;              // resolved global symbols
    std::vector<std::map<std::string, WlResolved>> locals;  // per module
    std::vector<WlDabs> dabs;
    std::vector<std::string> errors;  // user errors, in the order found
};

// Reset of the whole model, for tests.
void wl_reset(WlLink& l);
// Records a user error (printed at the end; any error means no output).
void wl_error(WlLink& l, const std::string& text);

// Options: the words of the response file.
void wl_parseOptions(WlLink& l, const std::vector<std::string>& words);
// Numbers as the drivers write them: 0x1F, 1Fh, or decimal.
bool wl_number(const std::string& text, uint64_t* out);

// Loading: every object, and the library members that define a symbol that
// the modules loaded so far leave undefined.
void wl_load(WlLink& l);
// Placement of every psect in its class ranges or at its -P address.
void wl_place(WlLink& l);
// Symbol resolution, then every relocation and range check.
void wl_resolve(WlLink& l);
void wl_relocate(WlLink& l);
// The output files: absolute object, map, symbol and CMF files.
void wl_writeOutputs(WlLink& l);
// Removes the output files named by the options (after a failed link).
void wl_removeOutputs(const WlLink& l);

// Evaluates an expression stream as module `module` sees its names (its own
// piece of a psect, its local symbols first). Returns false with `why` set
// when it cannot be evaluated. For a range check, `check` receives A and B.
struct WlRangeCheck {
    bool present = false;
    std::string key;
    int64_t a = 0, b = 0;
};
bool wl_evaluate(WlLink& l, int module, const std::vector<uint8_t>& expr, int64_t* value, WlRangeCheck* check,
                 std::string* why);
// Value of a symbol as module `module` sees it; false when undefined.
bool wl_symbolValue(const WlLink& l, int module, const std::string& name, uint64_t* value);
// Link address of psect `name` as module `module` sees it (its own contribution).
bool wl_psectBase(const WlLink& l, int module, const std::string& name, uint64_t* value);
