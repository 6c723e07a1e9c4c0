// Complex relocation expressions: the postfix byte streams of COMPLEX
// relocations, range checks, COND_EXPR and LR_RELOC records. Codes table,
// a node reader that never leaves its body, and the stream builders.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "objrec.h"

enum ObjExprCode : uint8_t {
    OX_END = 0,
    OX_LOW = 1,
    OX_HIGH = 2,
    OX_CONST = 3,
    OX_ADD = 4,
    OX_SUB = 5,
    OX_MUL = 6,
    OX_DIV = 7,
    OX_SHL = 8,
    OX_SHR = 9,
    OX_AND = 10,
    OX_OR = 11,
    OX_XOR = 12,
    OX_NOT = 13,
    OX_NEG = 14,
    OX_BITF = 15,
    OX_PSECT = 16,
    OX_MOD = 17,
    OX_GE = 18,
    OX_KEY = 19,
    OX_DEFINED = 20,
    OX_ARM8R = 21,
    OX_ASHR = 22,
    OX_ABS = 23,
    OX_SYM = 32,
    OX_RELPSECT = 80,
    OX_RELSYM = 96,
    OX_SEGPSECT = 144,
    OX_SEGSYM = 160,
};

enum ObjExprOperand : uint8_t { OXO_NONE, OXO_U32, OXO_NAME };

struct ObjExprCodeInfo {
    uint8_t code;
    ObjExprOperand operand;
    int8_t arity;       // 0 leaf, 1..3 operators, -1 end/annotation
    const char* text;   // the dumper's operator text ("" for leaves)
    const char* token;  // the spelling used in object descriptions
};

// The codes table, and the entry for one code (null: not a valid code).
extern const ObjExprCodeInfo objexpr_codes[];
extern const size_t objexpr_codeCount;
const ObjExprCodeInfo* objexpr_info(uint8_t code);
// Operand kind of any byte as a code; bytes that are no code carry nothing.
ObjExprOperand objexpr_operandOf(uint8_t code);

// One node as read from a stream.
struct ObjExprNode {
    uint8_t code;
    uint32_t value;         // OX_CONST
    std::string_view name;  // name and text operands
};

// Reads the next node; false when the stream is cut off inside a node (the
// cursor is then bad) or the cursor is at its end.
bool objexpr_next(ObjCursor& c, ObjExprNode* node);

// Walks one stream from the cursor up to and including its terminating code
// (0, or 18 which ends a range check). Returns false when the body ends first.
bool objexpr_skip(ObjCursor& c);

// Stream builder: appends nodes in stream order.
struct ObjExprBuf {
    std::vector<uint8_t> bytes;
    const ObjOrder* order = &objrec_defaultOrder;
};

void objexpr_putConst(ObjExprBuf& b, uint32_t v);
void objexpr_putName(ObjExprBuf& b, uint8_t code, std::string_view name);
void objexpr_putOp(ObjExprBuf& b, uint8_t code);
void objexpr_putEnd(ObjExprBuf& b);
// Sizes of nodes, for fitting entries into records before writing them.
constexpr size_t objexpr_constSize() { return 5; }
inline size_t objexpr_nameSize(std::string_view name) { return name.size() + 2; }

// Builds a range-check RELOC entry (offset, 0x30, 19 key, A, B, 18) from two
// streams that carry no end code. Returns false (and appends nothing) when
// the entry would not fit in a record: size(A) + size(B) + length(key) + 5
// above 508.
bool objexpr_rangeCheck(std::vector<uint8_t>& out, const ObjOrder& order, uint16_t offset, std::string_view key,
                        const std::vector<uint8_t>& a, const std::vector<uint8_t>& b);
