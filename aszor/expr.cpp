// Expression values: building trees from the grammar's operators, folding
// them, copying and comparing them, and the numeric encoders.
//
// All arithmetic on constants runs on unsigned 64-bit words and is read back
// as signed, so overflow wraps instead of being undefined; the one signed
// case that traps on the host (the most negative value divided by -1) is
// answered without dividing.
#include "expr.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "alert.h"
#include "alloc.h"
#include "sym.h"

namespace {

constexpr size_t EXPR_BLOCK = 4096;  // tree nodes per block of the store

int64_t wrap(uint64_t u) { return static_cast<int64_t>(u); }
uint64_t bits(int64_t s) { return static_cast<uint64_t>(s); }

// Signed truncating division and remainder without the host's trap.
int64_t div_s64(int64_t a, int64_t b) {
    // Negating in unsigned words makes the most negative value divided by -1 wrap to itself. A
    // zero divisor must be excluded by the caller, as fold_binary_op does.
    if (b == -1) return wrap(0 - bits(a));
    return a / b;
}
int64_t rem_s64(int64_t a, int64_t b) {
    if (b == -1) return 0;
    return a % b;
}

// The tree code a binary operator builds when a side is relocatable.
int tree_code(int op) {
    switch (op) {
    case OPB_AND: return RT_AND;
    case OPB_DIV: return RT_DIV;
    case OPB_SUB: return RT_SUB;
    case OPB_REM: return RT_REM;
    case OPB_MUL: return RT_MUL;
    case OPB_ADD: return RT_ADD;
    case OPB_SHL: return RT_SHL;
    case OPB_SHR: return RT_SHR;
    case OPB_ASR: return RT_ASR;
    case OPB_XOR: return RT_XOR;
    case OPB_OR: return RT_OR;
    default: return -1;
    }
}

// These operators have no tree code, so expr_binary uses this test to reject them when a side is
// relocatable.
bool is_comparison(int op) {
    return op == OPB_EQ || op == OPB_GE || op == OPB_GT || op == OPB_LE || op == OPB_LT || op == OPB_NE;
}

// a op b on constants for a binary operator code; false for a division or
// remainder by zero (743 reported) and for an operator without a constant form.
bool fold_binary_op(int op, int64_t a, int64_t b, int64_t* out) {
    const uint64_t ua = bits(a), ub = bits(b);
    switch (op) {
    case OPB_AND: *out = wrap(ua & ub); return true;
    case OPB_OR: *out = wrap(ua | ub); return true;
    case OPB_XOR: *out = wrap(ua ^ ub); return true;
    case OPB_ADD: *out = wrap(ua + ub); return true;
    case OPB_SUB: *out = wrap(ua - ub); return true;
    case OPB_MUL: *out = wrap(ua * ub); return true;
    case OPB_EQ: *out = a == b; return true;
    case OPB_NE: *out = a != b; return true;
    case OPB_GT: *out = a > b; return true;
    case OPB_GE: *out = a >= b; return true;
    case OPB_LT: *out = a < b; return true;
    case OPB_LE: *out = a <= b; return true;
    // The count is taken modulo 64, because a shift by 64 or more is undefined in the language: a
    // shift by 65 acts as a shift by 1.
    case OPB_SHL: *out = wrap(ua << (ub & 63)); return true;
    case OPB_SHR: *out = wrap(ua >> (ub & 63)); return true;
    case OPB_ASR: {
        unsigned n = unsigned(ub & 63);
        // an arithmetic shift written without relying on signed shifting
        uint64_t r = ua >> n;
        // The logical shift brought in zeros, and this fills them with the sign: for -16 shifted
        // by 2 the top two bits are set and the result is -4.
        if (a < 0 && n) r |= ~(~uint64_t(0) >> n);
        *out = wrap(r);
        return true;
    }
    case OPB_DIV:
    case OPB_REM:
        // *out stays untouched here, so a caller keeps its old value or its tree.
        if (b == 0) {
            alert_raise(743 /* "divide by zero" */);
            return false;
        }
        *out = op == OPB_DIV ? div_s64(a, b) : rem_s64(a, b);
        return true;
    default: return false;
    }
}

// The binary operator code of a tree code (for folding trees).
int op_of_tree(int code) {
    switch (code) {
    case RT_ADD: return OPB_ADD;
    case RT_SUB: return OPB_SUB;
    case RT_MUL: return OPB_MUL;
    case RT_DIV: return OPB_DIV;
    case RT_SHL: return OPB_SHL;
    case RT_SHR: return OPB_SHR;
    case RT_AND: return OPB_AND;
    case RT_OR: return OPB_OR;
    case RT_XOR: return OPB_XOR;
    case RT_REM: return OPB_REM;
    case RT_ASR: return OPB_ASR;
    // The -1 makes fold_binary_op answer false, so a tree with an unlisted code stays unfolded.
    default: return -1;
    }
}

// Makes a deep copy in new store nodes, which the store owns and frees.
asm_val* copy_of(ExprStore& st, const asm_val* src) {
    asm_val* v = expr_new(st);
    copyexpr(st, v, src);
    return v;
}

// Replaces v by a node of the given code over a copy of v (and of right).
void make_node(ExprStore& st, asm_val* v, int code, const asm_val* right) {
    // The old value is copied out before v is overwritten, so v itself becomes the root and
    // pointers to it stay valid. The copy keeps the old addend while the root starts with 0; the
    // attribute is carried over to the root.
    asm_val* left = copy_of(st, v);
    uint8_t attr = v->v_attr;
    *v = asm_val{};
    v->v_rtype = uint8_t(code);
    v->v_attr = attr;
    v->v_left = left;
    if (right) v->v_right = copy_of(st, right);
}

// Turns v into the constant n, keeping its attribute byte.
void set_const(asm_val* v, int64_t n) {
    // Resetting the whole value also drops its kind, symbol and children, so nothing relocatable
    // lingers behind the number.
    uint8_t attr = v->v_attr;
    *v = asm_val{};
    v->v_offs = n;
    v->v_attr = attr;
}

}  // namespace

ExprStore::~ExprStore() {
    for (asm_val* b : blocks) std::free(b);
}

// Nodes are handed out by a running count: node 4096 is entry 0 of block 1. Blocks are never moved
// or freed before the store is, so node pointers survive growth. A new node is zeroed, which
// expr_release preserves by clearing what it takes back.
asm_val* expr_new(ExprStore& st) {
    const size_t block = st.next / EXPR_BLOCK;
    if (block == st.blocks.size())
        st.blocks.push_back(static_cast<asm_val*>(checked_callocN(EXPR_BLOCK, sizeof(asm_val))));
    return &st.blocks[block][st.next++ % EXPR_BLOCK];
}

ExprMark expr_mark(const ExprStore& st) { return ExprMark{st.next}; }

// Pointers to nodes made after the mark are dead afterwards, while the blocks are kept for reuse.
// The range is cleared backwards one block at a time, since blocks are not adjacent in memory.
void expr_release(ExprStore& st, ExprMark mark) {
    // cleared again, as a new node is
    while (st.next > mark.next) {
        // With 5000 nodes in use and the mark at 100, the first pass clears 4096..4999 and the
        // second 100..4095. Subtracting 1 puts a count that ends exactly on a boundary into the
        // block before it.
        const size_t first = std::max(mark.next, (st.next - 1) / EXPR_BLOCK * EXPR_BLOCK);
        std::memset(static_cast<void*>(&st.blocks[first / EXPR_BLOCK][first % EXPR_BLOCK]), 0,
                    (st.next - first) * sizeof(asm_val));
        st.next = first;
    }
}

asm_val expr_const(int64_t n) {
    asm_val v{};
    v.v_offs = n;
    return v;
}

// The result replaces *l and r is only read. Sums and differences that amount to changing an
// addend are handled first, so they need no tree; other relocatable operands become a node, and
// two constants are folded.
void expr_binary(ExprStore& st, int op, asm_val* l, const asm_val* r) {
    if (op == OPB_SUB) {
        // Two addresses with the same base differ by a plain number wherever the base ends up:
        // offsets 0x120 and 0x104 give 0x1C.
        if (expr_isReloc(r) && r->v_rtype == l->v_rtype && r->v_sym == l->v_sym) {
            l->v_offs = wrap(bits(l->v_offs) - bits(r->v_offs));
            l->v_rtype = RT_ABS;
            l->v_sym = nullptr;
            return;
        }
        if (r->v_rtype == RT_ABS) {
            l->v_offs = wrap(bits(l->v_offs) - bits(r->v_offs));
            return;
        }
    } else if (op == OPB_ADD) {
        if (l->v_rtype == RT_ABS) {
            // The sum and flags are computed before *l is replaced by *r. That copy is shallow, so
            // l then shares any subtrees with r.
            int64_t sum = wrap(bits(l->v_offs) + bits(r->v_offs));
            uint8_t flags = uint8_t(l->v_flags | r->v_flags);
            uint8_t attr = l->v_attr;
            *l = *r;
            l->v_offs = sum;
            l->v_flags = flags;
            l->v_attr = attr;
            return;
        }
        if (r->v_rtype == RT_ABS) {
            l->v_offs = wrap(bits(l->v_offs) + bits(r->v_offs));
            return;
        }
    }
    if (l->v_rtype != RT_ABS || r->v_rtype != RT_ABS) {
        if (is_comparison(op)) {
            // The left operand is kept unchanged as the result after the message.
            alert_raise(846 /* "relocation error" */);
            return;
        }
        int code = tree_code(op);
        if (code < 0) return;
        make_node(st, l, code, r);
        return;
    }
    int64_t out;
    // A failed fold, such as a division by zero, leaves the left operand as the result.
    if (fold_binary_op(op, l->v_offs, r->v_offs, &out)) l->v_offs = out;
}

void expr_unary(ExprStore& st, int op, asm_val* v) {
    if (op == OPU_PLUS) return;
    // The segment operator discards the offset and marks a relocatable value with RT_SEG; a plain
    // number becomes 0.
    if (op == OPU_SEG) {
        v->v_offs = 0;
        if (expr_isReloc(v)) v->v_rtype = uint8_t(v->v_rtype | RT_SEG);
        return;
    }
    if (v->v_rtype != RT_ABS) {
        switch (op) {
        case OPU_NEG: make_node(st, v, RT_NEG, nullptr); break;
        case OPU_NOT: make_node(st, v, RT_NOT, nullptr); break;
        case OPU_LOW: make_node(st, v, RT_LOW, nullptr); break;
        case OPU_HIGH: make_node(st, v, RT_HIGH, nullptr); break;
        case OPU_HIGHWORD: {
            // This operator has no tree code of its own and is expressed as a right shift by 16.
            asm_val sixteen = expr_const(16);
            make_node(st, v, RT_SHR, &sixteen);
            break;
        }
        case OPU_ABS: make_node(st, v, RT_ABSVAL, nullptr); break;
        case OPU_FLOAT24: alert_raise(786 /* "invalid argument to float24" */); break;
        case OPU_NORMALIZE32: alert_raise(1494 /* "invalid argument to normalize32" */); break;
        default: break;
        }
        return;
    }
    const uint64_t u = bits(v->v_offs);
    switch (op) {
    case OPU_NEG: v->v_offs = wrap(0 - u); break;
    case OPU_NOT: v->v_offs = wrap(~u); break;
    case OPU_LOW: v->v_offs = wrap(u & 0xFF); break;
    case OPU_HIGH: v->v_offs = wrap((u >> 8) & 0xFF); break;
    case OPU_HIGHWORD: v->v_offs = wrap((u >> 16) & 0xFFFF); break;
    // The most negative value has no positive counterpart and wraps to itself.
    case OPU_ABS: v->v_offs = v->v_offs < 0 ? wrap(0 - u) : v->v_offs; break;
    case OPU_FLOAT24: v->v_offs = float24(uint32_t(u)); break;
    // Only the low 32 bits are read as a float; the upper half passes through unchanged.
    case OPU_NORMALIZE32: v->v_offs = wrap(normalize32(uint32_t(u)) | (u & ~uint64_t(0xFFFFFFFF))); break;
    default: break;
    }
}

// Folds bottom-up and in place. A node that cannot fold keeps its kind, but its children may still
// have been simplified.
void expr_simplify(ExprStore& st, const SymState& syms, asm_val* v) {
    const uint8_t kind = v->v_rtype;
    if (kind == RT_ABS || kind > RT_SYM) return;
    // An operator node can carry an addend in its own v_offs. It is applied after the operator, so
    // it has to be added to each folded result.
    const uint64_t addend = bits(v->v_offs);
    switch (expr_shape(kind)) {
    case SHAPE_UNARY: {
        expr_simplify(st, syms, v->v_left);
        if (v->v_left->v_rtype != RT_ABS) return;
        const int64_t x = v->v_left->v_offs;
        const uint64_t ux = bits(x);
        uint64_t r = 0;
        switch (kind) {
        case RT_LOW: r = ux & 0xFF; break;
        case RT_HIGH: r = (ux >> 8) & 0xFF; break;
        case RT_NOT: r = ~ux; break;
        case RT_NEG: r = 0 - ux; break;
        case RT_SHIFTENC: r = bits(shift_encode(x)); break;
        case RT_ABSVAL: r = x < 0 ? 0 - ux : ux; break;
        default: return;
        }
        set_const(v, wrap(r + addend));
        return;
    }
    case SHAPE_BINARY: {
        // A bit field is left whole, its children included.
        if (kind == RT_BITFIELD) return;
        expr_simplify(st, syms, v->v_left);
        expr_simplify(st, syms, v->v_right);
        asm_val* l = v->v_left;
        asm_val* r = v->v_right;
        if (kind == RT_SUB) {
            // A difference folds when both sides share a base or when the right side is a number;
            // any other pair waits for later.
            if (expr_isReloc(r)) {
                if (r->v_rtype != l->v_rtype || r->v_sym != l->v_sym) return;
            } else if (r->v_rtype != RT_ABS) {
                return;
            }
            // This is read before *v is overwritten by *l. With unequal kinds the right side is a
            // number, and the left survives with a new offset: (sym + 8) - 3 with addend 2 becomes
            // sym + 7.
            const bool same = l->v_rtype == r->v_rtype;
            const int64_t offs = wrap(addend + bits(l->v_offs) - bits(r->v_offs));
            const uint8_t attr = v->v_attr;
            *v = *l;
            v->v_offs = offs;
            v->v_attr = attr;
            if (same) {
                v->v_rtype = RT_ABS;
                v->v_sym = nullptr;
                v->v_left = v->v_right = nullptr;
            }
            return;
        }
        if (l->v_rtype != RT_ABS || r->v_rtype != RT_ABS) return;
        int64_t out;
        // On a division by zero the tree is kept as it is, after the message.
        if (!fold_binary_op(op_of_tree(kind), l->v_offs, r->v_offs, &out)) return;
        set_const(v, wrap(bits(out) + addend));
        return;
    }
    default: break;
    }
    if (kind == RT_DEFINED) {
        // An unknown name is not folded to 0; the question stays open in the tree.
        if (v->v_str && sym_find(syms, v->v_str)) set_const(v, 1);
        return;
    }
    if (kind == RT_SYM) {
        asm_sym* s = v->v_sym;
        // A symbol whose value is a place in a psect stays a symbol here, as do undefined and
        // self-referring ones, so that a label keeps its name in the tree.
        if (!s || (s->s_flags & SF_UNDEF) || s->s_val.v_sym == s || s->s_val.v_rtype == RT_PSECT) return;
        const uint8_t attr = v->v_attr;
        // The symbol's value is copied in but not simplified further in this call.
        copyexpr(st, v, &s->s_val);
        v->v_offs = wrap(bits(v->v_offs) + addend);
        v->v_attr = attr;
    }
}

void copyexpr(ExprStore& st, asm_val* dst, const asm_val* src) {
    // the left spine is followed in a loop, the right operands recursively
    for (;;) {
        *dst = *src;
        switch (expr_shape(src->v_rtype)) {
        case SHAPE_LEAF: return;
        case SHAPE_BINARY:
            if (src->v_right) {
                // Right operands get a node of their own, so the copy shares none of the source's
                // children and can be rewritten freely.
                dst->v_right = expr_new(st);
                copyexpr(st, dst->v_right, src->v_right);
            }
            [[fallthrough]];
        case SHAPE_UNARY:
            if (!src->v_left) return;
            // Continuing on the new left node keeps the stack flat for long chains such as a + b +
            // c, which lean to the left.
            dst->v_left = expr_new(st);
            dst = dst->v_left;
            src = src->v_left;
            continue;
        case SHAPE_UNKNOWN:
            alert_raise(787 /* "can't handle \"v_rtype\" of %d in copyexpr" */, int(src->v_rtype));
            // The children are cut off because the plain assignment above left dst pointing into
            // the source's tree.
            dst->v_left = dst->v_right = nullptr;
            return;
        }
    }
}

namespace {

// The roots' offsets are the caller's to compare; this walk compares the offsets of the children
// as it reaches them. That is why two constants are equal here as soon as their kinds agree.
bool equal_walk(const asm_val* a, const asm_val* b) {
    for (;;) {
        if (!a || !b) return a == b;
        if (a->v_rtype != b->v_rtype) return false;
        switch (a->v_rtype) {
        case RT_ABS: case RT_CONST: return true;
        case RT_SYM: return a->v_sym == b->v_sym;
        case RT_FLOAT: return a->v_float == b->v_float;
        case RT_STRING: return a->v_str == b->v_str || (a->v_str && b->v_str && std::strcmp(a->v_str, b->v_str) == 0);
        default: break;
        }
        switch (expr_shape(a->v_rtype)) {
        case SHAPE_UNARY:
            break;
        case SHAPE_BINARY:
            // The right operand's offset has to be compared before the recursive call, which does
            // not look at the offset of its own root.
            if (!a->v_right || !b->v_right || a->v_right->v_offs != b->v_right->v_offs) return false;
            if (!equal_walk(a->v_right, b->v_right)) return false;
            break;
        default: return false;
        }
        a = a->v_left;
        b = b->v_left;
        if (!a || !b) return a == b;
        if (a->v_offs != b->v_offs) return false;
    }
}

}  // namespace

// Both arguments are simplified in place, so the caller's trees can change even when the answer is
// 0.
int expr_equal(ExprStore& st, const SymState& syms, asm_val* a, asm_val* b) {
    expr_simplify(st, syms, a);
    expr_simplify(st, syms, b);
    if (a->v_offs != b->v_offs) return 0;
    return equal_walk(a, b) ? 1 : 0;
}

uint32_t float24(uint32_t f) {
    // A value whose exponent and upper mantissa bits are zero becomes plain 0, and its sign is
    // dropped too.
    if ((f & 0x7FFFFF80u) == 0) return 0;
    const uint32_t sign = (f >> 8) & 0x800000u;
    uint32_t e = (f >> 23) & 0xFFu;
    uint32_t m = f & 0x7FFFFFu;
    // Adding 0x80 rounds at the eight mantissa bits being dropped, and the 0x7FFF mask removes the
    // implied leading one. 1.0 is 0x3F800000: exponent 127 and mantissa 0 give 0x3F8000.
    if (m < 0x7FFF80u) return sign | (((m + 0x800080u) >> 8) & 0x7FFFu) | (e << 15);
    // From 0x7FFF80 up, rounding overflows the mantissa, so it restarts at 0 and the exponent
    // grows by one: 0x3FFFFF80 becomes 0x400000, which is 2.0.
    if (e < 255) {
        m = (m + 0x800080u) >> 1;
        e += 1;
    } else {
        // The exponent cannot grow past 255, so the mantissa is set to all ones instead.
        m = 0xFFFFFFu;
        e = 255;
    }
    return sign | ((m >> 8) & 0x7FFFu) | (e << 15);
}

// Numbers with a zero exponent field, both signed zeros and the subnormals, become 0; the rest
// pass unchanged.
uint32_t normalize32(uint32_t f) { return (f & 0x7F800000u) == 0 ? 0 : f; }

int64_t shift_encode(int64_t n) {
    // Small values need no shift and are returned as they are, and so are negative ones. Past this
    // line n is at least 256, so the count of trailing zeros is defined.
    if (n < 256) return n;
    // the encoding speaks of shift distances from bit 32: wider numbers have none
    if (bits(n) > 0xFFFFFFFFu) return -1;
    const uint64_t u = bits(n);
    const int s = __builtin_ctzll(u);
    // The set bits must fit in eight places counted from the lowest one; otherwise no single
    // shifted byte can express the number.
    if (u & ~(uint64_t(0xFF) << s)) return -1;
    const uint64_t q = u >> s;
    // The distance is stored halved above the byte, which works when it is even: 0x3F00 has s = 8
    // and q = 0x3F, so the result is 0x3F | 12 << 8 = 0xC3F.
    if ((32 - s) % 2 == 0) return wrap(q | (uint64_t(32 - s) / 2) << 8);
    // For an odd distance the byte is doubled and the distance grows by one, so bit 7 of q must be
    // free. 0x200 has s = 9 and q = 1, giving 2 | 12 << 8 = 0xC02.
    if (q & 0x7FFFFF80u) return -1;
    return wrap((q * 2) | (uint64_t(33 - s) / 2) << 8);
}

// Writes the low byte first and drops everything above 16 bits: 0x1234 is stored as 0x34, 0x12.
// The buffer needs room for two bytes.
void put_le16(uint8_t* buffer, uint64_t value) {
    buffer[0] = uint8_t(value & 0xFF);
    buffer[1] = uint8_t((value >> 8) & 0xFF);
}
