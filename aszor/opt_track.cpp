// The register-content tracker and the liveness scan of the optimiser.
//
// nxtuse is a depth-first search over the control flow from one node with
// an explicit stack (never deep recursion). A node met again after it was
// fully explored adds nothing; a path back to the node whose result is
// asked about (`stop`) reads nothing on the way (dead there); any other
// cycle (`loop: goto loop`), an unknown jump, a call, the end of the psect or a scan grown past
// its bound answers "live". Liveness is never guessed as dead.
#include "opt_track.h"

#include <cstring>
#include <unordered_map>
#include <vector>

#include "asmctx.h"
#include "device.h"
#include "opt_node.h"
#include "options.h"
#include "sym.h"

namespace {


// Nodes one scan may visit before it gives up and answers "live".
constexpr uint32_t kScanBound = 512;

enum Effect { E_NONE, E_READ, E_KILL };

bool file_op(const asm_node* n) { return n->op_arg1.a_kind == ARG_FILE; }

bool file_is(const asm_node* n, int64_t addr) { return file_op(n) && opt_is_const_reg(n, addr); }

bool bit_is(const asm_node* n, int64_t bit) {
    int64_t b;
    return opt_plain_const(n->op_arg2, &b) && b == bit;
}

bool is_wreg(const DevState& dev, const asm_node* n) { return chip_is_e14(dev) && file_is(n, 9); }

// The instruction kinds that take a file register operand.
bool file_insn(const asm_node* n) { return opt_file_kind(n) && file_op(n); }

// Instructions whose effect on every resource the scan knows; anything
// else is read as "may read everything".
bool known_kind(const asm_node* n) {
    if (opt_file_kind(n)) return true;
    switch (n->op_type) {
    case K_LITOP:
    case K_MOVLW:
    case K_NOARG:
    case K_MOVLP:
    case K_MOVLB:
    case K_PAGESEL:
    case K_BANKSEL:
    case K_ADDFSR:
    case K_MOVIW:
    case K_MOVWI:
    case K_TRIS:
    case K_GOTO:
    case K_LJMP:
    case K_RETURN:
    case K_RETLW:
        return true;
    default:
        return nk_is_silent(n);
    }
}

Effect effect_w(const DevState& dev, const asm_node* n) {
    if (is_wreg(dev, n)) return E_READ;
    switch (n->op_type) {
    case K_MOVLW:
        return E_KILL;
    case K_NOARG:
        if (n->op_subcode == SUB_CLRW) return E_KILL;
        if (n->op_subcode == 3) return E_READ;  // option
        return E_NONE;
    case K_MOVIW:
        return E_KILL;
    case K_MOVF:
    case K_INCDEC:
    case K_DECFSZ:
    case K_SWAPF:
    case K_ROT:
    case K_SHIFT:
        return opt_dest_w(n) ? E_KILL : E_NONE;
    case K_SUBWF:
    case K_LOGIC:
    case K_ADDWF:
    case K_LITOP:
    case K_MOVWF:
    case K_MOVWI:
    case K_TRIS:
        return E_READ;
    default:
        return E_NONE;
    }
}

bool status_op(const asm_node* n) { return file_is(n, 3); }

Effect effect_carry(const asm_node* n) {
    if (n->op_type == K_BITOP && status_op(n)) return bit_is(n, 0) ? E_KILL : E_NONE;
    if (n->op_type == K_BTFSC && status_op(n)) return bit_is(n, 0) ? E_READ : E_NONE;
    if (file_insn(n) && status_op(n)) return n->op_type == K_CLRF ? E_KILL : E_READ;
    switch (n->op_type) {
    case K_SUBWF:
        return n->op_subcode == SUB_SUBWFB ? E_READ : E_KILL;
    case K_ADDWF:
        return n->op_subcode == SUB_ADDWFC ? E_READ : E_KILL;
    case K_LITOP:
        return n->op_subcode == SUB_ADDLW || n->op_subcode == SUB_SUBLW ? E_KILL : E_NONE;
    case K_ROT:
        return E_READ;  // a rotate shifts the carry in
    case K_SHIFT:
        return E_KILL;
    default:
        return E_NONE;
    }
}

// The digit carry comes from the same additions and subtractions as the
// carry, but neither a rotate, a shift nor a bit operation of the carry
// changes it.
Effect effect_digit(const asm_node* n) {
    if (n->op_type == K_BITOP && status_op(n)) return bit_is(n, 1) ? E_KILL : E_NONE;
    if (n->op_type == K_BTFSC && status_op(n)) return bit_is(n, 1) ? E_READ : E_NONE;
    if (file_insn(n) && status_op(n)) return n->op_type == K_CLRF ? E_KILL : E_READ;
    switch (n->op_type) {
    case K_SUBWF:
    case K_ADDWF:
        return E_KILL;
    case K_LITOP:
        return n->op_subcode == SUB_ADDLW || n->op_subcode == SUB_SUBLW ? E_KILL : E_NONE;
    default:
        return E_NONE;
    }
}

// IRP selects the bank of an access through INDF: any file operand that is
// not a plain address other than INDF may be one.
Effect effect_irp(const asm_node* n) {
    if (n->op_type == K_BITOP && status_op(n)) return bit_is(n, 7) ? E_KILL : E_NONE;
    if (n->op_type == K_BTFSC && status_op(n)) return bit_is(n, 7) ? E_READ : E_NONE;
    if (file_insn(n) && status_op(n)) return n->op_type == K_CLRF || n->op_type == K_MOVWF ? E_KILL : E_READ;
    int64_t a;
    if (file_insn(n) && (!opt_plain_const(n->op_arg1, &a) || (a & 0x7F) == 0)) return E_READ;
    return E_NONE;
}

Effect effect_zero(const asm_node* n) {
    if (n->op_type == K_BITOP && status_op(n)) return bit_is(n, 2) ? E_KILL : E_NONE;
    if (n->op_type == K_BTFSC && status_op(n)) return bit_is(n, 2) ? E_READ : E_NONE;
    if (file_insn(n) && status_op(n)) return n->op_type == K_CLRF ? E_KILL : E_READ;
    switch (n->op_type) {
    case K_CLRF:
    case K_MOVF:
    case K_MOVIW:
    case K_INCDEC:
    case K_SUBWF:
    case K_LOGIC:
    case K_ADDWF:
        return E_KILL;
    case K_LITOP:
        return E_KILL;
    default:
        return E_NONE;
    }
}

// The 12 family keeps its page bits in STATUS (bits 5 to 7): an access of
// STATUS other than to one of its flags sees or changes them.
bool status_page_access(const DevState& dev, const asm_node* n) {
    if (!chip_is_12any(dev) || !file_insn(n) || !status_op(n)) return false;
    int64_t b;
    const bool flag_bit = (n->op_type == K_BITOP || n->op_type == K_BTFSC) && opt_plain_const(n->op_arg2, &b) && b < 5;
    return !flag_bit;
}

Effect effect_page(const DevState& dev, const asm_node* n, uint32_t res) {
    if (n->op_type == K_MOVLP || n->op_type == K_PAGESEL) return E_KILL;
    if (status_page_access(dev, n)) return E_READ;
    const int64_t pclath = chip_is_12any(dev) ? -1 : 10;
    if (file_insn(n) && file_is(n, pclath)) return n->op_type == K_MOVWF && res == RES_PAGE ? E_KILL : E_READ;
    if (opt_writes_pcl(n)) return E_READ;
    if (n->op_type == K_NOARG && n->op_subcode == SUB_NOP2 && !chip_is_e14(dev)) return E_READ;
    return E_NONE;
}

Effect effect_bank(const DevState& dev, const asm_node* n) {
    if (opt_touches_bank(dev, n)) return E_NONE;
    if (file_insn(n) && !opt_special_register(dev, n)) return E_READ;
    if (n->op_type == K_MOVIW || n->op_type == K_MOVWI) return E_READ;
    return E_NONE;
}

Effect effect_of(const DevState& dev, const asm_node* n, uint32_t res) {
    switch (res) {
    case RES_W:
        return effect_w(dev, n);
    case RES_CARRY:
        return effect_carry(n);
    case RES_ZERO:
        return effect_zero(n);
    case RES_DIGIT:
        return effect_digit(n);
    case RES_IRP:
        return effect_irp(n);
    case RES_PAGE:
    case RES_PAGESEL:
    case RES_PAGE_KEPT:
        return effect_page(dev, n, res);
    default:
        return effect_bank(dev, n);
    }
}

// What a return does to a resource; true when it reads it.
bool return_reads(const asm_node* n, uint32_t res) {
    switch (res) {
    case RES_W:
        if (n->op_type == K_RETLW) return false;
        return !(n->op_remark && std::strcmp(n->op_remark, ";W free") == 0);
    case RES_ZERO:
    case RES_DIGIT:
        // a routine hands back no zero flag or digit carry, but a run made
        // a procedure does: the code after its call still tests them
        return (n->op_flags & (OPF_PA_MADE | OPF_HANDS_FLAGS)) != 0;
    case RES_PAGE:
    case RES_PAGESEL:
        return false;
    default:
        return true;
    }
}

bool page_res(uint32_t res) { return res == RES_PAGE || res == RES_PAGESEL || res == RES_PAGE_KEPT; }

// A jump into another psect selects its target's page itself, except a
// goto written without page bits and the jumps of string tables.
bool jump_selects_page(const AsmOptions& opts, const asm_node* n) {
    if (opts.no_gotobits && n->op_type == K_GOTO) return false;
    const asm_sym* p = n->op_psect;
    return !(p && p->s_name && std::strncmp(p->s_name, "string", 6) == 0);
}

// A conditional block the linker decides (or not resolved yet): the code
// on from here is not the code that follows in the list.
bool open_condition(const asm_node* n) {
    return n->op_type == K_IF || n->op_type == K_ELSIF || n->op_type == K_ELSE;
}

// Outcome of visiting one node of the scan.
enum Step { S_LIVE, S_END, S_GO };

struct Succ {
    asm_node* node[2];
    bool cond[2];
    int count;
};

Step visit(const AsmCtx& cx, asm_node* n, bool cond, uint32_t res, Succ* out) {
    out->count = 0;
    if (!n || n->op_type == 0) return S_LIVE;
    if (page_res(res) && open_condition(n) && !nk_is_deleted(n)) return S_LIVE;
    if (opt_is_label(n) || nk_is_silent(n) || nk_is_deleted(n)) {
        out->node[0] = n->op_next, out->cond[0] = cond, out->count = 1;
        return S_GO;
    }
    if (!known_kind(n) || opt_is_call(n) || n->op_type == K_BRW) return S_LIVE;
    if (nk_is_return(n)) {
        if (cond || return_reads(n, res)) return S_LIVE;
        return S_END;
    }
    if (nk_is_jump(n)) {
        if (page_res(res)) {
            asm_node* t = opt_target(n);
            if (!t || t->op_psect == n->op_psect || !jump_selects_page(cx.opts, n)) return S_LIVE;
            if (res == RES_PAGE_KEPT) {
                // the jump selects its target's page: only the path past a
                // conditional one goes on
                if (!cond) return S_END;
                out->node[0] = n->op_next, out->cond[0] = false, out->count = 1;
                return S_GO;
            }
        }
        asm_node* t = opt_target(n);
        if (!t) return S_LIVE;
        out->node[0] = t, out->cond[0] = false, out->count = 1;
        if (cond) out->node[1] = n->op_next, out->cond[1] = false, out->count = 2;
        return S_GO;
    }
    const Effect e = effect_of(cx.dev, n, res);
    if (e == E_READ) return S_LIVE;
    if (e == E_KILL && !cond) return S_END;
    out->node[0] = n->op_next, out->cond[0] = nk_is_skip(n), out->count = 1;
    return S_GO;
}

}  // namespace

void trk_reset(TrackState& t) { t = TrackState{}; }

// The 12 family keeps its bank bits in FSR (bits 5 and 6): what a write of
// FSR leaves known. A clrf makes the whole register known 0; a bcf of a
// bank bit makes that bit known 0; any other write, or one that may not
// execute, leaves nothing known.
void trk_bank12_write(TrackState& t, const asm_node* n, bool cond) {
    const bool was_zero = t.fsr12_zero;
    t.fsr12_zero = false;
    int64_t bit = -1;
    if (!cond && n->op_type == K_CLRF) {
        t.bank12 = 3;
        t.fsr12_zero = true;
        return;
    }
    if (!cond && n->op_type == K_BITOP && opt_plain_const(n->op_arg2, &bit) && (bit == 5 || bit == 6)) {
        const uint8_t m = bit == 5 ? 1 : 2;
        if (n->op_subcode == SUB_BCF) {
            t.bank12 |= m;
            t.fsr12_zero = was_zero;  // clearing a bit of a register known 0
        } else {
            t.bank12 &= uint8_t(~m);
        }
        return;
    }
    t.bank12 = 0;
}

uint8_t trk_bank12(const TrackState& t) { return t.bank12; }
uint8_t trk_page(const TrackState& t) { return t.page; }
bool trk_fsr12_zero(const TrackState& t) { return t.fsr12_zero; }

void trk_forget(TrackState& t, bool with_w) {
    t.reg_known = false;
    if (with_w) t.w_known = false;
}

void trk_note_load_reg(TrackState& t, const asm_operand& reg) {
    t.w_known = false;
    t.reg_known = true;
    t.reg = reg;
}

void trk_note_load_imm(TrackState& t, const asm_val& v) {
    t.reg_known = false;
    t.w_known = true;
    t.w_val = v;
}

void trk_note_store(TrackState& t, const asm_operand& reg) {
    t.reg_known = true;
    t.reg = reg;
}

void trk_note_write(TrackState& t, const DevState& dev, const asm_operand& op) {
    if (!t.reg_known) return;
    int64_t a, b;
    // two different plain addresses in one bank are two registers; any
    // other pair may be one register under two names
    const int64_t mask = (int64_t(1) << bank_bits(dev)) - 1;
    if (op.a_kind == ARG_FILE && opt_plain_const(op, &a) && opt_plain_const(t.reg, &b) && ((a ^ b) & mask) != 0 &&
        (a & mask) > 1 && !(chip_is_e14(dev) && (a & mask) < 12))
        return;
    t.reg_known = false;
}

bool trk_w_const(const TrackState& t, int64_t* value) {
    if (!t.w_known || t.w_val.v_rtype != RT_ABS || t.w_val.v_sym) return false;
    if (value) *value = t.w_val.v_offs & 0xFF;
    return true;
}

bool trk_w_is(const TrackState& t, const asm_val& v) {
    if (!t.w_known || t.w_val.v_rtype != RT_ABS || v.v_rtype != RT_ABS || v.v_sym || t.w_val.v_sym) return false;
    return ((t.w_val.v_offs ^ v.v_offs) & 0xFF) == 0;
}

bool trk_w_equals_reg(const TrackState& t, const asm_operand& op) {
    if (!t.reg_known || op.a_kind != ARG_FILE || t.reg.a_kind != ARG_FILE) return false;
    int64_t a, b;
    if (!opt_plain_const(op, &a) || !opt_plain_const(t.reg, &b)) return false;
    return a == b;
}

bool trk_w_equals_var(const TrackState& t, const asm_operand& op) {
    if (!t.reg_known || op.a_kind != ARG_FILE || t.reg.a_kind != ARG_FILE) return false;
    const asm_val& a = op.a_val;
    const asm_val& b = t.reg.a_val;
    return expr_isReloc(&a) && a.v_rtype == b.v_rtype && a.v_sym && a.v_sym == b.v_sym && a.v_offs == b.v_offs &&
           !a.v_left && !a.v_right && !b.v_left && !b.v_right;
}

namespace {

int fsr_index(uint32_t bit) { return bit == 1 ? 0 : bit == 2 ? 1 : bit == 4 ? 2 : 3; }

// The operand's address within its bank, when it is a plain number.
bool bank_address(const DevState& dev, const asm_operand& op, int64_t* addr) {
    if (op.a_kind != ARG_FILE || !opt_plain_const(op, addr)) return false;
    *addr &= (int64_t(1) << bank_bits(dev)) - 1;
    return true;
}

}  // namespace

uint32_t trk_fsr_bit(const DevState& dev, const asm_operand& op) {
    int64_t a;
    if (!chip_is_14any(dev) || !bank_address(dev, op, &a)) return 0;
    if (a == 4) return 1;
    if (!chip_is_e14(dev)) return 0;
    return a == 5 ? 2 : a == 6 ? 4 : a == 7 ? 8 : 0;
}

bool trk_fsr_known(const TrackState& t, uint32_t bit) { return bit && (t.fsr_mask & bit) == bit; }

uint8_t trk_fsr_get(const TrackState& t, uint32_t bit) { return t.fsr_byte[fsr_index(bit)]; }

void trk_fsr_set(TrackState& t, uint32_t bit, int64_t byte) {
    if (!bit) return;
    t.fsr_mask = uint8_t(t.fsr_mask | bit);
    t.fsr_byte[fsr_index(bit)] = uint8_t(byte);
}

void trk_fsr_forget(TrackState& t, uint32_t mask) { t.fsr_mask = uint8_t(t.fsr_mask & ~mask); }

void trk_fsr_add(TrackState& t, int fsr, int64_t delta) {
    const uint32_t lo = fsr ? 4 : 1, hi = fsr ? 8 : 2;
    if (!trk_fsr_known(t, lo)) return trk_fsr_forget(t, lo | hi);
    const int64_t sum = int64_t(trk_fsr_get(t, lo)) + delta;
    trk_fsr_set(t, lo, sum & 0xFF);
    // the carry or borrow out of the low byte (an arithmetic shift: sum may be negative)
    const int64_t carry = sum >> 8;
    if (carry && trk_fsr_known(t, hi)) trk_fsr_set(t, hi, trk_fsr_get(t, hi) + carry);
}

bool trk_fsr_target(const TrackState& t, const DevState& dev, int fsr, int64_t offset, int64_t* address) {
    const uint32_t lo = chip_is_e14(dev) ? (fsr ? 4 : 1) : 1, hi = chip_is_e14(dev) ? (fsr ? 8 : 2) : 0;
    if (!trk_fsr_known(t, lo) || (hi && !trk_fsr_known(t, hi))) return false;
    *address = ((hi ? int64_t(trk_fsr_get(t, hi)) << 8 : 0) | trk_fsr_get(t, lo)) + offset;
    return true;
}

bool trk_is_indirect(const DevState& dev, const asm_operand& op) {
    int64_t a;
    if (!bank_address(dev, op, &a)) return false;
    return a == 0 || (chip_is_e14(dev) && a == 1);
}

bool trk_is_wreg(const DevState& dev, const asm_operand& op) {
    int64_t a;
    return chip_is_e14(dev) && bank_address(dev, op, &a) && a == 9;
}

namespace {

int scan(AsmCtx& cx, uint32_t res, asm_node* from, const asm_node* stop) {
    LiveState& ls = cx.live;
    ++ls.queries;
    ls.stack.clear();
    ls.seen.clear();
    uint32_t visited = 0;
    // a node right after a skip may be jumped over: the scan starts there
    // in the conditional state, so both paths are followed
    const bool start_cond = from && from->op_type != 0 && opt_after_skip(from);
    const asm_node* start_key =
        reinterpret_cast<const asm_node*>(reinterpret_cast<uintptr_t>(from) | (start_cond ? 1 : 0));
    ls.stack.push_back({const_cast<asm_node*>(start_key), start_cond, 0});
    ls.seen[start_key] = 1;
    Succ succ;
    std::vector<Succ> pending;  // successors of each frame
    pending.reserve(16);
    {
        const Step s = visit(cx, from, start_cond, res, &succ);
        if (s == S_LIVE) return 1;
        if (s == S_END) succ.count = 0;
        pending.push_back(succ);
    }
    while (!ls.stack.empty()) {
        LiveState::Frame& f = ls.stack.back();
        Succ& sc = pending.back();
        if (f.next >= sc.count) {
            ls.seen[f.node] = uint8_t((ls.seen[f.node] & ~1u) | 2u);
            ls.stack.pop_back();
            pending.pop_back();
            continue;
        }
        asm_node* n = sc.node[f.next];
        const bool c = sc.cond[f.next];
        ++f.next;
        // the conditional flag changes what a node does; a node met in both
        // states is scanned in both (the key carries the flag in its low bit)
        const asm_node* key = reinterpret_cast<const asm_node*>(reinterpret_cast<uintptr_t>(n) | (c ? 1 : 0));
        // around a loop back to the node whose result is asked about: that
        // node writes the resource again, so this path reads nothing
        if (n == stop) continue;
        auto it = ls.seen.find(key);
        if (it != ls.seen.end()) {
            // a cycle that does not pass the start: live, except for the
            // digit carry, which is live only where a test of it is met
            if ((it->second & 1) && res != RES_DIGIT) {
                ++ls.gave_up;
                return 1;
            }
            continue;  // explored before: nothing read there
        }
        if (++visited > kScanBound) {
            ++ls.gave_up;
            return 1;
        }
        const Step s = visit(cx, n, c, res, &succ);
        if (s == S_LIVE) return 1;
        ls.seen[key] = 1;
        if (s == S_END) {
            ls.seen[key] = 2;
            continue;
        }
        ls.stack.push_back({const_cast<asm_node*>(key), c, 0});
        pending.push_back(succ);
    }
    return 0;
}

}  // namespace

// Whatever may change the carry may change the digit carry too: a question
// about the carry is answered for both.
int nxtuse(AsmCtx& cx, uint32_t res, asm_node* from, const asm_node* stop) {
    if (scan(cx, res, from, stop)) return 1;
    return res == RES_CARRY ? scan(cx, RES_DIGIT, from, stop) : 0;
}

bool live_after(AsmCtx& cx, uint32_t res, const asm_node* n) { return nxtuse(cx, res, n->op_next, n) != 0; }
