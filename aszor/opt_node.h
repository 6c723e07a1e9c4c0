// The optimiser's shared ground: its state record, the node predicates every
// optimiser pass asks (skips, jumps, bank and page selects, frozen nodes)
// and the small node makers and freers that keep label references right.
#pragma once

#include <cstdint>
#include <unordered_set>

#include "nodekind.h"

struct DevState;
struct AsmCtx;
struct NodeState;
struct SymState;

struct asm_node;
struct asm_sym;
struct asm_operand;
struct asm_val;

// op_flags bits the optimiser reads or sets besides those of node.h and
// nodekind.h.
// (Plain constants: they are or-ed with the bits of the other passes' enums.)
constexpr uint32_t OPF_FROZEN = 0x1020;        // assembled with optimisation off or protected
constexpr uint32_t OPF_INLINED = 0x4000;       // a copy made by inlining
constexpr uint32_t OPF_PA_EXCLUDED = 0x10000;  // kept out of procedural abstraction
constexpr uint32_t OPF_PA_MADE = 0x20000;      // made or moved by procedural abstraction
// A return that ends a run moved out of its caller: the caller's code after
// the call goes on with the flags the run left (a copy of the return keeps it).
constexpr uint32_t OPF_HANDS_FLAGS = 0x40000;
// An entry of a computed-jump table (or a label among them): it keeps its
// size and place, and no label ends that mark.
constexpr uint32_t OPF_TABLE = 0x80000;

// On a psect: a call of it became a tail jump, or a call in it is followed
// by a return with the page state dead, so the page selected when its code
// returns is not its own. Merging moves the mark onto the labels of the
// psect whose code it describes (the psect itself may then take more code).
constexpr uint64_t SF_TAIL_JUMP = 0x800000;

// Sub-codes that share a token (keyword table).
enum : uint16_t {
    SUB_GOTO = 0,
    SUB_CLRF = 3,
    SUB_NOP = 2,
    SUB_RETFIE = 5,
    SUB_RETURN = 6,
    SUB_BTFSC = 6,
    SUB_BTFSS = 7,
    SUB_BCF = 4,
    SUB_BSF = 5,
    SUB_RETLW = 13,
    SUB_MOVLW = 11,
    SUB_MOVF = 16,
    SUB_DECFSZ = 22,
    SUB_INCFSZ = 30,
    SUB_DECF = 6,
    SUB_INCF = 20,
    SUB_COMF = 18,
    SUB_ADDLW = 7,
    SUB_SUBLW = 8,
    SUB_ANDLW = 9,
    SUB_IORLW = 10,
    SUB_XORLW = 12,
    SUB_ANDWF = 10,
    SUB_IORWF = 8,
    SUB_XORWF = 12,
    SUB_ADDWF = 14,
    SUB_SUBWF = 4,
    SUB_CLRW = 0,
    SUB_CALLSUB = 2304,
};

// The token of K_BITOP etc. come from nodekind.h; the grammar's file and W
// destination tokens.
enum : uint32_t { DEST_TOKEN_W = 341, DEST_TOKEN_F = 298 };

// Upper bound of the optimiser's repeat loops; a psect that has not settled
// by then is left as the last complete cycle made it.
constexpr uint32_t kOptMaxCycles = 10000;

// The optimiser's record (AsmCtx::opt): the running number of its labels
// and the labels it must keep. Its construction is its reset.
struct OptState {
    uint32_t label_counter = 0;                 // running number of generated labels
    std::unordered_set<const asm_sym*> pinned;  // labels used by more than jumps: never deleted
};
uint32_t opt_next_label_number(OptState& opt);
// Labels named by more than jumps (a table, movlw low(L)): never deleted.
void opt_pin(OptState& opt, const asm_sym* label);
bool opt_pinned(const OptState& opt, const asm_sym* label);
// Reports that a psect did not settle within kOptMaxCycles.
void opt_note_bound(const asm_sym* psect);

// ---- predicates --------------------------------------------------------
bool opt_is_label(const asm_node* n);  // a label or temporary-label definition
bool opt_is_sentinel(const asm_node* n);
bool opt_frozen(const asm_node* n);     // no pass may remove, move or rewrite it
bool opt_fixed(const asm_node* n);      // frozen or part of a jump table
bool opt_is_call(const asm_node* n);    // call, lcall, fcall, callw
bool opt_is_goto(const asm_node* n);    // goto (not bra)
bool opt_is_uncond(const asm_node* n);  // goto, bra, ljmp, return, retfie, retlw
bool opt_is_ret(const asm_node* n);     // return (not retfie)
// One word wherever it stands (no select is ever added), so a skip can
// jump over it.
bool opt_one_word(const asm_node* n);
bool opt_after_skip(const asm_node* n);
asm_node* opt_prev_real(const asm_node* n);  // the nearest earlier node that is no label, or null
asm_node* opt_next_real(asm_node* n);        // at or after n: no label, no sentinel (null at the end)
// The label node a plain-symbol jump or call goes to, or null.
asm_node* opt_target(const asm_node* n);
// The node after the entries of the computed jump `jump` (a write to PCL,
// or brw): the nodes after it that an index may land on, with the labels
// among them. A table of transfers (goto, retlw, ...) ends at a label that
// other code follows; a table with other entries ends at the first label
// one of its jumps goes to (the code its cases share). An index is one
// byte: at most 256 entries; an org or the psect's end ends it too.
// Deleted nodes are passed over.
asm_node* opt_table_end(const asm_node* jump);
bool opt_same_insn(AsmCtx& cx, const asm_node* a, const asm_node* b);
bool opt_plain_const(const asm_operand& o, int64_t* value);
bool opt_is_const_reg(const asm_node* n, int64_t addr);  // file operand is plain `addr`
uint32_t opt_bank_reg(const DevState& dev);                                 // bank-select register address, 0 when none
bool opt_sets_bank_bit(const DevState& dev, const asm_node* n, int b);
bool opt_touches_bank(const DevState& dev, const asm_node* n);
bool opt_changes_page(const DevState& dev, const asm_node* n);
bool opt_special_register(const DevState& dev, const asm_node* n);  // bank-independent core register operand
bool opt_dest_w(const asm_node* n);
// The kinds that take a file register operand.
bool opt_file_kind(const asm_node* n);
// Literal, bank-select and file-select kinds (no file register operand).
bool opt_literal_kind(const asm_node* n);
// Writes its file register operand (movf x,f too: a write of a hardware
// register is a write even of the same value).
bool opt_writes_file(const asm_node* n);
bool opt_writes_pcl(const asm_node* n);

bool opt_has_position(const asm_val* v);  // the value names `$`
// Code that names its own position (`$`) or a label plus an offset counts
// words between nodes: no node of such a psect may be removed or moved.
bool opt_position_dependent(asm_sym* p);

// ---- psect predicates --------------------------------------------------
// Both present, and in one minkvg group when either is in one.
bool merge_compatible(const asm_sym* a, const asm_sym* b);
bool mergeable_code_psect(const asm_sym* p);
// The candidate test of procedural abstraction and inlining.
bool merge_candidate(const asm_sym* p);

// ---- makers ------------------------------------------------------------
// A new label before `node` (one standing there already is reused).
asm_node* opt_label_before(AsmCtx& cx, asm_node* node);
// Takes a jump or call out of its label's references and use count.
void opt_drop_use(asm_node* jump);
// Points a jump or call at another label node, moving its reference.
void opt_retarget(NodeState& nodes, asm_node* jump, asm_node* label);
// Frees a node; labels go through delete_label. Returns 1 when freed.
int opt_free(AsmCtx& cx, asm_node* n);
void opt_changed(NodeState& nodes);

// abstraction helpers
// Bytes of a call plus a return on this device: what a copy of a routine
// may cost for inlining, and what a call of an abstracted run costs.
uint32_t opt_call_return_bytes(const DevState& dev);
