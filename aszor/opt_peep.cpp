// The peephole pass: one walk over a code psect that keeps the register
// tracker up to date and makes local rewrites (known and dead loads,
// folded literals, literal returns, clears, skip forms, tail calls). A
// rewrite never touches a frozen node, a node of a jump table, or a node a
// skip may jump over, and never removes what a later node may still read.
#include <cstring>

#include "asmctx.h"
#include "device.h"
#include "node.h"
#include "opt_driver.h"
#include "opt_node.h"
#include "opt_track.h"
#include "options.h"
#include "strcache.h"
#include "sym.h"

namespace {

bool volatile_node(const asm_node* n) { return (n->op_flags & OPF_VOLATILE) != 0; }

// May the rules rewrite or remove this node?
bool free_to_change(const asm_node* n) { return n && n->op_type != 0 && !opt_fixed(n); }

bool dead_after(AsmCtx& cx, uint32_t res, const asm_node* n) { return !live_after(cx, res, n); }

int64_t mask8(int64_t v) { return v & 0xFF; }

// A plain register of general-purpose memory: no hardware changes it, so
// "W holds its value" stays true until an instruction writes it.
bool gpr_operand(const DevState& dev, const asm_operand& o) {
    int64_t a;
    if (o.a_kind != ARG_FILE || !opt_plain_const(o, &a)) return false;
    const int64_t mask = (int64_t(1) << bank_bits(dev)) - 1;
    return (a & mask) >= (chip_is_12any(dev) ? 0x10 : 0x20);
}

// A variable: a register named by a symbol of its own (no expression).
// Plain addresses are left to gpr_operand: they may name special registers.
bool var_operand(const asm_operand& o) {
    const asm_val& v = o.a_val;
    return o.a_kind == ARG_FILE && v.v_rtype == RT_SYM && v.v_sym && !v.v_left && !v.v_right;
}

// A write that may change which bank a register operand names.
bool selects_bank(const DevState& dev, const asm_node* n) {
    if (n->op_type == K_MOVLB || n->op_type == K_BANKSEL) return true;
    if (!opt_writes_file(n)) return false;
    if (opt_is_const_reg(n, 3)) {
        int64_t bit;
        return n->op_type != K_BITOP || !opt_plain_const(n->op_arg2, &bit) || bit >= 5;
    }
    if (chip_is_12any(dev) && opt_is_const_reg(n, 4)) return true;
    if (chip_is_e14(dev) && opt_is_const_reg(n, 8)) return true;
    return n->op_arg1.a_kind != ARG_FILE || n->op_arg1.a_val.v_rtype != RT_ABS;
}

constexpr uint32_t kAllFsr = 15;

bool fsr_address(const DevState& dev, int64_t a) { return a == 4 || (chip_is_e14(dev) && a >= 5 && a <= 7); }

// An indirect write through FSRn (`offset` from the pointer) may reach a
// file-select register itself, unless the pointer is known to lie elsewhere.
void indirect_write(TrackState& t, const DevState& dev, int fsr, int64_t offset) {
    int64_t a;
    if (trk_fsr_target(t, dev, fsr, offset, &a)) {
        a &= chip_is_e14(dev) ? 0xFFFF : 0xFF;
        // above the banked space lie the linear view of general memory and
        // program memory: no file-select register there
        if ((chip_is_e14(dev) && a >= 0x1000) || !fsr_address(dev, a & 0x7F)) return;
    }
    trk_fsr_forget(t, kAllFsr);
}

int fsr_number(const asm_operand& o) {
    int64_t n = 0;
    opt_plain_const(o, &n);
    return int(n & 1);
}

uint32_t fsr_pair(int fsr) { return fsr ? 12 : 3; }

// moviw/movwi: the increment modes step the pointer, movwi writes where it
// points.
void track_movi(TrackState& t, const DevState& dev, const asm_node* c, bool cond) {
    const int fsr = fsr_number(c->op_arg2);
    int64_t offset = 0, step = 0;
    if (c->op_arg1.a_kind == ARG_INDIRECT) {
        // modes 0 and 1 step before the access, 2 and 3 after it
        int64_t mode = 0;
        opt_plain_const(c->op_arg1, &mode);
        step = (mode & 1) ? -1 : 1;
        offset = mode < 2 ? step : 0;
    } else if (!opt_plain_const(c->op_arg1, &offset)) {
        if (c->op_type == K_MOVWI) trk_fsr_forget(t, kAllFsr);
        return;
    }
    if (c->op_type == K_MOVWI) indirect_write(t, dev, fsr, offset);
    if (!step) return;
    if (cond) return trk_fsr_forget(t, fsr_pair(fsr));
    trk_fsr_add(t, fsr, step);
}

// What the node does to the file-select knowledge.
void track_fsr(TrackState& t, const DevState& dev, const asm_node* c, bool cond) {
    switch (c->op_type) {
    case K_ADDFSR: {
        const int fsr = fsr_number(c->op_arg1);
        int64_t k;
        if (cond || !opt_plain_const(c->op_arg2, &k)) return trk_fsr_forget(t, fsr_pair(fsr));
        return trk_fsr_add(t, fsr, k);
    }
    case K_MOVIW:
    case K_MOVWI:
        return track_movi(t, dev, c, cond);
    case K_MOVIOP:
    case K_MOVIOFF:
        return trk_fsr_forget(t, kAllFsr);
    default:
        break;
    }
    if (!opt_writes_file(c)) {
        // data, tris and directives naming a file-select register
        if (!opt_file_kind(c)) trk_fsr_forget(t, trk_fsr_bit(dev, c->op_arg1));
        return;
    }
    const asm_operand& op = c->op_arg1;
    int64_t a;
    // a register named by a symbol may be any register
    if (op.a_kind != ARG_FILE || !opt_plain_const(op, &a)) return trk_fsr_forget(t, kAllFsr);
    if (trk_is_indirect(dev, op)) return indirect_write(t, dev, chip_is_e14(dev) ? int(a & 1) : 0, 0);
    const uint32_t bit = trk_fsr_bit(dev, op);
    if (!bit) return;
    if (cond) return trk_fsr_forget(t, bit);
    int64_t w;
    switch (c->op_type) {
    case K_MOVWF:
        if (trk_w_const(t, &w))
            trk_fsr_set(t, bit, w);
        else
            trk_fsr_forget(t, bit);
        return;
    case K_CLRF:
        return trk_fsr_set(t, bit, 0);
    case K_INCDEC:
    case K_DECFSZ: {
        const bool up = c->op_subcode == SUB_INCF || c->op_subcode == SUB_INCFSZ;
        const bool down = c->op_subcode == SUB_DECF || c->op_subcode == SUB_DECFSZ;
        if (trk_fsr_known(t, bit) && (up || down))
            trk_fsr_set(t, bit, trk_fsr_get(t, bit) + (up ? 1 : -1));
        else
            trk_fsr_forget(t, bit);
        return;
    }
    default:
        return trk_fsr_forget(t, bit);
    }
}

// What the node does to the tracker when no rule removed it.
void track(TrackState& t, const DevState& dev, asm_node* c, bool cond) {
    if (opt_is_label(c)) return trk_reset(t);
    track_fsr(t, dev, c, cond);
    if (opt_writes_file(c)) {
        trk_note_write(t, dev, c->op_arg1);
        if (selects_bank(dev, c)) trk_forget(t, false);
        if (chip_is_12any(dev)) {
            // FSR itself, or a register that may be FSR (through INDF or a symbol)
            int64_t a;
            const bool plain = opt_plain_const(c->op_arg1, &a);
            if (plain && (a & 0x1F) == 4) trk_bank12_write(t, c, cond);
            else if (!plain || (a & 0x1F) == 0) trk_bank12_write(t, c, true);
        }
        // WREG has a file address on the enhanced family
        if (chip_is_e14(dev) && !gpr_operand(dev, c->op_arg1)) trk_forget(t, true);
    }
    switch (c->op_type) {
    case K_MOVLW:
        if (cond || c->op_arg1.a_val.v_rtype != RT_ABS)
            trk_forget(t, true);
        else
            trk_note_load_imm(t, c->op_arg1.a_val);
        return;
    case K_NOARG:
        if (c->op_subcode == SUB_CLRW) {
            if (cond)
                trk_forget(t, true);
            else
                trk_note_load_imm(t, expr_const(0));
        } else if (c->op_subcode != SUB_NOP && c->op_subcode != 1 && c->op_subcode != SUB_NOP2) {
            trk_reset(t);
        }
        return;
    case K_MOVF:
        if (!opt_dest_w(c)) return;
        if (!cond && (gpr_operand(dev, c->op_arg1) || var_operand(c->op_arg1)) && !volatile_node(c))
            trk_note_load_reg(t, c->op_arg1);
        else
            trk_forget(t, true);
        return;
    case K_MOVWF:
        if (!cond && (gpr_operand(dev, c->op_arg1) || var_operand(c->op_arg1)) && !volatile_node(c))
            trk_note_store(t, c->op_arg1);
        return;
    case K_CLRF:
    case K_BITOP:
    case K_BTFSC:
    case K_TRIS:
    case K_GOTO:
    case K_LJMP:
    case K_PAGESEL:
    case K_MOVLP:
    case K_ADDFSR:
        return;
    case K_SUBWF:
    case K_LOGIC:
    case K_INCDEC:
    case K_ADDWF:
    case K_ROT:
    case K_SWAPF:
    case K_SHIFT:
    case K_DECFSZ:
        if (opt_dest_w(c)) trk_forget(t, true);
        return;
    case K_LITOP:
    case K_MOVIW:
        trk_forget(t, true);
        return;
    case K_MOVWI:
    case K_MOVLB:
    case K_BANKSEL:
        trk_forget(t, false);
        return;
    default:
        if (!nk_is_silent(c)) trk_reset(t);
        return;
    }
}

asm_node* next_of(asm_node* c) { return c->op_next; }

// The literal operation that computes what byte operation `n` computes
// from W and a register, 0 when there is none.
uint16_t literal_form(const DevState& dev, const asm_node* n) {
    if (n->op_type == K_LOGIC) {
        switch (n->op_subcode) {
        case SUB_ANDWF:
            return SUB_ANDLW;
        case SUB_IORWF:
            return SUB_IORLW;
        case SUB_XORWF:
            return SUB_XORLW;
        default:
            return 0;
        }
    }
    // the 12-bit families have no addlw
    if (n->op_type == K_ADDWF && n->op_subcode == SUB_ADDWF && !chip_is_12any(dev)) return SUB_ADDLW;
    return 0;
}

// A bank selection between a literal load and a return.
bool bank_step(const DevState& dev, const asm_node* n) {
    return n && (n->op_type == K_BITOP || n->op_type == K_MOVLB || n->op_type == K_CLRF) && !opt_fixed(n) &&
           opt_touches_bank(dev, n);
}

// A node a literal load may move back over: one that neither reads nor
// writes W, selects no bank, may not be skipped and is no transfer.
bool w_untouched(const DevState& dev, const asm_node* n) {
    if (!n || n->op_type == 0 || opt_is_label(n) || opt_fixed(n) || volatile_node(n) || opt_after_skip(n)) return false;
    if (opt_touches_bank(dev, n) || selects_bank(dev, n)) return false;
    if (n->op_type == K_ADDFSR) return true;
    if (!opt_file_kind(n) || nk_is_skip(n) || opt_dest_w(n)) return false;
    // WREG is W; on the enhanced core an indirect register may point at it
    if (trk_is_wreg(dev, n->op_arg1) || (chip_is_e14(dev) && trk_is_indirect(dev, n->op_arg1))) return false;
    switch (n->op_type) {
    case K_BITOP:
    case K_CLRF:
    case K_MOVF:
    case K_SWAPF:
    case K_ROT:
    case K_INCDEC:
    case K_SHIFT:
        return true;
    default:
        return false;  // movwf and the byte operations read W
    }
}

// movlw k moved back over the nodes before it that do not touch W. Tried
// after the rules that join a load with the node after it or remove it,
// so that a move never hides a fold, a literal return or a dead load.
bool hoist_literal(AsmCtx& cx, asm_node* c) {
    if (volatile_node(c)) return false;
    // movlw k; a bank selection or two; return: the return becomes retlw k
    const asm_node* n = c->op_next;
    for (int k = 0; k < 2 && bank_step(cx.dev, n); ++k) n = n->op_next;
    if (n && opt_is_ret(n)) return false;
    asm_node* first = nullptr;
    for (asm_node* p = c->op_prev; w_untouched(cx.dev, p); p = p->op_prev) first = p;
    if (!first) return false;
    node_unlink(c);
    node_insert_after(first->op_prev, c);
    opt_changed(cx.node);
    // the walk goes on after the old place; W holds k there
    if (c->op_arg1.a_val.v_rtype == RT_ABS)
        trk_note_load_imm(cx.track, c->op_arg1.a_val);
    else
        trk_forget(cx.track, true);
    return true;
}

// movlw k
bool rule_movlw(AsmCtx& cx, asm_node* c) {
    asm_node* n = c->op_next;
    int64_t k;
    const bool plain = opt_plain_const(c->op_arg1, &k);
    // fold with a literal operation right after it
    int64_t b;
    if (plain && n && n->op_type == K_LITOP && free_to_change(n) && opt_plain_const(n->op_arg1, &b) &&
        dead_after(cx, RES_CARRY, n) && dead_after(cx, RES_ZERO, n)) {
        int64_t v;
        switch (n->op_subcode) {
        case SUB_ADDLW:
            v = k + b;
            break;
        case SUB_SUBLW:
            v = b - k;
            break;
        case SUB_ANDLW:
            v = k & b;
            break;
        case SUB_IORLW:
            v = k | b;
            break;
        default:
            v = k ^ b;
            break;
        }
        c->op_arg1.a_val = expr_const(mask8(v));
        opt_free(cx, n);
        return false;  // C stays, with the folded value
    }
    if (n && opt_is_ret(n) && free_to_change(n)) {
        c->op_type = K_RETLW;
        c->op_subcode = SUB_RETLW;
        c->op_flags |= n->op_flags & OPF_HANDS_FLAGS;
        opt_free(cx, n);
        opt_changed(cx.node);
        return false;  // C stays, now the retlw
    }
    if (plain && trk_w_is(cx.track, c->op_arg1.a_val)) return opt_free(cx, c) != 0;
    // W holds x: movlw k; andwf x,w is andlw k
    if (n && free_to_change(n) && opt_dest_w(n) && !volatile_node(c) && !volatile_node(n) &&
        trk_w_equals_reg(cx.track, n->op_arg1)) {
        const uint16_t lit = literal_form(cx.dev, n);
        if (lit) {
            n->op_type = K_LITOP;
            n->op_subcode = lit;
            n->op_arg1 = c->op_arg1;
            n->op_arg2 = c->op_arg2;
            n->op_dest = c->op_dest;
            return opt_free(cx, c) != 0;
        }
    }
    if (!volatile_node(c) && dead_after(cx, RES_W, c)) return opt_free(cx, c) != 0;
    return hoist_literal(cx, c);
}

// movf x,w
bool rule_movf(AsmCtx& cx, asm_node* c) {
    if (!opt_dest_w(c) || volatile_node(c)) return false;
    if (trk_w_equals_reg(cx.track, c->op_arg1) && gpr_operand(cx.dev, c->op_arg1) && dead_after(cx, RES_ZERO, c)) return opt_free(cx, c) != 0;
    if (dead_after(cx, RES_W, c) && dead_after(cx, RES_ZERO, c)) return opt_free(cx, c) != 0;
    // W holds y: movf x,w; andwf y,w is andwf x,w
    asm_node* n = c->op_next;
    if (free_to_change(n) && n->op_type == K_LOGIC && opt_dest_w(n) && !volatile_node(n) &&
        trk_w_equals_reg(cx.track, n->op_arg1)) {
        n->op_arg1 = c->op_arg1;
        return opt_free(cx, c) != 0;
    }
    return false;
}

// movwf x: a file-select register that already holds W's known value
// keeps it; W known 0 becomes clrf x
bool rule_movwf(AsmCtx& cx, asm_node* c) {
    int64_t w;
    const uint32_t fsr = trk_fsr_bit(cx.dev, c->op_arg1);
    if (fsr && trk_fsr_known(cx.track, fsr) && !volatile_node(c) && trk_w_const(cx.track, &w) && uint8_t(w) == trk_fsr_get(cx.track, fsr))
        return opt_free(cx, c) != 0;
    // a variable W was just loaded from or stored to already holds W (a
    // plain address may be a register the hardware changes)
    if (!volatile_node(c) && trk_w_equals_var(cx.track, c->op_arg1)) return opt_free(cx, c) != 0;
    if (trk_w_const(cx.track, &w) && w == 0 && dead_after(cx, RES_ZERO, c)) {
        c->op_type = K_CLRF;
        c->op_subcode = SUB_CLRF;
        c->op_dest = DEST_TOKEN_F;
        opt_changed(cx.node);
        return false;
    }
    return false;
}

// clrf of a file-select register known to hold 0 (clrf sets the zero
// flag, so that must be unread)
bool rule_clrf(AsmCtx& cx, asm_node* c) {
    // 12 family: FSR (and with it the bank bits) cleared before and not
    // written since
    if (chip_is_12any(cx.dev) && opt_is_const_reg(c, 4) && trk_fsr12_zero(cx.track) && !volatile_node(c) && dead_after(cx, RES_ZERO, c))
        return opt_free(cx, c) != 0;
    const uint32_t fsr = trk_fsr_bit(cx.dev, c->op_arg1);
    if (fsr && trk_fsr_known(cx.track, fsr) && trk_fsr_get(cx.track, fsr) == 0 && !volatile_node(c) && dead_after(cx, RES_ZERO, c))
        return opt_free(cx, c) != 0;
    return false;
}

bool same_operand(const asm_operand& a, const asm_operand& b) {
    int64_t x, y;
    return a.a_kind == b.a_kind && opt_plain_const(a, &x) && opt_plain_const(b, &y) && x == y;
}

// incf/decf/comf
bool rule_incdec(AsmCtx& cx, asm_node* c) {
    asm_node* n = c->op_next;
    if (!free_to_change(n)) return false;
    // the zero flag is already set from the same value
    if (!opt_dest_w(c) && n->op_type == K_MOVF && same_operand(n->op_arg1, c->op_arg1) && !volatile_node(n) &&
        (!opt_dest_w(n) || dead_after(cx, RES_W, n))) {
        opt_free(cx, n);
        return false;
    }
    // incf + btfss STATUS,2 is incfsz
    int64_t bit;
    if ((c->op_subcode == SUB_INCF || c->op_subcode == SUB_DECF) && n->op_type == K_BTFSC &&
        n->op_subcode == SUB_BTFSS && opt_is_const_reg(n, 3) && opt_plain_const(n->op_arg2, &bit) && bit == 2 &&
        opt_next_real(n->op_next) && nxtuse(cx, RES_ZERO, n->op_next, c) == 0) {
        c->op_type = K_DECFSZ;
        c->op_subcode = c->op_subcode == SUB_INCF ? SUB_INCFSZ : SUB_DECFSZ;
        opt_free(cx, n);
        return false;
    }
    return false;
}

bool identity(const asm_node* c, int64_t w) {
    switch (c->op_type) {
    case K_LOGIC:
        return c->op_subcode == SUB_ANDWF ? w == 255 : w == 0;
    case K_SUBWF:
        return c->op_subcode == SUB_SUBWF && w == 0;
    case K_ADDWF:
        return c->op_subcode == SUB_ADDWF && w == 0;
    default:
        return false;
    }
}

// subwf, andwf/iorwf/xorwf, addwf families
bool rule_byteop(AsmCtx& cx, asm_node* c) {
    const bool sets_carry = c->op_type == K_SUBWF || c->op_type == K_ADDWF;
    const bool carry_ok = !sets_carry || dead_after(cx, RES_CARRY, c);
    int64_t w;
    // andwf with W known 0: the result is 0
    if (c->op_type == K_LOGIC && c->op_subcode == SUB_ANDWF && trk_w_const(cx.track, &w) && w == 0 && !volatile_node(c) &&
        !(chip_is_e14(cx.dev) && opt_is_const_reg(c, 9)) && dead_after(cx, RES_ZERO, c)) {
        if (opt_dest_w(c)) return opt_free(cx, c) != 0;  // W stays 0
        c->op_type = K_CLRF;
        c->op_subcode = SUB_CLRF;
        opt_changed(cx.node);
        return false;
    }
    if (trk_w_const(cx.track, &w) && identity(c, w) && carry_ok && dead_after(cx, RES_ZERO, c)) {
        if (!opt_dest_w(c)) return opt_free(cx, c) != 0;  // the register keeps its value
        if (!(chip_is_e14(cx.dev) && opt_is_const_reg(c, 9))) {
            c->op_type = K_MOVF;
            c->op_subcode = SUB_MOVF;
            opt_changed(cx.node);
            return false;
        }
    }
    // a result nobody reads
    if (opt_dest_w(c) && !volatile_node(c) && carry_ok && dead_after(cx, RES_W, c) && dead_after(cx, RES_ZERO, c))
        return opt_free(cx, c) != 0;
    return false;
}

// andlw/iorlw/xorlw/addlw
bool rule_litop(AsmCtx& cx, asm_node* c) {
    asm_node* n = c->op_next;
    if ((c->op_subcode == SUB_ANDLW || c->op_subcode == SUB_IORLW) && free_to_change(n) && opt_same_insn(cx, c, n))
        return opt_free(cx, c) != 0;
    int64_t k;
    if (!opt_plain_const(c->op_arg1, &k)) return false;
    k = mask8(k);
    const bool neutral = (k == 0 && (c->op_subcode == SUB_IORLW || c->op_subcode == SUB_XORLW)) ||
                         (k == 0 && c->op_subcode == SUB_ADDLW && dead_after(cx, RES_CARRY, c)) ||
                         (k == 255 && c->op_subcode == SUB_ANDLW);
    if (neutral && dead_after(cx, RES_ZERO, c)) return opt_free(cx, c) != 0;
    int64_t w;
    if (k == 0 && c->op_subcode == SUB_ANDLW && trk_w_const(cx.track, &w) && w == 0 && dead_after(cx, RES_ZERO, c))
        return opt_free(cx, c) != 0;
    return false;
}

// A byte operation or store that can stand after the moved skip.
bool store_like(const asm_node* n) {
    switch (n->op_type) {
    case K_SUBWF:
    case K_LOGIC:
    case K_ADDWF:
    case K_MOVWF:
        return true;
    default:
        return false;
    }
}

// btfsc b; goto L; movf y,w; O; L:  ->  movf y,w; btfss b; O; L: (the load
// now runs on both paths, so W and the zero flag must be dead at L)
bool hoist_load(AsmCtx& cx, asm_node* c) {
    asm_node* g = c->op_next;
    if (!free_to_change(g) || !opt_is_goto(g)) return false;
    asm_node* l = opt_target(g);
    asm_node* m = g->op_next;
    if (!l || !free_to_change(m) || m->op_type != K_MOVF || !opt_dest_w(m) || volatile_node(m)) return false;
    asm_node* o = m->op_next;
    if (!free_to_change(o) || !store_like(o) || o->op_next != l) return false;
    if (volatile_node(c) || opt_is_const_reg(c, 3) || (chip_is_e14(cx.dev) && opt_is_const_reg(c, 9))) return false;
    if (live_after(cx, RES_W, o) || live_after(cx, RES_ZERO, o)) return false;
    opt_free(cx, g);
    node_unlink(c);
    node_insert_after(m, c);
    c->op_subcode ^= 1;
    trk_forget(cx.track, true);  // the walk goes on after the skip, past the load
    opt_changed(cx.node);
    return false;
}

// Does `a` change STATUS bit `bit` as a side effect of what it computes?
bool sets_status_bit(const asm_node* a, int64_t bit) {
    const bool carry_like = a->op_type == K_SUBWF || a->op_type == K_ADDWF ||
                            (a->op_type == K_LITOP && (a->op_subcode == SUB_ADDLW || a->op_subcode == SUB_SUBLW));
    switch (bit) {
    case 0:
        return carry_like || a->op_type == K_ROT || a->op_type == K_SHIFT;
    case 1:
        return carry_like;
    case 2:
        switch (a->op_type) {
        case K_CLRF:
        case K_MOVF:
        case K_INCDEC:
        case K_SUBWF:
        case K_LOGIC:
        case K_ADDWF:
        case K_LITOP:
        case K_SHIFT:
        case K_MOVIW:
            return true;
        default:
            return a->op_type == K_NOARG && a->op_subcode == SUB_CLRW;
        }
    default:
        return false;  // the others only change by a write of STATUS
    }
}

// Could `a` change bit `bit` of the core register `x`?
bool changes_bit(const DevState& dev, const asm_node* a, int64_t x, int64_t bit) {
    if (opt_writes_file(a)) {
        int64_t addr;
        if (a->op_arg1.a_kind != ARG_FILE || !opt_plain_const(a->op_arg1, &addr) || trk_is_indirect(dev, a->op_arg1))
            return true;
        addr &= (int64_t(1) << bank_bits(dev)) - 1;
        int64_t other;
        if (addr == x) return !(a->op_type == K_BITOP && opt_plain_const(a->op_arg2, &other) && other != bit);
    }
    if (x == 3) return sets_status_bit(a, bit);
    if (fsr_address(dev, x)) return a->op_type == K_ADDFSR || a->op_type == K_MOVIW || a->op_type == K_MOVWI;
    return false;
}

// A straight-line instruction that may run before the test instead of on
// both of its paths.
bool common_kind(const asm_node* a) {
    if (opt_file_kind(a) || a->op_type == K_LITOP || a->op_type == K_MOVLW || a->op_type == K_ADDFSR) return true;
    return a->op_type == K_NOARG && (a->op_subcode == SUB_NOP || a->op_subcode == SUB_CLRW);
}

// btfsc x,b; goto L; A1..Ak; ... L: B1..Bk; ... where each Ai equals Bi:
// A1..Ak; btfsc x,b; goto L2; ... L: B1..Bk; L2: ... (both paths begin
// with the same instructions, which do not change the tested bit).
bool common_code(AsmCtx& cx, asm_node* c) {
    asm_node* g = c->op_next;
    if (!free_to_change(g) || !opt_is_goto(g) || volatile_node(c)) return false;
    int64_t x, bit;
    if (!opt_special_register(cx.dev, c) || !opt_plain_const(c->op_arg1, &x) || !opt_plain_const(c->op_arg2, &bit))
        return false;
    x &= (int64_t(1) << bank_bits(cx.dev)) - 1;
    // the value of an indirect register, PCL or WREG moves with everything
    if (trk_is_indirect(cx.dev, c->op_arg1) || x == 2 || trk_is_wreg(cx.dev, c->op_arg1)) return false;
    asm_node* label = opt_target(g);
    if (!label) return false;
    asm_node* a = g->op_next;
    asm_node* b = opt_next_real(label);
    asm_node* const first = a;
    asm_node* last = nullptr;  // the last matched Ai
    for (int k = 0; k < 64 && a && b && b != c && b != g && b != first; ++k) {
        if (!opt_same_insn(cx, a, b) || opt_fixed(a) || opt_fixed(b) || !common_kind(a) || volatile_node(a) ||
            a->op_type == K_LCALL || opt_changes_page(cx.dev, a) || opt_touches_bank(cx.dev, a) || selects_bank(cx.dev, a) ||
            changes_bit(cx.dev, a, x, bit))
            break;
        last = a;
        a = a->op_next;
        b = b->op_next;
    }
    // a skip among them must keep the node it skips
    if (!last || nk_is_skip(last) || !b || b->op_type == 0) return false;
    asm_node* to = b->op_type == K_LABEL ? b : opt_label_before(cx, b);
    opt_retarget(cx.node, g, to);
    node_unlink(c);
    node_unlink(g);
    node_insert_after(last, c);
    node_insert_after(c, g);
    trk_reset(cx.track);
    opt_changed(cx.node);
    return true;  // the walk goes on at the jump
}

// btfsc b; return; Y; return  ->  btfss b; Y; return
bool skip_over_return(AsmCtx& cx, asm_node* c) {
    asm_node* r = c->op_next;
    if (!free_to_change(r) || !opt_is_ret(r)) return false;
    asm_node* y = r->op_next;
    if (!y || y->op_type == 0 || opt_is_label(y) || opt_fixed(y) || !opt_one_word(y)) return false;
    asm_node* z = y->op_next;
    if (!z || z->op_type == 0 || !opt_same_insn(cx, r, z)) return false;
    opt_free(cx, r);
    c->op_subcode ^= 1;
    opt_changed(cx.node);
    return false;
}

bool rule_bittest(AsmCtx& cx, asm_node* c) {
    if (hoist_load(cx, c)) return true;
    const asm_node* next = c->op_next;
    const uint16_t sense = c->op_subcode;
    skip_over_return(cx, c);
    if (c->op_next != next || c->op_subcode != sense) return false;
    return common_code(cx, c);
}

// incfsz x,f; goto L1; goto L2; L1: addwf y,f; L2:  ->  incfsz x,f; addwf
// y,f (the skip jumps over the arithmetic itself)
bool rule_incfsz(AsmCtx& cx, asm_node* c) {
    if (c->op_subcode != SUB_INCFSZ || opt_dest_w(c)) return false;
    asm_node* g1 = c->op_next;
    if (!free_to_change(g1) || !opt_is_goto(g1)) return false;
    asm_node* g2 = g1->op_next;
    if (!free_to_change(g2) || !opt_is_goto(g2)) return false;
    asm_node* l1 = opt_target(g1);
    asm_node* l2 = opt_target(g2);
    if (!l1 || !l2 || l1 == l2) return false;
    bool after = false;  // L1 stands among the labels after the second jump
    for (asm_node* m = g2->op_next; m && opt_is_label(m); m = m->op_next) after |= m == l1;
    asm_node* x = after ? opt_next_real(g2->op_next) : nullptr;
    if (!x || (x->op_type != K_SUBWF && x->op_type != K_ADDWF) || opt_fixed(x)) return false;
    bool ends = false;  // L2 stands right after the arithmetic
    for (asm_node* m = x->op_next; m && opt_is_label(m); m = m->op_next) ends |= m == l2;
    if (!ends) return false;
    opt_free(cx, g1);
    opt_free(cx, g2);
    return false;
}

// movlw k; one or two bank selections; return  ->  the selections; retlw k
bool rule_return(AsmCtx& cx, asm_node* c) {
    asm_node* m = c->op_prev;
    int steps = 0;
    while (steps < 2 && bank_step(cx.dev, m)) m = m->op_prev, ++steps;
    if (steps == 0 || !m || m->op_type != K_MOVLW || !free_to_change(m) || volatile_node(m) || opt_after_skip(m))
        return false;
    c->op_type = K_RETLW;
    c->op_subcode = SUB_RETLW;
    c->op_arg1 = m->op_arg1;
    c->op_arg2 = m->op_arg2;
    c->op_dest = m->op_dest;
    opt_free(cx, m);
    opt_changed(cx.node);
    return false;
}

bool text_psect_of(const asm_sym* s, asm_sym** psect) {
    *psect = nullptr;
    if (s->s_node && s->s_node->op_psect) {
        *psect = s->s_node->op_psect;
        return std::strstr((*psect)->s_name, "text") != nullptr;
    }
    return (s->s_flags & SF_SIGNAT) != 0;
}

// A bank selection a caller makes right after a call: on the 14-bit core
// bcf/bsf of the bank bits RP0 and RP1; on the enhanced core bcf/bsf of
// BSR or a clrf of it (clrf STATUS would also clear the carry).
bool bank_reselect(const DevState& dev, const asm_node* n) {
    if (!n || n->op_type == 0 || opt_fixed(n) || volatile_node(n) || !chip_is_14any(dev)) return false;
    if (chip_is_e14(dev)) return (n->op_type == K_BITOP || n->op_type == K_CLRF) && opt_is_const_reg(n, 8);
    int64_t bit;
    return n->op_type == K_BITOP && opt_is_const_reg(n, 3) && opt_plain_const(n->op_arg2, &bit) &&
           (bit == 5 || bit == 6);
}

// The callee of a call whose bank on return nobody relies on: a C routine
// ("_" name in a text psect, or one with a signature) of the call's minkvg
// group.
bool c_callee(const asm_node* c) {
    const asm_val& v = c->op_arg1.a_val;
    if (v.v_rtype != RT_SYM || v.v_offs != 0 || !v.v_sym || v.v_sym->s_name[0] != '_') return false;
    asm_sym* callee_psect;
    if (!text_psect_of(v.v_sym, &callee_psect)) return false;
    return !callee_psect || merge_compatible(c->op_psect, callee_psect);
}

// The bank selections after a call, when they may go: a C routine may
// return in any bank and its caller selects one again before any banked
// access. The routine making the call must be compiled code too (a text
// psect), since its own caller then re-selects as well.
bool drop_reselect(AsmCtx& cx, asm_node* c, const asm_node* r) {
    const bool own_text = c->op_psect && std::strstr(c->op_psect->s_name, "text");
    if (!own_text || !c_callee(c)) return false;
    while (c->op_next != r) opt_free(cx, c->op_next);
    return true;
}

// The node after the bank selections that follow a call.
asm_node* after_reselect(const DevState& dev, asm_node* c) {
    asm_node* r = c->op_next;
    for (int k = 0; k < 8 && bank_reselect(dev, r); ++k) r = r->op_next;
    return bank_reselect(dev, r) ? nullptr : r;
}

// A call under a skip: only its bank selections can go, and only before a
// return.
void conditional_call(AsmCtx& cx, asm_node* c) {
    if (c->op_type == K_CALLW) return;
    asm_node* r = after_reselect(cx.dev, c);
    if (r && r != c->op_next && r->op_type == K_RETURN && (opt_is_ret(r) || chip_is_e14(cx.dev))) drop_reselect(cx, c, r);
}

// call _f; [bank selections;] return  ->  goto _f
// The page select a compiled caller writes before calling the table of
// function pointers selects the current page only; the long call selects
// the table's page itself, so that select is not written.
void drop_current_page_select(AsmCtx& cx, asm_node* c) {
    const asm_val& v = c->op_arg1.a_val;
    if (c->op_type != K_FCALL || v.v_rtype != RT_SYM || !v.v_sym || std::strcmp(v.v_sym->s_name, "fptable") != 0) return;
    asm_node* prev = c->op_prev;
    if (prev && prev->op_type == K_PAGESEL && prev->op_remark && std::strcmp(prev->op_remark, ";select current page") == 0 &&
        !(prev->op_flags & OPF_SEL_SUPPRESSED)) {
        prev->op_flags |= OPF_SEL_SUPPRESSED;
        opt_changed(cx.node);
    }
}

// A long call whose restore of this page after it is written whatever
// follows (-no_trans, or a select the node forces): its routine returns with
// its own page, and a plain call from its own psect may rely on that, so it
// does not become a long jump (which returns with the callee's page).
bool keeps_restore(const AsmOptions& opts, const asm_node* c) {
    if (c->op_type == K_CALL) return false;
    return opts.no_trans || (c->op_flags & OPF_EXEMPT);
}

bool rule_call(AsmCtx& cx, asm_node* c) {
    drop_current_page_select(cx, c);
    if (c->op_type == K_CALLW) return false;
    asm_node* r = after_reselect(cx.dev, c);
    if (!r) return false;
    const bool selects = r != c->op_next;
    if (r->op_type == K_RETURN && r->op_subcode == SUB_RETFIE) {
        // the enhanced core restores BSR at retfie; elsewhere the bank
        // selections are what the interrupted code resumes with
        if (selects && chip_is_e14(cx.dev)) drop_reselect(cx, c, r);
        return false;
    }
    if (opt_is_ret(r) && c_callee(c) && !keeps_restore(cx.opts, c)) {
        if (selects && !drop_reselect(cx, c, r)) return false;
        if (c->op_type == K_CALL) {
            c->op_type = K_GOTO;
        } else {
            c->op_type = K_LJMP;
            if (c->op_psect) c->op_psect->s_flags |= SF_TAIL_JUMP;
        }
        c->op_subcode = SUB_GOTO;
        opt_changed(cx.node);
        return false;
    }
    // a page state nobody reads afterwards: a return before the next
    // far transfer marks the psect
    if (!(c->op_psect && (c->op_psect->s_flags & SF_TAIL_JUMP)) && nxtuse(cx, RES_PAGE, r, c) == 0) {
        asm_node* n = r;
        for (int k = 0; k < 512 && n && n->op_type != 0; ++k, n = n->op_next) {
            if (opt_is_goto(n) || n->op_type == K_LJMP || n->op_type == K_FCALL) break;
            if (nk_is_return(n) && (n->op_type == K_RETLW || n->op_subcode == SUB_RETURN)) {
                if (c->op_psect) c->op_psect->s_flags |= SF_TAIL_JUMP;
                break;
            }
        }
    }
    return false;
}

// Applies the rules of one node; true when the node itself is gone.
bool rules(AsmCtx& cx, asm_node* c) {
    switch (c->op_type) {
    case K_MOVLW:
        return rule_movlw(cx, c);
    case K_MOVF:
        return rule_movf(cx, c);
    case K_MOVWF:
        return rule_movwf(cx, c);
    case K_CLRF:
        return rule_clrf(cx, c);
    case K_INCDEC:
        return rule_incdec(cx, c);
    case K_SUBWF:
    case K_LOGIC:
    case K_ADDWF:
        return rule_byteop(cx, c);
    case K_LITOP:
        return rule_litop(cx, c);
    case K_BTFSC:
        return rule_bittest(cx, c);
    case K_DECFSZ:
        return rule_incfsz(cx, c);
    case K_RETURN:
        return opt_is_ret(c) && rule_return(cx, c);
    case K_CALL:
    case K_LCALL:
    case K_FCALL:
        return rule_call(cx, c);
    default:
        return false;
    }
}

// A lower-case label ends a jump table: the nodes before it back to the
// table's last transfer are ordinary code (a psect's first lines carry the
// table mark until such a label).
void end_table_at(AsmCtx& cx, asm_node* label) {
    const char* name = label->op_label ? label->op_label->s_name : nullptr;
    if (!name || name[0] < 'a' || name[0] > 'z') return;
    for (asm_node* n = label->op_prev; n && n->op_type != 0 && (n->op_flags & OP_SWITCH); n = n->op_prev) {
        // a computed jump's table goes on over its labels
        if (nk_is_jump(n) || nk_is_return(n) || (n->op_flags & OPF_TABLE)) break;
        n->op_flags &= ~uint32_t(OP_SWITCH);
        opt_changed(cx.node);
    }
}

}  // namespace

void opt_peephole(AsmCtx& cx, asm_sym* p) {
    if ((p->s_psect.p_optim & PO_LIST) && !(p->s_psect.p_optim & PO_PEEP)) return;
    trk_reset(cx.track);
    asm_node* tail = p->s_psect.p_node->pl_tail;
    for (asm_node* c = p->s_psect.p_node->pl_head->op_next; c && c != tail;) {
        if (opt_is_label(c)) {
            if (c->op_type == K_LABEL) end_table_at(cx, c);
            trk_reset(cx.track);
            c = next_of(c);
            continue;
        }
        const bool cond = opt_after_skip(c);
        asm_node* after = c->op_next;
        if (!cond && free_to_change(c) && rules(cx, c)) {
            c = after;
            continue;
        }
        if (cond && opt_is_call(c) && free_to_change(c)) conditional_call(cx, c);
        track(cx.track, cx.dev, c, cond);
        if (opt_is_call(c) || nk_is_return(c)) trk_reset(cx.track);
        c->op_rp2 = trk_page(cx.track);
        if (chip_is_12any(cx.dev)) {
            // the bank bits known after the node, for the -a text
            c->op_rp0 = (trk_bank12(cx.track) & 1) ? 2 : 0;
            c->op_rp1 = (trk_bank12(cx.track) & 2) ? 2 : 0;
        }
        c = c->op_next;
    }
}
