// The 10/12/14/16-family runtime startup module: the reset vector, the jump
// to the program's start, oscillator calibration, the saved reset bits and
// the enhanced devices' stack pointer, as assembler text.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>

// What the startup text depends on, gathered from the run's state.
struct ZorStartupFacts {
    std::string chip_name;
    uint32_t arch = 0;              // one-hot device kind
    uint64_t osccal = 0;            // OSCCAL address, 0 when none
    uint64_t osccon = 0;            // OSCCON address
    uint32_t oschow = 0;            // 1 RETLW, 2 CALWORD, 0 absent
    uint32_t banksize = 0x80;
    uint64_t runtime = 0, errata = 0, debugger = 1, pragmaconfig = 2;
    uint32_t oscval = 0;            // user's calibration value (--runtime=oscval:)
    uint64_t reset_addr = 0;
    uint64_t resetbits_addr = 0;
    bool range_removed = false, codeoffset_given = false;
    bool checksum = false, serial = false;
    bool reentrant = false;
    bool interrupt = false;         // the previous link's "intentry" psect has code
    bool powerup = false;           // the previous link's "powerup" psect has code
    bool has_stack_range = false;
    uint32_t stack_lo = 0, stack_hi = 0;
    std::string stack_sizes;        // the sizes after "--stack=model:"
};

// Splits `total` bytes between the main line and the interrupt (out[0..1]).
void zor_parse_stack_sizes(const std::string& text, int total, bool interrupt, int out[2]);
// The software-stack bytes the startup text allocated, per interrupt level.
struct ZorStackSplit {
    bool allocated = false;  // a reentrant stack was laid out
    int main = 0;            // level 0
    int interrupt = 0;       // level 1 (0: none allocated)
};
ZorStackSplit zor_write_startup_text(FILE* out, const ZorStartupFacts& f);
