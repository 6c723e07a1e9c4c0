// The assembler listing: the final program as assembler text, each line
// numbered with its address and encoded words, in pages with headers, and
// the symbol table after it. Every character also goes to the relocatable
// listing, with the fields the linker completes given as relocations.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "asmctx.h"
#include "expr.h"

struct DevState;
struct asm_node;
struct asm_sym;
struct EncState;
struct RlfState;

// A word the encoder produced for the node being listed.
struct ListWord {
    uint32_t constant;  // the instruction bits
    asm_val value;      // the operand (zero when none)
    uint8_t size;       // field width in bits
};

struct ListState {
    std::string stamp;              // ctime text of the listing's start (ends with a new line)
    int page = 0;                   // number of the last page header printed
    uint32_t lines = 0;             // lines on the current page, 0 = a header is due
    uint32_t rows = 0;              // numbered rows so far (the listing-line counter)
    bool addr_pending = false;      // an address waits for the next row
    uint64_t addr = 0;              // that address, in address units
    asm_sym* addr_psect = nullptr;  // its psect when relocatable, else null
    bool node_fields = false;       // the node being listed has produced a field
    std::vector<ListWord> queue;    // words of the node being listed
    // The page layout of the source's controls, taken when the listing starts.
    uint32_t page_length = 0;       // lines per page, 0 = no paging
    uint32_t page_width = 0;        // columns
    const char* title = nullptr;
    const char* subtitle = nullptr;
    const char* version = "";      // the banner's version text (-ver=)
    RlfState* rlf = nullptr;        // the relocatable listing everything printed also goes to, or null
    const EncState* enc = nullptr;  // the encoder whose psect the queued words belong to
};

// Records the time stamp and writes the whole program (header and psects);
// from here on every character also goes to the context's relocatable listing.
void list_begin(AsmCtx& cx);
void list_queue_word(ListState& st, uint32_t constant, const asm_val* value, int size);
// Lists one node: encodes it in listing mode so that its address and words
// are queued for the first text line that follows.
void list_node(AsmCtx& cx, asm_node* node);
// One text line (with or without its new line), with the queued words.
void list_line(const DevState& dev, ListState& st, std::string_view text);
void list_symbols(AsmCtx& cx);
// Text outside the numbered rows (the summary comments).
void list_raw(ListState& st, std::string_view text);
