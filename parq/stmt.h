// Statements and function bodies: every C statement lowered to labels,
// jumps and expression records; the declarations inside functions; the
// arguments of a function definition and its prototype line.
#pragma once

#include <cstdint>
#include <cstdio>
#include <vector>

struct LexState;

struct Symbol;
struct TreeNode;

// The cases of one switch while its body is read.
struct SwitchTable {
    TreeNode* expr = nullptr;  // the switch expression (an rvalue)
    struct Case {
        TreeNode* value;  // the value converted to the expression's type
        int64_t number;   // its value, for the duplicate check
        bool known;       // the value evaluated
        uint32_t label;
    };
    std::vector<Case> cases;     // in the order the cases appeared
    uint32_t default_label = 0;  // 0 while there is none
};

// The statement reader's record: the function whose body is being read,
// and the side files its definitions are written to.
struct StmtState {
    Symbol* function = nullptr;      // its symbol, null outside a body
    uint32_t return_label = 0;       // the label of its end
    bool no_value_required = false;  // a plain return and falling off the end are fine
    bool unreachable = false;        // the statement about to be read cannot be reached
    bool end_of_body = false;        // a declaration ended the body (a "}" is missing)
    unsigned body_level = 0;         // block level of the body's outermost block
    FILE* proto = nullptr;           // the prototype file of -P/-p, opened at the first definition
    bool proto_failed = false;       // it could not be made (reported once)
    FILE* info = nullptr;            // the function information file of --fipath
    bool info_failed = false;        // it could not be made (reported once)
    uint32_t body_start_line = 0;    // first line of the body being read
};

// The function whose body is being read, null outside a body.
Symbol* stmt_current_function(LexState& ls);

void stmt_reset(LexState& ls);
// Closes the prototype file (the exit routine).
void stmt_close_files(LexState& ls);

// The body of the function `fn`, whose declarator has just been read (its
// parameters are declared one level above the file).
void parse_function_body(LexState& ls, Symbol* fn);
// One statement; true when a `continue` to `continue_label` occurred in it.
bool parse_statement(LexState& ls, uint32_t continue_label, uint32_t break_label, SwitchTable* sw, bool* break_used);
Symbol* lookup_label(LexState& ls, Symbol* ident);
bool is_main(const Symbol* s);
// A line of the function information file (--fipath): a call of `callee`
// at the current line; with null, nothing.
void write_function_info(LexState& ls, const char* callee);
// Settles the arguments of a function definition: numbered, defined and
// written, checked against the prototype, and the prototype line.
void check_function_prototype(LexState& ls, Symbol* fn);
// Declarations inside a function: the K&R argument declarations (context
// SARG) and those of a block (SAUTO).
void parse_kr_declarations(LexState& ls);
void parse_local_declaration(LexState& ls, uint32_t context);
// asm ( "template" [: outputs [: inputs [: clobbers]]] ) ;
void parse_asm_statement(LexState& ls);
// An assignment written as a statement while 364 is kept quiet: an
// initialiser may give a const object its value.
void emit_assignment(LexState& ls, uint32_t op, TreeNode* target, TreeNode* value);
// The file-level `__config (...)` statement, its keyword just read.
void parse_config_statement(LexState& ls);
// Whether the token can begin a declaration.
bool starts_declaration(LexState& ls, int token);
