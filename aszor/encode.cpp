// Instruction encoding: the instruction word of every class on every
// architecture, the page- and bank-select sequences, the FSR-offset
// expansions, data items and the placement directives.
#include "encode.h"

#include <cstring>

#include "alert.h"
#include "device.h"
#include "nodekind.h"
#include "node.h"
#include "options.h"
#include "sym.h"
#include "tlab.h"
#include "token.h"

namespace {

// The enumerators double as column indexes into OpRow::w, so their order has to match the table's
// columns. ANONE is one past the last column and must be screened out before any lookup.
enum Arch { A12, A12E, A12IE, A14, A14E, A14EX, ANONE };

// The first predicate that answers true decides, so the order matters wherever two of them hold
// for the same device: the 12any and 14any tests come last in their families as the catch-all.
Arch arch(const DevState& dev) {
    if (chip_is_12ie(dev)) return A12IE;
    if (chip_is_12e(dev)) return A12E;
    if (chip_is_12any(dev)) return A12;
    if (chip_is_14e(dev)) return A14E;
    if (chip_is_e14(dev)) return A14EX;
    if (chip_is_14any(dev)) return A14;
    return ANONE;
}

// A device classed as ANONE is neither baseline nor enhanced, so code that branches on baseline()
// alone takes its 14-bit path for it.
bool baseline(const DevState& dev) { const Arch a = arch(dev); return a == A12 || a == A12E || a == A12IE; }
bool enhanced(const DevState& dev) { const Arch a = arch(dev); return a == A14E || a == A14EX; }

// Table words by subcode, one column per architecture (0xFFFF: not used).
constexpr uint16_t X = 0xFFFF;
struct OpRow { uint16_t sub; uint16_t w[6]; };
constexpr OpRow kOpcodes[] = {
    {0, {0x040, 0x040, 0x040, 0x0103, 0x0103, 0x0103}},
    {1, {0x004, 0x004, 0x004, 0x0064, 0x0064, 0x0064}},
    {2, {0x000, 0x000, 0x000, 0x0000, 0x0000, 0x0000}},
    {3, {0x002, 0x002, 0x002, X, X, X}},
    {4, {0x003, 0x003, 0x003, 0x0063, 0x0063, 0x0063}},
    {5, {X, X, 0x01F, 0x0009, 0x0009, 0x0009}},
    {6, {X, X, 0x01E, 0x0008, 0x0008, 0x0008}},
    {7, {X, X, X, 0x3E00, 0x3E00, 0x3E00}},
    {8, {X, X, X, 0x3C00, 0x3C00, 0x3C00}},
    {9, {0xE00, 0xE00, 0xE00, 0x3900, 0x3900, 0x3900}},
    {10, {0xD00, 0xD00, 0xD00, 0x3800, 0x3800, 0x3800}},
    {11, {0xC00, 0xC00, 0xC00, 0x3000, 0x3000, 0x3000}},
    {12, {0xF00, 0xF00, 0xF00, 0x3A00, 0x3A00, 0x3A00}},
    {13, {0x800, 0x800, 0x800, 0x3400, 0x3400, 0x3400}},
    {15, {X, 0x010, 0x010, X, 0x0020, 0x0140}},
    {18, {X, X, X, X, 0x3700, 0x3700}},
    {19, {X, X, X, X, 0x3500, 0x3500}},
    {20, {X, X, X, X, 0x3600, 0x3600}},
    {22, {X, X, X, X, 0x3180, 0x3180}},
    {23, {X, X, X, X, 0x3200, 0x3200}},
    {24, {X, X, X, X, 0x000B, 0x000B}},
    {25, {X, X, X, X, 0x000A, 0x000A}},
    {26, {X, X, X, X, 0x0001, 0x0001}},
    {27, {X, X, X, X, 0x3100, 0x3100}},
    {28, {X, X, X, X, 0x0010, 0x0010}},
    {29, {X, X, X, X, 0x0018, 0x0018}},
};

// Returns 0 for an unknown architecture, for a missing row and for an X entry. As 0 is also the
// real word of subcode 2, a caller cannot read it as a failure.
uint32_t table_word(const DevState& dev, uint16_t sub) {
    const Arch a = arch(dev);
    if (a == ANONE) return 0;
    for (const OpRow& r : kOpcodes)
        if (r.sub == sub) return r.w[a] == X ? 0 : r.w[a];
    return 0;
}

// Everything the encoder emits passes through here, so e.out must be set first. The writer also
// advances e.loc, which advance_to and phase_check rely on.
void field(EncState& e, uint32_t bits, const asm_val* v, int width) { e.out->field(e, bits, v, width); }
void word(EncState& e, uint32_t bits) { field(e, bits, nullptr, 0); }

// Width of the file address at the bottom of a word. The destination bit and the opcode sit
// directly above it, which is why callers shift them left by this amount.
uint32_t file_width(const DevState& dev) { return bank_bits(dev); }

asm_val cst(int64_t n) { return expr_const(n); }

// (v >> shift) & mask, or (v << -shift) & mask, kept as a tree when v is
// relocatable.
asm_val shifted_mask(const EncState& e, const asm_val& v, int shift, int64_t mask) {
    // The work is done on a copy, because expr_binary writes its result into its left operand and
    // the caller's v is often used again.
    asm_val r{};
    copyexpr(e.exprs, &r, &v);
    // A shift of zero adds no node, so a relocatable value then carries just the mask.
    if (shift > 0) {
        const asm_val s = cst(shift);
        expr_binary(e.exprs, OPB_SHR, &r, &s);
    } else if (shift < 0) {
        const asm_val s = cst(-shift);
        expr_binary(e.exprs, OPB_SHL, &r, &s);
    }
    // The mask comes after the shift and so is given in the position the bits have in the
    // instruction word, not the one they had in the address.
    const asm_val m = cst(mask);
    expr_binary(e.exprs, OPB_AND, &r, &m);
    expr_simplify(e.exprs, e.syms, &r);
    return r;
}

// Address of the node in address units, as a value of its psect.
asm_val here(const EncState& e, const asm_node* n, int64_t plus) {
    // The node's own psect wins over the one being encoded, which serves as the fallback.
    asm_sym* p = n->op_psect ? n->op_psect : e.psect;
    const uint8_t d = p && p->s_psect.p_delta ? p->s_psect.p_delta : 1;
    asm_val v{};
    // op_offs counts bytes while the result counts address units: with a delta of 2, offset 6 and
    // plus 1 give 6 / 2 + 1 = 4.
    v.v_offs = int64_t(n->op_offs / d) + plus;
    // In an absolute psect the value stays a plain number, so operands built from it can fold
    // completely.
    if (p && !(p->s_flags & SF_ABS)) {
        v.v_rtype = RT_PSECT;
        v.v_sym = p;
    }
    return v;
}

// Rewrites v in place, so it must be given a private copy. Children are visited first, then a leaf
// is replaced by what it stands for; folding the result is left to expr_simplify.
void resolve(const EncState& e, asm_val* v, const asm_node* at, int depth) {
    // The depth counts both tree levels and symbol-to-symbol steps, so two symbols defined through
    // each other end here with the value left symbolic instead of recursing forever.
    if (depth > 64) return;
    const uint8_t kind = uint8_t(v->v_rtype & ~RT_SEG);
    switch (expr_shape(v->v_rtype)) {
    case SHAPE_UNARY:
        if (v->v_left) resolve(e, v->v_left, at, depth + 1);
        return;
    case SHAPE_BINARY:
        if (v->v_left) resolve(e, v->v_left, at, depth + 1);
        if (v->v_right) resolve(e, v->v_right, at, depth + 1);
        return;
    default: break;
    }
    if (kind == RT_SYM && !(v->v_rtype & RT_SEG)) {
        asm_sym* s = v->v_sym;
        // An undefined symbol, or one whose value refers back to itself, has nothing to substitute
        // and stays a symbol reference in the output.
        if (!s || (s->s_flags & SF_UNDEF) || s->s_val.v_sym == s) return;
        // The copy below overwrites v, so its addend and attribute are saved first. The addend
        // goes back on only after the recursion, because in a temporary label leaf v_offs is the
        // label number and adding to it early would name another label. A symbol worth 0x20 with
        // addend 3 ends as 0x23.
        const int64_t offs = v->v_offs;
        const uint8_t attr = v->v_attr;
        copyexpr(e.exprs, v, &s->s_val);
        resolve(e, v, at, depth + 1);
        v->v_offs += offs;
        v->v_attr = attr;
        return;
    }
    // In these two leaves v_offs holds the label number, and the leaf kind picks the forward or
    // the backward search.
    if (v->v_rtype == RT_LEAF35 || v->v_rtype == RT_LEAF36) {
        const asm_val t = tlab_lookup(e.tlab, uint16_t(v->v_offs), v->v_rtype == RT_LEAF35 ? T_TLAB_FWD : T_TLAB_BACK);
        *v = t;
        // A label in an absolute psect turns into a plain number, matching what here() does for
        // the current address.
        if (v->v_sym && (v->v_sym->s_flags & SF_ABS)) v->v_rtype = RT_ABS, v->v_sym = nullptr;
        return;
    }
    // This leaf is the address of the statement itself and v_offs is its addend in address units.
    // Without a node there is no address, so it stays as it is.
    if (v->v_rtype == RT_LEAF37 && at) {
        const int64_t offs = v->v_offs;
        *v = here(e, at, offs);
    }
}

// Constant value of a prepared operand, or false.
bool constant(const asm_val& v, int64_t* out) {
    // Leaves *out untouched on failure, so callers either test the result or start from a default
    // such as 0.
    if (v.v_rtype != RT_ABS) return false;
    *out = v.v_offs;
    return true;
}

// ---- statement kinds -----------------------------------------------------

uint32_t dbit(const asm_node* n) { return n->op_dest == T_W ? 0 : 1; }

// The base must already have its opcode bits shifted clear of the file field, since the operand
// fills the low file_width bits.
void enc_file(EncState& e, const asm_node* n, uint32_t base) {
    const asm_val f = enc_prepare(e, n->op_arg1.a_val, n);
    field(e, base, &f, int(file_width(e.dev)));
}

void enc_fileop(EncState& e, const asm_node* n) {
    const uint32_t w = file_width(e.dev);
    const uint32_t d = dbit(n);
    // The carry forms have fixed words of their own and must be caught before the general rule at
    // the end. The shift binds tighter than the OR, so with a 7-bit file field and d = 1 the word
    // is 0x3B00 | 0x80 = 0x3B80.
    if (n->op_type == K_SUBWF && n->op_subcode == SUB_SUBWFB && enhanced(e.dev)) return enc_file(e, n, 0x3B00 | d << w);
    if (n->op_type == K_ADDWF && n->op_subcode == SUB_ADDWFC && enhanced(e.dev)) return enc_file(e, n, 0x3D00 | d << w);
    if (n->op_type == K_SHIFT) return enc_file(e, n, table_word(e.dev, n->op_subcode) | d << w);
    // Here the subcode itself holds the opcode, with its lowest bit left for the destination:
    // subcode 2 with d = 1 and a 7-bit file field gives 3 << 7 = 0x180.
    enc_file(e, n, (uint32_t(n->op_subcode) | d) << w);
}

void enc_bitop(EncState& e, const asm_node* n) {
    const uint32_t w = file_width(e.dev);
    const asm_val f = enc_prepare(e, n->op_arg1.a_val, n);
    const asm_val b = enc_prepare(e, n->op_arg2.a_val, n);
    int64_t bit;
    if (constant(b, &bit)) {
        // An out-of-range number is reported and then cut to three bits so that it cannot spill
        // into the opcode: bit 9 is encoded as bit 1.
        if (bit < 0 || bit >= 8) {
            if (!e.listing) alert_raise(842 /* "bad bit number" */);
            bit &= 7;
        }
        // With a known bit number only the file address is left as operand. Subcode 5, bit 3 and a
        // 7-bit file field give (40 | 3) << 7 = 0x1580.
        field(e, (uint32_t(n->op_subcode) * 8 | uint32_t(bit)) << w, &f, int(w));
        return;
    }
    // ((b & 7) << w) + f over w + 3 bits, and the linker checks b <= 7
    asm_val op = shifted_mask(e, b, 0, 7);
    const asm_val sh = cst(w);
    expr_binary(e.exprs, OPB_SHL, &op, &sh);
    expr_binary(e.exprs, OPB_ADD, &op, &f);
    expr_simplify(e.exprs, e.syms, &op);
    // The check is made on b before masking; the masked value never exceeds 7 and would always
    // pass.
    if (!e.listing) e.out->range_check(e, "bit number", b, cst(7));
    field(e, uint32_t(n->op_subcode) << (w + 3), &op, int(w + 3));
}

void enc_literal(EncState& e, const asm_node* n, uint32_t base, int width) {
    const asm_val v = enc_prepare(e, n->op_arg1.a_val, n);
    field(e, base, &v, width);
}

// A jump or call target as a prepared value.
asm_val target_of(EncState& e, const asm_node* n) { return enc_prepare(e, n->op_arg1.a_val, n); }

// Only the address within the page goes into the word; the upper bits have to come from a page
// select executed earlier. With a page mask of 0x7FF, target 0xA34 becomes 0x2800 | 0x234 =
// 0x2A34.
void enc_goto_word(EncState& e, const asm_val& t) {
    const asm_val op = shifted_mask(e, t, 0, page_mask(e.dev));
    if (baseline(e.dev)) field(e, 0xA00, &op, 9);
    else field(e, 0x2800, &op, 11);
}

// Points the page bits back at the page holding the start of the psect being encoded. With no
// psect, or an absolute one, the base is the constant 0.
void psect_base_select(EncState& e) {
    asm_val base{};
    asm_sym* p = e.psect;
    if (p && !(p->s_flags & SF_ABS)) {
        base.v_rtype = RT_PSECT;
        base.v_sym = p;
    }
    enc_page_select(e, base);
}

void enc_bra_word(EncState& e, const asm_node* n, const asm_val& t) {
    asm_val off{};
    copyexpr(e.exprs, &off, &t);
    // a plain number is the offset itself; anything else is a target
    if (n->op_arg1.a_val.v_rtype != RT_ABS) {
        // The offset counts from the word after the branch: from 0x100 to 0x105 it is 0x105 -
        // 0x101 = 4. The test above reads the operand as written, because t may by now have
        // resolved to a number although the source named a label.
        const asm_val next = here(e, n, 1);
        expr_binary(e.exprs, OPB_SUB, &off, &next);
        expr_simplify(e.exprs, e.syms, &off);
    }
    int64_t k;
    if (constant(off, &k)) {
        // Comparing k with its 32-bit form catches numbers that look small only once truncated,
        // such as 0x100000005, which would otherwise pass as 5.
        const int32_t k32 = int32_t(uint32_t(uint64_t(k)));
        if ((k32 < -256 || k32 > 255 || int64_t(k32) != k) && !e.listing)
            alert_raise(1175 /* "branch out of range" */);
        // Masking gives the 9-bit two's complement form: -2 becomes 0x1FE and the word 0x33FE.
        const asm_val op = cst(k & 0x1FF);
        field(e, 0x3200, &op, 9);
        return;
    }
    // The linker can only test a <= b, so the two-sided range is folded into one value: adding 256
    // maps -256..255 to 0..511, which the AND with -512 clears to 0, while an offset of 256
    // becomes 512 and fails.
    if (!e.listing) {
        asm_val a{};
        copyexpr(e.exprs, &a, &off);
        const asm_val c256 = cst(256), cm = cst(-512);
        expr_binary(e.exprs, OPB_ADD, &a, &c256);
        expr_binary(e.exprs, OPB_AND, &a, &cm);
        e.out->range_check(e, "Branch", a, cst(0));
    }
    const asm_val op = shifted_mask(e, off, 0, 0x1FF);
    field(e, 0x3200, &op, 9);
}

void enc_jump(EncState& e, const asm_node* n) {
    const asm_val t = target_of(e, n);
    const uint32_t f = n->op_flags;
    const bool selects = !enc_plain_goto(e.opts, n);
    // The page bits must be set before the jump executes, as the jump word holds just the address
    // within the page.
    if (selects && (f & OPF_SEL_BEFORE)) enc_page_select(e, t);
    // The relative form is chosen only for an unoptimised bra on an enhanced device, with neither
    // select flag nor OP_CJMP set; in every other case the jump is written as a goto word.
    const bool bra = n->op_type == K_GOTO && n->op_subcode == SUB_BRA && enhanced(e.dev) && !e.opts.optimise &&
                     !e.opts.no_bra && !(f & (uint32_t(OPF_SEL_BEFORE) | uint32_t(OPF_SEL_AFTER) | uint32_t(OP_CJMP)));
    if (bra) enc_bra_word(e, n, t);
    else enc_goto_word(e, t);
    // Later code in this psect expects its own page to be selected, so the bits are restored for a
    // path that continues past the jump.
    if (selects && (f & OPF_SEL_AFTER)) psect_base_select(e);
}

void enc_call_word(EncState& e, const asm_val& t) {
    if (baseline(e.dev)) {
        // A relocatable target has no number yet and skips this test; it is masked below like the
        // others. With a page mask of 0x1FF the tested bit is 0x100, so target 0x300 raises the
        // message.
        int64_t k;
        // a baseline call reaches only the first half of a page
        if (constant(t, &k) && (uint64_t(k) & page_mask(e.dev) & ~(page_mask(e.dev) >> 1)) && !e.listing)
            alert_raise(2097 /* "call target 0x%llX lies in the upper half of a page" */, (unsigned long long)k);
        const asm_val op = shifted_mask(e, t, 0, page_mask(e.dev) >> 1);
        field(e, 0x900, &op, 8);
        return;
    }
    const asm_val op = shifted_mask(e, t, 0, page_mask(e.dev));
    field(e, 0x2000, &op, 11);
}

// Unlike enc_jump this does not consult enc_plain_goto: the node's flags alone decide about the
// selects.
void enc_longcall(EncState& e, const asm_node* n) {
    const asm_val t = target_of(e, n);
    if (n->op_flags & OPF_SEL_BEFORE) enc_page_select(e, t);
    enc_call_word(e, t);
    if (n->op_flags & OPF_SEL_AFTER) psect_base_select(e);
}

// A taken skip must pass over a whole expanded run of `words` words.
void guard_run(EncState& e, const asm_node* n, uint32_t words) {
    if (!nk_skipped_by(n)) return;
    // When the skip is not taken, this first branch hops over the second one into the run. When it
    // is taken, execution lands on the second branch, which jumps `words` ahead to the word after
    // the run.
    word(e, 0x3201);
    word(e, 0x3200 + words);
}

void fsr_range(EncState& e, int64_t k) {
    if ((k < -32 || k > 31) && !e.listing) alert_raise(1339 /* "operand must be a %u-bit wide %s value" */, 6u, "signed");
}

// The 6-bit FSR offset of `base` (addfsr, moviw/movwi k[n]). With the
// infinite stack a constant past the field's reach is taken in steps of 31:
// `add` words (addfsr of the same pointer) move the pointer before the word,
// and with `undo` the same steps back after it, so the pointer ends where it
// started. A skip before the node passes over the whole run (guard_run).
void fsr_offset(EncState& e, const asm_node* n, const asm_val& offset, uint32_t base, uint32_t add, bool undo) {
    const asm_val k = enc_prepare(e, offset, n);
    int64_t kv;
    // One word suffices for a relocatable offset, for one that fits, and whenever the infinite
    // stack is off; in the last case fsr_range reports a number that does not fit.
    if (!constant(k, &kv) || (kv >= -32 && kv <= 31) || !e.opts.infinistack) {
        if (constant(k, &kv)) fsr_range(e, kv);
        const asm_val op = shifted_mask(e, k, 0, 0x3F);
        field(e, base, &op, 6);
        return;
    }
    const uint32_t m = enc_fsr_steps(kv);
    // The guard goes out before the run and must count it exactly: m steps, the word itself and,
    // with undo, m steps back.
    guard_run(e, n, (undo ? 2 * m : m) + 1);
    const int64_t step = kv < 0 ? -31 : 31;
    for (uint32_t i = 0; i < m; ++i) word(e, add | uint32_t(step & 0x3F));
    // The word carries what the steps leave over. For k = 100, three steps of 31 make 93 and the
    // remainder is 7; for k = -100 the remainder -7 is stored as 0x39.
    word(e, base | uint32_t((kv - step * int64_t(m)) & 0x3F));
    if (undo)
        for (uint32_t i = 0; i < m; ++i) word(e, add | uint32_t((-step) & 0x3F));
}

void enc_addfsr(EncState& e, const asm_node* n) {
    int64_t fsr = 0;
    constant(n->op_arg1.a_val, &fsr);
    // The FSR number sits in bit 6. The same base serves as the stepping word, and nothing is
    // undone because moving the pointer is the purpose of the instruction.
    const uint32_t base = 0x3100 | uint32_t(fsr & 1) << 6;
    fsr_offset(e, n, n->op_arg2.a_val, base, base, false);
}

void enc_movi(EncState& e, const asm_node* n) {
    int64_t fsr = 0;
    constant(n->op_arg2.a_val, &fsr);
    const uint32_t n1 = uint32_t(fsr & 1);
    // The indirect form keeps the addressing mode in the two low bits and the FSR number in bit 2;
    // a bad mode is reported and cut to two bits so that it cannot reach the FSR bit.
    if (n->op_arg1.a_kind == ARG_INDIRECT) {
        int64_t mode = 0;
        constant(n->op_arg1.a_val, &mode);
        if (mode < 0 || mode > 3) {
            if (!e.listing) alert_raise(809 /* "unknown addressing mode (%d)" */, int(mode));
            mode &= 3;
        }
        const asm_val op = cst(mode);
        field(e, table_word(e.dev, n->op_subcode) | n1 << 2, &op, 2);
        return;
    }
    // Bit 7 tells the store from the load and bit 6 names the FSR. The steps use addfsr words for
    // the same FSR and are undone, so the access leaves the pointer unchanged.
    const uint32_t base = 0x3F00 | (n->op_type == K_MOVWI ? 0x80u : 0u) | n1 << 6;
    fsr_offset(e, n, n->op_arg1.a_val, base, 0x3100 | n1 << 6, true);
}

void enc_movi_three(EncState& e, const asm_node* n) {
    const asm_val a = enc_prepare(e, n->op_arg1.a_val, n);
    const asm_val b = enc_prepare(e, n->op_arg2.a_val, n);
    int64_t nv = 0, bv = 0;
    constant(a, &nv);
    const bool w = n->op_dest == T_W;
    if ((nv < 0 || nv > 1) && !e.listing) alert_raise(1339 /* "operand must be a %u-bit wide %s value" */, 1u, "unsigned");
    if (n->op_type == K_MOVIOP) {
        if (constant(b, &bv) && (bv < 0 || bv > 7) && !e.listing)
            alert_raise(1339 /* "operand must be a %u-bit wide %s value" */, 3u, "unsigned");
        field(e, 0x0010 | (w ? 0u : 8u) | uint32_t(nv & 1) << 2, &b, 4);
        return;
    }
    // This form is always a single word: an offset outside -32..31 is reported whatever the stack
    // option, never split into steps.
    if (constant(b, &bv)) fsr_range(e, bv);
    const asm_val op = shifted_mask(e, b, 0, 0x3F);
    field(e, 0x3F00 | (w ? 0u : 0x80u) | uint32_t(nv & 1) << 6, &op, 6);
}

void enc_noarg(EncState& e, const asm_node* n) {
    if (n->op_subcode == SUB_NOP2) {
        // Both variants transfer control to the very next word: a branch with offset 0, or a goto
        // to the node's own address plus one unit.
        if (enhanced(e.dev) && !e.opts.no_bra) word(e, 0x3200);
        else enc_goto_word(e, here(e, n, 1));
        return;
    }
    word(e, table_word(e.dev, n->op_subcode));
}

void enc_debug(EncState& e, const asm_node* n) {
    switch (n->op_type) {
    case K_INDELIRQ: enc_literal(e, n, 0x0002, 1); return;
    case K_SETCNT:
        // The two architecture groups differ in opcode and also in operand width, five bits
        // against six.
        if (arch(e.dev) == A14EX) enc_literal(e, n, 0x0020, 5);
        else enc_literal(e, n, 0x0140, 6);
        return;
    default: word(e, n->op_subcode); return;
    }
}

void enc_data(EncState& e, const asm_node* n) {
    // The subcode is the item size in bytes, so 2 makes 16-bit fields.
    const int width = int(n->op_subcode) * 8;
    for (asm_data* d = n->op_data; d; d = d->next) {
        // Passing n for each item means the current address is that of the start of the statement,
        // even for items further along the list.
        const asm_val v = enc_prepare(e, d->value, n);
        field(e, 0, &v, width);
    }
}

void enc_cond(EncState& e, const asm_node* n) {
    const asm_val c = enc_prepare(e, n->op_arg1.a_val, n);
    // A condition that comes out as a number needs nothing from the linker and writes nothing.
    if (c.v_rtype != RT_ABS && !e.listing) e.out->condition(c);
}

void enc_message(EncState& e, const asm_node* n) {
    if (e.listing) return;
    // The text travels as an argument of a "%s" message, so percent signs in it print as they
    // stand. A null text prints as an empty one.
    const char* text = n->op_text ? n->op_text : "";
    switch (n->op_subcode) {
    case 0: alert_raise(2066 /* "%s" */, text); break;
    case 1: alert_raise(2067 /* "%s" */, text); break;
    default: alert_raise(2080 /* "%s" */, text); break;
    }
}

void advance_to(EncState& e, uint64_t to) {
    // zero units until the location reaches `to`
    while (e.loc < to) {
        const uint64_t before = e.loc;
        field(e, 0, nullptr, 0);
        // Stops if the writer did not move the location; otherwise the loop would never end.
        if (e.loc == before) break;
    }
}

// Requires e.psect to be set, since the delta is read from it before the kind is looked at.
// Statements that place data turn unit counts into bytes with that delta, because e.loc is in
// bytes.
void enc_kind(EncState& e, asm_node* n) {
    asm_sym* p = e.psect;
    const uint8_t delta = p->s_psect.p_delta ? p->s_psect.p_delta : 1;
    switch (n->op_type) {
    case K_SUBWF: case K_MOVF: case K_SWAPF: case K_ROT: case K_LOGIC: case K_INCDEC: case K_ADDWF:
    case K_DECFSZ: case K_SHIFT:
        enc_fileop(e, n);
        return;
    case K_MOVWF: case K_TRIS: case K_CLRF: enc_file(e, n, uint32_t(n->op_subcode) << file_width(e.dev)); return;
    case K_BITOP: case K_BTFSC: enc_bitop(e, n); return;
    case K_LITOP: case K_MOVLW: case K_RETLW: enc_literal(e, n, table_word(e.dev, n->op_subcode), 8); return;
    // The bank field's width depends on the device, so it is asked for instead of fixed.
    case K_MOVLB: enc_literal(e, n, table_word(e.dev, 15), int(bank_select_bits(e.dev))); return;
    // the page register has seven bits: an eighth would carry into the opcode
    case K_MOVLP: enc_literal(e, n, 0x3180, 7); return;
    case K_NOARG: case K_RETURN: case K_BRW: case K_CALLW: enc_noarg(e, n); return;
    case K_TRAP: case K_INDELRET: case K_INDELPUSH: case K_INDELPOP: case K_INDELIRQ: case K_SETCNT:
        enc_debug(e, n);
        return;
    case K_ADDFSR: enc_addfsr(e, n); return;
    case K_MOVIW: case K_MOVWI: enc_movi(e, n); return;
    case K_MOVIOP: case K_MOVIOFF: enc_movi_three(e, n); return;
    // A plain call gets no page selects; the source is responsible for them.
    case K_CALL: enc_call_word(e, target_of(e, n)); return;
    case K_GOTO: case K_LJMP: enc_jump(e, n); return;
    case K_LCALL: case K_FCALL: enc_longcall(e, n); return;
    case K_PAGESEL:
        if ((n->op_flags & OPF_SEL_AFTER) && !(n->op_flags & OPF_SEL_SUPPRESSED)) enc_page_select(e, target_of(e, n));
        return;
    case K_BANKSEL: enc_bank_select(e, enc_prepare(e, n->op_arg1.a_val, n)); return;
    case K_DB: case K_DF: enc_data(e, n); return;
    case K_DS: {
        int64_t count = 0;
        constant(n->op_arg1.a_val, &count);
        // Reserved space moves the location without writing anything, so the listing needs a new
        // block where output resumes.
        e.loc += uint64_t(count) * delta;
        e.out->new_block();
        return;
    }
    case K_ORG:
        // The location is set, not advanced: op_value is in address units from the start of the
        // psect.
        e.loc = n->op_value * delta;
        e.out->new_block();
        return;
    // Unlike ds and org, an align fills the gap with zero units, so the output stays contiguous.
    case K_ALIGN: advance_to(e, enc_align(e.loc, n->op_value, delta)); return;
    case K_IF: case K_ELSIF: enc_cond(e, n); return;
    case K_MESSG: enc_message(e, n); return;
    default: break;
    }
    if (nk_is_silent(n)) return;
    if (!e.listing) alert_raise(812 /* "unknown operator (%u) in emobj()" */, unsigned(n->op_type));
}

// The jump after a paired skip is selected before the skip, so that the
// skip passes over the jump alone.
void skip_preselect(EncState& e, const asm_node* n) {
    // Only a skip with a partner and the flag qualifies. Selects placed between the skip and its
    // jump would be what the skip passes over, leaving the jump itself to execute.
    if (!nk_is_skip(n) || !(n->op_flags & OPF_SEL_BEFORE) || !n->op_partner) return;
    enc_page_select(e, target_of(e, n->op_partner));
}

void phase_check(EncState& e, asm_node* n) {
    asm_node* next = n->op_next;
    while (next && next->op_type != 0 && nk_is_deleted(next)) next = next->op_next;
    // There is nothing to compare at the end of the list, and an org sets the location itself, so
    // a difference before it is legitimate.
    if (!next || next->op_type == 0 || next->op_type == K_ORG) return;
    // Sizing gave the next live node its offset, and encoding must arrive at exactly that byte.
    // Remembering the node keeps one mismatch from being reported twice in a row.
    if (e.loc != next->op_offs && e.phase_reported != next && !e.listing) {
        e.phase_reported = next;
        alert_raise(840 /* "phase error" */);
    }
}

}  // namespace

asm_val enc_prepare(const EncState& e, const asm_val& v, const asm_node* at) {
    asm_val r{};
    // The statement's own tree must survive, as a node can be encoded more than once, so resolve
    // gets a copy. Resolving precedes simplifying because only replaced leaves can fold.
    copyexpr(e.exprs, &r, &v);
    resolve(e, &r, at, 0);
    expr_simplify(e.exprs, e.syms, &r);
    return r;
}

asm_sym* enc_psect_of(const asm_val& v) {
    // The segment flag is ignored, so a segment reference answers like a plain one. A symbol is
    // traced through the node that defines it.
    if ((v.v_rtype & ~RT_SEG) == RT_PSECT) return v.v_sym;
    if ((v.v_rtype & ~RT_SEG) == RT_SYM && v.v_sym && v.v_sym->s_node) return v.v_sym->s_node->op_psect;
    return nullptr;
}

bool enc_plain_goto(const AsmOptions& o, const asm_node* n) { return o.no_gotobits && n->op_type == K_GOTO; }

uint32_t enc_select_words(const DevState& dev) {
    const uint32_t bits = page_bits(dev);
    if (bits == 0) return 0;
    // An e14 device loads the page in one word; elsewhere each page bit costs one word, as
    // enc_page_select emits them.
    return chip_is_e14(dev) ? 1 : bits;
}

uint32_t enc_banksel_words(const DevState& dev) {
    if (chip_is_12e(dev) || chip_is_12ie(dev) || chip_is_e14(dev)) return 1;
    // One word per bank address bit: two banks need one, up to four need two, up to eight need
    // three. Other counts give 0, and enc_bank_select then writes nothing.
    const uint32_t banks = bank_count(dev);
    if (banks == 2) return 1;
    if (banks == 3 || banks == 4) return 2;
    if (banks >= 5 && banks <= 8) return 3;
    return 0;
}

uint32_t enc_fsr_steps(int64_t k) {
    if (k >= -32 && k <= 31) return 0;
    // The magnitude is formed in unsigned arithmetic, so even the most negative k has a defined
    // one.
    const uint64_t a = k < 0 ? uint64_t(0) - uint64_t(k) : uint64_t(k);
    uint64_t n = a / 31;
    // On an exact multiple the last 31 fits in the instruction itself: k = 62 takes one step, and
    // the word holds the other 31.
    if (a % 31 == 0) --n;
    return uint32_t(n);
}

uint64_t enc_align(uint64_t loc, uint64_t value, uint8_t delta) {
    if (value == 0) return loc;
    // Rounds up, leaving an already aligned location alone.
    uint64_t to = (loc + value - 1) / value * value;
    // When the multiple would split an address unit, value * delta is used instead: from 7 with
    // value 3 and delta 2 the first result 9 is odd, so 12 is taken.
    if (delta > 1 && to % delta) {
        const uint64_t big = value * delta;
        to = (loc + big - 1) / big * big;
    }
    return to;
}

void enc_page_select(EncState& e, const asm_val& t) {
    const uint32_t p = page_bits(e.dev);
    if (p == 0) return;
    if (chip_is_e14(e.dev)) {
        // The single select word takes address bits 8 to 14 as a 7-bit page value.
        const asm_val op = shifted_mask(e, t, 8, 0x7F);
        field(e, 0x3180, &op, 7);
        return;
    }
    if (baseline(e.dev)) {
        // STATUS bits 5, 6 and 7 select pages from address bits 9, 10, 11
        static constexpr uint32_t kWords[] = {0x4A3, 0x4C3, 0x4E3};
        for (uint32_t i = p > 3 ? 3 : p; i-- > 0;) {
            // Each word clears a page bit, and the operand's 0x100 turns it into one that sets it.
            // Page bit i is address bit 9 + i, so shifting right by i + 1 puts it at bit 8.
            const asm_val op = shifted_mask(e, t, int(i) + 1, 0x100);
            field(e, kWords[i], &op, 9);
        }
        return;
    }
    static constexpr uint32_t kWords14[] = {0x118A, 0x120A, 0x128A, 0x130A, 0x138A};
    for (uint32_t i = p > 5 ? 5 : p; i-- > 0;) {
        // The same scheme with address bits from 11 up and 0x400 as the set bit. For target 0x800
        // and two page bits, the words are 0x120A, then 0x118A | 0x400 = 0x158A.
        const asm_val op = shifted_mask(e, t, int(i) + 1, 0x400);
        field(e, kWords14[i], &op, 11);
    }
}

void enc_bank_select(EncState& e, const asm_val& a) {
    if (chip_is_12e(e.dev) || chip_is_12ie(e.dev)) {
        const asm_val op = shifted_mask(e, a, 5, 7);
        field(e, 0x010, &op, 3);
        return;
    }
    if (chip_is_e14(e.dev)) {
        const uint32_t bits = bank_select_bits(e.dev);
        // The bank number starts at address bit 7; the mask keeps as many bits as the select field
        // has, so the rest cannot reach the opcode.
        const asm_val op = shifted_mask(e, a, 7, (int64_t(1) << bits) - 1);
        field(e, arch(e.dev) == A14EX ? 0x0140 : 0x0020, &op, int(bits));
        return;
    }
    const uint32_t words = enc_banksel_words(e.dev);
    if (words == 0) return;
    if (baseline(e.dev)) {
        // FSR bits 5, 6 and 7 select banks from address bits 5, 6 and 7
        static constexpr uint32_t kWords[] = {0x4A4, 0x4C4, 0x4E4};
        static constexpr int kShift[] = {-3, -2, -1};
        for (uint32_t i = words; i-- > 0;) {
            // The negative shifts move the address bit left to bit 8, which again turns a clearing
            // word into a setting one.
            const asm_val op = shifted_mask(e, a, kShift[i], 0x100);
            field(e, kWords[i], &op, 9);
        }
        return;
    }
    static constexpr uint32_t kWords14[] = {0x1283, 0x1303, 0x1383};
    static constexpr int kShift14[] = {-3, -2, -1};
    for (uint32_t i = words; i-- > 0;) {
        // Address bits 7, 8 and 9 are moved to bit 10. Address 0x120 with two words gives 0x1303 |
        // 0x400 = 0x1703 for bit 8, then 0x1283 for the clear bit 7.
        const asm_val op = shifted_mask(e, a, kShift14[i], 0x400);
        field(e, kWords14[i], &op, 11);
    }
}

void emobj(EncState& e, asm_node* n, bool listing) {
    if (nk_is_deleted(n)) return;
    // The object has to live until the end of the function, so that messages raised below name
    // this node's place.
    const NodePlace place(e.pos, n);
    e.listing = listing;
    if (n->op_type == K_TLABDEF) {
        // A temporary label writes no words; defining it here updates the table that resolve
        // consults for operands encoded afterwards.
        tlab_define(e.tlab, uint16_t(n->op_tlab), n);
        return;
    }
    // The order is fixed: early selects go out ahead of the skip they belong to, and the location
    // check has to wait until the node's last word is written.
    skip_preselect(e, n);
    enc_kind(e, n);
    phase_check(e, n);
}
