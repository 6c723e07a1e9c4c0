// Macros and repeat blocks: parameters and LOCAL names, the & and @
// forms, nested definitions, redefinition, REPT/IRP/IRPC with their
// counts and lists, and nesting that ends with a message, not a crash.
#include <gtest/gtest.h>

#include <string>

#include "aszor_state.h"
#include "lex.h"
#include "macro.h"
#include "node.h"
#include "parse.h"
#include "support.h"
#include "sym.h"

namespace {

using Lines = std::vector<std::string>;
using Msgs = std::vector<unsigned>;

class AsmMacro : public ::testing::Test {
protected:
    void SetUp() override {
        asz_reset();
        asz_select("16W1330");
    }
    // The nodes of psect text without the end nodes of definitions.
    Lines body(const std::string& src) {
        asz_parse("\tpsect text\nL0:\n" + src);
        Lines out;
        for (const std::string& l : asz_nodes_of("text"))
            if (l.rfind("284/", 0) != 0 && l != "427/0 L0") out.push_back(l);
        return out;
    }
};

TEST_F(AsmMacro, ParametersAndTheirForms) {
    const Lines got = body(
        "x equ 99\n"
        "put macro x, y\n"
        "\tmovlw x\n"          // the parameter hides the symbol x
        "lbl&x:\n"             // & joins the argument to the text
        "\tmovlw y&&1\n"       // && is one &
        "\tmovlw @1\n"         // positional: the second argument
        "\tendm\n"
        "\tput 5, 6\n"
        "\tmovlw x\n");
    EXPECT_EQ(got, (Lines{"287/0 1:sym:x 1:99", "317/11 1:5", "427/0 lbl5", "317/11 1:0", "317/11 1:6", "317/11 1:99"}));
    EXPECT_TRUE(asz_messages().empty());
}

TEST_F(AsmMacro, LocalNamesAreFreshForEachCall) {
    const Lines got = body(
        "m macro\n"
        "\tlocal here, there\n"
        "here:\tgoto there\n"
        "there:\n"
        "\tendm\n"
        "\tm\n"
        "\tm\n");
    EXPECT_EQ(got, (Lines{"427/0 ??0000", "311/0 3:sym:??0001", "427/0 ??0001", "427/0 ??0002",
                          "311/0 3:sym:??0003", "427/0 ??0003"}));
    asz_reset();
    asz_select("16W1330");
    body("m macro a\n\tlocal a\n\tendm\nn macro\n\tlocal 5\n\tendm\n");
    EXPECT_EQ(asz_messages(), (Msgs{798, 797}));
}

TEST_F(AsmMacro, NestedDefinitionsAndRedefinition) {
    const Lines got = body(
        "outer macro\n"
        "inner macro\n"
        "\tnop\n"
        "\tendm\n"
        "\tclrw\n"
        "\tendm\n"
        "\touter\n"
        "\tinner\n");
    EXPECT_EQ(got, (Lines{"320/0", "320/2"}));
    EXPECT_TRUE(asz_messages().empty());

    asz_reset();
    asz_select("16W1330");
    body("m macro\n\tnop\n\tendm\nm macro\n\tnop\n\tendm\nm macro\n\tclrw\n\tendm\n\tm\nlab:\nlab macro\n\tendm\n");
    EXPECT_EQ(asz_messages(), (Msgs{1260, 858})) << "same body silent, other body 1260, label 858";
    asz_reset();
    asz_select("16W1330");
    body("m macro\n\tnop\n\tendm\nm equ 3\n");
    EXPECT_EQ(asz_messages(), Msgs{843});
}

TEST_F(AsmMacro, RepeatBlocks) {
    EXPECT_EQ(body("\trept 3\n\tnop\n\tendm\n\trept 0\n\tclrw\n\tendm\n"), (Lines{"320/2", "320/2", "320/2"}));
    EXPECT_TRUE(asz_messages().empty());
    asz_reset();
    asz_select("16W1330");
    EXPECT_EQ(body("\trept -1\n\tnop\n\tendm\n"), Lines{"320/2"});
    EXPECT_EQ(asz_messages(), Msgs{799});
    asz_reset();
    asz_select("16W1330");
    EXPECT_EQ(body("\tirpc c,ab\n\tmovlw 'c'\n\tendm\n"), (Lines{"317/11 1:97", "317/11 1:98"}));
    asz_reset();
    asz_select("16W1330");
    EXPECT_EQ(body("\tirp v,1,<2,3>\n\tdb v\n\tendm\n\tirp v\n\tnop\n\tendm\n"),
              (Lines{"261/1 [1]", "261/1 [2] [3]"}));
    asz_reset();
    asz_select("16W1330");
    EXPECT_EQ(body("\trept 2\n\tirpc c,xy\n\tmovlw 'c'\n\tendm\n\tendm\n"),
              (Lines{"317/11 1:120", "317/11 1:121", "317/11 1:120", "317/11 1:121"}));
}

TEST_F(AsmMacro, LocalAfterPsectIsAPsectFlag) {
    body("m macro\n\tpsect loc_data,local\n\tendm\n\tm\n");
    EXPECT_TRUE(asz_messages().empty());
    EXPECT_TRUE(sym_enter(asz_cx(), "loc_data", SYM_PSECTKIND)->s_flags & SF_LOCAL);
}

TEST_F(AsmMacro, EndOfFileInsideADefinition) {
    EXPECT_EQ(body("m macro\n\tnop\n"), Lines{});
    EXPECT_EQ(asz_messages(), Msgs{791});
}

TEST_F(AsmMacro, DeepNestingEndsWithAMessage) {
    std::string src;
    const int levels = 10000;
    for (int i = 0; i < levels; ++i) src += "\trept 1\n";
    src += "\tnop\n";
    for (int i = 0; i < levels; ++i) src += "\tendm\n";
    body(src);
    const Msgs m = asz_messages();
    ASSERT_FALSE(m.empty());
    EXPECT_EQ(m.front(), 2090u);

    asz_reset();
    asz_select("16W1330");
    body("self macro\n\tnop\n\tself\n\tendm\n\tself\n\tclrw\n");
    const Msgs s = asz_messages();
    ASSERT_EQ(s.size(), 1u);
    EXPECT_EQ(s[0], 2090u);
    EXPECT_EQ(asz_nodes_of("text").back(), "320/0") << "the source goes on after the message";

    // A body that calls itself twice: one message, the rest of that whole
    // expansion expands nothing more (2^256 expansions otherwise), and the
    // source goes on.
    asz_reset();
    asz_select("16W1330");
    body("twice macro a\n\ttwice a\n\ttwice a\n\tendm\n\ttwice 1\n\tclrw\n");
    const Msgs t = asz_messages();
    ASSERT_EQ(t.size(), 1u);
    EXPECT_EQ(t[0], 2090u);
    EXPECT_EQ(asz_nodes_of("text").back(), "320/0");

    // A body that passes its argument on twice doubles it at each level: the
    // argument that grows too long is refused once and the source goes on.
    asz_reset();
    asz_select("16W1330");
    body("grow macro a\n\tgrow a a\n\tendm\n\tgrow 1\n\tclrw\n");
    const Msgs g = asz_messages();
    ASSERT_EQ(g.size(), 1u);
    EXPECT_EQ(g[0], 917u);
    EXPECT_EQ(asz_nodes_of("text").back(), "320/0");
}

}  // namespace
