// 18-family runtime startup module: the facts it is written from, the
// stack split among the three interrupt levels, and the assembler text.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>

// What the startup text depends on, gathered from the run's state.
struct StartupFacts {
    std::string chip_name;
    std::string include_path;       // <inc>/proc/<alias or name, lower case>
    bool has_extmem = false;
    uint64_t extmem_start = 0;
    bool j_series = false;
    bool arch_18v = false;          // vectored interrupts
    uint64_t runtime = 0, errata = 0, debugger = 1;
    bool checksum = false, serial = false;
    bool eeprom_space = false;
    bool smallconst_free = false, mediumconst_free = false;
    bool intcode_used = false, intcodelo_used = false, powerup_used = false;  // psect sizes of the previous link
    uint64_t comram_top = 0;        // highest COMRAM address
    bool has_stack_range = false;
    uint64_t stack_first = 0, stack_last = 0;
    bool software_stack = false;    // the code generator reported reentrant code
    uint32_t reported_interrupts = 0;  // levels with code reported by the code generator (0x1 low, 0x2 high)
    std::string stack_sizes;        // the sizes after "--stack=model:"
};

// Splits `available` bytes among main line, low and high priority (out[0..2]);
// `levels` is the startup's interrupt-level word.
void split_stack_sizes(const std::string& text, int available, uint32_t levels, uint32_t reported, int out[3]);
void write_startup_text(FILE* out, const StartupFacts& f);
struct DriverState;
struct PreviousLink;
// The facts of the run as they stand: chip, option words, classes, the
// chosen stack range and what the previous link placed.
StartupFacts zor18_startup_facts(const DriverState& d, const PreviousLink& link);
uint32_t startup_interrupt_levels();  // the interrupt-level word, ORed on each write
void startup_reset();
