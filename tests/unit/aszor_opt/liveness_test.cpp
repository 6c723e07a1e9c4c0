// The optimiser's liveness scan and reachability marking on parsed sources:
// loops round the node asked about, cycles elsewhere, calls, the scan's
// bound, a start right after a skip; and marking a long chain of jumps
// without deep recursion.
#include <gtest/gtest.h>

#include <string>

#include "aszor_state.h"
#include "device.h"
#include "node.h"
#include "opt_driver.h"
#include "opt_node.h"
#include "opt_track.h"
#include "options.h"
#include "sizing.h"
#include "support.h"
#include "sym.h"

namespace {

class Liveness : public ::testing::Test {
protected:
    void SetUp() override {
        asz_reset();
        asz_select("16W724");
    }
    // The node `index` real nodes into psect text (labels not counted).
    static asm_node* nth(int index) {
        for (psect_list* pl : asz_cx().node.ps_list) {
            if (std::string(pl->pl_sym->s_name) != "text") continue;
            int i = 0;
            for (asm_node* n = pl->pl_head->op_next; n && n->op_type; n = n->op_next) {
                if (n->op_type == 427 || n->op_type == 422) continue;
                if (i++ == index) return n;
            }
        }
        return nullptr;
    }
    static std::string wrap(const std::string& body) { return "\tpsect\ttext,class=CODE,delta=2\nm:\n" + body; }
};

TEST_F(Liveness, TableOfCases) {
    const struct {
        const char* why;
        const char* source;
        uint32_t res;
        int node;  // the node whose result is asked about
        int want;
    } cases[] = {
        {"a loop that comes round to the load reads nothing", "l:\tmovf 20h,w\n\tincf 21h,f\n\tgoto l\n", RES_W, 0, 0},
        {"an idle loop after the load keeps W live", "\tmovlw 1\nd:\tgoto d\n", RES_W, 0, 1},
        {"a store reads W", "\tmovlw 1\n\tmovwf 20h\n\treturn\n", RES_W, 0, 1},
        {"a later load kills W", "\tmovlw 1\n\tnop\n\tmovlw 2\n\tmovwf 20h\n\treturn\n", RES_W, 0, 0},
        {"a call may read anything", "\tmovlw 1\n\tcall _f\n\tmovlw 2\n\treturn\n_f:\treturn\n", RES_W, 0, 1},
        {"a return reads W", "\tmovlw 1\n\treturn\n", RES_W, 0, 1},
        {"the zero flag is dead at a return", "\tmovf 20h,f\n\treturn\n", RES_ZERO, 0, 0},
        {"the carry is read at a return", "\taddwf 20h,f\n\treturn\n", RES_CARRY, 0, 1},
        {"a rotate reads the carry", "\taddwf 20h,f\n\trlf 21h,f\n\tbcf 3,0\n\treturn\n", RES_CARRY, 0, 1},
        {"a jump with no plain target may go anywhere", "\tmovf 20h,f\n\tgoto 1f\n1:\treturn\n", RES_ZERO, 0, 1},
        {"after a skip both paths count",
         "\tincf 20h,f\n\tbtfss 3,2\n\tgoto l\n\tbtfsc 3,2\n\tclrf 21h\nl:\tclrf 22h\n\treturn\n", RES_ZERO, 1, 1},
    };
    for (const auto& c : cases) {
        SetUp();
        asz_parse(wrap(c.source));
        asm_node* n = nth(c.node);
        ASSERT_NE(n, nullptr) << c.why;
        EXPECT_EQ(live_after(asz_cx(), c.res, n) ? 1 : 0, c.want) << c.why;
    }
}

// The page state as a select leaves it (what decides whether sizing may
// leave the select out): ended by the next select and by a jump into
// another psect that selects its page itself; read by a call, a return
// (the caller may go on in the page its routine left), a jump within the
// psect, a computed jump, a goto written without page bits, and on the 12
// family any access of STATUS other than to a flag bit; never decided past
// a conditional block, while code a false block left out is passed over.
TEST_F(Liveness, PageState) {
    const char* other = "\tpsect\tother,class=CODE,delta=2\no:\treturn\n";
    const struct {
        const char* why;
        const char* device;
        const char* source;
        bool plain_goto;  // -no_gotobits
        int want;
    } cases[] = {
        {"the next select", "16W724", "\tpagesel m\n\tpagesel m\n\tgoto m\n", false, 0},
        {"a long jump into another psect", "16W724", "\tpagesel o\n\tljmp o\n", false, 0},
        {"a plain goto into another psect", "16W724", "\tpagesel o\n\tgoto o\n", true, 1},
        {"a return", "16W724", "\tpagesel m\n\treturn\n", false, 1},
        {"a call", "16W724", "\tpagesel m\n\tcall m\n\treturn\n", false, 1},
        {"a jump within the psect", "16W724", "\tpagesel m\n\tgoto m\n", false, 1},
        {"a computed jump", "16W724", "\tpagesel m\n\taddwf 2,f\n", false, 1},
        {"code an if left out", "16W724", "\tpagesel m\n\tif 0\n\tpagesel m\n\tendif\n\tgoto m\n", false, 1},
        {"a block the linker decides", "16W724", "\tpagesel m\n\tif m\n\tpagesel m\n\tendif\n\tgoto m\n", false, 1},
        {"STATUS read on the 12 family", "12W310", "\tpagesel m\n\tmovf 3,w\n\tpagesel m\n\tgoto m\n", false, 1},
        {"a flag of STATUS on the 12 family", "12W310", "\tpagesel m\n\tbcf 3,0\n\tpagesel m\n\tgoto m\n", false, 0},
    };
    for (const auto& c : cases) {
        SetUp();
        asz_select(c.device);
        asz_cx().opts.no_gotobits = c.plain_goto;
        asz_parse(wrap(c.source) + other);
        check_if_balance(asz_cx());
        asm_node* n = nth(0);
        ASSERT_NE(n, nullptr) << c.why;
        EXPECT_EQ(live_after(asz_cx(), RES_PAGE_KEPT, n) ? 1 : 0, c.want) << c.why;
    }
    asz_cx().opts.no_gotobits = false;
}

TEST_F(Liveness, ALongScanGivesUpAsLive) {
    std::string body = "\tmovlw 1\n";
    for (int i = 0; i < 2000; ++i) body += "\tnop\n";
    body += "\tmovlw 2\n\tmovwf 20h\n\treturn\n";
    asz_parse(wrap(body));
    EXPECT_TRUE(live_after(asz_cx(), RES_W, nth(0)));
}

TEST_F(Liveness, MarkingALongChainOfJumps) {
    std::string body;
    const int n = 50000;
    for (int i = 0; i < n; ++i) body += "\tgoto a" + std::to_string(i) + "\na" + std::to_string(i) + ":\n";
    body += "d:\tgoto d\n\tnop\n";
    asz_parse(wrap(body));
    for (psect_list* pl : asz_cx().node.ps_list)
        for (asm_node* x = pl->pl_head->op_next; x && x->op_type; x = x->op_next) x->op_flags &= ~uint32_t(OP_REACHED);
    mark_reached(nth(0));
    EXPECT_TRUE(nth(n)->op_flags & OP_REACHED);       // the idle loop at the end of the chain
    EXPECT_FALSE(nth(n + 1)->op_flags & OP_REACHED);  // the nop after it
}

}  // namespace
