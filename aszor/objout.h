// The object writer: the encoder's writer that turns encoded fields into
// TEXT data and relocations, and the order in which a module's records are
// written (header, psects, symbols, absolute data, code, closing records).
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "asmctx.h"
#include "expr.h"
#include "objexpr.h"
#include "objwrite.h"

struct AsmPos;
struct asm_sym;
struct NodeState;

struct ObjOutState {
    explicit ObjOutState(AsmPos& p);
    ~ObjOutState();  // closes the object file of a run that ended early
    ObjOutState(const ObjOutState&) = delete;
    ObjOutState& operator=(const ObjOutState&) = delete;

    AsmPos& pos;                         // where messages about a record name its symbol
    ObjWriter writer;                    // the object file's records
    FILE* fp = nullptr;                  // the object file, or null
    std::vector<uint64_t> high_water;    // per psect index: bytes written
    bool expr_error = false;             // an expression the format cannot carry was met
    unsigned error_base;                 // errors counted before this run (tests run many)
    std::vector<uint8_t> entry;          // the RELOC or SYM entry being written
    ObjExprBuf stream;                   // the postfix stream of that field's operand
    char file_buffer[1 << 16];           // the object file's output buffer
};

// The bits of a field of `width` bits that its operand's constant fills.
uint64_t objout_field_mask(int width);
// Bytes a field of `width` bits takes in a psect of `delta` bytes per unit.
size_t objout_field_bytes(uint8_t delta, int width);
// The postfix stream of a value in the byte order `order`; false (779
// reported) when a node cannot be carried by the object format.
bool objout_stream(const ObjOrder& order, const asm_val& v, std::vector<uint8_t>& out);
// The psect of that name, or null.
asm_sym* objout_find_psect(const NodeState& nodes, const char* name);
// Whether this run has failed (an object is then not left behind).
bool objout_failed(const ObjOutState& st);
void emit_object(AsmCtx& cx);
