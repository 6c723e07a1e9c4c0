// Instruction nodes: allocation and freeing, comments travelling with freed
// nodes, label references and unused-label removal, the summary comments,
// listing-line records and the temporary-label table.
#include <gtest/gtest.h>

#include <string>

#include "aszor_state.h"
#include "node.h"
#include "srcpos.h"
#include "strcache.h"
#include "support.h"
#include "sym.h"
#include "tlab.h"
#include "token.h"

namespace {

// Builds small node lists by hand and checks how the assembler allocates, links, frees and
// annotates them. Before each test the fixture resets the state and makes one psect, "text", whose
// two sentinels bracket the list. The helpers stack: label and jump_to go through append, which
// adds in front of the tail, and types reads the list back. The tests share the context from
// asz_cx(), so a position, mark or switch set there steers the nodes made after it, and statement
// order matters.
class AsmNode : public ::testing::Test {
protected:
    asm_sym* text = nullptr;
    void SetUp() override {
        asz_reset();
        sym_init(asz_cx());
        text = sym_enter(asz_cx(), "text", SYM_PSECTKIND);
        text->s_psect.p_delta = 2;
    }
    asm_node* tail() { return text->s_psect.p_node->pl_tail; }
    asm_node* append(uint32_t type) {
        asm_node* n = new_node(asz_cx());
        n->op_type = type;
        // Inserting after the tail's predecessor makes the node last while the tail sentinel stays
        // at the end.
        return node_insert_after_located(asz_cx(), tail()->op_prev, n);
    }
    asm_node* label(const char* name) {
        asm_node* n = append(T_LABEL);
        asm_sym* s = sym_enter(asz_cx(), name, SYM_ORDINARY);
        // The name now counts as defined. Symbol and node must point at each other, because label
        // removal is later checked from both sides.
        s->s_flags &= ~SF_UNDEF;
        s->s_node = n;
        n->op_label = s;
        return n;
    }
    // lbl must come from label(), since its op_label supplies the symbol that the operand refers
    // to.
    asm_node* jump_to(uint32_t type, asm_node* lbl) {
        asm_node* n = append(type);
        n->op_arg1.a_kind = ARG_CODE;
        n->op_arg1.a_val.v_rtype = RT_SYM;
        n->op_arg1.a_val.v_sym = lbl->op_label;
        return n;
    }
    std::vector<uint32_t> types() {
        std::vector<uint32_t> out;
        // Type 0 marks the tail sentinel and ends the walk, so a node left without a type would
        // hide those behind it.
        for (asm_node* n = text->s_psect.p_node->pl_head->op_next; n->op_type; n = n->op_next) out.push_back(n->op_type);
        return out;
    }
};

TEST_F(AsmNode, NewNodeTakesPositionMarksAndComments) {
    asz_cx().pos.file = cache_string("a.as");
    asz_cx().pos.line = 7;
    // No node exists yet, so both comments wait in the context until the next new_node takes them.
    add_comment(asz_cx().node, "; first");
    add_comment(asz_cx().node, "; second");
    asm_node* n = new_node(asz_cx());
    EXPECT_STREQ(n->op_srcfile, "a.as");
    EXPECT_EQ(n->op_srcline, 7u);
    EXPECT_EQ(n->op_cfile, nullptr);
    ASSERT_TRUE(node_has_comments(n));
    // The vectors compare pointers, not text, so equal text must also come back from cache_string
    // as the same pointer. The group opens with a bare newline and each comment gains one.
    EXPECT_EQ(*n->op_comment, (std::vector<const char*>{cache_string("\n"), cache_string("; first\n"),
                                                        cache_string("; second\n")}));
    EXPECT_FALSE(node_has_comments(new_node(asz_cx()))) << "the pending comments went to one node";
    EXPECT_EQ(n->op_dbgsrc, 2u);

    // With this switch on and no high-level position given, the assembler position also fills
    // op_cfile and op_cline.
    asz_cx().node.follow_asm_line = true;
    asm_node* v = new_node(asz_cx());
    EXPECT_STREQ(v->op_cfile, "a.as");
    EXPECT_EQ(v->op_cline, 7u);

    asz_cx().pos.cfile = cache_string("main.c");
    asz_cx().pos.cline = 40;
    asz_cx().pos.marks = POS_MARK_VOLSFR | POS_MARK_HASH;
    asz_cx().node.listing_on = false;
    asm_node* m = new_node(asz_cx());
    // The two marks together with the listing turned off account for these four flags.
    EXPECT_EQ(m->op_flags, OPF_NOLIST | OPF_VOLATILE | OPF_VOLSFR | OPF_HASH);
    EXPECT_STREQ(m->op_srcfile, "main.c") << "the ;# marker puts the high-level position in";
    EXPECT_EQ(m->op_srcline, 40u);
    EXPECT_GT(m->op_serial, v->op_serial);
}

TEST_F(AsmNode, BlocksAndFreeList) {
    std::vector<asm_node*> made;
    for (uint32_t i = 0; i < NODE_BLOCK; ++i) made.push_back(append(320));
    EXPECT_EQ(asz_cx().node.blocks.size(), 2u) << "one block also held the psect's sentinels";
    asm_node* n = made[10];
    asm_node* next = made[11];
    n->op_comment = new std::vector<const char*>{"; a\n", "; b\n"};
    next->op_comment = new std::vector<const char*>{"; mine\n"};
    // The freed node's comments move to the following node and go after the ones it already has.
    EXPECT_EQ(node_free(asz_cx().node, n), 1);
    EXPECT_EQ(*next->op_comment, (std::vector<const char*>{"; mine\n", "; a\n", "; b\n"}));
    EXPECT_EQ(node_free(asz_cx().node, n), 0) << "a second free changes nothing";
    EXPECT_EQ(made[9]->op_next, next);
    EXPECT_EQ(new_node(asz_cx()), n) << "freed nodes are used again first";
    // The node taken back from the free list was never inserted, so the psect stays one short of
    // NODE_BLOCK.
    EXPECT_EQ(types().size(), NODE_BLOCK - 1);
}

TEST_F(AsmNode, LabelReferencesAndUnusedLabels) {
    asm_node* used = label("used");
    asm_node* unused = label("unused");
    asm_node* end = label("__end_of_f");
    asm_node* ccov = label("__ccov_x");
    asm_node* global = label("_global");
    global->op_label->s_flags |= SF_GLOBAL;
    asm_node* vol = label("volsfr_label");
    vol->op_flags |= OPF_VOLSFR;
    asm_node* jmp = jump_to(T_GOTO, used);
    asm_node* call = jump_to(T_CALL, used);
    asm_node* offset = jump_to(T_GOTO, unused);
    offset->op_arg1.a_val.v_offs = 1;  // a computed target is no reference

    // References have to be collected before unused labels are removed, since they are what keeps
    // "used" in the list.
    build_label_refs(text);
    ASSERT_NE(used->op_refs, nullptr);
    EXPECT_EQ(*used->op_refs, (std::vector<asm_node*>{jmp, call}));
    EXPECT_TRUE(global->op_label->s_flags & SF_GLOBAL_SEEN);

    // unused, __end_of_f and __ccov_x are handled; only unused goes
    EXPECT_EQ(remove_unused_labels(asz_cx().node, text), 3u);
    // Serial 0 tells a freed node from a live one. The symbol outlives its node and becomes
    // undefined again.
    EXPECT_EQ(unused->op_serial, 0u);
    EXPECT_TRUE(unused->op_label->s_flags & SF_UNDEF);
    EXPECT_NE(end->op_serial, 0u);
    EXPECT_NE(ccov->op_serial, 0u);
    // The end label is refused here too, which is why three labels were handled above but only one
    // counts as removed.
    EXPECT_EQ(delete_label(asz_cx().node, end), 0);
    EXPECT_EQ(asz_cx().node.labels_removed, 1u);
    EXPECT_TRUE(asz_cx().node.changed);

    // freeing a jump takes it off its label's references
    node_free(asz_cx().node, jmp);
    EXPECT_EQ(*used->op_refs, std::vector<asm_node*>{call});
    clear_label_refs(text);
    // Clearing leaves a null pointer, not an empty list.
    EXPECT_EQ(used->op_refs, nullptr);
}

TEST_F(AsmNode, LabelBeforeMakesAnInternalLabelOnce) {
    asm_node* a = append(320);
    asm_node* b = append(320);
    asm_node* l = node_label_before(asz_cx(), b);
    EXPECT_EQ(l->op_type, T_LABEL);
    EXPECT_EQ(l->op_prev, a);
    EXPECT_EQ(l->op_next, b);
    EXPECT_EQ(l->op_psect, text);
    EXPECT_EQ(l->op_label->s_node, l);
    EXPECT_EQ(l->op_label->s_refcnt, 1);
    EXPECT_TRUE(l->op_flags & OP_REACHED);
    // A label already stands in front of b, so the second call returns it and adds nothing.
    EXPECT_EQ(node_label_before(asz_cx(), b), l);
}

TEST_F(AsmNode, ListingLineRecords) {
    asz_cx().node.track_lines = true;
    asz_cx().pos.file = cache_string("a.as");
    asz_cx().pos.line = 3;
    asz_cx().pos.file_offset = 40;
    asm_node* x = append(320);
    asm_node* y = append(320);  // same line: no second record
    asz_cx().pos.line = 4;
    asm_node* z = append(320);
    // Three nodes on two source lines give two records, each tied to the first node of its line.
    ASSERT_EQ(asz_cx().node.lst_lines.size(), 2u);
    EXPECT_EQ(x->op_lstline, asz_cx().node.lst_lines[0]);
    EXPECT_EQ(y->op_lstline, nullptr);
    EXPECT_EQ(asz_cx().node.lst_lines[1]->first, z);
    EXPECT_EQ(asz_cx().node.lst_lines[0]->offset, 40u);

    // without a listing a node takes its neighbour's high-level position
    asz_cx().node.track_lines = false;
    z->op_cfile = cache_string("m.c");
    z->op_cline = 9;
    // This test never sets pos.cfile, so m.c and 9 come from z, the node it is inserted after.
    asm_node* w = new_node(asz_cx());
    node_insert_after_located(asz_cx(), z, w);
    EXPECT_STREQ(w->op_cfile, "m.c");
    EXPECT_EQ(w->op_cline, 9u);
}

TEST_F(AsmNode, SummaryCommentsNeverReachANode) {
    add_comment(asz_cx().node, ";! summary one");
    add_comment(asz_cx().node, ";!two");
    EXPECT_FALSE(node_has_comments(new_node(asz_cx())));
    // Given a list file the ;! prefix is dropped, with none it is kept. The second call prints
    // both lines again, so printing does not use them up.
    EXPECT_EQ(asz_stdout([] { print_summary_comments(asz_cx().node, &asz_cx().list); }), " summary one\ntwo\n");
    EXPECT_EQ(asz_stdout([] { print_summary_comments(asz_cx().node, nullptr); }), ";! summary one\n;!two\n");
}

TEST_F(AsmNode, TemporaryLabels) {
    EXPECT_EQ(tlab_lookup(asz_cx().tlab, 1, T_TLAB_BACK).v_offs, 65535) << "empty table";
    EXPECT_EQ(asz_messages(), std::vector<unsigned>{803});

    asm_node* d1 = append(T_TLAB_DEF);
    // With p_delta 2, the offsets 4, 10 and 20 are words 2, 5 and 10.
    d1->op_offs = 4;
    asm_node* d2 = append(T_TLAB_DEF);
    d2->op_offs = 10;
    asm_node* d3 = append(T_TLAB_DEF);
    d3->op_offs = 20;
    // first walk: definitions entered, references relative to those passed
    asz_cx().pos.file = "t.as";  // the references below are on a line of their own
    asz_cx().pos.line = 3;
    tlab_define(asz_cx().tlab, 1, d1);
    asm_val fwd = tlab_lookup(asz_cx().tlab, 1, T_TLAB_FWD);  // nothing ahead yet
    tlab_lookup(asz_cx().tlab, 1, T_TLAB_FWD);                // the same place again: reported once
    tlab_define(asz_cx().tlab, 2, d2);
    // Looking back for 1 skips the 2 at d2 and finds d1: 4 / 2 = 2.
    asm_val back = tlab_lookup(asz_cx().tlab, 1, T_TLAB_BACK);
    EXPECT_EQ(back.v_rtype, RT_PSECT);
    EXPECT_EQ(back.v_sym, text);
    EXPECT_EQ(back.v_offs, 2) << "offset in words of the psect";
    EXPECT_EQ(fwd.v_offs, 65535);
    tlab_define(asz_cx().tlab, 1, d3);

    // second walk: the table is complete, forward references resolve
    tlab_rewind(asz_cx().tlab);
    // After the rewind, definitions must be passed in the same order as before: 1, 2, 1.
    tlab_define(asz_cx().tlab, 1, d1);
    // Only d1 has been passed, so the next 1 ahead is d3: 20 / 2 = 10.
    EXPECT_EQ(tlab_lookup(asz_cx().tlab, 1, T_TLAB_FWD).v_offs, 10) << "the 1 at d3, past the 2";
    EXPECT_EQ(tlab_lookup(asz_cx().tlab, 1, T_TLAB_BACK).v_offs, 2);
    // The table holds a 2 in this place, so defining 3 raises 840. The two 803s are the
    // empty-table lookup and the forward one, whose repeat was silent.
    tlab_define(asz_cx().tlab, 3, d2);  // not what the first walk met
    EXPECT_EQ(asz_messages(), (std::vector<unsigned>{803, 803, 840}));
}

}  // namespace
