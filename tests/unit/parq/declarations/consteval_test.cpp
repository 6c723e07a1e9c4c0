// Constant evaluation: each value at the width and signedness of its
// node's type (int is 16 bits, long 32 with the default sizes), the
// operators C allows in constant expressions, and the errors.
#include <gtest/gtest.h>

#include "expr_support.h"

namespace {

// Each table row becomes an enumerator's value through enum_value, parsed in this process, and
// both value and message list must match exactly, so an empty list demands silence. The other two
// tests run the staged parser on whole units: one checks the errors for refused expressions, the
// other that evaluated values reach the p-code as dimensions and a bit-field width.
struct Case {
    const char* prelude;
    // Pasted after "enum { E = " without parentheses, so a comma at the top level would end the
    // enumerator.
    const char* expr;
    long long value;
    std::vector<int> messages;
    const char* why;
};

// In the truncation row -7 / 2 is -3 and -7 % 2 is -1, so -3 * 10 + -1 gives -31; rounding down
// would give -4 * 10 + 1 = -39.
const Case cases[] = {
    {"", "1 + 2 * 3 - 4 / 2", 5, {}, "precedence"},
    {"", "(unsigned char)0x1FF", 255, {}, "a cast truncates to the target's width"},
    {"", "(signed char)200", -56, {}, "and sign-extends a signed target"},
    {"", "(char)300", 44, {}, "plain char is signed"},
    {"", "-1 < 0u", 0, {}, "the comparison is unsigned when C makes it so"},
    {"", "-1 < 0", 1, {}, "and signed otherwise"},
    {"", "(unsigned)-1 >> 1", 32767, {}, "logical shift of a 16-bit unsigned int"},
    {"", "-16 >> 2", -4, {}, "arithmetic shift of a signed int"},
    {"", "(unsigned)1 << 15", 32768, {}, "unsigned shift up to the top bit"},
    {"", "7 % 2", 1, {}, "remainder"},
    {"", "-7 / 2 * 10 + -7 % 2", -31, {}, "division truncates toward zero"},
    {"", "40000u / 3u", 13333, {}, "unsigned division"},
    {"", "1 ? 5 : 6", 5, {}, "conditional, first branch"},
    {"", "0 ? 5 : 1 ? 7 : 8", 7, {}, "conditional nests in its third operand"},
    {"", "1 ? 0 ? 10 : 20 : 30", 20, {}, "conditional nests in its second operand"},
    {"", "0 ? 1 ? 2 : 3 : 1 ? 4 ? 5 : 6 : 7", 5, {}, "conditionals nest in both branches"},
    {"", "!0 + !5 + ~0", 0, {}, "logical and bitwise not"},
    {"", "2 || 0 && 0", 1, {}, "&& binds tighter than ||"},
    {"", "(0x0F & 0x3C) | (1 ^ 3)", 14, {}, "bitwise operators"},
    {"", "'a'", 97, {}, "character constant"},
    {"", "sizeof(long) + sizeof(char)", 5, {}, "sizeof of basic types from the size table"},
    {"struct s { char a; int b[3]; };\n", "sizeof(struct s)", 7, {}, "sizeof of a struct (members summed)"},
    {"enum { A = 3 };\n", "A * 2", 6, {}, "an earlier enumerator"},
    {"", "5 / 0", 5, {743}, "division by zero gives the dividend"},
    {"", "5 % 0", 5, {743}, "and so does the remainder"},
};

TEST(ConstantEvaluation, Values) {
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.expr) + ": " + c.why);
        long long v = 0;
        std::vector<int> m;
        // A missing enumerator ends the whole loop, as v then holds no result; a mismatch below
        // still lets later rows run.
        ASSERT_TRUE(enum_value(c.prelude, c.expr, &v, &m));
        EXPECT_EQ(v, c.value);
        EXPECT_EQ(m, c.messages);
    }
}

TEST(ConstantEvaluation, NotConstant) {
    struct Bad {
        const char* source;
        std::vector<int> messages;
    } const bad[] = {
        // the comma operator is not allowed in a constant expression
        {"int a[(1, 2)];\n", {188}},
        {"int v; int a[v];\n", {188}},
        {"enum { E = u };\n", {192, 991}},
        {"struct b { unsigned w : (1, 2); };\n", {265}},
    };
    for (const Bad& b : bad) {
        SCOPED_TRACE(b.source);
        ParqRun r = run_parq(b.source);
        // Order and repeats count: the undeclared u must give 192 first, then 991.
        EXPECT_EQ(message_numbers(r.err), b.messages) << r.err;
    }
}

TEST(ConstantEvaluation, DeclarationsUseTheValues) {
    // With a 16-bit int the first dimension is 2 * 3 + 1 = 7; 0x102 cut to 8 bits gives 2, and the
    // width is 3.
    ParqRun r = run_parq(
        "struct s { char a, b; };\n"
        "char buf[sizeof(int) * 3 + 1];\n"
        "int m[(unsigned char)0x102];\n"
        "struct bits { unsigned w : 2 + 1; } bv;\n");
    EXPECT_EQ(r.status, 0) << r.err;
    pcode::File f = read_pcode(r.pcode);
    EXPECT_EQ(var_record(f, "_buf"), "[v _buf `c ~T0 @X0 -> 7 `ux e ]");
    // below int: the dimension takes the unsigned index type
    EXPECT_EQ(var_record(f, "_m"), "[v _m `i ~T0 @X0 -> 2 `ux e ]");
    // Sought in the raw text because var_record finds only "[v" records.
    EXPECT_NE(r.pcode.find(":3 `ui 1 ]"), std::string::npos) << r.pcode;
}
}  // namespace
