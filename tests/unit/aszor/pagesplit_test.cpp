// Page splitting: where psects larger than the page budget are cut, the
// names of the pieces, the inserted jump of straight-line code, and the
// coverage psects that are cut only between their blocks.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "aszor_state.h"
#include "node.h"
#include "options.h"
#include "pagesplit.h"
#include "sizing.h"
#include "stages.h"
#include "support.h"
#include "sym.h"

namespace {

std::vector<std::string> psect_names() {
    std::vector<std::string> out;
    for (psect_list* pl : asz_cx().node.ps_list)
        if (*pl->pl_sym->s_name) out.push_back(pl->pl_sym->s_name);
    return out;
}

asm_sym* psect(const char* name) {
    for (psect_list* pl : asz_cx().node.ps_list)
        if (std::strcmp(pl->pl_sym->s_name, name) == 0) return pl->pl_sym;
    return nullptr;
}

std::string words(int n, const char* insn = "nop") {
    std::string s;
    for (int i = 0; i < n; ++i) s += std::string("\t") + insn + "\n";
    return s;
}

class AsmSplit : public ::testing::Test {
protected:
    void SetUp() override { asz_reset(); }
    // 12W310: pages of 0x200 words, a budget of 1024 bytes
    void split(const std::string& src) {
        asz_select("12W310");
        asz_parse(src);
        split_pages(asz_cx());
    }
};

TEST_F(AsmSplit, LargePsectIsCutAfterAReturn) {
    split("\tpsect text,class=CODE,delta=2\n_f:\n" + words(300) + "\tretlw 0\nL2:\n" + words(300) + "\tgoto _f\n");
    EXPECT_EQ(psect_names(), (std::vector<std::string>{"text", "text_split_1"}));
    EXPECT_EQ(psect("text")->s_psect.p_top, 301u * 2);
    // the jump back now crosses pages: one select and the goto
    EXPECT_EQ(psect("text_split_1")->s_psect.p_top, 302u * 2);
    ASSERT_NE(sym_find(asz_cx().sym, "psplit$0"), nullptr);
    EXPECT_EQ(sym_find(asz_cx().sym, "psplit$0")->s_val.v_offs, (2 << 16) | 3);
    EXPECT_EQ(sym_find(asz_cx().sym, "pnum$text_split_1")->s_val.v_offs, 3);
    EXPECT_TRUE(asz_messages().empty());
}

TEST_F(AsmSplit, RemoteJumpsToOneTargetShareOneJump) {
    split("\tpsect other,class=CODE,delta=2\n_f:\tretlw 0\n\tpsect text,class=CODE,delta=2\n" + words(100) +
          "\tgoto _f\n" + words(100) + "\tgoto _f\n" + words(90) + "\tbtfsc 3,2\n\tgoto _f\n\tretlw 1\n" +
          words(300) + "\tretlw 2\n");
    ASSERT_GE(psect_names().size(), 2u);
    // in each piece away from _f one jump keeps the target; the others jump
    // to the label before it
    const asm_sym* home = sym_find(asz_cx().sym, "_f")->s_node->op_psect;
    int pieces = 0;
    for (psect_list* pl : asz_cx().node.ps_list) {
        if (pl->pl_sym == home || !*pl->pl_sym->s_name) continue;
        int remote = 0;
        for (asm_node* n = pl->pl_head->op_next; n && n->op_type; n = n->op_next)
            if ((n->op_type == 311 || n->op_type == 323) && n->op_arg1.a_val.v_sym == sym_find(asz_cx().sym, "_f")) ++remote;
        EXPECT_LE(remote, 1) << pl->pl_sym->s_name;
        ++pieces;
    }
    EXPECT_GE(pieces, 1);
}

TEST_F(AsmSplit, PieceNamesDropEarlierSuffixes) {
    split("\tpsect text_split_1,class=CODE,delta=2\n_f:\n" + words(300) + "\tretlw 0\n" + words(300) + "\tretlw 1\n");
    EXPECT_EQ(psect_names(), (std::vector<std::string>{"text_split_1", "text_split_2"}));
}

TEST_F(AsmSplit, StraightLineCodeGetsAJumpAndIsCut) {
    split("\tpsect text,class=CODE,delta=2\n" + words(700));
    ASSERT_EQ(psect_names().size(), 2u);
    EXPECT_LE(psect("text")->s_psect.p_top, 1024u);
    EXPECT_LE(psect("text_split_1")->s_psect.p_top, 1024u);
    // nothing lost: 700 nops and the inserted jump with its page select
    uint64_t nops = 0;
    for (psect_list* pl : asz_cx().node.ps_list)
        for (asm_node* n = pl->pl_head->op_next; n && n->op_type; n = n->op_next) nops += n->op_type == 320;
    EXPECT_EQ(nops, 700u);
}

TEST_F(AsmSplit, SmallAndUnsplittablePsectsStay) {
    split("\tpsect text,class=CODE,delta=2\n" + words(400) + "\tretlw 0\n");
    EXPECT_EQ(psect_names().size(), 1u);
    asz_reset();
    asz_cx().opts.no_split = true;
    split("\tpsect text,class=CODE,delta=2\n" + words(300) + "\tretlw 0\n" + words(300) + "\tretlw 0\n");
    EXPECT_EQ(psect_names().size(), 1u);
    // a coverage psect is cut only between blocks: none here
    asz_reset();
    split("\tpsect text,class=CODE,delta=2,codecov\n__ccov1_start_blk1:\n" + words(300) + "\tretlw 0\n" + words(300) +
          "\tretlw 0\n__ccov1_end_blk1:\n");
    EXPECT_EQ(psect_names().size(), 1u);
}

TEST_F(AsmSplit, CoverageBlocksMayBeCutBetween) {
    split("\tpsect text,class=CODE,delta=2,codecov\n__ccov1_start_blk1:\n" + words(300) +
          "\tretlw 0\n__ccov1_end_blk1:\n__ccov1_start_blk2:\n" + words(300) + "\tretlw 0\n__ccov1_end_blk2:\n");
    EXPECT_EQ(psect_names(), (std::vector<std::string>{"text", "text_split_1"}));
}

TEST_F(AsmSplit, CoverageBlockLabelsCountOnlyWithACoverageInformationPsect) {
    const std::string code = "\tpsect text,class=CODE,delta=2\n__ccov1_start_blk1:\n" + words(700) + "__ccov1_end_blk1:\n";
    const struct {
        const char* info;  // the note psect of the run, if any
        size_t pieces;
    } cases[] = {
        {"", 2},                                    // plain labels: a jump is inserted and cut after
        {"\tpsect codecov_info,note\n", 1},        // a block: no jump goes into it
        {"\tpsect codecov_info_hdr,note\n", 1},
        {"\tpsect codecov_other,note\n", 2},
    };
    for (const auto& c : cases) {
        SetUp();
        asz_select("12W310");
        asz_parse(c.info + code);
        for (psect_list* pl : asz_cx().node.ps_list) coverage_prepare(asz_cx().size, pl->pl_sym);
        split_pages(asz_cx());
        size_t code_psects = 0;
        for (const std::string& n : psect_names()) code_psects += n.rfind("text", 0) == 0;
        EXPECT_EQ(code_psects, c.pieces) << c.info;
        EXPECT_EQ(size_has_ccov_blocks(asz_cx().size, psect("text")), c.pieces == 1) << c.info;
    }
}

TEST_F(AsmSplit, CoverageStartLabelsFollowTheOrdinaryLabelsOfTheirRun) {
    asz_select("12W310");
    asz_parse("\tpsect text,class=CODE,delta=2,codecov\n\tnop\n__ccov1_end_blk1:\n__ccov1_start_blk2:\nA:\nB:\n"
              "\tnop\n__end_of_f:\n__ccov1_start_blk3:\nC:\n\tnop\n");
    size_psect(asz_cx(), psect("text"));
    std::vector<std::string> labels;
    for (asm_node* n = psect("text")->s_psect.p_node->pl_head->op_next; n && n->op_type; n = n->op_next)
        labels.push_back(n->op_label ? n->op_label->s_name : "-");
    EXPECT_EQ(labels, (std::vector<std::string>{"-", "__ccov1_end_blk1", "A", "B", "__ccov1_start_blk2", "-",
                                                "__end_of_f", "C", "__ccov1_start_blk3", "-"}));
}

}  // namespace
