// The marks the peephole pass leaves for later passes: a psect whose code
// may return with another page selected (a call become a tail jump) hands
// its mark to its labels when it is merged; the page flag is written into
// every node it walks.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "aszor_state.h"
#include "device.h"
#include "node.h"
#include "nodekind.h"
#include "opt_driver.h"
#include "opt_node.h"
#include "options.h"
#include "stages.h"
#include "support.h"
#include "sym.h"

namespace {

class Marks : public ::testing::Test {
protected:
    void SetUp() override {
        asz_reset();
        asz_select("16W724");
        asz_cx().opts.optimise = true;
    }
    void TearDown() override { asz_cx().opts.optimise = false; }
    static asm_sym* psect(const char* name) {
        for (psect_list* pl : asz_cx().node.ps_list)
            if (std::strcmp(pl->pl_sym->s_name, name) == 0) return pl->pl_sym;
        return nullptr;
    }
};

TEST_F(Marks, TailJumpMarkMovesToTheLabelsOnMerging) {
    // _a's call of _b and its return become a tail jump: text is marked;
    // text2's call is followed by a jump within it, so text2 is not
    asz_parse("\tpsect\ttext,class=CODE,delta=2,merge=1\n\tglobal _a,_b\n_a:\na0:\tmovwf 20h\n\tfcall _b\n\treturn\n"
              "\tpsect\ttext2,class=CODE,delta=2,merge=1\n_b:\nb0:\tmovwf 21h\n\tfcall _a\n\tmovwf 22h\n\tgoto b0\n");
    asm_sym* text = psect("text");
    asm_sym* text2 = psect("text2");
    ASSERT_TRUE(text && text2);
    for (asm_sym* p : {text, text2}) build_label_refs(p);
    for (asm_sym* p : {text, text2}) {
        for (asm_node* n = p->s_psect.p_node->pl_head->op_next; n->op_type; n = n->op_next) n->op_rp2 = 1;
        optimise_psect(asz_cx(), p);
    }
    EXPECT_TRUE(text->s_flags & SF_TAIL_JUMP);
    EXPECT_FALSE(text2->s_flags & SF_TAIL_JUMP);
    // nothing sets the page flag across a call: every walked node holds it clear
    for (asm_sym* p : {text, text2}) {
        for (asm_node* n = p->s_psect.p_node->pl_head->op_next; n->op_type; n = n->op_next) {
            if (n->op_type != K_LABEL) {
                EXPECT_EQ(n->op_rp2, 0u) << p->s_name;
            }
        }
    }
    ASSERT_TRUE(merge_psects(asz_cx()));
    EXPECT_FALSE((text->s_flags | text2->s_flags) & SF_TAIL_JUMP) << "the mark leaves the psect";
    EXPECT_TRUE(sym_find(asz_cx().sym, "_a")->s_flags & SF_TAIL_JUMP);
    EXPECT_FALSE(sym_find(asz_cx().sym, "_b")->s_flags & SF_TAIL_JUMP);
    EXPECT_FALSE(sym_find(asz_cx().sym, "b0")->s_flags & SF_TAIL_JUMP);
}

}  // namespace
