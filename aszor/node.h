// Instruction nodes: the in-memory program. Every statement with a lasting
// effect is one node in the doubly linked list of its psect; this module
// allocates and links nodes, keeps the label references, the comments that
// travel with nodes, the summary-comment file and the listing-line records.
#pragma once

#include <cstdint>
#include <cstdio>
#include <vector>

#include "expr.h"
#include "srcpos.h"

struct AsmCtx;
struct asm_sym;
struct ListState;
struct LstLine;

// Operand kinds of an operand slot.
enum : uint32_t { ARG_NONE = 0, ARG_LITERAL = 1, ARG_FILE = 2, ARG_CODE = 3, ARG_BIT = 4, ARG_INDIRECT = 5 };

// op_flags bits.
enum : uint32_t {
    OPF_NOLIST = 0x1,
    OPF_VOLATILE = 0x2,
    OP_SWITCH = 0x4,
    OP_REACHED = 0x8,
    OP_CJMP = 0x80,
    OPF_VOLSFR = 0x1000,
    OPF_HASH = 0x20,
};

struct asm_operand {
    uint32_t a_kind;  // ARG_*
    asm_val a_val;
};

struct asm_data {
    asm_data* next;
    asm_val value;
};

struct asm_node {
    uint32_t op_type;         // the statement's token; 0 only in the sentinels
    uint32_t op_work[4];      // optimiser work: [0] abstraction's node index, [3] the jump pass's walk mark
    uint32_t op_dest;         // destination token (f, w) or half/increment bits
    const char* op_srcfile;   // assembler source position
    uint64_t op_srcline;
    const char* op_cfile;     // high-level position in force
    uint64_t op_cline;
    uint64_t op_value;        // numeric argument of a directive
    asm_operand op_arg1;
    asm_operand op_arg2;
    asm_sym* op_label;        // the label a label node defines
    const char* op_text;      // string argument of a directive
    uint64_t op_tlab;         // number of a temporary-label definition
    asm_data* op_data;        // data items of a data directive
    std::vector<const char*>* op_comment;  // comment lines before the node, or null
    const char* op_remark;    // trailing comment of the line
    asm_node* op_next;
    asm_node* op_prev;
    asm_sym* op_psect;        // the psect whose list holds the node
    uint32_t op_offs;         // byte offset in the psect (sizing)
    uint16_t op_subcode;      // the keyword's subcode
    uint32_t op_flags;        // OPF_* and the bits of other passes
    uint32_t op_rp0, op_rp1, op_rp2;  // bank-select annotations
    LstLine* op_lstline;      // listing-line record, or null
    uint32_t op_callstack;    // call-stack depth of a routine entry
    asm_sym* op_macro;        // macro being expanded when made
    std::vector<asm_node*>* op_refs;  // on a label node: the nodes referring to it
    uint32_t op_serial;       // from 1; 0 once freed
    uint32_t op_dbgsrc;       // debug-source mode: 1 "c", 2 "asm"
    asm_node* op_partner;     // completing node of a conditional jump
};

struct psect_list {
    asm_sym* pl_sym;
    asm_node* pl_head;  // sentinels of op_type 0
    asm_node* pl_tail;
};

// One listed source line.
struct LstLine {
    const char* file;
    uint32_t line;
    asm_node* first;   // the first node of the line
    uint64_t offset;   // file offset just after the line
};

// Nodes per block: a block is large enough to come zeroed from the system,
// so a fresh node needs no clearing.
enum : uint32_t { NODE_BLOCK = 1024 };

struct NodeState {
    NodeState() = default;
    ~NodeState();
    NodeState(const NodeState&) = delete;
    NodeState& operator=(const NodeState&) = delete;

    asm_node* free_list = nullptr;    // freed nodes, the last freed first
    std::vector<asm_node*> blocks;    // the blocks of NODE_BLOCK nodes (kept for the reset)
    uint32_t fresh_left = 0;          // never used nodes at the end of the newest block
    uint32_t next_serial = 0;         // last serial number given
    std::vector<psect_list*> ps_list; // every psect's list, in creation order
    std::vector<const char*>* pending = nullptr;  // comments waiting for the next node
    FILE* summary = nullptr;          // the summary-comment file, or null
    char* summary_name = nullptr;
    std::vector<LstLine*> lst_lines;  // listing-line records in creation order
    bool listing_on = true;           // the source's listing switch (off: OPF_NOLIST)
    bool track_lines = false;         // a listing is made without -O
    bool follow_asm_line = false;     // -V: the high-level position is the assembler's
    uint32_t dbgsrc = 2;              // debug-source mode for new nodes (2 "asm")
    uint32_t labels_removed = 0;      // labels deleted by the passes
    bool changed = false;             // a pass rewrote something
};


asm_node* new_node(AsmCtx& cx);
asm_node* node_insert_after(asm_node* pos, asm_node* node);
asm_node* node_insert_after_located(AsmCtx& cx, asm_node* pos, asm_node* node);
asm_node* node_unlink(asm_node* node);
int node_free(NodeState& nodes, asm_node* node);
// The label node a jump or call goes to, or null.
asm_node* node_jump_target(const asm_node* node);
asm_node* node_label_before(AsmCtx& cx, asm_node* node);
void label_add_ref(asm_node* ref, asm_node* label);
void label_remove_ref(asm_node* ref, asm_node* label);
void build_label_refs(asm_sym* psect);
void clear_label_refs(asm_sym* psect);
int delete_label(NodeState& nodes, asm_node* label);
uint32_t remove_unused_labels(NodeState& nodes, asm_sym* psect);
// The list of a new psect (sentinels linked), appended to ps_list.
psect_list* psect_list_new(NodeState& nodes, asm_sym* psect);

void add_comment(NodeState& nodes, const char* text);
void take_pending_comments(const NodeState& nodes, std::vector<const char*>* out);
void clear_pending_comments(NodeState& nodes);
void node_copy_comments(asm_node* dst, const asm_node* src);
void node_free_comments(asm_node* node);
void node_for_each_comment(const asm_node* node, void (*fn)(const char* comment));
bool node_has_comments(const asm_node* node);
// The summary comments, into the listing `listing` (without their ";!"),
// or onto standard output when it is null.
void print_summary_comments(const NodeState& nodes, ListState* listing);
