// The assembler's keyword tables: mnemonics, directives and operator words,
// psect flags, OPT, ASMOPT, DEBUG_SOURCE and LIST option words, each written
// once as data and pre-hashed into an open-addressing table at compile time;
// the lookups the lexer makes, the instruction availability check and the
// reverse lookup of a node's mnemonic.
#pragma once

#include <cstdint>
#include <span>

struct DevState;
struct asm_node;

// Class masks of instruction records (architecture bits of the device).
enum : int32_t {
    CM_NONE = 0,
    CM_ANY = -1,
    CM_12 = 0x7,
    CM_14 = 0x38,
    CM_14E = 0x30,
    CM_12E14E = 0x36,
    CM_12IE14 = 0x3C,
};

struct KwRecord {
    const char* name;  // lower case
    uint16_t token;
    uint16_t subcode;
    uint32_t extra;
    int32_t mask;
};

// Which table a lookup uses.
enum KwTable { KW_MAIN, KW_PSECTFLAG, KW_OPT, KW_ASMOPT, KW_DEBUGSRC, KW_LISTOPT, KW_TABLES };

struct KwState {
    uint16_t subcode = 0;              // the grammar's value of the last keyword
    int32_t class_mask = 0;            // mask of the last instruction keyword
    bool psect_name_expected = false;  // "config" is then a name
    bool processor_mode = false;       // LIST-option lookups take device names
    const char* value = nullptr;       // the device name of a processor-name lookup
};

// The word list of a table, in the order given (the reverse lookup's order).
std::span<const KwRecord> kw_words(KwTable table);
// Slot count of a table.
uint32_t kw_slots(KwTable table);
uint16_t kw_hash(const char* lower_word);
// Whether the position table rejects a word for the main table.
bool kw_position_rejects(const char* word);

// A lookup keeps the grammar's value of the word it finds in the record.
int kw_lookup_main(KwState& st, const char* word);
int kw_lookup_psectflag(KwState& st, const char* word);
int kw_lookup_opt(KwState& st, const char* word);
int kw_lookup_asmopt(KwState& st, const char* word);
int kw_lookup_debugsrc(KwState& st, const char* word);
int kw_lookup_listopt(KwState& st, const char* word);
void check_insn_available(const DevState& dev, const KwState& st);
const char* kw_name_of(const asm_node* node);
