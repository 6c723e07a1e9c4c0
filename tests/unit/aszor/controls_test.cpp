// The listing and assembly controls and the function-information
// directives: the state each one sets, what new nodes carry, their messages.
#include <gtest/gtest.h>

#include "aszor_state.h"
#include "controls.h"
#include "fninfo.h"
#include "lex.h"
#include "node.h"
#include "options.h"
#include "parse.h"
#include "support.h"
#include "sym.h"

namespace {

using Msgs = std::vector<unsigned>;

// Runs short sources through the parser and checks where each directive leaves its mark: in the
// control state of the context, in the function information or on the nodes. Several controls act
// as current state that a node picks up when it is made, so a test puts a nop after a change and
// reads the effect from that nop through nodes_of(). Messages are compared as complete lists, so
// an extra warning fails a test as surely as a lost one. AsmFnInfo derives from this fixture to
// share its setup and node lookup.
class AsmControls : public ::testing::Test {
protected:
    void SetUp() override {
        asz_reset();
        asz_select("16W1330");
    }
    // Flags, call-stack value and debug-source mode of a psect's nodes.
    std::vector<asm_node*> nodes_of(const char* psect) {
        std::vector<asm_node*> out;
        for (psect_list* pl : asz_cx().node.ps_list)
            if (std::string(pl->pl_sym->s_name) == psect)
                for (asm_node* n = pl->pl_head->op_next; n && n->op_type; n = n->op_next) out.push_back(n);
        return out;
    }
};

TEST_F(AsmControls, OptWordsWarnAndActLikeDirectives) {
    asz_parse("\topt nolist\n"
              "\tnop\n"
              "\tlist\n"
              "\tnop\n"
              "\topt list title \"T\"\n"
              "\tnop\n"
              "\tnolist\n"
              "\tnop\n");
    // The second OPT line holds two words, list and title, so two lines give three warnings.
    EXPECT_EQ(asz_messages(), (Msgs{2068, 2068, 2068})) << "one warning per OPT word";
    const std::vector<asm_node*> n = nodes_of("");
    // Four nops and the title make five nodes; the listing switches add none.
    ASSERT_EQ(n.size(), 5u);
    EXPECT_TRUE(n[0]->op_flags & 0x1) << "OPT nolist switches the listing off";
    EXPECT_TRUE(n[1]->op_flags & 0x1) << "the LIST directive only takes its options";
    EXPECT_EQ(n[2]->op_type, 340u);
    EXPECT_STREQ(n[2]->op_text, "T");
    EXPECT_FALSE(n[3]->op_flags & 0x1);
    // The plain nolist before this nop does not switch the listing off, just as the plain list
    // above did not switch it on.
    EXPECT_FALSE(n[4]->op_flags & 0x1);
    EXPECT_STREQ(asz_cx().ctl.title, "T");
}

TEST_F(AsmControls, DollarIsOptAndForcedListingStaysOn) {
    asz_cx().opts.list_forced = true;
    // SetUp reset the context before list_forced was set, so the control state is initialised
    // again to pick the option up.
    ctl_init(asz_cx(), asz_cx().opts);
    asz_parse("$nolist\n\tnop\n\tnocond\n\tnoexpand\n");
    EXPECT_EQ(asz_messages(), (Msgs{2068}));
    EXPECT_FALSE(nodes_of("")[0]->op_flags & 0x1) << "-I keeps the listing on";
    // nocond and noexpand leave both flags on here.
    EXPECT_TRUE(asz_cx().ctl.cond);
    EXPECT_TRUE(asz_cx().lex.expand);
}

TEST_F(AsmControls, ListOptions) {
    // Several rows sit on the limits: c=48 is refused and c=49 taken, n=14 refused and n=15 taken,
    // and a refused value leaves its field at 0. The pagelength and pagewidth directives accept 5
    // and 10, so they do not share the LIST minimums. A label is refused as a value, with 859 for
    // c and 861 for n.
    const struct {
        const char* text;
        Msgs messages;
        uint32_t width, length;
    } cases[] = {
        {"\tlist c=48\n", {860}, 0, 0},
        {"\tlist c=49\n", {}, 49, 0},
        {"\tlist c=-1\n", {859}, 0, 0},
        {"\tlist c=lab\nlab:\n", {859}, 0, 0},
        {"\tlist n=14\n", {835}, 0, 0},
        {"\tlist n=15, c=132\n", {}, 132, 15},
        {"\tnolist n=q\nq:\n", {861}, 0, 0},
        {"\tpagelength 5\n\tpagewidth 10\n", {}, 10, 5},
        {"\tlist t=on, t=off\n", {}, 0, 0},
        {"\tlist r=hex\n", {2069}, 0, 0},
        {"\topt list n=20 pagewidth 80\n", {2068, 2068}, 80, 20},
        {"\tlist x\n", {876}, 0, 0},
        {"\tlist p=abc\n", {876}, 0, 0},
    };
    for (const auto& c : cases) {
        // SetUp runs once for the whole table, so each row resets for itself; otherwise messages
        // and page sizes would carry over from earlier rows.
        asz_reset();
        asz_select("16W1330");
        asz_parse(c.text);
        EXPECT_EQ(asz_messages(), c.messages) << c.text;
        EXPECT_EQ(asz_cx().ctl.page_width, c.width) << c.text;
        EXPECT_EQ(asz_cx().ctl.page_length, c.length) << c.text;
    }
}

TEST_F(AsmControls, ListRadixActsAsRadixDirective) {
    asz_parse("\tlist r=hex\nv equ 10\n");
    // The radix stays in force for the following line, so 10 is read as hexadecimal and gives 16.
    EXPECT_EQ(sym_find(asz_cx().sym, "v")->s_val.v_offs, 16);
}

TEST_F(AsmControls, AsmoptStampsNodesAndRestoresOnPop) {
    asz_parse("\tasmopt pop\n"
              "\tasmopt push\n"
              "\tasmopt off\n"
              "\tnop\n"
              "\tasmopt pop\n"
              "\tnop\n"
              "\topt asmopt_off\n"
              "\tnop\n"
              "\tasmopt on\n"
              "\tnop\n"
              "\tasmopt sideways\n");
    // In source order: 1507 for the pop with nothing pushed, 2068 for the OPT word and 876 for the
    // unknown word sideways.
    EXPECT_EQ(asz_messages(), (Msgs{1507, 2068, 876}));
    const std::vector<asm_node*> n = nodes_of("");
    ASSERT_EQ(n.size(), 4u);
    // 0x1000 is expected on nops made while asmopt is off. The push came before off, so the pop
    // brings back the earlier state and the second nop is clear.
    EXPECT_TRUE(n[0]->op_flags & 0x1000);
    EXPECT_FALSE(n[1]->op_flags & 0x1000);
    EXPECT_TRUE(n[2]->op_flags & 0x1000);
    EXPECT_FALSE(n[3]->op_flags & 0x1000);
}

TEST_F(AsmControls, DebugSourceAndCallstackReachNodes) {
    asz_parse("\tnop\n"
              "\tdebug_source push\n"
              "\tdebug_source c\n"
              "\tcallstack 7\n"
              "\tnop\n"
              "\tdebug_source pop\n"
              "\tdebug_source pop\n"
              "\topt stack 3\n"
              "\tnop\n");
    // The first pop matches the push and is silent; the second finds nothing pushed and gives
    // 1523.
    EXPECT_EQ(asz_messages(), (Msgs{1523, 2068}));
    const std::vector<asm_node*> n = nodes_of("");
    ASSERT_EQ(n.size(), 3u);
    EXPECT_EQ(n[0]->op_dbgsrc, 2u);
    EXPECT_EQ(n[0]->op_callstack, 0u);
    EXPECT_EQ(n[1]->op_dbgsrc, 1u);
    // callstack reaches only nodes made after it, so the first nop keeps 0 while this one carries
    // 7.
    EXPECT_EQ(n[1]->op_callstack, 7u);
    EXPECT_EQ(n[2]->op_dbgsrc, 2u) << "an empty pop keeps the mode";
    EXPECT_EQ(n[2]->op_callstack, 3u);
}

TEST_F(AsmControls, OptIncludeOpensTheFileFirst) {
    const std::string inc = asz_file("inc.as", "v equ 5\n");
    asz_parse("\topt include \"" + inc + "\"\n");
    EXPECT_EQ(asz_messages(), (Msgs{2068}));
    // v is defined nowhere but in the included file, so finding it shows that the file was read.
    ASSERT_NE(sym_find(asz_cx().sym, "v"), nullptr);
    EXPECT_EQ(sym_find(asz_cx().sym, "v")->s_val.v_offs, 5);
}

class AsmFnInfo : public AsmControls {};

TEST_F(AsmFnInfo, SetsKeepEachMemberOnceInCreationOrder) {
    // Naming _b before _a creates the symbols in that order, which decides the callee order below
    // even though fncall gives _a first.
    asz_parse("\tglobal _b, _a\n"
              "\tfncall _main, _a\n"
              "\tfncall _main, _b\n"
              "\tfncall _main, _a\n"
              "\tfnarg _main, ?a_main\n"
              "\tfnbreak _main, _b\n"
              "\tfnindir _main, 300\n"
              "\tfnindir _main, 7\n"
              "\tfnindir _main, 300\n");
    EXPECT_TRUE(asz_messages().empty());
    const FnInfo* i = fn_info(asz_cx().fn, sym_find(asz_cx().sym, "_main"));
    ASSERT_NE(i, nullptr);
    std::vector<std::string> callees;
    for (asm_sym* s : i->callees) callees.push_back(s->s_name);
    EXPECT_EQ(callees, (std::vector<std::string>{"_b", "_a"})) << "by serial number, not by name or order given";
    EXPECT_EQ(i->args.size(), 1u);
    EXPECT_EQ(i->breaks.size(), 1u);
    // The numbers come out ascending and without repeats: 300, 7, 300 becomes 7, 300.
    EXPECT_EQ(std::vector<uint16_t>(i->indirect.begin(), i->indirect.end()), (std::vector<uint16_t>{7, 300}));
    EXPECT_TRUE(nodes_of("").empty()) << "no directive makes a node";
}

TEST_F(AsmFnInfo, FlagsAndSignature) {
    asz_parse("\tfnaddr _f\n\tfnroot _g\n\tsignat _f, 0x12345\n");
    asm_sym* f = sym_find(asz_cx().sym, "_f");
    asm_sym* g = sym_find(asz_cx().sym, "_g");
    // All three flags are compared at once, so a flag set by mistake fails the check too.
    EXPECT_EQ(f->s_flags & (SF_FNADDR | SF_FNROOT | SF_SIGNAT), uint64_t(SF_FNADDR | SF_SIGNAT));
    EXPECT_EQ(g->s_flags & (SF_FNADDR | SF_FNROOT | SF_SIGNAT), uint64_t(SF_FNROOT));
    EXPECT_EQ(fn_info(asz_cx().fn, f)->signature, 0x2345) << "the low 16 bits";
    // fnroot only sets a flag on the symbol, so _g has no function record.
    EXPECT_EQ(fn_info(asz_cx().fn, g), nullptr);
}

TEST_F(AsmFnInfo, FnsizeKeepsTheLargestAndRejectsBadSizes) {
    asz_parse("\tfnsize _f, 4, 2\n"
              "\tfnsize _f, 3, 5\n"
              "\tfnsize _f, 9, -1\n"
              "\tfnsize _f, 9, lab\n"
              "\tfnsize _f, 70000, 1\n"
              "lab:\n"
              "\tfnsize _g, 1\n");
    EXPECT_EQ(asz_messages(), (Msgs{853, 853, 853, 847})) << "the last line lacks an operand";
    const FnInfo* i = fn_info(asz_cx().fn, sym_find(asz_cx().sym, "_f"));
    ASSERT_NE(i, nullptr);
    // The two sizes are tracked separately: 4, 2 and then 3, 5 leave 4 and 5. The 9s never show
    // up, so a line with one bad size must be refused whole, before either value is stored.
    EXPECT_EQ(i->size1, 4);
    EXPECT_EQ(i->size2, 5);
    EXPECT_TRUE(sym_find(asz_cx().sym, "_f")->s_flags & SF_FNSIZE);
}

TEST_F(AsmFnInfo, AlignGroupsAndConfiguration) {
    asz_parse("\tfnalign _a, _b, _c\n"
              "\tfnalign _d\n"
              "\tfnconf rbss, ?a, ?b, 3\n"
              "\tfnconf cstack, ??, ?_\n");
    EXPECT_TRUE(asz_messages().empty());
    // Each fnalign line forms its own group, even with a single name.
    ASSERT_EQ(asz_cx().fn.align_groups.size(), 2u);
    EXPECT_EQ(asz_cx().fn.align_groups[0].size(), 3u);
    EXPECT_STREQ(asz_cx().fn.align_groups[0][2]->s_name, "_c");
    EXPECT_STREQ(asz_cx().fn.align_groups[1][0]->s_name, "_d");
    EXPECT_STREQ(asz_cx().fn.conf.psect, "cstack");
    EXPECT_STREQ(asz_cx().fn.conf.local_prefix, "??");
    EXPECT_STREQ(asz_cx().fn.conf.arg_prefix, "?_");
    EXPECT_EQ(asz_cx().fn.conf.number, 0) << "the last FNCONF wins whole: without a number it is 0";
    // The same two lines follow in the opposite order on a fresh context, so the line with the
    // number is now the last.
    asz_reset();
    asz_parse("\tfnconf cstack, ??, ?_\n\tfnconf rbss, ?a, ?b, 3\n");
    EXPECT_EQ(asz_cx().fn.conf.number, 3);
}

}  // namespace
