// The symbol table: one array of chains with a shift-and-add hash, new
// records at the head of their chain, psect and class records beside the
// ordinary ones, and the cross-reference lines of every ordinary lookup.
#include "sym.h"

#include "asmctx.h"

#include <algorithm>
#include <cstring>

#include "alert.h"
#include "alloc.h"
#include "hash.h"
#include "node.h"
#include "qvdebug.h"
#include "srcpos.h"
#include "strcache.h"
#include "vector.h"

// Keeps labels, psects and classes in one array of hash chains, told apart by their flag bits.
// sym_init must run first, as it allocates the chains and enters the absolute psect; sym_enter
// then finds or creates records, while sym_link and sym_unlink move existing ones in and out. At
// the end sym_sort_all takes every record out of the chains, so name lookups no longer find them.
// psect_order works from the node lists instead and numbers psects along their "with" links.
uint32_t sym_hash(const char* name) {
    uint32_t h = 0;
    // For "AB" this gives 2 * 65 + 66 = 196, which is also the chain number; longer sums wrap at
    // 32 bits before the modulo.
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(name); *p; ++p) h = 2 * h + *p;
    return h % SYM_CHAINS;
}

namespace {

uint32_t kind_of(const asm_sym* s) { return uint32_t(s->s_flags & (SF_PSECT | SF_CLASS)); }

// A label, a psect and a class may share a name, so the kind must match too; an ordinary symbol
// has neither kind bit and matches 0.
asm_sym* chain_find(const SymState& st, const char* name, uint32_t kind) {
    for (asm_sym* s = st.heads[sym_hash(name)]; s; s = s->s_next)
        if (kind_of(s) == kind && std::strcmp(s->s_name, name) == 0) return s;
    return nullptr;
}

// A zeroed record with its serial number and the current position.
asm_sym* new_record(SymState& st, const AsmPos& pos, const char* name) {
    auto* s = static_cast<asm_sym*>(checked_calloc(sizeof(asm_sym)));
    s->s_id = ++st.next_id;
    s->s_name = cache_string(name);
    s->s_file = pos.file;
    s->s_line = pos.line;
    return s;
}

// The count stops the run on reaching SYM_CHAINS, so at most 60492 symbols are accepted.
void count_one(SymState& st) {
    if (++st.count >= SYM_CHAINS) alert_fatal(309 /* "too many symbols" */);
}

}  // namespace

SymState::~SymState() {
    std::free(heads);
    if (inline_names) hash_destroy(inline_names);
    if (xref) std::fclose(xref);
}

void sym_init(AsmCtx& cx) {
    SymState& st = cx.sym;
    if (!st.heads) st.heads = static_cast<asm_sym**>(checked_callocN(SYM_CHAINS, sizeof(asm_sym*)));
    // Set before the first sym_enter, because new records copy their file and line from the
    // position.
    cx.pos.file = cache_string("(command line)");
    cx.pos.line = 0;
    asm_sym* ombrel = sym_enter(cx, "__OMBREL__", SYM_ORDINARY);
    ombrel->s_val = expr_const(1);
    ombrel->s_flags = (ombrel->s_flags & ~SF_UNDEF) | SF_SET;
    asm_sym* abs = sym_enter(cx, "", SYM_PSECTKIND);
    if (!abs) {
        alert_raise(781 /* "can't enter abs psect" */);
        return;
    }
    abs->s_flags |= SF_GLOBAL | SF_OVRLD | SF_ABS;
    abs->s_val = expr_const(0);
    st.abs_psect = abs;
    st.cur_psect = abs;
}

asm_sym* sym_enter(AsmCtx& cx, const char* name, uint32_t kind) {
    SymState& st = cx.sym;
    if (!name) {
        db_assert("name != NULL", __FILE__, __LINE__);
        return nullptr;
    }
    // Written before the lookup, so repeated references to a known name are recorded as well as
    // its first entry.
    if (kind == SYM_ORDINARY && st.xref)
        std::fprintf(st.xref, "%s %lld\n", name, static_cast<long long>(cx.pos.line));
    if (asm_sym* found = chain_find(st, name, kind)) return found;
    count_one(st);
    asm_sym* s = new_record(st, cx.pos, name);
    sym_link(st, s);
    st.longest_name = std::max(st.longest_name, std::strlen(name));
    if (kind == SYM_ORDINARY) {
        s->s_flags = SF_UNDEF;
        // Until it is defined, the symbol's value is a reference to itself, so expressions can
        // already use it.
        s->s_val.v_rtype = RT_SYM;
        s->s_val.v_sym = s;
    } else if (kind == SYM_PSECTKIND) {
        s->s_flags = SF_PSECT;
        s->s_psect.p_index = st.next_psect++;
        s->s_psect.p_node = psect_list_new(cx.node, s);
        s->s_psect.p_records = vec_new();
    } else {
        s->s_flags = SF_CLASS;
    }
    return s;
}

asm_sym* sym_find(const SymState& st, const char* name) {
    if (!st.heads || !name) return nullptr;
    return chain_find(st, name, SYM_ORDINARY);
}

// The record is neither linked nor counted: a lookup by name does not find it, and a source label
// with the same spelling stays separate.
asm_sym* sym_new_internal(AsmCtx& cx) {
    const uint16_t n = ++cx.sym.next_labno;
    asm_sym* s = new_record(cx.sym, cx.pos, cache_sprintf("L%u", unsigned(n)));
    s->s_labno = n;
    s->s_val.v_rtype = RT_SYM;
    s->s_val.v_sym = s;
    return s;
}

asm_sym* sym_define_abs(AsmCtx& cx, const char* name, int64_t value) {
    asm_sym* pp = sym_find(cx.sym, name);
    if (pp) {
        // An existing symbol is returned with its old value; the new value is not applied.
        db_assert("pp == NULL", __FILE__, __LINE__);
        return pp;
    }
    count_one(cx.sym);
    asm_sym* s = new_record(cx.sym, cx.pos, name);
    s->s_refcnt = 1;
    s->s_val = expr_const(value);
    s->s_flags = SF_SET | SF_GLOBAL;
    sym_link(cx.sym, s);
    return s;
}

void sym_unlink(SymState& st, asm_sym* sym) {
    // Walks the links rather than the records, so removing the head needs no special case. The
    // chain comes from the current name, so a rename must wait until after the unlink.
    for (asm_sym** p = &st.heads[sym_hash(sym->s_name)]; *p; p = &(*p)->s_next) {
        if (*p == sym) {
            *p = sym->s_next;
            return;
        }
    }
    alert_raise(782 /* "REMSYM error" */);
}

void sym_link(SymState& st, asm_sym* sym) {
    asm_sym** head = &st.heads[sym_hash(sym->s_name)];
    sym->s_next = *head;
    *head = sym;
}

// A shallow copy: it keeps the serial number and shares the node list and records of a psect. It
// belongs to no chain until sym_link is called.
asm_sym* sym_clone(const asm_sym* sym) {
    auto* s = static_cast<asm_sym*>(checked_calloc(sizeof(asm_sym)));
    *s = *sym;
    s->s_next = nullptr;
    return s;
}

// Does not touch the chains, so a linked symbol must be unlinked first.
void sym_free(SymState& st, asm_sym* sym) {
    std::free(sym);
    if (st.count) --st.count;
}

std::vector<asm_sym*> sym_sort_all(SymState& st) {
    std::vector<asm_sym*> all;
    if (!st.heads) return all;
    for (uint32_t i = 0; i < SYM_CHAINS; ++i) {
        for (asm_sym* s = st.heads[i]; s;) {
            asm_sym* next = s->s_next;
            s->s_next = nullptr;
            all.push_back(s);
            s = next;
        }
        st.heads[i] = nullptr;
    }
    // Equal names, such as a label and a psect, come from the same chain, and the stable sort
    // keeps them in chain order, latest linked first.
    std::stable_sort(all.begin(), all.end(),
                     [](const asm_sym* a, const asm_sym* b) { return std::strcmp(a->s_name, b->s_name) < 0; });
    return all;
}

std::vector<asm_sym*> psect_order(const NodeState& nodes) {
    const std::vector<psect_list*>& lists = nodes.ps_list;
    // Each walk marks the psects it passes; a walk that meets one of its own
    // psects again has found a cycle, whether through its start or not, so
    // that the numbering always ends.
    std::vector<uint32_t> walk_mark(lists.size(), 0);
    // Walks count from 1, so the initial mark 0 matches none of them.
    uint32_t walk = 0;
    for (psect_list* pl : lists) {
        asm_sym* start = pl->pl_sym;
        // Already numbered by an earlier walk or call.
        if (start->s_psect.p_withpos != 0) continue;
        ++walk;
        uint32_t n = 1;
        // Follows the "with" links and counts up, so a psect ends with a higher number than those
        // placed with it. With A to B to C and B listed first, B and C get 1 and 2; the walk from
        // A then raises them to 2 and 3.
        for (asm_sym* p = start;;) {
            p->s_psect.p_withpos = n;
            if (p->s_psect.p_index >= 0 && size_t(p->s_psect.p_index) < walk_mark.size())
                walk_mark[size_t(p->s_psect.p_index)] = walk;
            asm_sym* next = p->s_psect.p_with;
            if (!next) break;
            const int16_t ix = next->s_psect.p_index;
            if (next == start || (ix >= 0 && size_t(ix) < walk_mark.size() && walk_mark[size_t(ix)] == walk)) {
                alert_raise(783 /* "\"with\" psects are cyclic" */);
                break;
            }
            // The rest of the chain was numbered from at least this position before, so going on
            // would raise nothing.
            if (next->s_psect.p_withpos >= n + 1) break;
            ++n;
            p = next;
        }
    }
    std::vector<asm_sym*> order;
    order.reserve(lists.size());
    for (psect_list* pl : lists) order.push_back(pl->pl_sym);
    // Highest position first, so a psect comes before those that name it: C, B, A in the example.
    // Among equals the later created one leads.
    std::stable_sort(order.begin(), order.end(), [](const asm_sym* a, const asm_sym* b) {
        if (a->s_psect.p_withpos != b->s_psect.p_withpos) return a->s_psect.p_withpos > b->s_psect.p_withpos;
        return a->s_id > b->s_id;
    });
    return order;
}

void inline_name_add(SymState& st, const asm_sym* sym, const asm_sym* psect, uint32_t mode) {
    if (!st.inline_names) st.inline_names = hash_new(INLINE_CHAINS, hash_string, hash_strcmp);
    // Mode 1 becomes 3 when the psect must be kept; other modes pass unchanged.
    if (mode == 1) mode = psect && psect->s_psect.p_keep ? 3 : 1;
    const char* name = cache_sprintf("_inlined$%s", sym->s_name);
    void* value = reinterpret_cast<void*>(uintptr_t(mode));
    hash_replace(st.inline_names, name, value);
}

void inline_names_define(AsmCtx& cx) {
    if (!cx.sym.inline_names) return;
    hash_forEach(cx.sym.inline_names, &cx, [](void* run, const void* key, void* value) {
        // The mode stored in the pointer becomes the value of the absolute symbol.
        sym_define_abs(*static_cast<AsmCtx*>(run), static_cast<const char*>(key), int64_t(uintptr_t(value)));
        return 0;
    });
}

void xref_file(const SymState& st, const char* name) {
    if (st.xref) std::fprintf(st.xref, "~%s\n", name);
}

void xref_close(SymState& st) {
    if (st.xref) std::fclose(st.xref);
    // Cleared so that the destructor does not close the file again.
    st.xref = nullptr;
}
