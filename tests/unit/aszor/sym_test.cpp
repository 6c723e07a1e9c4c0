// The symbol table: its hash and head insertion (which decide the order of
// SYM records), the kinds sharing one table, the symbol limit, the
// cross-reference lines, the psect placement order and the sorted dump.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "aszor_state.h"
#include "node.h"
#include "srcpos.h"
#include "support.h"
#include "sym.h"

namespace {

class AsmSym : public ::testing::Test {
protected:
    void SetUp() override {
        asz_reset();
        sym_init(asz_cx());
    }
};

// Expected values from the shift-and-add hash computed apart (Python).
TEST_F(AsmSym, HashOfNames) {
    const struct {
        const char* name;
        uint32_t hash;
    } cases[] = {
        {"", 0}, {"a", 97}, {"ab", 292}, {"ba", 293}, {"ac", 293}, {"__OMBREL__", 32072},
        {"_main_function_with_a_long_name_0123456789", 34162},  // 32-bit wrap before the modulo
        {"\xe9t\xe9", 1397},                                     // bytes taken unsigned
    };
    for (const auto& c : cases) EXPECT_EQ(sym_hash(c.name), c.hash) << c.name;
}

// Names of one chain come back newest first: that order is the order in
// which the writers walk the table.
TEST_F(AsmSym, ChainOrderIsNewestFirst) {
    const char* names[] = {"ba", "ac", "zz_other", "bb", "ad"};  // ba/ac share 293, bb/ad 294
    for (const char* n : names) sym_enter(asz_cx(), n, SYM_ORDINARY);
    std::vector<std::string> chain293, chain294;
    for (asm_sym* s = asz_cx().sym.heads[293]; s; s = s->s_next) chain293.push_back(s->s_name);
    for (asm_sym* s = asz_cx().sym.heads[294]; s; s = s->s_next) chain294.push_back(s->s_name);
    EXPECT_EQ(chain293, (std::vector<std::string>{"ac", "ba"}));
    EXPECT_EQ(chain294, (std::vector<std::string>{"ad", "bb"}));
    // a psect of a chain's name joins the same chain at its head
    sym_enter(asz_cx(), "ba", SYM_PSECTKIND);
    EXPECT_EQ(std::string(asz_cx().sym.heads[293]->s_name), "ba");
    EXPECT_TRUE(asz_cx().sym.heads[293]->s_flags & SF_PSECT);
    // unlink and relink move a record to the head
    asm_sym* ac = sym_find(asz_cx().sym, "ac");
    sym_unlink(asz_cx().sym, ac);
    sym_link(asz_cx().sym, ac);
    EXPECT_EQ(asz_cx().sym.heads[293], ac);
    asm_sym* stray = sym_clone(ac);
    sym_unlink(asz_cx().sym, ac);
    sym_unlink(asz_cx().sym, stray);  // not in its chain any more
    EXPECT_EQ(asz_messages(), std::vector<unsigned>{782});
}

TEST_F(AsmSym, InitialSymbolsAndKinds) {
    asm_sym* om = sym_find(asz_cx().sym, "__OMBREL__");
    ASSERT_NE(om, nullptr);
    EXPECT_EQ(om->s_val.v_rtype, RT_ABS);
    EXPECT_EQ(om->s_val.v_offs, 1);
    EXPECT_EQ(om->s_val.v_sym, nullptr);
    EXPECT_EQ(om->s_flags & (SF_UNDEF | SF_SET), SF_SET);
    asm_sym* abs = asz_cx().sym.abs_psect;
    ASSERT_NE(abs, nullptr);
    EXPECT_STREQ(abs->s_name, "");
    EXPECT_EQ(abs->s_flags, SF_PSECT | 0xD0);
    EXPECT_EQ(asz_cx().sym.cur_psect, abs);
    EXPECT_EQ(sym_find(asz_cx().sym, ""), nullptr) << "the absolute psect is no ordinary symbol";

    asm_sym* label = sym_enter(asz_cx(), "main", SYM_ORDINARY);
    asm_sym* psect = sym_enter(asz_cx(), "main", SYM_PSECTKIND);
    asm_sym* cls = sym_enter(asz_cx(), "main", SYM_CLASSKIND);
    EXPECT_NE(label, psect);
    EXPECT_NE(psect, cls);
    EXPECT_EQ(sym_find(asz_cx().sym, "main"), label);
    EXPECT_EQ(sym_enter(asz_cx(), "main", SYM_PSECTKIND), psect);
    EXPECT_EQ(label->s_flags, SF_UNDEF);
    EXPECT_EQ(label->s_val.v_rtype, RT_SYM);
    EXPECT_EQ(label->s_val.v_sym, label);
    EXPECT_EQ(cls->s_flags, SF_CLASS);
    // a psect owns an empty list and the next creation number
    EXPECT_EQ(psect->s_psect.p_index, 1);
    psect_list* pl = psect->s_psect.p_node;
    ASSERT_NE(pl, nullptr);
    EXPECT_EQ(pl->pl_head->op_next, pl->pl_tail);
    EXPECT_EQ(pl->pl_tail->op_psect, psect);
    EXPECT_EQ(asz_cx().node.ps_list.back(), pl);
    EXPECT_LT(label->s_id, psect->s_id);

    asm_sym* l1 = sym_new_internal(asz_cx());
    asm_sym* l2 = sym_new_internal(asz_cx());
    EXPECT_STREQ(l1->s_name, "L1");
    EXPECT_STREQ(l2->s_name, "L2");
    EXPECT_EQ(sym_find(asz_cx().sym, "L1"), nullptr) << "internal labels stay out of the table";

    asm_sym* d = sym_define_abs(asz_cx(), "_inlined$f", 3);
    EXPECT_EQ(d->s_flags, SF_SET | SF_GLOBAL);
    EXPECT_EQ(d->s_refcnt, 1);
    EXPECT_EQ(sym_find(asz_cx().sym, "_inlined$f"), d);
}

TEST_F(AsmSym, TheSymbolLimitIsFatal) {
    // __OMBREL__ and the absolute psect are in; the table takes 60492 in all
    for (int i = 0; i < 60490; ++i) sym_enter(asz_cx(), ("s" + std::to_string(i)).c_str(), SYM_ORDINARY);
    EXPECT_EQ(asz_cx().sym.count, 60492u);
    EXPECT_EXIT(sym_enter(asz_cx(), "one_more", SYM_ORDINARY), ::testing::ExitedWithCode(1), "\\(309\\) too many symbols");
}

TEST_F(AsmSym, CrossReferenceLines) {
    FILE* f = std::tmpfile();
    asz_cx().sym.xref = f;
    asz_cx().pos.line = 12;
    sym_enter(asz_cx(), "undefined_name", SYM_ORDINARY);
    asz_cx().pos.line = 13;
    sym_enter(asz_cx(), "undefined_name", SYM_ORDINARY);
    sym_enter(asz_cx(), "a_psect", SYM_PSECTKIND);  // psects write no line
    xref_file(asz_cx().sym, "inc.as");
    std::rewind(f);
    char buf[256];
    std::string text;
    while (std::fgets(buf, sizeof buf, f)) text += buf;
    EXPECT_EQ(text, "undefined_name 12\nundefined_name 13\n~inc.as\n");
    EXPECT_TRUE(sym_find(asz_cx().sym, "undefined_name")->s_flags & SF_UNDEF);
    xref_close(asz_cx().sym);
}

TEST_F(AsmSym, PsectOrderFollowsWithChains) {
    asm_sym* a = sym_enter(asz_cx(), "a", SYM_PSECTKIND);
    asm_sym* b = sym_enter(asz_cx(), "b", SYM_PSECTKIND);
    asm_sym* c = sym_enter(asz_cx(), "c", SYM_PSECTKIND);
    asm_sym* d = sym_enter(asz_cx(), "d", SYM_PSECTKIND);
    b->s_psect.p_with = c;  // b is placed with c: b 1, c 2
    std::vector<asm_sym*> order = psect_order(asz_cx().node);
    std::vector<std::string> names;
    for (asm_sym* p : order) names.push_back(p->s_name);
    // c numbered highest, then the 1s by descending serial number
    EXPECT_EQ(names, (std::vector<std::string>{"c", "d", "b", "a", ""}));
    EXPECT_EQ(c->s_psect.p_withpos, 2u);
    EXPECT_EQ(a->s_psect.p_withpos, 1u);
    EXPECT_TRUE(asz_messages().empty());
    (void)d;
}

TEST_F(AsmSym, CyclicWithChainsAreReported) {
    asm_sym* a = sym_enter(asz_cx(), "a", SYM_PSECTKIND);
    asm_sym* b = sym_enter(asz_cx(), "b", SYM_PSECTKIND);
    a->s_psect.p_with = b;
    b->s_psect.p_with = a;
    psect_order(asz_cx().node);
    EXPECT_EQ(asz_messages(), std::vector<unsigned>{783});

    // a cycle that the walk enters from outside it ends too
    asz_reset();
    sym_init(asz_cx());
    asm_sym* p = sym_enter(asz_cx(), "p", SYM_PSECTKIND);
    asm_sym* q = sym_enter(asz_cx(), "q", SYM_PSECTKIND);
    asm_sym* r = sym_enter(asz_cx(), "r", SYM_PSECTKIND);
    p->s_psect.p_with = q;
    q->s_psect.p_with = r;
    r->s_psect.p_with = q;
    EXPECT_EQ(psect_order(asz_cx().node).size(), 4u);
    EXPECT_EQ(asz_messages(), std::vector<unsigned>{783});
}

TEST_F(AsmSym, SortAllAndInlineNames) {
    asm_sym* f = sym_enter(asz_cx(), "f", SYM_ORDINARY);
    asm_sym* keep = sym_enter(asz_cx(), "keep_text", SYM_PSECTKIND);
    keep->s_psect.p_keep = 1;
    inline_name_add(asz_cx().sym, f, keep, 1);  // kept psect: mode 3
    asm_sym* g = sym_enter(asz_cx(), "g", SYM_ORDINARY);
    inline_name_add(asz_cx().sym, g, nullptr, 2);
    inline_names_define(asz_cx());
    EXPECT_EQ(sym_find(asz_cx().sym, "_inlined$f")->s_val.v_offs, 3);
    EXPECT_EQ(sym_find(asz_cx().sym, "_inlined$g")->s_val.v_offs, 2);

    sym_enter(asz_cx(), "Zeta", SYM_ORDINARY);
    sym_enter(asz_cx(), "alpha", SYM_ORDINARY);
    std::vector<asm_sym*> all = sym_sort_all(asz_cx().sym);
    for (size_t i = 1; i < all.size(); ++i) EXPECT_LE(std::string(all[i - 1]->s_name), std::string(all[i]->s_name));
    EXPECT_EQ(all.size(), 9u);  // __OMBREL__, "", f, keep_text, g, the two _inlined$ names, Zeta, alpha
    EXPECT_EQ(asz_cx().sym.heads[sym_hash("alpha")], nullptr) << "the chains are consumed";
}

}  // namespace
