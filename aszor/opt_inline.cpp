// The optimisations the pass order runs outside the psect optimiser: the
// initializer fetch of the "cinit" psect and the clean-up of page selects
// nobody needs on enhanced 14-bit devices.
#include <cstring>

#include "device.h"
#include "node.h"
#include "opt_node.h"
#include "opt_track.h"
#include "stages.h"
#include "strcache.h"
#include "sym.h"

namespace {

bool fetch_call(const asm_node* n) {
    return n->op_type == K_FCALL && n->op_remark && std::strcmp(n->op_remark, ";fetch initializer") == 0 &&
           !opt_frozen(n);
}

}  // namespace

// A fetch through a call of a table entry `L: retlw k` loads k directly.
// The table entry itself stays: other reads may still index the table by
// position, and removing an entry would move every later one.
void opt_fetch_init(asm_sym* p) {
    psect_list* pl = p->s_psect.p_node;
    for (asm_node* n = pl->pl_head->op_next; n && n->op_type != 0; n = n->op_next) {
        if (!fetch_call(n)) continue;
        asm_node* label = opt_target(n);
        if (!label || !label->op_psect || std::strncmp(label->op_psect->s_name, "idata", 5) != 0) continue;
        asm_node* r = opt_next_real(label);
        if (!r || r->op_type != K_RETLW || r->op_psect != label->op_psect) continue;
        opt_drop_use(n);
        n->op_type = K_MOVLW;
        n->op_subcode = SUB_MOVLW;
        n->op_arg1 = r->op_arg1;
        n->op_arg1.a_kind = ARG_LITERAL;
        n->op_remark = nullptr;
        opt_changed();
    }
}

void opt_e14_pagesel(asm_sym* p) {
    if (!chip_is_e14() || opt_position_dependent(p)) return;
    psect_list* pl = p->s_psect.p_node;
    for (asm_node* n = pl->pl_head->op_next; n && n->op_type != 0;) {
        asm_node* next = n->op_next;
        if (n->op_type == K_PAGESEL && !opt_fixed(n) && !opt_after_skip(n) && !live_after(RES_PAGE, n) &&
            !live_after(RES_PAGESEL, n)) {
            // the transfers up to the next return or far transfer select
            // their page themselves from now on
            for (asm_node* m = next; m && m->op_type != 0; m = m->op_next) {
                m->op_flags |= OPF_REMOTE;
                if (nk_is_return(m) || m->op_type == K_LJMP || m->op_type == K_FCALL) break;
            }
            opt_free(n);
        }
        n = next;
    }
}

void cinit_optimise(asm_sym* p) { opt_fetch_init(p); }
void e14_finish(asm_sym* p) { opt_e14_pagesel(p); }
