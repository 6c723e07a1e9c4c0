// The assembler's command line: the option words with their case rules and
// prefix exceptions, their effects and defaults, and the source file names
// that follow them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct DevState;
struct HashTable;

struct AsmOptions {
    AsmOptions() = default;
    ~AsmOptions();
    AsmOptions(const AsmOptions&) = delete;
    AsmOptions& operator=(const AsmOptions&) = delete;

    bool auto_inline = false;       // -auto_inline
    bool asm_text = false;          // -a: assembler text instead of an object
    HashTable* protected_names = nullptr;  // -B names (127 chains), or null
    bool xref = false;              // -C
    std::string chip_file;          // -Cfile
    int format_mode = 0;            // -E digit
    bool format_digit_seen = false; // an -E digit came before an -Efile
    int page_length = 0;            // -F
    bool hex_constants = false;     // -H
    bool infinistack = false;       // -InfiniStack
    bool indel = false;             // -indel
    bool list_forced = false;       // -I: listing controls cannot switch listing off
    bool listing = false;           // -L
    std::string list_file;          // -Lfile
    std::string device;             // -mcpu= / --chip=, upper case
    bool no_merge = false;          // -NO_MERGE
    bool no_bankop = false;         // -no_bankop
    bool no_inline = false;         // -no_inline
    bool no_pa = false;             // -no_pa (also set by the pass order)
    bool no_split = false;          // -no_split
    bool no_gotobits = false;       // -no_gotobits
    bool no_bra = false;            // -no_bra
    bool no_trans = false;          // -no_trans
    bool optimise = false;          // -O
    std::string out_file;           // -Ofile
    bool ignore_cpos = false;       // -Q
    uint64_t rom = 0;               // -R
    int page_width = 0;             // -T
    bool width_given = false;       // -T was given
    std::string version;            // -ver=
    bool follow_asm_line = false;   // -V
    bool x_flag = false;            // -X
    std::string udf;                // --udf= page, empty when none
    bool short_paths = false;       // --lib
    bool maxizor = false;           // --maxizor
    bool xident = false;            // --xident
    bool debug = false;             // --opt= DEBUG
    bool speed = false;             // --opt= SPEED
    bool space = false;             // --opt= SPACE
    std::vector<std::string> files; // source files, in order
};

// Keeps the -E file's stream buffer for the run.
struct OptionsState {
    char err_buffer[1024];
};


// Scans the words: options up to the first word that is no option, files
// after it. Effects on the message engine and the other modules happen as
// each option is met; `command_file` is the "@" file the words came from.
void options_scan(AsmOptions& o, DevState& dev, const std::vector<std::string>& words, const std::string& command_file);
void parse_opt_words(AsmOptions& o, const char* text);
bool protected_name(const AsmOptions& o, const char* name);
