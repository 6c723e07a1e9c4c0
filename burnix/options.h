// burnix's settings and command line: the option table with its quirks, the
// assembler-style number reader and the combination check.
#pragma once
#include <cstdint>
#include <string>

struct BurnixSettings {
    std::string input = "l.obj";
    std::string output;  // empty: the default ("l.hex", "l.com" after -B)
    bool outputGiven = false;
    bool defaultCom = false;  // -B seen: the default output is "l.com"
    int files = 0;            // file words seen
    uint32_t recordLength = 0;
    uint32_t rounding = 0;
    uint32_t fill = 0;
    bool fillGiven = false;
    uint32_t fillEnd = 0;
    bool fillEndGiven = false;
    bool binary = false;
    uint32_t base = 0;
    bool baseGiven = false;
    // Formats.
    bool intelLinear = false;   // -I
    bool motorola = false;      // -M
    bool motorolaSyms = false;  // -MA
    bool tek = false;           // -T
    bool tekExt = false;        // -TE
    bool crcFormat = false;     // -UB
    // Executable layouts.
    bool layoutA = false, layoutN = false, layoutP = false, layoutU = false, layoutUT = false;
    bool layoutX = false, layout8 = false, layoutE = false, relocTable = false, segParts = false;
    bool segTableOnly = false;  // -g
    bool dosMode = false;       // -8 or -E
    bool relocMode = false;     // -R or -L
    bool segTable = false;      // -A, -g, -x
    bool pSymbols = false;      // -S after -P without -N
    uint32_t layoutNumber = 0;
    bool layoutNumberGiven = false;  // -A, -E, -N or -P with a number
    uint32_t coffMagic = 336;
    std::string relocSymbol = "__Lbss";
    bool reverseOrder = false;  // -V
    std::string symbolFile;
    bool symbolFileGiven = false;
    bool checksums = false;
    std::string checksumFile;  // empty: standard input
    std::string xoutArg;
    unsigned errorLimit = 3;
    bool argsFromFile = false;
};

// The value of a hexadecimal digit, -1 for any other character (the number
// reader and the checksum list share it).
int hexval(int c);

// Reads a number of the assembler notations (0x prefix, H, O or Q suffix,
// decimal with an optional D). `pos` is left after the number; false on a
// malformed number.
bool parse_number(const char*& pos, uint32_t* value);

// Applies one command-line word (option or file). Fatal messages for bad
// options end the run.
void bxopt_word(BurnixSettings& s, const std::string& word);
// The start-up checks after all words: implied settings and fatal 410.
void bxopt_finish(BurnixSettings& s);
// Whether an executable layout is selected (each writes a binary file with
// its own headers).
bool bxopt_layoutSelected(const BurnixSettings& s);
