// The checks made when a scope closes: unused file-level statics in chain
// order, undefined names, and the symbols of a block leaving the table.
#include <gtest/gtest.h>

#include <regex>

#include "alert.h"
#include "decl_support.h"
#include "emit.h"
#include "lex.h"
#include "sym.h"
#include "type.h"

namespace {
// "number name" for each unused or undefined report, in order.
std::vector<std::string> reports(const std::string& err) {
    std::vector<std::string> v;
    std::regex re("\\((\\d+)\\) [^\"\\n]*\"([^\"]*)\"");
    for (auto it = std::sregex_iterator(err.begin(), err.end(), re); it != std::sregex_iterator(); ++it)
        v.push_back((*it)[1].str() + " " + (*it)[2].str());
    return v;
}

// Chains are visited in index order and each from its head, where later
// symbols of a level stand: p and ayz share a chain (ayz first), alpha's
// chain comes before it and s's after it.
TEST(Unused, FileLevelStaticsInChainOrder) {
    ParqRun r = run_parq("static int *s;\nstatic int *p;\nstatic int *ayz;\nstatic int q(void) { }\n"
                         "static int *alpha;\nstatic int r;\nint *pub;\nstatic int rcsid[2];\n"
                         "static char *sccsid;\nstatic int used(void);\nint (*keep)(void) ;\n");
    EXPECT_EQ(reports(r.err),
              (std::vector<std::string>{"350 alpha", "350 ayz", "350 p", "967 q", "350 s"}))
        << r.err;
    EXPECT_NE(r.err.find("unused variable definition \"p\" (from line 2)"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("unused function definition \"q\" (from line 4)"), std::string::npos) << r.err;
    EXPECT_EQ(r.status, 0);
}

// A block's symbols are checked and leave the table when it closes; outer
// ones are found again.
TEST(Unused, BlockCloseUnlinksItsLevel) {
    parse_in_process("int x;\n");
    Symbol* outer = file_symbol("x");
    ASSERT_NE(outer, nullptr);
    enter_block(decl_test_lexer());
    Symbol* inner = declare_symbol(decl_test_lexer(), lookup_symbol(decl_test_lexer(), "x"), SAUTO, &outer->sy_type, nullptr);
    EXPECT_NE(inner, outer);
    EXPECT_EQ(file_symbol("x"), inner);
    Symbol* label = lookup_symbol(decl_test_lexer(), "lab");
    label->sy_flags |= USED;
    leave_block(decl_test_lexer());
    EXPECT_EQ(file_symbol("x"), outer);
    EXPECT_EQ(decl_test_lexer().syms->level, 0u);
}

// At block level: an auto that hides an outer name is reported, unused
// pointers are, unused plain objects are not, and a label used but never
// placed is undefined.
TEST(Unused, BlockLevelReports) {
    parse_in_process("int x;\nint *g;\n");
    alert_setWarningLevel(-9);
    capture_messages();
    Type i{};
    i.ty_basic = TINT;
    Type p = i;
    p.ty_ref = 1;
    enter_block(decl_test_lexer());
    Symbol* hx = declare_symbol(decl_test_lexer(), lookup_symbol(decl_test_lexer(), "x"), SAUTO, &i, nullptr);
    define_symbol(decl_test_lexer(), hx);
    Symbol* sg = declare_symbol(decl_test_lexer(), lookup_symbol(decl_test_lexer(), "g"), SSTATIC, &p, nullptr);
    define_symbol(decl_test_lexer(), sg);
    Symbol* lp = declare_symbol(decl_test_lexer(), lookup_symbol(decl_test_lexer(), "lp"), SAUTO, &p, nullptr);
    define_symbol(decl_test_lexer(), lp);
    decl_test_lexer().syms->label_mode = true;
    Symbol* lab = lookup_symbol(decl_test_lexer(), "out");
    declare_symbol(decl_test_lexer(), lab, LABEL, nullptr, nullptr);
    lab->sy_flags |= USED;
    decl_test_lexer().syms->label_mode = false;
    leave_block(decl_test_lexer());
    alert_setOutputHook(nullptr);
    alert_setWarningLevel(0);
    // x hides the global (346); the static g does not. At the close the
    // chains are visited by index: out (52), lp (144), g (206), x (240),
    // and the plain int x gets no warning.
    EXPECT_EQ(captured_numbers(), (std::vector<int>{346, 254, 350, 350})) << captured_text();
    EXPECT_NE(captured_text().find("undefined label: \"out\""), std::string::npos) << captured_text();
    EXPECT_NE(captured_text().find("unused variable definition \"lp\""), std::string::npos) << captured_text();
}

// The store holds 30 blocks of 1024 records; a collection gives back the
// records of closed blocks, so that long units do not reach the limit.
TEST(Unused, StoreRecyclesClosedBlocks) {
    parse_in_process("");
    Type t{};
    t.ty_basic = TINT;
    for (int round = 0; round < 40; round++) {
        enter_block(decl_test_lexer());
        for (int i = 0; i < 1000; i++) {
            std::string name = "v" + std::to_string(i);
            declare_symbol(decl_test_lexer(), lookup_symbol(decl_test_lexer(), name.c_str()), SAUTO, &t, nullptr);
        }
        leave_block(decl_test_lexer());
    }
    SymStoreStats st = sym_store_stats(decl_test_lexer());
    EXPECT_LE(st.blocks, 30u);
    EXPECT_LT(st.live, 4096u);  // a few rounds' worth between collections
}
}  // namespace

namespace {
std::string many_declarations(int n) {
    std::string s;
    for (int i = 0; i < n; i++) s += "int v" + std::to_string(i) + ";\n";
    return s;
}

TEST(Unused, StoreLimitIsFatal) {
    ParqRun over = run_parq(many_declarations(30800));
    EXPECT_EQ(message_numbers(over.err), std::vector<int>{309}) << over.err.substr(0, 400);
    EXPECT_EQ(over.status, 1);
    ParqRun under = run_parq(many_declarations(30000));
    EXPECT_EQ(under.status, 0) << under.err.substr(0, 400);
}
}  // namespace
