// The 10/12/14/16-family options of the link and of the passes after it:
// the linker's class and placement options (with the software stack's
// range chosen from what the prelink left free), the HEX converter's fill,
// the HEX merge's options, the debug converter's, the configuration words,
// the family's library names, the flags taken from the code generator's
// metadata and the runtime sources compiled into a program.
#pragma once
#include <cstdint>
#include <cstdio>

#include "arglist.h"
#include "drvstate.h"
#include "vector.h"


// The family's link-time state.
struct ZorLinkState {
    bool prelink_seen = false;            // absolute_psect_options ran for the prelink
    bool has_stack_range = false;         // a software-stack range was chosen
    uint32_t stack_lo = 0, stack_hi = 0;  // linear addresses of that range
    bool eeprom_read = false;             // the program reads the EEPROM
    bool eeprom_write = false;            // the program writes the EEPROM
    uint32_t oscval = 0;                  // --runtime=oscval:<hex>, once read
    uint64_t saved_opt = 0;               // --opt as the set-up pass left it
};
ZorLinkState& zor_link();
void zor_linkReset();

// The prelink adds nothing; from the final link on the stack range is
// chosen from the prelink's unused ranges and absolute psects are placed.
// `symbols` holds the previous link's symbols (LinkSymbol*).
void zor_absolutePsectOptions(DriverState& d, arglist* list, Vector* symbols);
// One unused range the prelink reported, offered for the software stack.
void zor_offerStackRange(DriverState& d, const char* class_name, uint32_t lo, uint32_t hi);
// Chooses the first of the largest free STACK ranges; false when none.
bool zor_chooseStackRange(DriverState& d, arglist* list);
// "-p<psect>_text=<value>h" for a symbol named <psect>_absaddr; null otherwise.
const char* zor_absaddrOption(const char* name, uint64_t value);
void zor_linkerClassOptions(DriverState& d, arglist* list, bool interrupt);
void zor_hexFillOption(const DriverState& d, arglist* list, uint32_t flags);
void zor_hexFinishOptions(const DriverState& d, arglist* list);
const char* zor_defaultFillValue(uint32_t arch);
uint32_t zor_checksumAlgorithm(uint32_t arch);
void zor_debugFormatOptions(arglist* list, uint64_t format_bit);
// Writes one programmed configuration or ID-location word; false (nothing
// written) for an address outside both.
bool zor_writeConfigWord(FILE* out, const DriverState& d, uint64_t address, uint64_t value);
const char* zor_linkLibraryName(DriverState& d, const char* name);
const char* zor_libraryName(DriverState& d, const char* name);
int zor_reserveObjectRange(DriverState& d, const char* class_name, uint64_t start, uint64_t length);
void zor_prepareMemorySummary(DriverState& d);
// Whether a builtin qualifier row of the front ends applies to the device:
// the two "eeprom" rows (kind 'E') are told apart by whether the row has
// attribute bits, which fits a device with an EEPROM.
bool zor_builtinApplies(const DriverState& d, char kind, uint64_t attributes);
// Reads the code generator's metadata flags of the run.
void zor_readMetadataFlags(DriverState& d);
// The phase's runtime sources (RuntimeSource*), each path absolute under
// the installation's runtime-source directory.
Vector* zor_runtimeSources(DriverState& d, int phase);
// The relative names of the phase's runtime sources.
Vector* zor_runtimeSourceNames(const DriverState& d, int phase);
