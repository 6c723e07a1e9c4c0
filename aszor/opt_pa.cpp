// Procedural abstraction (--opt=space): runs of instructions that occur
// more than once within one list of psects become one procedure "PL<n>" at
// the end of a psect, and every occurrence a call of it (or a jump, when
// the run ends by returning).
//
// A run holds only straight-line, one-word instructions (and may end in a
// return): no label, no jump or call, no page or bank select by the
// assembler, no instruction that names its own position, and it never
// begins where a skip could jump over its first word, so control enters
// and leaves each occurrence exactly as before.
#include "opt_pa.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "asmmain.h"
#include "asmtext.h"
#include "device.h"
#include "node.h"
#include "opt_node.h"
#include "options.h"
#include "sizing.h"
#include "strcache.h"
#include "sym.h"

namespace {

struct PaState {
    uint32_t counter = 0;                             // number of the last "PL" label made
    uint32_t procedures = 0;                          // procedures made in the run
    std::unordered_map<std::string, uint32_t> texts;  // node texts -> small numbers, for one list
};

PaState pa_state;

constexpr size_t kMinRun = 2;
constexpr size_t kMaxRun = 16;

bool straight(const asm_node* n) { return opt_file_kind(n) || opt_literal_kind(n); }

bool plain_operands(const asm_node* n) {
    for (const asm_operand* o : {&n->op_arg1, &n->op_arg2}) {
        if (!o->a_kind) continue;
        const uint8_t t = o->a_val.v_rtype;
        if (t == RT_LEAF35 || t == RT_LEAF36 || t == RT_LEAF37) return false;
        if (expr_shape(t) != SHAPE_LEAF && t != RT_ABS) {
            // expression trees may hold a position: compare them as text only when free of one
            const asm_val* v = &o->a_val;
            if (opt_has_position(v)) return false;
        }
        if (t == RT_SYM && o->a_val.v_sym) {
            const char* s = o->a_val.v_sym->s_name;
            if (s[0] == 'P' && s[1] == 'L' && s[2] >= '0' && s[2] <= '9') return false;
        }
    }
    return true;
}

// May the node be part of a run?
bool pa_ok(const asm_node* n) {
    if (!n || n->op_type == 0 || n->op_callstack == 0 || opt_fixed(n)) return false;
    if (n->op_flags & (OPF_PA_EXCLUDED | OPF_PA_MADE)) return false;
    if (!straight(n) || opt_changes_page(n) || !plain_operands(n)) return false;
    return true;
}

bool ends_run(const asm_node* n) {
    return n && n->op_type != 0 && (opt_is_ret(n) || n->op_type == K_RETLW) && !opt_fixed(n) &&
           !(n->op_flags & (OPF_PA_EXCLUDED | OPF_PA_MADE));
}

uint32_t text_id(const asm_node* n) {
    tbuf_reset();
    emasm(n, 2);
    auto [it, fresh] = pa_state.texts.try_emplace(tbuf_string(), uint32_t(pa_state.texts.size() + 1));
    return it->second;
}

// Words of a call and of a return on this device (the inlining limit).
uint32_t overhead_bytes() {
    if (chip_is_e14()) return 8;
    const uint32_t k = page_bits();
    static const uint32_t t14[] = {8, 8, 10, 12, 14, 16};
    return k < 6 ? t14[k] : 6;
}

struct Occurrence {
    asm_node* first;
    size_t length;
};

struct Group {
    std::vector<uint32_t> ids;  // texts of the run's nodes
    std::vector<asm_node*> starts;
    size_t length;
    bool returns;  // the run ends in a return or retlw
    int64_t saving;
};

// The last real node of a psect is an unconditional transfer: code placed
// after it is reached only by a call or jump.
bool closed_end(asm_sym* p) {
    asm_node* n = p->s_psect.p_node->pl_tail->op_prev;
    while (n && n->op_type != 0 && opt_is_label(n)) n = n->op_prev;
    return n && n->op_type != 0 && opt_is_uncond(n) && !opt_after_skip(n);
}

asm_sym* new_pl_symbol() {
    for (;;) {
        const char* name = cache_sprintf("PL%u", ++pa_state.counter);
        asm_sym* s = sym_enter(name, SYM_ORDINARY);
        if (!s->s_node && (s->s_flags & SF_UNDEF) && s->s_refcnt <= 1) return s;
    }
}

asm_node* make_node(uint32_t type, uint16_t sub, const asm_node* like) {
    asm_node* n = new_node();
    n->op_type = type;
    n->op_subcode = sub;
    n->op_srcfile = like->op_srcfile;
    n->op_srcline = like->op_srcline;
    n->op_cfile = like->op_cfile;
    n->op_cline = like->op_cline;
    n->op_callstack = like->op_callstack;
    n->op_flags = OP_REACHED | OPF_PA_MADE;
    return n;
}

asm_node* make_transfer(bool jump, asm_node* label, const asm_node* like) {
    asm_node* n = make_node(jump ? K_LJMP : K_FCALL, jump ? 0 : SUB_CALLSUB, like);
    n->op_flags &= ~uint32_t(OPF_PA_MADE);
    n->op_arg1.a_kind = ARG_CODE;
    n->op_arg1.a_val.v_rtype = RT_SYM;
    n->op_arg1.a_val.v_sym = label->op_label;
    n->op_remark = cache_string(";call to abstracted procedure");
    label_add_ref(n, label);
    return n;
}

void abstract_group(const Group& g, asm_sym* home) {
    asm_sym* sym = new_pl_symbol();
    asm_node* first = g.starts[0];
    asm_node* label = make_node(K_LABEL, 0, first);
    label->op_label = sym;
    sym->s_node = label;
    sym->s_flags &= ~uint64_t(SF_UNDEF | SF_EXTRN);
    sym->s_refcnt = 32767;
    sym->s_val = asm_val{};
    sym->s_val.v_rtype = RT_PSECT;
    sym->s_val.v_sym = home;
    asm_node* tail = home->s_psect.p_node->pl_tail;
    node_insert_after(tail->op_prev, label);
    for (size_t i = 0; i < g.starts.size(); ++i) {
        asm_node* start = g.starts[i];
        asm_node* call = make_transfer(g.returns, label, start);
        node_insert_after(start->op_prev, call);
        asm_node* n = start;
        for (size_t k = 0; k < g.length; ++k) {
            asm_node* next = n->op_next;
            if (i == 0) {
                node_unlink(n);
                n->op_flags |= OPF_PA_MADE;
                n->op_cfile = nullptr;
                n->op_cline = 0;
                node_insert_after(tail->op_prev, n);
            } else {
                opt_free(n);
            }
            n = next;
        }
    }
    if (!g.returns) node_insert_after(tail->op_prev, make_node(K_RETURN, SUB_RETURN, first));
    ++pa_state.procedures;
    opt_changed();
}

}  // namespace

void pa_reset() { pa_state = PaState{}; }

bool pa_candidate(asm_sym* p) { return is_code_psect(p) && merge_candidate(p); }

void pa_run(const std::vector<asm_sym*>& psects, std::vector<asm_sym*>* opt_list) {
    if (!asm_opts.space || psects.empty()) return;
    pa_state.texts.clear();
    std::vector<asm_sym*> work;
    for (asm_sym* p : psects)
        if (!opt_position_dependent(p)) work.push_back(p);
    // every window of straight-line code, keyed by the texts of its nodes
    std::unordered_map<std::string, Group> groups;
    std::vector<asm_node*> run;
    std::vector<uint32_t> ids;
    for (asm_sym* p : work) {
        psect_list* pl = p->s_psect.p_node;
        for (asm_node* n = pl->pl_head->op_next;;) {
            run.clear();
            ids.clear();
            while (n && n->op_type != 0 && !pa_ok(n) && !ends_run(n)) n = n->op_next;
            if (!n || n->op_type == 0) break;
            while (n && pa_ok(n)) {
                run.push_back(n);
                ids.push_back(text_id(n));
                n = n->op_next;
            }
            const bool ret = ends_run(n);
            if (ret) {
                run.push_back(n);
                ids.push_back(text_id(n));
                n = n->op_next;
            }
            for (size_t s = 0; s < run.size(); ++s) {
                if (opt_after_skip(run[s])) continue;
                for (size_t len = kMinRun; len <= kMaxRun && s + len <= run.size(); ++len) {
                    // the last node must not skip what follows the run
                    if (nk_is_skip(run[s + len - 1])) continue;
                    const bool returns = ret && s + len == run.size();
                    std::string key(reinterpret_cast<const char*>(&ids[s]), len * sizeof(uint32_t));
                    Group& g = groups[key];
                    if (g.ids.empty()) g.ids.assign(ids.begin() + long(s), ids.begin() + long(s + len));
                    g.length = len;
                    g.returns = returns;
                    g.starts.push_back(run[s]);
                }
            }
        }
    }
    const int64_t over = overhead_bytes() / 2;  // words of a call and a return
    const int64_t call_words = over - 1;
    std::vector<Group*> order;
    for (auto& [key, g] : groups) {
        if (g.starts.size() < 2) continue;
        const int64_t m = int64_t(g.starts.size()), s = int64_t(g.length);
        g.saving = m * s - (m * call_words + s + (g.returns ? 0 : 1));
        if (g.saving > 0) order.push_back(&g);
    }
    std::sort(order.begin(), order.end(), [](const Group* a, const Group* b) {
        if (a->saving != b->saving) return a->saving > b->saving;
        if (a->length != b->length) return a->length > b->length;
        return a->starts[0]->op_serial < b->starts[0]->op_serial;
    });
    std::unordered_set<const asm_node*> used;
    for (Group* g : order) {
        Group take{{}, {}, g->length, g->returns, 0};
        for (asm_node* s : g->starts) {
            // earlier procedures may have taken or moved nodes of this
            // window: it must still be the same run, untouched
            bool free = !opt_after_skip(s);
            asm_node* n = s;
            for (size_t k = 0; k < g->length && free; ++k, n = n->op_next) {
                const bool last = k + 1 == g->length;
                if (!n || n->op_type == 0 || used.count(n) || !(pa_ok(n) || (last && g->returns && ends_run(n))) ||
                    text_id(n) != g->ids[k])
                    free = false;
            }
            if (!free) continue;
            n = s;
            for (size_t k = 0; k < g->length; ++k, n = n->op_next) used.insert(n);
            take.starts.push_back(s);
        }
        const int64_t m = int64_t(take.starts.size()), len = int64_t(take.length);
        if (m < 2 || m * len - (m * call_words + len + (take.returns ? 0 : 1)) <= 0) continue;
        asm_sym* home = take.starts[0]->op_psect;
        if (!closed_end(home)) continue;
        abstract_group(take, home);
        if (std::find(opt_list->begin(), opt_list->end(), home) == opt_list->end()) opt_list->push_back(home);
    }
    pa_state.texts.clear();
}
