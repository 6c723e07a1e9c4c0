// The qualifier table as the -Q, -A, -H and -I options fill it: letters
// shared between names, -strict names, flags, per-row messages, and the
// qualifiers dropped from local variables.
#include <gtest/gtest.h>

#include "decl_support.h"
#include "lex.h"
#include "qualif.h"
#include "settings.h"
#include "sym.h"
#include "type.h"

namespace {
const std::vector<std::string> far_options = {"-QF,0,far", "-QF,0,__far", "-QN,0,near", "-QP0,0,persistent",
                                              "-QX,1324,ign"};

struct Case {
    const char* source;
    const char* name;
    const char* record;
    std::vector<int> messages;
};

const Case cases[] = {
    // far and __far are one qualifier: one letter, one bit
    {"far int a;\n", "_a", "[v _a `Fi ~T0 @X0 1 e ]", {}},
    {"__far int b;\n", "_b", "[v _b `Fi ~T0 @X0 1 e ]", {}},
    {"far __far int c;\n", "_c", "[v _c `Fi ~T0 @X0 1 e ]", {258}},
    {"int far *fp;\n", "_fp", "[v _fp `*Fi ~T0 @X0 1 e ]", {}},
    {"int *far pf;\n", "_pf", "[v _pf `F*i ~T0 @X0 1 e ]", {}},
    {"far near int fn;\n", "_fn", "[v _fn `FNi ~T0 @X0 1 e ]", {259}},
    {"const const int cc;\n", "_cc", "[v _cc `Ci ~T0 @X0 1 e ]", {258}},
    // a row without a letter, and a row whose use is reported but applied
    {"persistent int k;\n", "_k", "[v _k `i ~T0 @X0 1 e ]", {}},
    {"ign int z;\n", "_z", "[v _z `Xi ~T0 @X0 1 e ]", {1324}},
};

TEST(Qualifiers, LettersInTypeStrings) {
    for (const Case& c : cases) {
        SCOPED_TRACE(c.source);
        ParqRun r = run_parq(c.source, far_options);
        EXPECT_EQ(message_numbers(r.err), c.messages) << r.err;
        pcode::File f = read_pcode(r.pcode, "CVFNX");
        EXPECT_EQ(var_record(f, c.name), c.record) << r.pcode;
    }
}

TEST(Qualifiers, SharedLetterSharesTheMask) {
    parse_in_process("", far_options);
    uint64_t far = qualifier_mask(decl_test_lexer(), "far");
    EXPECT_NE(far, 0u);
    EXPECT_EQ(qualifier_mask(decl_test_lexer(), "__far"), far);
    EXPECT_EQ(decl_test_lexer().quals->known.far, far);
    EXPECT_EQ(qualifier_mask(decl_test_lexer(), "near"), (uint64_t)1 << 4);  // rows 2 and 3 went to far and __far
}

TEST(Qualifiers, StrictNamesNeedThePrefix) {
    parse_in_process("", {"-strict", "-QN,0,near"});
    EXPECT_EQ(qualifier_mask(decl_test_lexer(), "near"), 0u);
    EXPECT_NE(qualifier_mask(decl_test_lexer(), "__near"), 0u);
    EXPECT_STREQ(decl_test_lexer().quals->table[2].name, "near");
}

TEST(Qualifiers, NoPrefixFlag) {
    parse_in_process("", {"-QR_,0,rom", "-QB,0,bank1"});
    EXPECT_NE(qualifier_mask(decl_test_lexer(), "__rom"), 0u);
    EXPECT_EQ(qualifier_mask(decl_test_lexer(), "__bank1"), 0u);
}

// Redefining const in place (as the drivers do) adds flags: writes to a
// const object stay read-only.
TEST(Qualifiers, RedefiningConstKeepsReadOnly) {
    parse_in_process("", {"-QCu,0,const"});
    EXPECT_EQ(qualifier_mask(decl_test_lexer(), "const"), 1u);
    EXPECT_EQ(decl_test_lexer().quals->table[0].flags, QF_RDONLY | QF_UNIV);
    EXPECT_EQ(decl_test_lexer().quals->table[2].name, nullptr);
}

TEST(Qualifiers, ListOptions) {
    struct Opt {
        std::vector<std::string> options;
        std::vector<int> messages;
    } const table[] = {
        {{"-QF,0,far", "-Afar"}, {}},
        {{"-QF,0,far", "-Anope"}, {229}},
        {{"-QF,0,far", "-Hnope"}, {229}},
        {{"-A"}, {230}},
        {{"-QF,0,far", "-Inope,far"}, {231}},
        {{"-I"}, {232}},
        {{"-QF,0"}, {233}},
    };
    for (const Opt& o : table) {
        ParqRun r = run_parq("int x;\n", o.options);
        EXPECT_EQ(message_numbers(r.err), o.messages) << r.err;
    }
    parse_in_process("", {"-QF,0,far", "-QN,0,near", "-Inope,far"});
    EXPECT_EQ(decl_test_lexer().quals->init_mask, qualifier_mask(decl_test_lexer(), "far"));
}

TEST(Qualifiers, TableFullIsFatal) {
    std::vector<std::string> options;
    for (int i = 0; i < 31; i++) {
        char letter = (char)(i < 26 ? 'A' + i : 'a' + i - 26);
        options.push_back(std::string("-Q") + letter + ",0,q" + std::to_string(i));
    }
    ParqRun r = run_parq("int x;\n", options);
    EXPECT_EQ(message_numbers(r.err), std::vector<int>{307}) << r.err;
    EXPECT_EQ(r.status, 1);
    options.pop_back();
    ParqRun ok = run_parq("int x;\n", options);
    EXPECT_EQ(ok.status, 0) << ok.err;
}

// Locals keep const, volatile and the qualifiers -A (autos) or -H
// (statics) allow; the rest are reported in row order and dropped.
TEST(Qualifiers, LocalQualifiers) {
    parse_in_process("", {"-QF,0,far", "-QN,0,near", "-QPa,0,pk", "-Afar"});
    Symbol* s = new_symbol(decl_test_lexer(), "v");
    Type t{};
    t.ty_basic = TINT;
    t.ty_qualif = 0x1 | qualifier_mask(decl_test_lexer(), "far") | qualifier_mask(decl_test_lexer(), "near") | qualifier_mask(decl_test_lexer(), "pk");
    s->sy_type = t;
    check_local_qualifiers(decl_test_lexer(), s, t, false);
    EXPECT_EQ(t.ty_qualif, 0x1 | qualifier_mask(decl_test_lexer(), "far") | qualifier_mask(decl_test_lexer(), "pk"));
    EXPECT_EQ(s->sy_type.ty_qualif, t.ty_qualif);
    Type st = s->sy_type;
    check_local_qualifiers(decl_test_lexer(), s, st, true);
    EXPECT_EQ(st.ty_qualif, 0x1u);
}
}  // namespace
