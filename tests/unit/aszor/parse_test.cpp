// Reading statements into nodes, checked through a dump of the nodes:
// operator grouping, floating operands, the instruction forms and their
// checks, labels, comments, syntax errors and their recovery, and END.
#include <gtest/gtest.h>

#include <cstring>

#include "alert.h"
#include "aszor_state.h"
#include "lex.h"
#include "node.h"
#include "parse.h"
#include "srcpos.h"
#include "support.h"
#include "sym.h"

namespace {

using Lines = std::vector<std::string>;

// Parses short assembler sources and compares the nodes they produce, dumped as text, with the
// expected lines, along with the numbers of the messages raised. Before each test the fixture
// resets the process-wide state and selects a device; text() then wraps a body in one psect and
// returns that psect's nodes. Collected messages last until the next reset, so a test that parses
// several sources repeats the reset and the device selection between them.
class AsmParse : public ::testing::Test {
protected:
    void SetUp() override {
        asz_reset();
        asz_select("16W1330");
    }
    // The nodes of a source in psect "text".
    Lines text(const std::string& body) {
        // These two lines shift the body's line numbers by two. L0 does not begin with _, so it
        // ends the switch mark, as the label clears does in InstructionForms.
        asz_parse("\tpsect text,class=CODE,delta=2\nL0:\n" + body);
        Lines n = asz_nodes_of("text");
        if (!n.empty()) n.erase(n.begin());  // the label that clears the first node's switch mark
        return n;
    }
};

TEST_F(AsmParse, OperatorGrouping) {
    // The values are chosen to tell groupings apart. 1&3+4 gives 5, so it is (1&3)+4, and 1+2&6
    // gives 2, so it is (1+2)&6: & and + share a level and go left to right. 2+3*4-1 gives 13, so
    // * binds tighter than +. 2 eq 2 << 3 gives 8, because the comparison yields 1 and is then
    // shifted.
    const struct {
        const char* expr;
        int64_t value;
    } cases[] = {
        {"1+2*3", 7},  {"1&3+4", 5},   {"2*3&1", 0},   {"2+3*4-1", 13}, {"1+2&6", 2},  {"1+2<<2", 12},
        {"2*3+1", 7},  {"6/2*3", 9},   {"7 mod 4", 3}, {"1 shl 4", 16}, {"-3+5", 2},   {"~0&0xF", 15},
        {"low 1234h", 0x34}, {"high 1234h", 0x12}, {"highword 12345678h", 0x1234}, {"(1+2)*3", 9},
        {"4 = 4", 1}, {"3 lt 4", 1},  {"3 > 4", 0},   {"2 eq 2 << 3", 8}, {"'A'", 65}, {"#10", 10},
        {"1 | 2 ^ 3", 0}, {"5 and 3", 1}, {"not 0", -1},
    };
    for (const auto& c : cases) {
        asz_reset();
        asz_select("16W1330");
        Lines n = text(std::string("\tmovlw ") + c.expr + "\n");
        // ASSERT because n[0] is read next; a row with no node or several ends the whole table.
        ASSERT_EQ(n.size(), 1u) << c.expr;
        // The dump reads type/subcode, then operand kind:value. For 1+2*3 the line must be 317/11
        // 1:7, which shows the expression already folded to a number.
        EXPECT_EQ(n[0], "317/11 1:" + std::to_string(c.value)) << c.expr;
        EXPECT_TRUE(asz_messages().empty()) << c.expr;
    }
}

// The arithmetic works on the bit pattern as an integer: 1.5+1 gives 1069547521, one more than the
// pattern of 1.5, and not the pattern of 2.5. The minus sign sets the top bit, 0xBFC00000 or
// 3217031168.
TEST_F(AsmParse, FloatingOperandsAreSingleBitPatterns) {
    // 1.5 is 0x3FC00000 as an IEEE single
    EXPECT_EQ(text("\tmovlw 1.5\n\tmovlw -1.5\n\tmovlw 1.5+1\n\tmovlw (1.5)\n"),
              (Lines{"317/11 1:1069547520", "317/11 1:3217031168", "317/11 1:1069547521", "317/11 1:1069547520"}));
    EXPECT_TRUE(asz_messages().empty());
    asz_reset();
    asz_select("16W1330");
    EXPECT_EQ(text("\tmovlw 2*1.5\n\tnop\n"), Lines{"320/2"}) << "the bad line is skipped, the next assembled";
    EXPECT_EQ(asz_messages(), std::vector<unsigned>{876});
    EXPECT_EQ(asz_cx().parse.syntax_errors, 1u);
}

TEST_F(AsmParse, InstructionForms) {
    // Spellings that mean the same must give the same node: [2]fsr1 and 2[fsr1] both become 277/28
    // 2:2 1:1. A destination of w or 0 shows as d341, f or 1 as d298.
    const Lines got = text(
        "\tmovwf 20h,w\n"        // becomes movf
        "\taddwf 2,f\n"          // computed jump: this and the next nodes are marked
        "\tnop\n"
        "_keeps:\tnop\n"         // a label beginning with _ keeps the mark
        "clears:\tnop\n"
        "\taddwf 2,w\n"
        "\tdecf 30h,0\n"
        "\tincf 30h,1\n"
        "\tbsf 3,5\n"
        "\tgoto clears\n"
        "\tcall far+2\n"
        "\tmoviw ++fsr0\n"
        "\tmoviw fsr1--\n"
        "\tmoviw [2]fsr1\n"
        "\tmoviw 2[fsr1]\n"
        "\taddfsr fsr1,3\n"
        "\tretlw 'x'\n"
        "\tbanksel 120h\n"
        "\tmovi_op 0,4,5\n");
    // SW runs from addwf 2,f up to the label clears, which ends it. The later addwf 2,w starts no
    // new run, since its result does not go to register 2.
    const Lines want = {
        "264/16 2:32 d341",
        "271/14 2:2 d298 SW",
        "320/2 SW",
        "427/0 _keeps SW",
        "320/2 SW",
        "427/0 clears",
        "320/2",
        "271/14 2:2 d341",
        "270/6 2:48 d341",
        "270/20 2:48 d298",
        "259/5 2:3 4:5",
        "311/0 3:sym:clears",
        "315/2304 3:sym:far+2",
        "277/28 5:0 1:0",
        "277/28 5:3 1:1",
        "277/28 2:2 1:1",
        "277/28 2:2 1:1",
        "276/27 1:1 1:3",
        "316/13 1:120",
        "325/0 2:288",
        "279/16 2:4 2:5 d341",
    };
    EXPECT_EQ(got, want);
    EXPECT_TRUE(asz_messages().empty());
}

TEST_F(AsmParse, InstructionErrors) {
    const struct {
        const char* line;
        std::vector<unsigned> messages;
    } cases[] = {
        {"\tclrf 20h,w\n", {851}},
        {"\taddfsr 2,1\n", {847}},
        {"\tmovlw \"ab\"\n", {875}},
        {"\tmovi_op 2,1,1\n", {1338}},
        {"\tincf 20h,2\n", {876}},
        {"\tdf 1\n", {876}},
        {"\tnop 1\n", {876}},
        {"a: a: nop\n", {845}},
        {"K equ 1\nK:\n", {845}},
    };
    // Only the messages matter here, so the nodes that text() returns are dropped.
    for (const auto& c : cases) {
        asz_reset();
        asz_select("16W1330");
        text(c.line);
        EXPECT_EQ(asz_messages(), c.messages) << c.line;
    }
    // device classes: the node is made all the same
    asz_reset();
    asz_select("12W640");
    EXPECT_EQ(text("\taddfsr fsr0,1\n\tmoviw ++fsr0\n"), Lines{}) << "fsr0 is no keyword here";
    // Drops whatever the fsr0 lines reported; otherwise it would stand in front of the two 849s
    // expected below.
    asz_reset();
    asz_select("12W640");
    // lslf without a destination gets d298, the same as an explicit f.
    EXPECT_EQ(text("\tlslf 20h\n\ttris 6\n"), (Lines{"272/19 2:32 d298", "354/0 2:6"}));
    EXPECT_EQ(asz_messages(), (std::vector<unsigned>{849, 849}));
}

TEST_F(AsmParse, LabelsTemporaryLabelsAndSymbols) {
    // References to temporary labels stay unresolved in the nodes, as number and direction, while
    // K, defined just above its use, is folded at once: K+1 is 6.
    const Lines got = text("1:\tnop\n\tgoto 1b\n\tgoto 2f\n2:\n\tmovlw $\nK equ 5\n\tmovlw K+1\n\textrn far\nfar:\n");
    EXPECT_EQ(got, (Lines{"422/0 1", "320/2", "311/0 3:tlab1b", "311/0 3:tlab2f", "422/0 2", "317/11 1:$",
                          "287/0 1:sym:K 1:5", "317/11 1:6", "427/0 far"}));
    EXPECT_EQ(asz_messages(), std::vector<unsigned>{848});
    asm_sym* k = sym_find(asz_cx().sym, "K");
    EXPECT_TRUE(k->s_flags & SF_EQU);
    // Defining a symbol declared EXTRN raises 848, yet the definition wins: both flags are gone
    // and the symbol belongs to the psect.
    asm_sym* far = sym_find(asz_cx().sym, "far");
    EXPECT_FALSE(far->s_flags & (SF_UNDEF | SF_EXTRN));
    EXPECT_EQ(far->s_val.v_rtype, RT_PSECT);
}

TEST_F(AsmParse, CommentsAndRemarks) {
    // Set after the reset in SetUp and before the parse, which reads them.
    asz_cx().parse.keep_comments = true;
    asz_cx().parse.optimise = true;
    const Lines got = text("; before\n\tnop\t; after\n\tglobal g ; on a node-less line\n;Optim note: uses rts: _fn\n\tclrw\n");
    EXPECT_EQ(got, (Lines{"320/2", "320/0"}));
    const psect_list* pl = sym_enter(asz_cx(), "text", SYM_PSECTKIND)->s_psect.p_node;
    // pl_head stands before the first node, so one step reaches L0 and the second the nop. text()
    // removed L0 from its returned copy only, not from this list.
    const asm_node* nop = pl->pl_head->op_next->op_next;
    ASSERT_TRUE(nop->op_comment);
    EXPECT_STREQ(nop->op_comment->back(), "; before\n");
    EXPECT_STREQ(nop->op_remark, "; on a node-less line") << "the remark goes to the last node made";
    EXPECT_TRUE(sym_find(asz_cx().sym, "_fn")->s_flags & SF_USES_RTS);
}

TEST_F(AsmParse, EndMustBeTheLastLine) {
    text("\tnop\n\tend start\n\n\tnop\n");
    EXPECT_EQ(asz_messages(), std::vector<unsigned>{876}) << "reported once, for the empty line";
    EXPECT_TRUE(asz_cx().parse.has_start);
    asz_reset();
    asz_select("16W1330");
    text("\tnop\n\tend\n");
    EXPECT_TRUE(asz_messages().empty());
}

TEST_F(AsmParse, MessagesShowTheHighLevelPositionWhereTheSourceSaysSo) {
    // Replaces the number-only formats of asz_reset, so this test reads asz_lines():
    // asz_messages() picks out only lines that begin with a parenthesis.
    alert_setFormats("%f:%l: (%n) %s", "%f:%l: (%n) %s", "%f:%l: (%n) %s");
    asz_parse("\tfile \"main.c\"\n\tline 40\n\tnop ;#\n\tbogus bogus ;#\n\tbogus\n# 7 \"x.c\"\n\tbogus\n");
    const std::vector<std::string> lines = asz_lines();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], "main.c:42: (1235) unknown keyword bogus\n") << "the ;# lines count on from LINE 40";
    EXPECT_NE(lines[1].find(":5: (1235)"), std::string::npos) << "without the marker: the assembler line";
    EXPECT_EQ(lines[2], "x.c:7: (1235) unknown keyword bogus\n") << "after a line marker";
}

}  // namespace
