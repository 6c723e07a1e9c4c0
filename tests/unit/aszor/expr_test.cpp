// Folding and simplification of assembler values, over tables of cases with
// the edge values (wide shifts, division by zero, the most negative value),
// and the numeric encoders against independently computed bit patterns.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>

#include "aszor_state.h"
#include "expr.h"
#include "support.h"
#include "sym.h"

namespace {

// Expression values live in the global context that asz_cx() returns, shared by all tests of the
// process, so each test has to start from a fresh one. Tests read their results from the values
// they pass in and from the messages gathered since the reset.
class AsmExpr : public ::testing::Test {
protected:
    void SetUp() override {
        // The reset comes first: sym_init prepares the symbol table of the context as the reset
        // leaves it, and sym_enter in the tests below relies on that table.
        asz_reset();
        sym_init(asz_cx());
    }
};

// Stands for the address psect + offs, built by hand instead of from source text. Value
// initialisation leaves the flags zero and the child pointers null, so the flag and node checks
// below start from known values.
asm_val rel(asm_sym* psect, int64_t offs) {
    asm_val v{};
    v.v_rtype = RT_PSECT;
    v.v_sym = psect;
    v.v_offs = offs;
    return v;
}

// The operation is l op r, and result is what must be left in v_offs. The loop asks about message
// 743 alone, so message is either 743 or 0.
struct BinCase {
    int op;
    int64_t l, r;
    int64_t result;
    unsigned message;  // 0: none
};

TEST_F(AsmExpr, ConstantFoldingTable) {
    // Results are the low 64 bits: 0x100000000 * 0x100000000 is 2^64, whose low part is 0. Shift
    // counts are taken modulo 64, so 1 shifted left by 65 is 1 << 1 = 2, and 16 shifted right by
    // 66 is 16 >> 2 = 4.
    const BinCase cases[] = {
        {OPB_ADD, 2, 3, 5, 0},
        {OPB_ADD, INT64_MAX, 1, INT64_MIN, 0},  // wraps
        {OPB_SUB, INT64_MIN, 1, INT64_MAX, 0},
        {OPB_MUL, INT64_MIN, -1, INT64_MIN, 0},
        {OPB_MUL, 0x100000000, 0x100000000, 0, 0},
        {OPB_DIV, 7, 2, 3, 0},
        {OPB_DIV, -7, 2, -3, 0},                // truncates toward zero
        {OPB_REM, -7, 2, -1, 0},
        {OPB_DIV, INT64_MIN, -1, INT64_MIN, 0}, // no trap
        {OPB_REM, INT64_MIN, -1, 0, 0},
        {OPB_DIV, 9, 0, 9, 743},                // left unchanged
        {OPB_REM, 9, 0, 9, 743},
        {OPB_SHL, 1, 65, 2, 0},                 // count modulo 64
        {OPB_SHL, 1, 64, 1, 0},
        {OPB_SHL, 1, 63, INT64_MIN, 0},
        {OPB_SHR, -1, 60, 0xF, 0},              // logical
        {OPB_ASR, -16, 2, -4, 0},               // arithmetic
        {OPB_ASR, INT64_MIN, 63, -1, 0},
        {OPB_ASR, 16, 66, 4, 0},
        {OPB_AND, 0xF0, 0x3C, 0x30, 0},
        {OPB_OR, 0xF0, 0x0F, 0xFF, 0},
        {OPB_XOR, 0xFF, 0x0F, 0xF0, 0},
        {OPB_EQ, 3, 3, 1, 0},
        {OPB_NE, 3, 3, 0, 0},
        {OPB_LT, -1, 0, 1, 0},                  // signed comparisons
        {OPB_GT, -1, 0, 0, 0},
        {OPB_LE, 4, 4, 1, 0},
        {OPB_GE, 3, 4, 0, 0},
    };
    for (const BinCase& c : cases) {
        // Messages pile up until a reset. Without this one, the 743 raised by 9 / 0 would still be
        // seen by the shift cases after it, which expect none.
        asz_reset();
        asm_val l = expr_const(c.l), r = expr_const(c.r);
        // The result replaces the left operand, so l is what the checks look at.
        expr_binary(asz_cx().expr, c.op, &l, &r);
        EXPECT_EQ(l.v_offs, c.result) << "op " << c.op << " " << c.l << ", " << c.r;
        // This holds for division by zero too: the value stays the constant 9 and no node is
        // built, unlike the simplifier's treatment of an RT_DIV node further down.
        EXPECT_EQ(l.v_rtype, RT_ABS);
        EXPECT_EQ(asz_raised(743), c.message == 743) << "op " << c.op;
    }
}

struct UnCase {
    int op;
    int64_t v, result;
};

TEST_F(AsmExpr, UnaryConstants) {
    // The byte and word selectors mask after shifting: the high byte of -1 is 0xFF and not -1, and
    // the high word of 0x12345678 is 0x1234. Negating INT64_MIN, or taking its absolute value,
    // wraps back to itself. 0x00400000 has a zero exponent field, so normalising it gives 0.
    const UnCase cases[] = {
        {OPU_NEG, 5, -5},        {OPU_NEG, INT64_MIN, INT64_MIN}, {OPU_PLUS, 7, 7},
        {OPU_NOT, 0, -1},        {OPU_LOW, 0x1234, 0x34},         {OPU_HIGH, 0x1234, 0x12},
        {OPU_HIGH, -1, 0xFF},    {OPU_HIGHWORD, 0x12345678, 0x1234}, {OPU_ABS, -9, 9},
        {OPU_ABS, INT64_MIN, INT64_MIN},
        {OPU_FLOAT24, 0x3F800000, 0x3F8000},
        {OPU_NORMALIZE32, 0x00400000, 0}, {OPU_NORMALIZE32, 0x3F800000, 0x3F800000},
    };
    for (const UnCase& c : cases) {
        asm_val v = expr_const(c.v);
        expr_unary(asz_cx().expr, c.op, &v);
        EXPECT_EQ(v.v_offs, c.result) << "op " << c.op << " of " << c.v;
    }
}

// The steps share one message list, which is read as a whole at the end. A new step that raises a
// message must therefore be added to that last list at its place in the order.
TEST_F(AsmExpr, RelocatableOperands) {
    asm_sym* text = sym_enter(asz_cx(), "text", SYM_PSECTKIND);
    asm_sym* data = sym_enter(asz_cx(), "data", SYM_PSECTKIND);

    // the difference of two labels of one psect is their distance
    asm_val a = rel(text, 10), b = rel(text, 4);
    // The psect's unknown base cancels out, leaving the constant 10 - 4 = 6.
    expr_binary(asz_cx().expr, OPB_SUB, &a, &b);
    EXPECT_EQ(a.v_rtype, RT_ABS);
    EXPECT_EQ(a.v_offs, 6);

    // of two psects: a tree for the linker, the operands copied
    asm_val c = rel(text, 10), d = rel(data, 4);
    // The node is written over c, which is also the left operand, so the old c has to move to a
    // node of its own before it is overwritten. The offsets 10 and 4 stay in the children and the
    // node's own addend is 0.
    expr_binary(asz_cx().expr, OPB_SUB, &c, &d);
    ASSERT_EQ(c.v_rtype, RT_SUB);
    EXPECT_EQ(c.v_left->v_sym, text);
    EXPECT_EQ(c.v_right->v_sym, data);
    EXPECT_EQ(c.v_offs, 0);
    expr_simplify(asz_cx().expr, asz_cx().sym, &c);  // stays a tree
    EXPECT_EQ(c.v_rtype, RT_SUB);

    // a constant added on either side keeps the relocatable kind
    asm_val e = rel(text, 1), three = expr_const(3);
    expr_binary(asz_cx().expr, OPB_ADD, &e, &three);
    EXPECT_EQ(e.v_rtype, RT_PSECT);
    EXPECT_EQ(e.v_offs, 4);
    // With the constant on the left, the psect kind and symbol have to be carried over from the
    // right operand, because the result is still left in f. The offsets add up to 3 + 1 = 4.
    asm_val f = expr_const(3), g = rel(text, 1);
    // Different bits on the two sides show that the flags are merged: 0x1 | 0x4 = 0x5. Taking
    // either side's flags alone would fail.
    f.v_flags = 0x1;
    g.v_flags = 0x4;
    expr_binary(asz_cx().expr, OPB_ADD, &f, &g);
    EXPECT_EQ(f.v_rtype, RT_PSECT);
    EXPECT_EQ(f.v_sym, text);
    EXPECT_EQ(f.v_offs, 4);
    EXPECT_EQ(f.v_flags, 0x5);

    // comparisons cannot be relocated
    asm_val h = rel(text, 1), k = expr_const(3);
    expr_binary(asz_cx().expr, OPB_LT, &h, &k);
    EXPECT_TRUE(asz_raised(846));

    // unary operators on relocatable values build nodes
    asm_val lo = rel(text, 2);
    // The offset 2 stays with the operand below the node. Folding it into the node would lose the
    // carry out of the low byte once the psect is placed.
    expr_unary(asz_cx().expr, OPU_LOW, &lo);
    ASSERT_EQ(lo.v_rtype, RT_LOW);
    EXPECT_EQ(lo.v_left->v_offs, 2);
    asm_val hw = rel(text, 2);
    // The high word has no node kind of its own here: it becomes a right shift whose right child
    // is the constant 16.
    expr_unary(asz_cx().expr, OPU_HIGHWORD, &hw);
    ASSERT_EQ(hw.v_rtype, RT_SHR);
    EXPECT_EQ(hw.v_right->v_rtype, RT_ABS);
    EXPECT_EQ(hw.v_right->v_offs, 16);
    asm_val seg = rel(text, 2);
    // The segment is marked by a bit or-ed into the kind, not by a node, and the offset within the
    // psect is dropped, from 2 to 0.
    expr_unary(asz_cx().expr, OPU_SEG, &seg);
    EXPECT_EQ(seg.v_rtype, RT_PSECT | RT_SEG);
    EXPECT_EQ(seg.v_offs, 0);

    // Both operations work on the bit pattern of a finished number, which a relocatable value does
    // not have yet, so each raises its own message.
    asm_val fl = rel(text, 2), nz = rel(text, 2);
    expr_unary(asz_cx().expr, OPU_FLOAT24, &fl);
    expr_unary(asz_cx().expr, OPU_NORMALIZE32, &nz);
    // The comparison is exact and in order, so it also shows that the additions, subtractions and
    // node-building steps above raised nothing.
    EXPECT_EQ(asz_messages(), (std::vector<unsigned>{846, 786, 1494}));
}

// A tree node over constant operands, as the object reader or a pass may
// build it.
asm_val tree(uint8_t code, int64_t addend, asm_val left, asm_val right) {
    // The root is returned by value; just its children are taken from the expression store. A
    // caller may therefore keep the root in a local variable, but the children live as long as the
    // store's nodes do.
    asm_val v{};
    v.v_rtype = code;
    v.v_offs = addend;
    // An arbitrary nonzero mark, so that a fold which rebuilt the value from scratch would be
    // noticed.
    v.v_attr = 0x5A;
    v.v_left = expr_new(asz_cx().expr);
    *v.v_left = left;
    // A unary node keeps a null right child and the right argument is ignored, which is why
    // callers may pass an empty value for it.
    if (expr_shape(code) == SHAPE_BINARY) {
        v.v_right = expr_new(asz_cx().expr);
        *v.v_right = right;
    }
    return v;
}

// The addend is added after the operation, and r has no effect for unary codes.
struct SimpCase {
    uint8_t code;
    int64_t addend, l, r;
    int64_t result;
};

TEST_F(AsmExpr, SimplifyFoldsConstantTrees) {
    // Traced with addends: RT_LOW of 0x1234 is 0x34, plus 1 gives 0x35; RT_NEG of 3 is -3, plus 10
    // gives 7. 0x101 has no shift encoding, so RT_SHIFTENC yields -1, and the addend 5 makes it 4.
    const SimpCase cases[] = {
        {RT_ADD, 1, 2, 3, 6},          {RT_SUB, 0, 2, 3, -1},       {RT_MUL, 0, 6, 7, 42},
        {RT_DIV, 0, INT64_MIN, -1, INT64_MIN}, {RT_REM, 0, INT64_MIN, -1, 0},
        {RT_SHL, 0, 1, 65, 2},         {RT_SHR, 0, -1, 63, 1},      {RT_ASR, 0, -8, 1, -4},
        {RT_AND, 0, 6, 3, 2},          {RT_OR, 0, 6, 3, 7},         {RT_XOR, 0, 6, 3, 5},
        {RT_LOW, 1, 0x1234, 0, 0x35},  {RT_HIGH, 0, 0x1234, 0, 0x12}, {RT_NOT, 0, 0, 0, -1},
        {RT_NEG, 10, 3, 0, 7},         {RT_ABSVAL, 0, -3, 0, 3},
        {RT_SHIFTENC, 0, 0x1000, 0, 0xA01}, {RT_SHIFTENC, 5, 0x101, 0, 4},  // -1 + addend
    };
    for (const SimpCase& c : cases) {
        asm_val v = tree(c.code, c.addend, expr_const(c.l), expr_const(c.r));
        expr_simplify(asz_cx().expr, asz_cx().sym, &v);
        // The code is a uint8_t, which a stream would print as a character; the cast makes it a
        // number.
        EXPECT_EQ(v.v_rtype, RT_ABS) << "code " << int(c.code);
        EXPECT_EQ(v.v_offs, c.result) << "code " << int(c.code);
        EXPECT_EQ(v.v_attr, 0x5A) << "the attribute byte survives folding";
    }
    // The message list has to be empty again for the exact comparison below, and the symbol table
    // is set up anew as in SetUp.
    asz_reset();
    sym_init(asz_cx());
    // The simplifier leaves the division node as it is and reports 743 once, so no made-up value
    // takes its place.
    asm_val byzero = tree(RT_DIV, 0, expr_const(1), expr_const(0));
    expr_simplify(asz_cx().expr, asz_cx().sym, &byzero);
    EXPECT_EQ(byzero.v_rtype, RT_DIV);
    EXPECT_EQ(asz_messages(), std::vector<unsigned>{743});
}

TEST_F(AsmExpr, SimplifySymbolsAndDefined) {
    asm_sym* text = sym_enter(asz_cx(), "text", SYM_PSECTKIND);
    asm_sym* five = sym_enter(asz_cx(), "five", SYM_ORDINARY);
    // Giving a symbol a value is not enough to define it: SF_UNDEF has to be cleared as well. The
    // symbol undef below is left just as sym_enter made it.
    five->s_val = expr_const(5);
    five->s_flags &= ~SF_UNDEF;
    asm_sym* label = sym_enter(asz_cx(), "lbl", SYM_ORDINARY);
    label->s_val = rel(text, 8);
    label->s_flags &= ~SF_UNDEF;
    asm_sym* undef = sym_enter(asz_cx(), "undef", SYM_ORDINARY);

    asm_val r{};
    r.v_rtype = RT_SYM;
    // The reference stands for five + 2, so folding gives 5 + 2 = 7.
    r.v_offs = 2;
    r.v_sym = five;
    expr_simplify(asz_cx().expr, asz_cx().sym, &r);
    EXPECT_EQ(r.v_rtype, RT_ABS);
    EXPECT_EQ(r.v_offs, 7);

    for (asm_sym* s : {label, undef}) {  // a label in a psect and an undefined name stay references
        asm_val keep{};
        keep.v_rtype = RT_SYM;
        keep.v_sym = s;
        expr_simplify(asz_cx().expr, asz_cx().sym, &keep);
        EXPECT_EQ(keep.v_rtype, RT_SYM) << s->s_name;
    }

    // label minus label of one psect, through the subtraction node
    asm_val d = tree(RT_SUB, 1, rel(text, 9), rel(text, 4));
    // The offsets give 9 - 4 = 5 and the node's addend 1 makes it 6; a fold that forgot the addend
    // would stop at 5.
    expr_simplify(asz_cx().expr, asz_cx().sym, &d);
    EXPECT_EQ(d.v_rtype, RT_ABS);
    EXPECT_EQ(d.v_offs, 6);
    asm_val e = tree(RT_SUB, 0, rel(text, 9), expr_const(4));
    expr_simplify(asz_cx().expr, asz_cx().sym, &e);
    EXPECT_EQ(e.v_rtype, RT_PSECT);
    EXPECT_EQ(e.v_offs, 5);

    asm_val def{};
    def.v_rtype = RT_DEFINED;
    // The operand of RT_DEFINED is a name, not a symbol pointer, so asking about a name need not
    // enter it in the symbol table.
    def.v_str = "five";
    expr_simplify(asz_cx().expr, asz_cx().sym, &def);
    EXPECT_EQ(def.v_rtype, RT_ABS);
    EXPECT_EQ(def.v_offs, 1);
    asm_val nodef{};
    nodef.v_rtype = RT_DEFINED;
    nodef.v_str = "absent";
    // An unknown name is not folded to 0. The node stays, and the question with it.
    expr_simplify(asz_cx().expr, asz_cx().sym, &nodef);
    EXPECT_EQ(nodef.v_rtype, RT_DEFINED);
}

TEST_F(AsmExpr, CopyAndEquality) {
    asm_sym* text = sym_enter(asz_cx(), "text", SYM_PSECTKIND);
    asm_sym* x = sym_enter(asz_cx(), "x", SYM_ORDINARY);
    asm_val sx{};
    sx.v_rtype = RT_SYM;
    sx.v_sym = x;
    asm_val a = tree(RT_ADD, 0, sx, expr_const(2));
    asm_val b{};
    copyexpr(asz_cx().expr, &b, &a);
    EXPECT_NE(b.v_left, a.v_left);  // deep
    EXPECT_NE(b.v_right, a.v_right);
    EXPECT_EQ(expr_equal(asz_cx().expr, asz_cx().sym, &a, &b), 1);
    // The change is made in the copy's child. Were the child shared with a, both trees would
    // change together and still compare equal.
    b.v_right->v_offs = 3;
    EXPECT_EQ(expr_equal(asz_cx().expr, asz_cx().sym, &a, &b), 0);

    // The two nodes agree in code and addend and differ just in the kind of their child, so the
    // comparison has to go down into the operands.
    asm_val c = tree(RT_LOW, 0, rel(text, 0), {});
    asm_val d = tree(RT_LOW, 0, sx, {});
    EXPECT_EQ(expr_equal(asz_cx().expr, asz_cx().sym, &c, &d), 0);

    asm_val bad{};
    bad.v_rtype = 99;
    asm_val out{};
    copyexpr(asz_cx().expr, &out, &bad);
    EXPECT_EQ(asz_messages(), std::vector<unsigned>{787});
}

// Trees made after a mark are dropped by its release and their nodes come
// back cleared; trees made before it are untouched, across node blocks.
TEST_F(AsmExpr, ReleaseDropsOnlyTheTreesMadeSinceTheMark) {
    asm_sym* x = sym_enter(asz_cx(), "x", SYM_ORDINARY);
    asm_val sx{};
    sx.v_rtype = RT_SYM;
    sx.v_sym = x;
    // a left spine of 5000 additions: more nodes than one block holds
    asm_val kept = sx;
    // Each step hangs the previous tree under a new addition as its left child and takes two
    // nodes, so the loop uses 10000.
    for (int i = 0; i < 5000; ++i) kept = tree(RT_ADD, 0, kept, expr_const(i));
    asm_val before{};
    // This reference copy is made before the first mark, so no release may touch it and it can
    // vouch for kept at the end.
    copyexpr(asz_cx().expr, &before, &kept);
    for (int round = 0; round < 3; ++round) {
        const ExprMark mark = expr_mark(asz_cx().expr);
        asm_val scratch{};
        copyexpr(asz_cx().expr, &scratch, &kept);
        // The second copy overwrites the root of the first, whose nodes nothing points to any
        // more. The release goes by the mark and not by what is reachable, so it takes back both.
        copyexpr(asz_cx().expr, &scratch, &kept);
        expr_release(asz_cx().expr, mark);
        // After the release scratch must not be read again. The new node must not show what the
        // copies left behind: a cleared node reads as the constant 0 with no children. It is older
        // than the next round's mark, so each round starts one node further on.
        const asm_val* fresh = expr_new(asz_cx().expr);
        EXPECT_EQ(fresh->v_rtype, RT_ABS);
        EXPECT_EQ(fresh->v_offs, 0);
        EXPECT_EQ(fresh->v_left, nullptr);
        EXPECT_EQ(fresh->v_sym, nullptr);
    }
    EXPECT_EQ(expr_equal(asz_cx().expr, asz_cx().sym, &kept, &before), 1);
    EXPECT_TRUE(asz_messages().empty());
}

// Bit patterns from Python's struct.pack('>f', x); float24 expected as the
// upper three bytes rounded half up on the dropped byte (saturating), and
// normalize32 flushing zero-exponent patterns, both computed there too.
struct FloatCase {
    const char* text;
    uint32_t bits, f24, n32;
};

TEST(AsmEncoders, Float24AndNormalize32AgainstIeeeSingles) {
    // The dropped byte decides the rounding: 0x3F800080 goes up to 0x3F8001, 0x3F80007F stays at
    // 0x3F8000. For 1e-40 the byte 0xC2 lifts 0x000116 to 0x000117, while normalize32 gives 0
    // because the exponent is zero. Negative zero loses its sign in both encoders.
    const FloatCase cases[] = {
        {"1.0", 0x3F800000u, 0x3F8000u, 0x3F800000u},
        {"-1.0", 0xBF800000u, 0xBF8000u, 0xBF800000u},
        {"0.0", 0x00000000u, 0x000000u, 0x00000000u},
        {"-0.0", 0x80000000u, 0x000000u, 0x00000000u},
        {"1.5", 0x3FC00000u, 0x3FC000u, 0x3FC00000u},
        {"3.14159", 0x40490FD0u, 0x404910u, 0x40490FD0u},
        {"-2.5e-3", 0xBB23D70Au, 0xBB23D7u, 0xBB23D70Au},
        {"1e-40", 0x000116C2u, 0x000117u, 0x00000000u},
        {"1e38", 0x7E967699u, 0x7E9677u, 0x7E967699u},
        {"65504.0", 0x477FE000u, 0x477FE0u, 0x477FE000u},
        {"0.1", 0x3DCCCCCDu, 0x3DCCCDu, 0x3DCCCCCDu},
        {"1.9999998807907104", 0x3FFFFFFFu, 0x400000u, 0x3FFFFFFFu},   // carry into the exponent
        {"-1.9999998807907104", 0xBFFFFFFFu, 0xC00000u, 0xBFFFFFFFu},
        {"1.0000152587890625", 0x3F800080u, 0x3F8001u, 0x3F800080u},   // dropped byte 0x80 rounds up
        {"1.000015139579773", 0x3F80007Fu, 0x3F8000u, 0x3F80007Fu},
        {"3.4028234663852886e+38", 0x7F7FFFFFu, 0x7F8000u, 0x7F7FFFFFu},
        {"inf", 0x7F800000u, 0x7F8000u, 0x7F800000u},
        {"1.793662034335766e-43", 0x00000080u, 0x000001u, 0x00000000u},
    };
    for (const FloatCase& c : cases) {
        const float f = std::strtof(c.text, nullptr);
        uint32_t host;
        // Copying the bytes is the defined way to see a float's bits; reading them through a cast
        // pointer would break the aliasing rules.
        std::memcpy(&host, &f, sizeof host);
        // Checks the table's bits against this machine's strtof. The encoders are then fed c.bits,
        // so a difference in the library cannot hide one in them.
        EXPECT_EQ(host, c.bits) << c.text;
        EXPECT_EQ(float24(c.bits), c.f24) << c.text;
        EXPECT_EQ(normalize32(c.bits), c.n32) << c.text;
    }
    // Rounding up would carry 0xFFFFFF to 0x1000000, which no longer fits in three bytes.
    EXPECT_EQ(float24(0xFFFFFFFFu), 0xFFFFFFu) << "a NaN with a full mantissa saturates";
}

TEST(AsmEncoders, ShiftEncodeAndLittleEndian) {
    // The codes agree with an eight-bit value rotated right, within 32 bits, by twice the upper
    // digit: 0xA01 is 1 rotated by 20, or 0x1000, and 0x5FE is 0xFE rotated by 10, or 0x3F800000.
    // 0x7F800000 would need an odd rotation and 0x101 spans nine bits, so both give -1, as do
    // values above 32 bits.
    const struct {
        int64_t n, code;
    } cases[] = {
        {0, 0}, {255, 255}, {0x1000, 0xA01}, {0x80000000, 0x102}, {0x300, 0xC03}, {0x101, -1},
        {0x100, 0xC01}, {0xFF000000, 0x4FF}, {0x3F800000, 0x5FE}, {0x7F800000, -1}, {0x180000000, -1}, {0x100000000, -1},
    };
    for (const auto& c : cases) EXPECT_EQ(shift_encode(c.n), c.code) << std::hex << c.n;
    // The third byte is a guard: it must still be 0xEE after two bytes are stored.
    uint8_t b[3] = {0, 0, 0xEE};
    // The value is wider than 16 bits on purpose; 0x12 is dropped and the low byte 0x56 goes
    // first.
    put_le16(b, 0x123456);
    EXPECT_EQ(b[0], 0x56);
    EXPECT_EQ(b[1], 0x34);
    EXPECT_EQ(b[2], 0xEE);
}

}  // namespace
