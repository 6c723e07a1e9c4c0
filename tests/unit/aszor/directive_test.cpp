// The psect, symbol, placement, data, conditional, message and
// source-position directives: what each stores and each one's messages.
#include <gtest/gtest.h>

#include "aszor_state.h"
#include "device.h"
#include "lex.h"
#include "node.h"
#include "parse.h"
#include "srcpos.h"
#include "support.h"
#include "sym.h"

namespace {

using Lines = std::vector<std::string>;
using Msgs = std::vector<unsigned>;

// Feeds small assembler sources to the parser and checks what each directive leaves behind. Each
// test starts from a reset context with device 16W1330 selected, passes text to asz_parse, then
// compares the message numbers, the symbol fields and the printed nodes with expected values. All
// of that state hangs off asz_cx(), so a test that parses independent sources has to reset between
// them, and a reset comes before the device is selected again.
class AsmDirective : public ::testing::Test {
protected:
    void SetUp() override {
        asz_reset();
        asz_select("16W1330");
    }
    asm_sym* psect(const char* name) { return sym_enter(asz_cx(), name, SYM_PSECTKIND); }
};

TEST_F(AsmDirective, PsectFlagsAccumulate) {
    asz_parse("\tpsect text,class=CODE,delta=2,size=10,reloc=2,merge=1,split=0,group=3,inline,keep\n"
              "\tpsect text,class=DATA,size=20,size=10\n"
              "\tpsect data,abs,ovrld,pure,bit,space=1,with=text,pad=4\n"
              "\tpsect loc,local,global\n"
              "\tpsect other,local\n");
    // The second text line asks for another class and size: 873 and 865 are raised and the first
    // values, CODE and 10, stay. Its trailing size=10 equals the stored size and is silent. 857
    // answers local and global on one psect.
    EXPECT_EQ(asz_messages(), (Msgs{873, 865, 857}));
    asm_sym* t = psect("text");
    EXPECT_STREQ(t->s_psect.p_class->s_name, "CODE");
    EXPECT_TRUE(t->s_psect.p_class->s_flags & SF_CLASS);
    EXPECT_EQ(t->s_psect.p_delta, 2);
    EXPECT_EQ(t->s_psect.p_size, 10u);
    EXPECT_EQ(t->s_psect.p_reloc, 2u);
    EXPECT_EQ(t->s_psect.p_merge, 1);
    // split=0 is stored as 2, the same value an optim list without split leaves; a list naming
    // split stores 1.
    EXPECT_EQ(t->s_psect.p_split, 2u);
    EXPECT_EQ(t->s_psect.p_group, 3u);
    EXPECT_EQ(t->s_psect.p_inline, 1);
    EXPECT_EQ(t->s_psect.p_keep, 1);
    EXPECT_TRUE(t->s_flags & SF_GLOBAL) << "neither local nor global: global";
    asm_sym* d = psect("data");
    // Comparing the whole masked field, not single bits, also proves that no other flag under the
    // mask was set. SF_GLOBAL is there because data named neither scope.
    EXPECT_EQ(d->s_flags & 0x4F0, uint64_t(SF_ABS | SF_OVRLD | SF_PURE | SF_BIT | SF_GLOBAL));
    EXPECT_EQ(d->s_psect.p_with, t);
    EXPECT_EQ(d->s_psect.p_space, 1);
    EXPECT_EQ(d->s_psect.p_pad, 4);
    EXPECT_FALSE(psect("other")->s_flags & SF_GLOBAL);
    // The psect directive read last becomes the current one.
    EXPECT_EQ(asz_cx().sym.cur_psect, psect("other"));
    EXPECT_EQ(sym_find(asz_cx().sym, "CODE"), nullptr) << "class names live apart from ordinary names";
}

// A negative value or a second, different value draws a message of its own number for each flag;
// repeating an equal value, as in size=10,size=10, draws none.
TEST_F(AsmDirective, PsectValueMessages) {
    const struct {
        const char* flags;
        Msgs messages;
    } cases[] = {
        {"size=-1", {864}},   {"reloc=-1", {866}},         {"delta=-1", {868}},     {"delta=1,delta=2", {869}},
        {"pad=-1", {870}},    {"space=-1", {871}},         {"space=1,space=2", {872}}, {"merge=2", {1415}},
        {"merge=1,merge=0", {1416}}, {"split=2", {1417}},  {"group=$", {847}},
        {"with=a,with=b", {874}}, {"reloc=4,reloc=8", {867}}, {"size=10,size=10", {}},
    };
    for (const auto& c : cases) {
        // Psect values accumulate within one context and all cases use the name p, so a value left
        // by one case could clash with the next.
        asz_reset();
        asz_select("16W1330");
        asz_parse(std::string("\tpsect p,") + c.flags + "\n");
        EXPECT_EQ(asz_messages(), c.messages) << c.flags;
    }
    asz_reset();
    asz_select("16W1330");
    asz_parse("\tpsect p,merge=2\n");
    EXPECT_EQ(psect("p")->s_psect.p_merge, 1) << "merge=2 is reported and stores 1";
}

TEST_F(AsmDirective, OptimListsAndNotePsects) {
    asz_parse("\tpsect a,optim=\n\tpsect b,optim=merge:split:inline:pa:jump:peep:remove:codecov\n"
              "\tpsect n,note,optim=merge\n\tpsect c,minkvg,codecov,noexec\n");
    const psect_info& a = psect("a")->s_psect;
    // An empty list still counts as a list: nothing is permitted, so splitting is off and the
    // psect is kept.
    EXPECT_EQ(a.p_optim, PO_LIST);
    EXPECT_EQ(a.p_split, 2u);
    EXPECT_EQ(a.p_keep, 1);
    const psect_info& b = psect("b")->s_psect;
    EXPECT_EQ(b.p_optim, 0x2FFu);
    EXPECT_EQ(b.p_split, 1u);
    EXPECT_EQ(b.p_merge, 1);
    EXPECT_EQ(b.p_inline, 1);
    EXPECT_EQ(b.p_keep, 0) << "remove listed";
    // note alone gives noexec and split 2. The optim=merge after it only raises 1519; p_optim and
    // p_merge stay 0.
    const psect_info& n = psect("n")->s_psect;
    EXPECT_EQ(asz_messages(), Msgs{1519});
    EXPECT_EQ(n.p_optim, 0u);
    EXPECT_EQ(n.p_merge, 0);
    EXPECT_EQ(n.p_split, 2u);
    EXPECT_EQ(n.p_noexec, 1);
    const psect_info& c = psect("c")->s_psect;
    // minkvg and codecov, given as flags of their own, set bits of p_optim without an optim list.
    EXPECT_EQ(c.p_optim, PO_GROUP | PO_CODECOV);
    EXPECT_EQ(c.p_noexec, 1);
}

TEST_F(AsmDirective, PlacementAndData) {
    asz_parse("\tpsect text\n\torg 10h\n\torg -1\n\talign 2\n\talign 0\n\tds 0\n\tds -4\n"
              "\tdb 1,2,3\n\tdw 1000h\n\tddw 'a',\"bc\"\n");
    // a psect entered with an empty list marks its nodes as a switch table up to the first label
    EXPECT_EQ(asz_nodes_of("text"), (Lines{"327/0 1:16 SW", "327/0 1:-1 SW", "332/0 1:2 SW", "332/0 1:0 SW",
                                           "281/0 1:0 SW", "281/0 1:-4 SW", "261/1 [1] [2] [3] SW", "261/2 [4096] SW",
                                           "261/4 [97] [98] [99] SW"}));
    // The messages belong to org -1, align 0 and ds -4, in source order. The nodes are made all
    // the same and carry the bad operands.
    EXPECT_EQ(asz_messages(), (Msgs{855, 856, 854}));
}

// A string of several characters among the items of a data statement
// stands for its bytes, each one item of the statement's width; as the
// operand of an operator, or empty, it is a bad character constant.
TEST_F(AsmDirective, StringsInDataLists) {
    // In the error cases the first character supplies the value: "ab"+1 gives 97 + 1 = 98, -"ab"
    // gives -97, and the empty string gives 0.
    const struct {
        const char* source;
        const char* node;
        Msgs messages;
    } cases[] = {
        {"	db 1,\"ab\"\n", "261/1 [1] [97] [98] SW", {}},
        {"	db \"ab\",1,\"c\"\n", "261/1 [97] [98] [1] [99] SW", {}},
        {"	dw \"hi\",0\n", "261/2 [104] [105] [0] SW", {}},
        {"	db \"ab\"+1\n", "261/1 [98] SW", {875}},
        {"	db -\"ab\"\n", "261/1 [-97] SW", {875}},
        {"	db \"\"\n", "261/1 [0] SW", {875}},
    };
    for (const auto& c : cases) {
        asz_reset();
        asz_parse((std::string("\tpsect text\n") + c.source).c_str());
        EXPECT_EQ(asz_nodes_of("text"), Lines{c.node}) << c.source;
        EXPECT_EQ(asz_messages(), c.messages) << c.source;
    }
}

TEST_F(AsmDirective, ScopeEquAndSet) {
    asz_parse("\tpsect text\nlab:\n\textrn lab\n\textrn ext\n\tpublic ext\n\tglobal g\n\tlocal l\n"
              "A equ 1\nA equ 1\nA equ 2\nB set 1\nB set 2\n\tmovlw B\nB set 3\n\tmovlw B\n");
    // In order: extrn on the defined label lab, public on the extrn ext, and A equ 2 after A equ
    // 1. The repeated A equ 1 is accepted, and set may change B freely.
    EXPECT_EQ(asz_messages(), (Msgs{862, 863, 845}));
    EXPECT_EQ(sym_find(asz_cx().sym, "ext")->s_flags & (SF_EXTRN | SF_GLOBAL), SF_EXTRN | SF_GLOBAL);
    // global alone gives g this count, though no line here uses g.
    EXPECT_EQ(sym_find(asz_cx().sym, "g")->s_refcnt, 32767);
    EXPECT_TRUE(sym_find(asz_cx().sym, "l")->s_flags & SF_LOCAL);
    const Lines n = asz_nodes_of("text");
    // Counted from the end: the entry between the two movlw nodes comes from B set 3.
    EXPECT_EQ(n[n.size() - 3], "317/11 1:2") << "the SET value in force at the use";
    EXPECT_EQ(n.back(), "317/11 1:3");
}

TEST_F(AsmDirective, ProcessorRadixAndAbsoluteData) {
    // The processor directive is compared with this name without regard to case, so 16w1330 passes
    // and 12W640 raises 2070.
    asz_cx().parse.device = "16W1330";
    asz_parse("\tprocessor 16w1330\n\tprocessor 12W640\n\tradix hex\n\tmovlw 10\n\tradix dec\n"
              "\tdabs 1,0x20,4,buf\n\tdlabs 1,2000h,60h,lin\n\tdabs 1,30h,1,buf\n");
    EXPECT_EQ(asz_messages(), (Msgs{2070, 845}));
    // No psect directive was read, so the node is in the unnamed psect. Under radix hex, 10 is 16.
    EXPECT_EQ(asz_nodes_of("").front(), "317/11 1:16");
    // Three directives leave five records, so one directive may make several. The assertion also
    // guards the indexing below.
    ASSERT_EQ(asz_cx().dev.dabs.size(), 5u);
    EXPECT_EQ(asz_cx().dev.dabs[0].address, 0x20u);
    EXPECT_EQ(asz_cx().dev.dabs[0].name, "buf");
    // SF_UNDEF is in the mask to prove that it is clear: dabs defines its name.
    EXPECT_EQ(sym_find(asz_cx().sym, "buf")->s_flags & (SF_GLOBAL | SF_DABS | SF_UNDEF), SF_GLOBAL | SF_DABS);
    EXPECT_EQ(asz_cx().dev.dabs[3].name, "lin");
    EXPECT_EQ(sym_find(asz_cx().sym, "lin")->s_val.v_offs, 0x2000);

    asz_reset();
    asz_select("12W640");
    asz_parse("\tdlabs 1,20h,4,x\n");
    EXPECT_EQ(asz_messages(), Msgs{849});
    EXPECT_TRUE(asz_cx().dev.dabs.empty());
}

TEST_F(AsmDirective, ConditionalsAndMessages) {
    asz_parse("\tpsect text\nL:\n\tif 1+1\n\tmessg \"hello\"\n\telsif 0\n\twarn (\"careful\")\n\telse\n"
              "\terror \"bad\"\n\tendif\n\tif defined \"zz\"\n\tendif\n");
    // Parsing keeps the nodes of all branches, even under elsif 0, because the choice is left to
    // encoding. Constant conditions are folded, 1+1 to 2, while the defined test stays symbolic.
    EXPECT_EQ(asz_nodes_of("text"), (Lines{"427/0 L", "302/0 1:2", "310/0 \"hello\"", "286/0 1:0", "310/2 \"careful\"",
                                           "282/0", "310/1 \"bad\"", "283/0", "302/0 1:defined:zz", "283/0"}));
    EXPECT_TRUE(asz_messages().empty()) << "messages are reported when encoded, not when read";
}

TEST_F(AsmDirective, SourcePositionDirectives) {
    asz_parse("\tpsect text\n\tfile \"m.c\"\n\tline 20\n\tnop\n# 10 \"<built-in>\" 1\n\tnop\n# 10 \"a.c\" 2\n\tnop\n"
              "\tline #\n\tnop\n\tfile \"\"\n\tnop\n");
    const psect_list* pl = sym_enter(asz_cx(), "text", SYM_PSECTKIND)->s_psect.p_node;
    std::vector<std::pair<std::string, uint64_t>> pos;
    // The walk skips the head node and stops at a node whose op_type is 0. A null op_cfile becomes
    // "", since a std::string can't be built from a null pointer.
    for (asm_node* n = pl->pl_head->op_next; n->op_type; n = n->op_next)
        pos.emplace_back(n->op_cfile ? n->op_cfile : "", n->op_cline);
    ASSERT_EQ(pos.size(), 5u);
    EXPECT_EQ(pos[0], (std::pair<std::string, uint64_t>{"m.c", 20}));
    EXPECT_EQ(pos[1], (std::pair<std::string, uint64_t>{"m.c", 20})) << "a <built-in> marker changes nothing";
    // The marker says 10 but 9 is stored, one less than its number.
    EXPECT_EQ(pos[2], (std::pair<std::string, uint64_t>{"a.c", 9}));
    EXPECT_EQ(pos[3].second, 10u) << "LINE # follows the assembler line";
    EXPECT_NE(pos[4].first.find("t.as"), std::string::npos) << "an empty FILE is the assembler file";

    asz_reset();
    asz_select("16W1330");
    asz_cx().parse.ignore_cpos = true;
    asz_parse("\tpsect text\n\tfile \"m.c\"\n\tline 20\n# 5 \"b.c\"\n\tnop\n");
    // file, line and the # marker make no nodes, so the first node after the head is the nop.
    const asm_node* n = sym_enter(asz_cx(), "text", SYM_PSECTKIND)->s_psect.p_node->pl_head->op_next;
    EXPECT_EQ(n->op_cfile, nullptr) << "-Q ignores them all";
    EXPECT_EQ(n->op_cline, 0u);
}

TEST_F(AsmDirective, IncludeTakesNoComment) {
    const std::string inc = asz_file("i.inc", "\tnop\n");
    asz_parse("\tinclude \"" + inc + "\" ; no comment here\n\tinclude (\"" + inc + "\")\n");
    EXPECT_EQ(asz_messages(), Msgs{876});
    // One nop from each include: message 876 for the trailing comment doesn't stop the first file
    // from being read.
    EXPECT_EQ(asz_nodes().size(), 2u);
}

}  // namespace
