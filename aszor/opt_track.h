// Register tracking and liveness for the optimiser: what W is known to hold
// at the current node of a walk, and whether W, a STATUS flag, the bank or
// the page state may still be read on some path from a node (`nxtuse`).
// Every answer the passes act on errs towards "live" and "unknown".
#pragma once

#include <cstdint>
#include <unordered_map>
#include <vector>

#include "node.h"

struct AsmCtx;
struct DevState;

// Resources of nxtuse (the grammar's token numbers).
enum : uint32_t { RES_W = 341, RES_CARRY = 305, RES_ZERO = 306, RES_BANK = 343, RES_PAGE = 347, RES_PAGESEL = 324 };
// The digit carry (no token of its own); nxtuse asks about it with every
// question about the carry.
constexpr uint32_t RES_DIGIT = 0x10000;
// The bank bit of indirect access on the 14-bit core (IRP, STATUS bit 7):
// read by every access that may go through INDF.
constexpr uint32_t RES_IRP = 0x10001;
// The page state as a select's own value, for leaving the select out: a
// return passes it on (the caller may go on in the page its callee left),
// a write of PCLATH may keep bits of it, and a jump into another psect
// that selects its target's page itself ends it.
constexpr uint32_t RES_PAGE_KEPT = 0x10002;

// nxtuse's work space (AsmCtx::live), kept between queries so no query
// allocates. Its construction is its reset.
struct LiveState {
    struct Frame {
        asm_node* node;  // the node's key: its address, or-ed with 1 when conditional
        bool cond;
        uint8_t next;  // successors already followed
    };
    std::vector<Frame> stack;
    std::unordered_map<const asm_node*, uint8_t> seen;  // 1: on the stack, 2: explored
    uint32_t queries = 0;                               // statistics
    uint32_t gave_up = 0;                               // answers "live" because a scan grew too long or met a cycle
};

// The tracker (AsmCtx::track): what W and the file-select registers are
// known to hold. The peephole walk empties it at the start of every run
// and at every label it meets; its construction is its reset.
struct TrackState {
    bool w_known = false;    // W holds w_val
    asm_val w_val{};         // an immediate operand's value
    bool reg_known = false;  // W holds the same byte as file register `reg`
    asm_operand reg{};
    uint8_t fsr_mask = 0;      // file-select registers whose byte is known (trk_fsr_bit)
    uint8_t fsr_byte[4] = {};  // the known bytes, by bit number
    uint8_t bank12 = 0;        // 12 family: bank bits of FSR known 0 (1: bit 5, 2: bit 6)
    bool fsr12_zero = false;   // 12 family: FSR cleared whole, nothing written to it since
    uint8_t page = 0;          // the page flag, copied into each node's op_rp2; cleared at calls and returns
};


void trk_reset(TrackState& t);
void trk_forget(TrackState& t, bool with_w);
void trk_note_load_reg(TrackState& t, const asm_operand& reg);
void trk_note_load_imm(TrackState& t, const asm_val& v);
// movwf: the register now holds what W holds (W's value stays known).
void trk_note_store(TrackState& t, const asm_operand& reg);
// A node that writes file register `op` (or an unknown one): what W was
// known to equal may change.
void trk_note_write(TrackState& t, const DevState& dev, const asm_operand& op);
bool trk_w_const(const TrackState& t, int64_t* value);  // W is a plain number
bool trk_w_is(const TrackState& t, const asm_val& v);   // W holds exactly v
bool trk_w_equals_reg(const TrackState& t, const asm_operand& op);
// W equals the variable `op` names: the same symbol (and offset) as the
// register W was last loaded from or stored to, with no write in between.
bool trk_w_equals_var(const TrackState& t, const asm_operand& op);

// The 12 family's bank knowledge: bank bits of FSR known 0 (1: bit 5, 2:
// bit 6), and whether FSR is known 0 as a whole (cleared, not written
// since). trk_bank12_write is called for every node that writes FSR.
void trk_bank12_write(TrackState& t, const asm_node* n, bool cond);
uint8_t trk_bank12(const TrackState& t);
// The page flag (reset with the rest of the tracker, so cleared at every
// call, return and label).
uint8_t trk_page(const TrackState& t);
bool trk_fsr12_zero(const TrackState& t);

// File-select knowledge: the bytes of the file-select registers that are
// known at the current node. A register is named by its bit: 1 for FSR
// (address 4) on the 14-bit families, 2, 4, 8 for addresses 5, 6, 7 on
// the enhanced core (FSR0H, FSR1L, FSR1H); 0 for any other operand.
uint32_t trk_fsr_bit(const DevState& dev, const asm_operand& op);
bool trk_fsr_known(const TrackState& t, uint32_t bit);
uint8_t trk_fsr_get(const TrackState& t, uint32_t bit);
void trk_fsr_set(TrackState& t, uint32_t bit, int64_t byte);
void trk_fsr_forget(TrackState& t, uint32_t mask);
// Adds `delta` to the 16-bit pointer FSRn of the enhanced core (addfsr,
// moviw/movwi with an increment mode); the high byte follows the carry
// when the low byte is known, otherwise both are forgotten.
void trk_fsr_add(TrackState& t, int fsr, int64_t delta);
// The address an indirect access through FSRn reaches (`offset` added),
// when every byte of the pointer is known.
bool trk_fsr_target(const TrackState& t, const DevState& dev, int fsr, int64_t offset, int64_t* address);
// An indirect register (INDF; INDF0 and INDF1 on the enhanced core).
bool trk_is_indirect(const DevState& dev, const asm_operand& op);
// WREG, the file-register name of W on the enhanced core.
bool trk_is_wreg(const DevState& dev, const asm_operand& op);

// 1 when `res` may be read on some path from `from` before it is
// overwritten, 0 when it certainly is not. `stop` is the node whose result
// is asked about (a path that comes round to it again reads nothing).
int nxtuse(AsmCtx& cx, uint32_t res, asm_node* from, const asm_node* stop);
// Liveness after a node: nxtuse from the node that follows it.
bool live_after(AsmCtx& cx, uint32_t res, const asm_node* n);
