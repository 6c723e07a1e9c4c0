// Symbol table: 256 chains ordered innermost level first, the three name
// spaces of tags, members and labels, declarations with their redeclaration
// rules, block scopes with the unused checks, and the record store.
#include "sym.h"

#include <cstdlib>
#include <cstring>
#include <vector>

#include "alert.h"
#include "cmode.h"
#include "alloc.h"
#include "emit.h"
#include "expr.h"
#include "hash.h"
#include "lex.h"
#include "qualif.h"
#include "settings.h"
#include "strcache.h"
#include "typecmp.h"
#include "vector.h"

bool sym_tag_mode, sym_member_mode, sym_label_mode;
unsigned sym_level;

namespace {
constexpr int CHAINS = 256;
Symbol* chains[CHAINS];
int lo_chain = CHAINS, hi_chain = -1;
unsigned high_water;  // one above the highest level that still has symbols
uint32_t symbol_counter, label_counter;
const char* const empty_name = "";

// ---- the record store --------------------------------------------------------
// Records come in blocks kept for the whole run; freed records go back on a
// free list linked through sy_next. A record on the free list has no name.
constexpr unsigned MAX_BLOCKS = 30;
struct Block {
    Symbol* records;
    unsigned count;
};
std::vector<Block> blocks;
Symbol* free_list;
unsigned block_size = 1024;
uint64_t capacity, live, handed_out;
uint64_t free_at_last_count;  // capacity less live records at the last collection
// Parameter lists and dimension trees of collected records: kept reachable
// rather than freed, as a type may share them with a copy made elsewhere.
std::vector<void*> retired;

void add_block() {
    if (blocks.size() >= MAX_BLOCKS) alert_raise(309);
    unsigned n = block_size;
    Symbol* r = nullptr;
    for (;;) {
        r = (Symbol*)calloc(n, sizeof(Symbol));
        if (r) break;
        if (n <= 64) {
            alert_raise(294, (unsigned)(n * sizeof(Symbol)));
            return;
        }
        n /= 2;
    }
    if (n < 128) block_size = n * 2;
    else block_size = n;
    blocks.push_back({r, n});
    capacity += n;
    for (unsigned i = n; i-- > 0;) {
        r[i].sy_next = free_list;
        free_list = &r[i];
    }
}

Symbol* take_record() {
    if (!free_list) add_block();
    Symbol* s = free_list;
    free_list = s->sy_next;
    memset(s, 0, sizeof *s);
    live++;
    handed_out++;
    return s;
}

unsigned sym_hash(const char* name) {
    uint32_t h = 0;
    const unsigned char* p = (const unsigned char*)name;
    for (;; p++) {
        h = 2 * h + *p;
        if (!*p) break;
    }
    return h & 0xFF;
}

bool is_tag(const Symbol* s) { return s->sy_sclass == STAG || s->sy_sclass == UTAG || s->sy_sclass == ETAG; }

bool matches(const Symbol* s, const char* name) {
    if (strcmp(s->sy_name, name) != 0) return false;
    if (s->sy_sclass == SNONE) return true;
    return is_tag(s) == sym_tag_mode && (s->sy_sclass == SUMEM) == sym_member_mode &&
           (s->sy_sclass == LABEL) == sym_label_mode;
}

void widen_range(unsigned h) {
    if ((int)h < lo_chain) lo_chain = (int)h;
    if ((int)h > hi_chain) hi_chain = (int)h;
}

// Puts a symbol into its chain before the first symbol of its level or an
// outer one, so that each chain stays ordered innermost first.
void chain_insert(Symbol* s) {
    unsigned h = sym_hash(s->sy_name);
    Symbol** p = &chains[h];
    while (*p && (*p)->sy_lev > s->sy_lev) p = &(*p)->sy_next;
    s->sy_next = *p;
    *p = s;
    widen_range(h);
}

bool in_chain(const Symbol* s) {
    for (const Symbol* c = chains[sym_hash(s->sy_name)]; c; c = c->sy_next)
        if (c == s) return true;
    return false;
}

int64_t dimension_value(const TreeNode* n) {
    while (n && (n->tn_op == OP_CONV || n->tn_op == OP_ASSIGNCONV)) n = n->tn_left;
    if (n && n->tn_op == OP_ICONST) return n->tn_value;
    return 0;
}

bool is_void_list(const ParamList* p) {
    return p && p->count >= 1 && p->types[0].ty_basic == TVOID && !p->types[0].ty_ref &&
           p->types[0].ty_modif == MNORM;
}

// Follows a member-table entry through unnamed members to the member that
// really carries the name.
Symbol* real_member(Symbol* m, const char* name) {
    for (int guard = 0; m && (m->sy_flags & ANONMEMBERS) && guard < 256; guard++) {
        const Type& t = strip_links(m->sy_type);
        Symbol* tag = t.ty_tag;
        if (!tag || !tag->sy_members) break;
        m = (Symbol*)hash_lookup(tag->sy_members, name);
    }
    return m;
}

void mark_symbol(Symbol* s);

void mark_tree(const TreeNode* n);

void mark_type(const Type& t) {
    if (t.ty_tag) mark_symbol(t.ty_tag);
    if (t.ty_link) mark_symbol(t.ty_link);
    if (t.ty_modif == MARRAY) mark_tree(t.ty_dimexpr);
    if (t.ty_modif == MFUNC && t.ty_params && t.ty_params->count <= 32000)
        for (uint16_t i = 0; i < t.ty_params->count; i++) mark_type(t.ty_params->types[i]);
}

void mark_tree(const TreeNode* n) {
    for (int guard = 0; n && guard < 100000; guard++) {
        if (n->tn_sym) mark_symbol(n->tn_sym);
        mark_type(n->tn_type);
        mark_tree(n->tn_right);
        n = n->tn_left;
    }
}

void mark_symbol(Symbol* s) {
    // An explicit stack keeps long member and enumerator chains off the
    // call stack.
    std::vector<Symbol*> todo{s};
    while (!todo.empty()) {
        Symbol* x = todo.back();
        todo.pop_back();
        if (!x || x->sy_mark) continue;
        x->sy_mark = 1;
        if (x->sy_sclass == EMEM) {
            todo.push_back(x->sy_owner);
            continue;
        }
        if (x->sy_sclass == SNONE || x->sy_sclass == LABEL) continue;
        if (x->sy_sclass == STAG || x->sy_sclass == UTAG || x->sy_sclass == ETAG) {
            for (Symbol* m = x->sy_chain; m && m != x; m = m->sy_chain) {
                if (m->sy_mark) break;
                todo.push_back(m);
                if (m->sy_sclass == SUMEM) {
                    m->sy_mark = 1;
                    mark_type(m->sy_type);
                    if (m->sy_lextype) mark_type(*m->sy_lextype);
                }
            }
            continue;
        }
        if (x->sy_owner) todo.push_back(x->sy_owner);
        if (x->sy_base) todo.push_back(x->sy_base);
        mark_type(x->sy_type);
        if (x->sy_lextype && x->sy_lextype != &x->sy_type) mark_type(*x->sy_lextype);
    }
}

const char* level_kind_name(const Symbol* s) {
    switch (s->sy_sclass) {
    case LABEL: return "label";
    case STAG: return "structure";
    case UTAG: return "union";
    case ETAG: return "enum";
    case STYPEDEF: return "typedef";
    default: return nullptr;
    }
}

void check_one(Symbol* s, unsigned level) {
    uint32_t f = s->sy_flags;
    if ((f & USED) && !(f & DEFINED) && s->sy_sclass != STAG && s->sy_sclass != SEXTERN) {
        if (s->sy_sclass == UTAG || s->sy_sclass == ETAG) return;
        alert_raise(254, s->sy_sclass == LABEL ? "label" : "variable", s->sy_name);
        return;
    }
    if (level == 0 && s->sy_sclass != SSTATIC) return;
    if (f & USED) return;
    switch (s->sy_sclass) {
    case SARG: case SUMEM: case EMEM: case 14: case 15: return;
    default: break;
    }
    bool silent_name = strcmp(s->sy_name, "rcsid") == 0 || strcmp(s->sy_name, "sccsid") == 0;
    if (const char* kind = level_kind_name(s)) {
        if (!(f & ABSADDR) && !silent_name) alert_raise(350, kind, s->sy_name, s->sy_line);
        return;
    }
    if (s->sy_sclass == SNONE) return;
    if (isftn(s->sy_type)) {
        bool intr = qual_known.interrupt && (s->sy_type.ty_qualif & qual_known.interrupt);
        if (!intr && (f & DEFINED)) alert_raise(967, s->sy_name, s->sy_line);
        return;
    }
    if (f & ABSADDR || silent_name) return;
    if (s->sy_type.ty_ref)
        alert_raise(350, (f & DEFINED) ? "variable definition" : "variable declaration", s->sy_name,
                    s->sy_line);
}
}  // namespace

void sym_reset() {
    for (Symbol*& c : chains) c = nullptr;
    lo_chain = CHAINS;
    hi_chain = -1;
    high_water = 0;
    symbol_counter = label_counter = 0;
    sym_level = 0;
    sym_tag_mode = sym_member_mode = sym_label_mode = false;
    // Records handed out before stay where they are (others may still point
    // at them); only the free list starts again.
    free_list = nullptr;
    block_size = 1024;
}

SymStoreStats sym_store_stats() { return {capacity, live, blocks.size()}; }

Symbol* find_symbol(const char* name) {
    if (!name) return nullptr;
    for (Symbol* s = chains[sym_hash(name)]; s; s = s->sy_next)
        if (matches(s, name)) return s;
    return nullptr;
}

Symbol* new_symbol(const char* name) {
    if (symbol_counter == UINT32_MAX) alert_raise(309);
    Symbol* s = take_record();
    s->sy_lev = (uint8_t)sym_level;
    s->sy_number = ++symbol_counter;
    s->sy_name = name ? checked_strdup(name) : empty_name;
    s->sy_mark = 1;
    s->sy_attrs = vec_new();
    s->sy_line = s->sy_refline = lex_line;
    s->sy_file = s->sy_reffile = lex_file;
    if (high_water < sym_level + 1) high_water = sym_level + 1;
    return s;
}

Symbol* lookup_symbol(const char* name) {
    if (!name) return new_symbol(nullptr);
    if (parq_xref) fprintf(parq_xref, "%s %u\n", name, (unsigned)lex_line);
    if (Symbol* s = find_symbol(name)) return s;
    Symbol* s = new_symbol(name);
    unsigned h = sym_hash(name);
    s->sy_next = chains[h];
    chains[h] = s;
    widen_range(h);
    return s;
}

Symbol* new_chained_symbol(const char* name) {
    Symbol* s = new_symbol(name);
    if (name && name[0]) chain_insert(s);
    return s;
}

Symbol* new_fake_symbol() {
    Symbol* s = new_symbol(nullptr);
    s->sy_flags |= TEMPNAME | FAKE | USED | DEFINED;
    return s;
}

void unlink_symbol(Symbol* sym) {
    for (Symbol** p = &chains[sym_hash(sym->sy_name)]; *p; p = &(*p)->sy_next)
        if (*p == sym) {
            *p = sym->sy_next;
            sym->sy_next = nullptr;
            return;
        }
}

void set_symbol_level(Symbol* sym, unsigned level) {
    bool chained = in_chain(sym);
    if (chained) unlink_symbol(sym);
    sym->sy_lev = (uint8_t)level;
    if (high_water < level + 1) high_water = level + 1;
    if (chained) chain_insert(sym);
}

uint32_t next_label_number() {
    if (label_counter == UINT32_MAX) alert_typedf("F", "too many labels");
    return ++label_counter;
}

const char* symbol_pcode_name(const Symbol* sym) {
    if (!sym) return "";
    if (sym->sy_flags & TEMPNAME) return cache_sprintf("F%u", sym->sy_number);
    if (parq_set.shroud && !(sym->sy_flags & KEEPNAME)) {
        switch (sym->sy_sclass) {
        case SARG: case LABEL: case 16: case SAUTO: case SSTATIC:
            return cache_sprintf("_%u", sym->sy_number);
        default:
            break;
        }
    }
    return cache_sprintf("_%s", sym->sy_name);
}

const char* symbol_name(const Symbol* sym) { return symbol_pcode_name(sym); }

void print_symbol_name(const Symbol* sym, FILE* stream) { fputs(symbol_pcode_name(sym), stream); }

void sym_note_position(Symbol* sym, const char* file, uint32_t line) {
    if (!sym->sy_declared) {
        sym->sy_refline = line;
        sym->sy_reffile = file;
    }
    if (!(sym->sy_flags & DEFINED)) {
        sym->sy_line = line;
        sym->sy_file = file;
    }
}

// ---- declarations --------------------------------------------------------------

Symbol* declare_symbol(Symbol* s, uint32_t sclass, const Type* type, Symbol* owner) {
    Type ty{};
    if (type) {
        copy_type(*type, ty);
        expand_typedef(ty);
        if (ty.ty_modif == MARRAY) ty.ty_dim = dimension_value(ty.ty_dimexpr);
    }
    if (s->sy_sclass != SNONE) {
        bool other_member = sclass == SUMEM && !(s->sy_sclass == SUMEM && s->sy_owner == owner);
        if (s->sy_lev != sym_level || other_member) {
            Symbol* outer = s;
            s = new_symbol(outer->sy_name[0] ? outer->sy_name : nullptr);
            s->sy_line = lex_line;
            s->sy_file = lex_file;
            s->sy_refline = lex_line;
            s->sy_reffile = lex_file;
            if (outer->sy_name[0]) chain_insert(s);
            if (sclass == SAUTO && !other_member) alert_raise(346, s->sy_name);
        } else {
            // A redeclaration at the same level.
            bool conflict = false;
            if (s->sy_sclass != sclass) {
                if (sclass == SSTATIC && s->sy_sclass == SEXTERN) {
                    alert_raise(367);
                    s->sy_sclass = SSTATIC;
                } else if (sclass == SEXTERN && s->sy_sclass == SSTATIC && cmode_is(0x2 | 0x4) &&
                           isftn(s->sy_type)) {
                    // the former 18-family dialects keep such a function static
                } else if (sclass == SAUTO && s->sy_sclass == SARG) {
                    s->sy_sclass = SAUTO;
                    conflict = true;
                } else if (alert_raise(983, s->sy_name)) {
                    conflict = true;
                }
            }
            if ((s->sy_flags & TYPED) && type) {
                if (s->sy_sclass == EMEM && ty.ty_basic == TENUM) {
                    if (alert_raise(986)) conflict = true;
                } else if (!types_compatible(s->sy_type, ty, true)) {
                    if (alert_raise(984)) conflict = true;
                } else {
                    if (!same_qualifiers(s->sy_type, ty) && alert_raise(985)) conflict = true;
                    if (isftn(s->sy_type) && isftn(ty)) {
                        ParamList* np = function_params(ty);
                        ParamList* op = function_params(s->sy_type);
                        if (np && !op) {
                            if (np->count == 1 && is_void_list(np)) set_function_params(s->sy_type, copy_params(np));
                            else if (alert_raise(987)) conflict = true;
                        } else if (np && op) {
                            if (np->count != op->count) {
                                if (alert_raise(988)) conflict = true;
                            } else {
                                for (int i = np->count - 1; i >= 0; i--)
                                    if (!types_compatible(np->types[i], op->types[i], false)) {
                                        if (alert_raise(987)) conflict = true;
                                        break;
                                    }
                            }
                        }
                    }
                    if (s->sy_type.ty_modif == MARRAY && ty.ty_modif == MARRAY && ty.ty_dimexpr) {
                        int64_t a = dimension_value(s->sy_type.ty_dimexpr), b = ty.ty_dim;
                        if (a && b && a != b && alert_raise(251)) conflict = true;
                        if (s->sy_type.ty_dimexpr) retired.push_back(s->sy_type.ty_dimexpr);
                        s->sy_type.ty_dimexpr = copy_expr_tree(ty.ty_dimexpr);
                        s->sy_type.ty_dim = ty.ty_dim;
                    }
                }
            }
            if (conflict)
                alert_raise(1098, s->sy_name, s->sy_file ? s->sy_file : "", (int)s->sy_line);
            return s;
        }
    }
    s->sy_declared = 1;
    s->sy_sclass = sclass;
    switch (sclass) {
    case LABEL:
        s->sy_tagnum = next_label_number();
        return s;
    case STAG:
    case UTAG:
        if (!s->sy_members) s->sy_members = hash_new(13, hash_string, hash_strcmp);
        s->sy_tagnum = next_label_number();
        return s;
    case ETAG:
        return s;
    case SUMEM:
        s->sy_chain = owner;
        s->sy_owner = owner;
        s->sy_type = ty;
        if (owner && owner->sy_members) {
            if (s->sy_name[0]) {
                add_member_name(owner, s, s->sy_name);
            } else {
                const Type& st = strip_links(ty);
                Symbol* inner = (st.ty_basic == TSTRUCT || st.ty_basic == TUNION) && !st.ty_ref &&
                                        st.ty_modif == MNORM
                                    ? st.ty_tag
                                    : nullptr;
                if (inner && inner->sy_members) {
                    s->sy_flags |= ANONMEMBERS;
                    Vector* keys = hash_keys(inner->sy_members);
                    for (uint32_t i = 0; i < vec_size(keys); i++)
                        add_member_name(owner, s, (const char*)vec_elementAt(keys, i));
                    vec_destroy(keys);
                }
            }
        }
        return s;
    case EMEM:
        s->sy_flags |= TYPED;
        s->sy_chain = owner;
        s->sy_owner = owner;
        s->sy_type = ty;
        return s;
    case STYPEDEF:
        break;
    default:
        s->sy_flags |= TYPED;
        break;
    }
    s->sy_type = ty;
    if (!ty.ty_ref && !isftn(ty)) {
        if (sclass == SAUTO) check_local_qualifiers(s, s->sy_type, false);
        else if (sclass == SSTATIC && s->sy_lev > 0) check_local_qualifiers(s, s->sy_type, true);
    }
    if (isftn(ty)) {
        const ParamList* p = function_params(ty);
        if (p) {
            if (p->count && p->types[p->count - 1].ty_basic == TELLIPSIS) s->sy_flags |= VARARG;
            else s->sy_flags |= PROTO;
        } else if (function_fflags(ty) & 1) {
            bool main_fn = s->sy_lev == 0 && sclass == SEXTERN && strcmp(s->sy_name, "main") == 0;
            if (sclass != SSTATIC && !main_fn) alert_raise(349, s->sy_name);
        } else {
            s->sy_flags |= PROTO;
        }
    }
    return s;
}

int define_symbol(Symbol* sym) {
    if (sym->sy_flags & FAKE) return 0;
    if (parq_xref) fprintf(parq_xref, "#%s %u\n", sym->sy_name, (unsigned)lex_line);
    if (sym->sy_flags & DEFINED) return 1;
    sym->sy_flags |= DEFINED;
    sym->sy_flags &= ~EMITTED;
    return 0;
}

// ---- blocks -----------------------------------------------------------------------

void enter_block() {
    emit_block(T_LBRACE);
    sym_level++;
}

void leave_block() {
    if (sym_level == 0) return;
    check_unused_symbols();
    if (!blocks.empty() && handed_out * 2 >= free_at_last_count) sym_collect();
    sym_level--;
    emit_block(T_RBRACE);
}

void check_unused_symbols() {
    unsigned level = sym_level;
    if (high_water <= level) return;
    for (int h = lo_chain; h <= hi_chain; h++) {
        while (chains[h] && chains[h]->sy_lev >= level) {
            Symbol* s = chains[h];
            check_one(s, level);
            chains[h] = s->sy_next;
            s->sy_next = nullptr;
        }
    }
    high_water = level;
}

void sym_collect() {
    for (const Block& b : blocks)
        for (unsigned i = 0; i < b.count; i++) b.records[i].sy_mark = 0;
    for (int h = lo_chain; h <= hi_chain; h++)
        for (Symbol* s = chains[h]; s; s = s->sy_next) mark_symbol(s);
    free_list = nullptr;
    live = 0;
    for (const Block& b : blocks)
        for (unsigned i = b.count; i-- > 0;) {
            Symbol* s = &b.records[i];
            if (s->sy_mark) {
                live++;
                continue;
            }
            if (s->sy_name) {
                if (s->sy_name != empty_name) free((void*)s->sy_name);
                if (s->sy_attrs) vec_destroy(s->sy_attrs);
                if (s->sy_members) hash_destroy(s->sy_members);
                if (s->sy_type.ty_modif == MFUNC && s->sy_type.ty_params) retired.push_back(s->sy_type.ty_params);
                if (s->sy_type.ty_modif == MARRAY && s->sy_type.ty_dimexpr) retired.push_back(s->sy_type.ty_dimexpr);
                memset(s, 0, sizeof *s);
            }
            s->sy_next = free_list;
            free_list = s;
        }
    handed_out = 0;
    free_at_last_count = capacity - live;
}

// ---- queries -------------------------------------------------------------------------

bool is_static_local(const Symbol* s) { return s->sy_sclass == SSTATIC && s->sy_lev > 0; }

bool is_interrupt_function(const Symbol* s) {
    if (s->sy_lev != 0 || s->sy_sclass != SEXTERN || !isftn(s->sy_type)) return false;
    if (qual_known.interrupt && (s->sy_type.ty_qualif & qual_known.interrupt)) return true;
    // A typedef-link level carrying the interrupt bit over the function.
    for (const Type* t = &s->sy_type; t->ty_basic == TLINK && t->ty_link; t = &t->ty_link->sy_type)
        if (qual_known.interrupt && (t->ty_qualif & qual_known.interrupt)) return true;
    return false;
}

bool is_root_function(const Symbol* s) {
    if (!(s->sy_flags & DEFINED) || s->sy_lev != 0) return false;
    if (s->sy_sclass == SEXTERN && isftn(s->sy_type) && strcmp(s->sy_name, "main") == 0) return true;
    return is_interrupt_function(s);
}

// ---- member names ------------------------------------------------------------------

Symbol* find_member(Symbol* tag, const char* name) {
    Symbol* m = tag && tag->sy_members ? (Symbol*)hash_lookup(tag->sy_members, name) : nullptr;
    if (!m) alert_raise(255, tag ? tag->sy_name : "");
    return m;
}

void add_member_name(Symbol* tag, Symbol* member, const char* name) {
    if (!tag->sy_members) tag->sy_members = hash_new(13, hash_string, hash_strcmp);
    Symbol* old = (Symbol*)hash_lookup(tag->sy_members, name);
    if (!old) {
        // The key must live as long as the table: the member that carries
        // the name owns it.
        Symbol* carrier = real_member(member, name);
        hash_insert(tag->sy_members, carrier ? carrier->sy_name : cache_string(name), member);
        return;
    }
    // A second named member of the same name.
    if (!(old->sy_flags & ANONMEMBERS) && !(member->sy_flags & ANONMEMBERS)) {
        if (old != member) alert_raise(261, name);
        return;
    }
    Symbol* a = real_member(old, name);
    Symbol* b = real_member(member, name);
    if (!a || !b) return;
    if (a->sy_offset != b->sy_offset || !types_compatible(a->sy_type, b->sy_type, true))
        alert_raise(261, name);
}
