// Procedural abstraction: the text hash against known CRC-32 values, and
// runs of one repeated instruction, whose candidate windows overlap one
// another, abstracted without losing or doubling any executed instruction.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "aszor_state.h"
#include "device.h"
#include "node.h"
#include "nodekind.h"
#include "opt_driver.h"
#include "opt_pa.h"
#include "options.h"
#include "support.h"
#include "sym.h"

namespace {

TEST(PaTextHash, KnownValues) {
    // the register is not inverted at the end: each value is the usual
    // CRC-32 check value with every bit flipped
    const struct {
        const char* text;
        uint32_t want;
    } cases[] = {
        {"", 0xFFFFFFFFu},
        {"a", ~0xE8B7BE43u},
        {"123456789", ~0xCBF43926u},
        {"The quick brown fox jumps over the lazy dog", ~0x414FA339u},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(pa_text_hash(c.text), c.want) << c.text;
    }
    // the register runs on over further bytes: two halves give the whole
    const std::string whole = "\tmovwf\t32,f\n";
    const uint32_t half = pa_text_hash(whole.substr(0, 5));
    EXPECT_EQ(pa_crc_update(half, whole.data() + 5, whole.size() - 5), pa_text_hash(whole));
    EXPECT_NE(pa_text_hash("\tmovwf\t32,f\n"), pa_text_hash("\tmovwf\t33,f\n"));
}

class Abstraction : public ::testing::Test {
protected:
    void SetUp() override {
        asz_reset();
        asz_select("16W724");
        asz_cx().opts.space = true;
    }
    void TearDown() override { asz_cx().opts.space = false; }

    static asm_sym* psect(const char* name) {
        for (psect_list* pl : asz_cx().node.ps_list)
            if (std::strcmp(pl->pl_sym->s_name, name) == 0) return pl->pl_sym;
        return nullptr;
    }
    static asm_node* label(const char* name) {
        for (psect_list* pl : asz_cx().node.ps_list)
            for (asm_node* n = pl->pl_head->op_next; n && n->op_type; n = n->op_next)
                if (n->op_type == K_LABEL && n->op_label && std::strcmp(n->op_label->s_name, name) == 0) return n;
        return nullptr;
    }
    // Follows control from a routine's label to its return, counting the
    // incf instructions met; -1 when the walk goes astray.
    static int executed_incf(const char* routine) {
        std::vector<asm_node*> stack;
        int count = 0;
        asm_node* n = label(routine);
        for (int steps = 0; n && steps < 100000; ++steps) {
            if (n->op_type == 0) return -1;  // fell off the end of a psect
            if (n->op_type == K_INCDEC) {
                ++count;
            } else if (n->op_type == K_FCALL || n->op_type == K_LJMP || n->op_type == K_GOTO) {
                asm_node* t = node_jump_target(n);
                if (!t) return -1;
                if (n->op_type == K_FCALL) stack.push_back(n->op_next);
                n = t;
                continue;
            } else if (n->op_type == K_RETURN) {
                if (stack.empty()) return count;
                n = stack.back();
                stack.pop_back();
                continue;
            } else if (n->op_type != K_LABEL && n->op_type != K_CLRF) {
                return -1;
            }
            n = n->op_next;
        }
        return -1;
    }
    // The list is linked both ways and every node belongs to its psect.
    static bool consistent() {
        for (psect_list* pl : asz_cx().node.ps_list) {
            for (asm_node* n = pl->pl_head; n != pl->pl_tail; n = n->op_next) {
                if (!n->op_next || n->op_next->op_prev != n) return false;
                if (n != pl->pl_head && n->op_psect != pl->pl_sym) return false;
            }
        }
        return true;
    }
};

TEST_F(Abstraction, OverlappingRunsOfOneInstruction) {
    // 41 and 23 equal instructions: every window of them equals every
    // other, and most of those windows overlap
    std::string src = "\tpsect\ttext,class=CODE,delta=2,merge=1\n\tcallstack 4\n\tglobal _f,_g\n_f:\nf0:\n";
    for (int i = 0; i < 41; ++i) src += "\tincf 20h,f\n";
    src += "\tclrf 21h\n\treturn\n_g:\n";
    for (int i = 0; i < 23; ++i) src += "\tincf 20h,f\n";
    src += "\tclrf 22h\n\treturn\n";
    asz_parse(src);
    asm_sym* text = psect("text");
    ASSERT_NE(text, nullptr);
    build_label_refs(text);
    ASSERT_EQ(executed_incf("_f"), 41);
    ASSERT_EQ(executed_incf("_g"), 23);
    std::vector<asm_sym*> opt_list;
    pa_run(asz_cx(), {text}, &opt_list);
    EXPECT_TRUE(consistent());
    EXPECT_NE(label("PL1"), nullptr);
    EXPECT_EQ(opt_list, std::vector<asm_sym*>{text});
    EXPECT_EQ(executed_incf("_f"), 41);
    EXPECT_EQ(executed_incf("_g"), 23);
    // the 68 instructions shrink to about half
    int words = 0;
    for (asm_node* n = text->s_psect.p_node->pl_head->op_next; n->op_type; n = n->op_next)
        if (n->op_type != K_LABEL) ++words;
    EXPECT_LE(words, 40);
}

TEST_F(Abstraction, NothingWithoutTheOption) {
    asz_cx().opts.space = false;
    std::string src = "\tpsect\ttext,class=CODE,delta=2,merge=1\n\tcallstack 4\n_f:\nf0:\n";
    for (int i = 0; i < 30; ++i) src += "\tincf 20h,f\n";
    src += "\treturn\n";
    asz_parse(src);
    std::vector<asm_sym*> opt_list;
    pa_run(asz_cx(), {psect("text")}, &opt_list);
    EXPECT_EQ(label("PL1"), nullptr);
    EXPECT_TRUE(opt_list.empty());
}

}  // namespace
