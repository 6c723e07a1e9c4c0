// P-code writer: the output and body streams, line markers with their two
// caches, declarations before use, and the records of symbols, types,
// expressions, labels, blocks, pragmas, assembler text and string literals.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <unordered_set>
#include <vector>

#include "type.h"

struct LexState;

struct Symbol;
struct TreeNode;

// String temporary file statistics.
struct StringStats {
    uint32_t count;
    uint32_t largest;
    uint64_t total;
};

// Line-marker cache of one stream kind. Lines are kept whole (32-bit), so a
// marker is never written twice for one position of a long file.
struct MarkerCache {
    const char* file;
    uint32_t line;
    bool valid;
};

// An initialiser record being read: its text is kept until it ends, so
// that the declarations its items need can go to the body before it.
struct RecordBuffer {
    FILE* stream = nullptr;  // the record's text so far (a memory stream), null when none is open
    char* text = nullptr;    // that text
    size_t size = 0;         // and its length
    MarkerCache start = {};  // the body's marker position when the record began
    MarkerCache cache = {};  // the markers written into the record
    long body_at = 0;        // the body's length when the record began
};

// The writer's streams and what it remembers of what it wrote: one per run,
// owned by the run's record and reached through `ls.writer`.
struct EmitState {
    FILE* out = nullptr;              // the p-code output (signature and declaration part)
    FILE* body = nullptr;             // the body temporary file
    FILE* strings = nullptr;          // the string temporary file
    uint32_t last_body_line = 0;      // line of the last marker written into the body
    StringStats string_stats = {};    // entries written to the string file
    MarkerCache body_cache = {};      // last marker of the body stream
    MarkerCache other_cache = {};     // last marker of the other streams
    std::vector<uint8_t> referenced;  // string labels written as ":s" leaves (one flag each)
    const char* inst_dir = nullptr;   // installation directory that --lib names are relative to
    size_t inst_len = 0;              // its length
    RecordBuffer record;                            // the initialiser record being read
    std::string scratch;                            // a type string being written
    std::vector<const Symbol*> open_layouts;       // tags whose member types are being declared
    std::unordered_set<const Symbol*> forward_tags;  // tags declared ahead of their layout that way
};

void emit_reset(LexState& ls);
void write_header(FILE* stream);
void emit_line_marker(LexState& ls, const char* file, uint32_t line, FILE* stream);
void emit_symbol_position(LexState& ls, FILE* stream, Symbol* sym);
void emit_block(LexState& ls, int token);
void emit_label(LexState& ls, uint32_t label);
void emit_exit_label(LexState& ls, uint32_t label);
void emit_function_entry(LexState& ls, Symbol* fn);
void emit_function_body_start(LexState& ls);
void emit_pragma(LexState& ls, FILE* stream, const char* format, ...) __attribute__((format(printf, 3, 4)));
void emit_expr_statement(LexState& ls, TreeNode* expr, FILE* stream);
void emit_init_item(LexState& ls, TreeNode* expr, FILE* stream);
// An initialiser record: begin gives the stream its text goes to (the
// body itself when a record is open already or no buffer can be made);
// end writes it to the body.
FILE* emit_record_begin(LexState& ls);
void emit_record_end(LexState& ls);
void emit_variable(LexState& ls, Symbol* sym, FILE* stream);
void emit_struct(LexState& ls, Symbol* tag, uint32_t kind, FILE* stream);
// emit_struct for a reference to the tag; `from_layout`: the reference is
// a member type of a layout record (which may name a tag declared later).
void emit_struct_ref(LexState& ls, Symbol* tag, uint32_t kind, FILE* stream, bool from_layout);
void emit_enum(LexState& ls, Symbol* tag, FILE* stream);
void emit_asm_lines(LexState& ls, const char* text, const char* suffix);
// An asm statement: the template, its operands (outputs first) and the
// registers it clobbers.
struct AsmOperand {
    char kind;               // 'o' output, 'i' input
    std::string name;        // symbolic name, "" for none
    std::string constraint;  // the constraint string
    std::string expr;        // the operand's expression as written
};
struct AsmStatement {
    std::string xa_template;
    std::vector<AsmOperand> xa_opnds;
    std::vector<std::string> xa_clobbers;
};
// The template's lines as assembler records, each with the suffix of the
// operands and clobbers.
void emit_asm_statement(LexState& ls, const AsmStatement& st);

// One case of a switch record: the value and its label.
struct SwitchCase {
    TreeNode* value;
    uint32_t label;
};
// The switch record: the expression, each case in order, the default label.
void emit_switch(LexState& ls, TreeNode* expr, const std::vector<SwitchCase>& cases, uint32_t default_label);
void emit_label_definition(LexState& ls, const char* prefix, uint32_t number);
// Appends one entry {label, length with the zero, mask, bytes and zero} for
// the literal node (its number and length) to the string temporary file.
void save_string_literal(LexState& ls, TreeNode* node, const void* bytes, uint64_t qualifiers);
// A pragma record whose text is taken as it is, never as a format.
void emit_pragma_text(LexState& ls, FILE* stream, const char* text);
void emit_expr(LexState& ls, TreeNode* expr, FILE* stream);
void declare_expression_symbols(LexState& ls, TreeNode* expr, FILE* stream);
void declare_type(LexState& ls, const Type& type, FILE* stream);
void declare_type_ref(LexState& ls, const Type& type, FILE* stream, bool from_layout);
const char* type_string(LexState& ls, const Type& type, bool lexical, bool expand, bool dims);
void print_type_string(LexState& ls, const Type& type, char delimiter, FILE* stream);

// Referenced string labels (the ":s" leaves written so far).
void string_mark_referenced(LexState& ls, uint32_t label);
bool string_is_referenced(LexState& ls, uint32_t label);
bool string_any_referenced(LexState& ls);
