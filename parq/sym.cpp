// Symbol table: 256 chains ordered innermost level first, the three name
// spaces of tags, members and labels, declarations with their redeclaration
// rules, block scopes with the unused checks, and the record store.
#include "sym.h"

#include <algorithm>
#include <charconv>

#include <cstdlib>
#include <cstring>
#include <span>
#include <vector>

#include "alert.h"
#include "attrib.h"
#include "poison.h"
#include "pragma.h"
#include "cmode.h"
#include "alloc.h"
#include "emit.h"
#include "expr.h"
#include "hash.h"
#include "lex.h"
#include "main.h"
#include "qualif.h"
#include "settings.h"
#include "strcache.h"
#include "typecmp.h"
#include "vector.h"

namespace {
const char* const empty_name = "";

// A record on the free list keeps only its link readable.
void free_list_push(LexState& ls, Symbol* s) {
    s->sy_next = ls.syms->store.free_list;
    ls.syms->store.free_list = s;
    poison_region(&s->sy_name, sizeof s->sy_name);
    poison_region(&s->sy_chain, sizeof *s - offsetof(Symbol, sy_chain));
}
constexpr unsigned MAX_BLOCKS = SymStore::MAX_BLOCKS;

void add_block(LexState& ls) {
    if (ls.syms->store.block_count >= MAX_BLOCKS) alert_fatal(309 /* "too many symbols" */);
    unsigned n = ls.syms->store.block_size;
    Symbol* r = nullptr;
    for (;;) {
        r = (Symbol*)calloc(n, sizeof(Symbol));
        if (r) break;
        if (n <= 64) {
            alert_fatal(294 /* "can't allocate %u bytes of memory" */, (unsigned)(n * sizeof(Symbol)));
            return;
        }
        n /= 2;
    }
    if (n < 128)
        ls.syms->store.block_size = n * 2;
    else
        ls.syms->store.block_size = n;
    ls.syms->store.blocks[ls.syms->store.block_count++] = {r, n};
    ls.syms->store.capacity += n;
    for (unsigned i = n; i-- > 0;) free_list_push(ls, &r[i]);
}

Symbol* take_record(LexState& ls) {
    if (!ls.syms->store.free_list) add_block(ls);
    Symbol* s = ls.syms->store.free_list;
    ls.syms->store.free_list = s->sy_next;
    unpoison_region(s, sizeof *s);
    memset(s, 0, sizeof *s);
    ls.syms->store.live++;
    ls.syms->store.handed_out++;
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

uint8_t current_space(LexState& ls) {
    return (uint8_t)((ls.syms->tag_mode ? SPACE_TAG : 0) | (ls.syms->member_mode ? SPACE_MEMBER : 0) |
                     (ls.syms->label_mode ? SPACE_LABEL : 0));
}

// Whether a symbol of the name looked up belongs to the name space read:
// a placeholder to the one it was made in, others by their kind.
bool in_space(LexState& ls, const Symbol* s, uint8_t space) {
    if (s->sy_sclass == SNONE) return s->sy_space == space;
    return is_tag(s) == ls.syms->tag_mode && (s->sy_sclass == SUMEM) == ls.syms->member_mode &&
           (s->sy_sclass == LABEL) == ls.syms->label_mode;
}

void widen_range(LexState& ls, unsigned h) {
    if ((int)h < ls.syms->lo_chain) ls.syms->lo_chain = (int)h;
    if ((int)h > ls.syms->hi_chain) ls.syms->hi_chain = (int)h;
}

NameSlot* find_slot(LexState& ls, std::string_view name, uint32_t hash) {
    const std::vector<NameSlot*>& t = ls.syms->names.table;
    if (t.empty()) return nullptr;
    size_t mask = t.size() - 1;
    for (size_t i = hash & mask; t[i]; i = (i + 1) & mask)
        if (t[i]->hash == hash && t[i]->view() == name) return t[i];
    return nullptr;
}

void place_slot(LexState& ls, NameSlot* s) {
    std::vector<NameSlot*>& t = ls.syms->names.table;
    size_t mask = t.size() - 1;
    size_t i = s->hash & mask;
    while (t[i]) i = (i + 1) & mask;
    t[i] = s;
}

void grow_name_table(LexState& ls) {
    NameIndex& x = ls.syms->names;
    std::vector<NameSlot*> old = std::move(x.table);
    x.table.assign(old.empty() ? 1024 : old.size() * 2, nullptr);
    for (NameSlot* s : old)
        if (s) place_slot(ls, s);
}

// Puts a symbol into its chain before the first symbol of its level or an
// outer one, so that each chain stays ordered innermost first; its name's
// list takes it at the same place among the symbols of that name.
void chain_insert(LexState& ls, Symbol* s) {
    unsigned h = sym_hash(s->sy_name);
    Symbol** p = &ls.syms->chains[h];
    while (*p && (*p)->sy_lev > s->sy_lev) p = &(*p)->sy_next;
    s->sy_next = *p;
    *p = s;
    widen_range(ls, h);
    if (ls.syms->level_chains.size() <= s->sy_lev) ls.syms->level_chains.resize(s->sy_lev + 1);
    ls.syms->level_chains[s->sy_lev].push_back((uint8_t)h);
    Symbol** q = &s->sy_slot->head;
    while (*q && (*q)->sy_lev > s->sy_lev) q = &(*q)->sy_samename;
    s->sy_samename = *q;
    *q = s;
}

// Takes a symbol out of its name's list (at its head when it leaves with
// its level).
void name_unlink(Symbol* s) {
    if (!s->sy_slot) return;
    for (Symbol** p = &s->sy_slot->head; *p; p = &(*p)->sy_samename)
        if (*p == s) {
            *p = s->sy_samename;
            s->sy_samename = nullptr;
            return;
        }
}

bool in_chain(const Symbol* s) {
    if (!s->sy_slot) return false;
    for (const Symbol* c = s->sy_slot->head; c; c = c->sy_samename)
        if (c == s) return true;
    return false;
}

int64_t dimension_value(const TreeNode* n) {
    while (n && (n->tn_op == OP_CONV || n->tn_op == OP_ASSIGNCONV)) n = n->tn_left;
    if (n && n->tn_op == OP_ICONST) return n->tn_value;
    return 0;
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

void mark_symbol(LexState& ls, Symbol* s);

void mark_tree(LexState& ls, const TreeNode* n);

void mark_type(LexState& ls, const Type& t) {
    if (t.ty_tag) mark_symbol(ls, t.ty_tag);
    if (t.ty_link) mark_symbol(ls, t.ty_link);
    if (t.ty_modif == MARRAY) mark_tree(ls, t.ty_dimexpr);
    if (t.ty_modif == MFUNC && t.ty_params && t.ty_params->count <= 32000)
        for (uint16_t i = 0; i < t.ty_params->count; i++) mark_type(ls, t.ty_params->types[i]);
}

void mark_tree(LexState& ls, const TreeNode* n) {
    for (int guard = 0; n && guard < 100000; guard++) {
        if (n->tn_sym) mark_symbol(ls, n->tn_sym);
        mark_type(ls, n->tn_type);
        mark_tree(ls, n->tn_right);
        n = n->tn_left;
    }
}

void mark_symbol(LexState& ls, Symbol* s) {
    if (!s || s->sy_mark) return;
    // An explicit stack keeps long member and enumerator chains off the
    // call stack; the marks of a type go back on it through mark_type, so
    // one stack serves the nested calls.
    std::vector<Symbol*>& todo = ls.syms->mark_stack;
    size_t base = todo.size();
    todo.push_back(s);
    while (todo.size() > base) {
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
                    mark_type(ls, m->sy_type);
                    if (m->sy_lextype) mark_type(ls, *m->sy_lextype);
                }
            }
            continue;
        }
        if (x->sy_owner) todo.push_back(x->sy_owner);
        if (x->sy_base) todo.push_back(x->sy_base);
        mark_type(ls, x->sy_type);
        if (x->sy_lextype && x->sy_lextype != &x->sy_type) mark_type(ls, *x->sy_lextype);
    }
}

const char* level_kind_name(const Symbol* s) {
    switch (s->sy_sclass) {
    case LABEL:
        return "label";
    case STAG:
        return "structure";
    case UTAG:
        return "union";
    case ETAG:
        return "enum";
    case STYPEDEF:
        return "typedef";
    default:
        return nullptr;
    }
}

void check_one(LexState& ls, Symbol* s, unsigned level) {
    uint32_t f = s->sy_flags;
    if ((f & USED) && !(f & DEFINED) && s->sy_sclass != STAG && s->sy_sclass != SEXTERN) {
        if (s->sy_sclass == UTAG || s->sy_sclass == ETAG) return;
        alert_raise(254 /* "undefined %s: \"%s\"" */, s->sy_sclass == LABEL ? "label" : "variable", s->sy_name);
        return;
    }
    if (level == 0 && s->sy_sclass != SSTATIC) return;
    if (f & USED) return;
    switch (s->sy_sclass) {
    case SARG:
    case SUMEM:
    case EMEM:
    case 14:
    case 15:
        return;
    default:
        break;
    }
    bool silent_name =
        strcmp(s->sy_name, "rcsid") == 0 || strcmp(s->sy_name, "sccsid") == 0 || symbol_has_attribute(s, "__unused__");
    if (const char* kind = level_kind_name(s)) {
        if (!(f & ABSADDR) && !silent_name)
            alert_raise(350 /* "unused %s \"%s\" (from line %u)" */, kind, s->sy_name, s->sy_line);
        return;
    }
    if (s->sy_sclass == SNONE) return;
    if (isftn(s->sy_type)) {
        bool exempt = (ls.quals->known.interrupt && (s->sy_type.ty_qualif & ls.quals->known.interrupt)) ||
                      symbol_has_attribute(s, "__unused__");
        if (!exempt && (f & DEFINED))
            alert_raise(967 /* "unused function definition \"%s\" (from line %u)" */, s->sy_name, s->sy_line);
        return;
    }
    if (f & ABSADDR || silent_name) return;
    if (s->sy_type.ty_ref)
        alert_raise(350 /* "unused %s \"%s\" (from line %u)" */,
                    (f & DEFINED) ? "variable definition" : "variable declaration", s->sy_name, s->sy_line);
}
}  // namespace

void sym_reset(LexState& ls) {
    // Records handed out before stay where they are (others may still point
    // at them); only the free list starts again.
    SymStore store = std::move(ls.syms->store);
    NameIndex names = std::move(ls.syms->names);  // kept too: records point at their names' slots
    *ls.syms = SymState{};
    ls.syms->store = std::move(store);
    ls.syms->names = std::move(names);
    for (size_t i = 0; i < ls.syms->names.used; i++) {
        NameSlot& n = ls.syms->names.blocks[i / NameIndex::BLOCK][i % NameIndex::BLOCK];
        n.head = nullptr;
        n.qual_gen = 0;  // the settings that made the lexer's notes may differ now
    }
    ls.syms->store.free_list = nullptr;
    ls.syms->store.block_size = 1024;
}

SymStoreStats sym_store_stats(LexState& ls) { return {ls.syms->store.capacity, ls.syms->store.live, ls.syms->store.block_count}; }

uint32_t sym_name_hash(std::string_view name) {
    uint32_t h = 2166136261u;
    for (unsigned char c : name) h = (h ^ c) * 16777619u;
    return h;
}

NameSlot& sym_name_slot(LexState& ls, std::string_view name, uint32_t hash) {
    if (NameSlot* s = find_slot(ls, name, hash)) return *s;
    NameIndex& x = ls.syms->names;
    if ((x.used + 1) * 2 > x.table.size()) grow_name_table(ls);
    if (x.used % NameIndex::BLOCK == 0) x.blocks.push_back(std::make_unique<NameSlot[]>(NameIndex::BLOCK));
    NameSlot& s = x.blocks.back()[x.used % NameIndex::BLOCK];
    s.pcode.reserve(name.size() + 1);
    s.pcode.assign(1, '_');
    s.pcode.append(name);
    s.hash = hash;
    place_slot(ls, &s);
    x.used++;
    return s;
}

namespace {
Symbol* first_in_space(LexState& ls, const NameSlot* slot) {
    uint8_t space = current_space(ls);
    for (Symbol* s = slot ? slot->head : nullptr; s; s = s->sy_samename)
        if (in_space(ls, s, space)) return s;
    return nullptr;
}
}  // namespace

Symbol* find_symbol(LexState& ls, const char* name) {
    if (!name) return nullptr;
    std::string_view n(name);
    return first_in_space(ls, find_slot(ls, n, sym_name_hash(n)));
}

Symbol* new_symbol(LexState& ls, const char* name) {
    if (ls.syms->symbol_counter == UINT32_MAX) alert_fatal(309 /* "too many symbols" */);
    Symbol* s = take_record(ls);
    s->sy_lev = ls.syms->level;
    s->sy_number = ++ls.syms->symbol_counter;
    // the name's text is its slot's, which lives as long as the run
    s->sy_name = empty_name;
    if (name && name[0]) {
        std::string_view n(name);
        s->sy_slot = &sym_name_slot(ls, n, sym_name_hash(n));
        s->sy_name = s->sy_slot->name();
    }
    s->sy_mark = 1;
    s->sy_space = current_space(ls);
    s->sy_line = s->sy_refline = ls.line;
    s->sy_file = s->sy_reffile = ls.file;
    if (ls.syms->high_water < ls.syms->level + 1) ls.syms->high_water = ls.syms->level + 1;
    return s;
}

namespace {
// The symbol of a name in the name space being read, a new placeholder
// when there is none.
Symbol* find_or_make(LexState& ls, const char* name) {
    if (Symbol* s = find_symbol(ls, name)) return s;
    Symbol* s = new_symbol(ls, name);
    chain_insert(ls, s);
    return s;
}
}  // namespace

Symbol* lookup_symbol_in(LexState& ls, NameSlot& slot) {
    if (ls.xref) fprintf(ls.xref, "%s %u\n", slot.name(), (unsigned)ls.line);
    if (Symbol* s = first_in_space(ls, &slot)) return s;
    Symbol* s = new_symbol(ls, slot.name());
    chain_insert(ls, s);
    return s;
}

Symbol* lookup_symbol(LexState& ls, const char* name) {
    if (!name) return new_symbol(ls, nullptr);
    if (ls.xref) fprintf(ls.xref, "%s %u\n", name, (unsigned)ls.line);
    return find_or_make(ls, name);
}

Symbol* relookup_symbol(LexState& ls, const char* name) { return name ? find_or_make(ls, name) : new_symbol(ls, nullptr); }

Symbol* new_chained_symbol(LexState& ls, const char* name) {
    Symbol* s = new_symbol(ls, name);
    if (name && name[0]) chain_insert(ls, s);
    return s;
}

Symbol* new_fake_symbol(LexState& ls) {
    Symbol* s = new_symbol(ls, nullptr);
    s->sy_flags |= TEMPNAME | FAKE | USED | DEFINED;
    return s;
}

void unlink_symbol(LexState& ls, Symbol* sym) {
    for (Symbol** p = &ls.syms->chains[sym_hash(sym->sy_name)]; *p; p = &(*p)->sy_next)
        if (*p == sym) {
            *p = sym->sy_next;
            sym->sy_next = nullptr;
            name_unlink(sym);
            return;
        }
}

void set_symbol_level(LexState& ls, Symbol* sym, unsigned level) {
    bool chained = in_chain(sym);
    if (chained) unlink_symbol(ls, sym);
    sym->sy_lev = level;
    if (ls.syms->high_water < level + 1) ls.syms->high_water = level + 1;
    if (chained) chain_insert(ls, sym);
}

uint32_t next_label_number(LexState& ls) {
    if (ls.syms->label_counter == UINT32_MAX) alert_typedf("F", "too many labels");
    return ++ls.syms->label_counter;
}

namespace {
// The name written as `prefix` and then the number (F12, _7); built in the
// table's own buffer: the names are written at once, and interning every
// one of them cost more than the rest of the writer together.
const char* numbered_name(LexState& ls, char prefix, uint32_t number) {
    char digits[16];
    auto end = std::to_chars(digits, digits + sizeof digits, number).ptr;
    ls.syms->pcode_name.assign(1, prefix);
    ls.syms->pcode_name.append(digits, end);
    return ls.syms->pcode_name.c_str();
}
}  // namespace

const char* symbol_pcode_name(LexState& ls, const Symbol* sym) {
    if (!sym) return "";
    if (sym->sy_flags & TEMPNAME) return numbered_name(ls, 'F', sym->sy_number);
    if (ls.set->shroud && !(sym->sy_flags & KEEPNAME)) {
        switch (sym->sy_sclass) {
        case SARG:
        case LABEL:
        case 16:
        case SAUTO:
        case SSTATIC:
            return numbered_name(ls, '_', sym->sy_number);
        default:
            break;
        }
    }
    if (sym->sy_slot) return sym->sy_slot->pcode.c_str();
    ls.syms->pcode_name.assign(1, '_');
    ls.syms->pcode_name.append(sym->sy_name ? sym->sy_name : "");
    return ls.syms->pcode_name.c_str();
}

const char* symbol_name(LexState& ls, const Symbol* sym) { return symbol_pcode_name(ls, sym); }

void print_symbol_name(LexState& ls, const Symbol* sym, FILE* stream) { fputs(symbol_pcode_name(ls, sym), stream); }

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

namespace {
// The declared type with its typedef levels expanded and the dimension of
// an array level evaluated.
Type declared_type(LexState& ls, const Type* type) {
    Type ty{};
    if (type) {
        copy_type(ls, *type, ty);
        expand_typedef(ls, ty);
        if (ty.ty_modif == MARRAY) ty.ty_dim = dimension_value(ty.ty_dimexpr);
    }
    return ty;
}

// A declaration at an inner level, or a member of another owner: a new
// symbol of the same name ahead of the outer one.
Symbol* hide_outer_declaration(LexState& ls, Symbol* outer, uint32_t sclass, bool other_member) {
    Symbol* s = new_symbol(ls, outer->sy_name[0] ? outer->sy_name : nullptr);
    s->sy_line = ls.line;
    s->sy_file = ls.file;
    s->sy_refline = ls.line;
    s->sy_reffile = ls.file;
    if (outer->sy_name[0]) chain_insert(ls, s);
    if (sclass == SAUTO && !other_member)
        alert_raise(346 /* "declaration of \"%s\" hides outer declaration" */, s->sy_name);
    return s;
}

// The storage class of a redeclaration; true when the two conflict.
bool storage_class_conflicts(Symbol* s, uint32_t sclass) {
    if (s->sy_sclass == sclass) return false;
    if (sclass == SSTATIC && s->sy_sclass == SEXTERN) {
        alert_raise(367 /* "identifier is already extern; can't be static" */);
        s->sy_sclass = SSTATIC;
        return false;
    }
    if (sclass == SEXTERN && s->sy_sclass == SSTATIC && cmode_is(CMODE_TOVAN_ANY) && isftn(s->sy_type)) {
        // the former 18-family dialects keep such a function static
        return false;
    }
    if (sclass == SAUTO && s->sy_sclass == SARG) {
        s->sy_sclass = SAUTO;
        return true;
    }
    return alert_raise(983 /* "storage class redeclared for \"%s\"" */, s->sy_name) != 0;
}

// The parameter lists of two declarations of one function; a list given
// where the first had none is taken when it is (void).
bool arguments_conflict(LexState& ls, Symbol* s, const Type& ty) {
    ParamList* np = function_params(ty);
    ParamList* op = function_params(s->sy_type);
    if (np && !op) {
        if (params_match_no_prototype(np))
            set_function_params(s->sy_type, copy_params(ls, np));
        else if (alert_raise(987 /* "arguments redeclared" */))
            return true;
    } else if (np && op) {
        if (np->count != op->count) return alert_raise(988 /* "number of arguments redeclared" */) != 0;
        for (int i = np->count - 1; i >= 0; i--)
            if (!types_compatible(ls, np->types[i], op->types[i], false))
                return alert_raise(987 /* "arguments redeclared" */) != 0;
    }
    return false;
}

// The dimensions of two declarations of one array; the later one is kept.
bool dimension_conflicts(Symbol* s, const Type& ty) {
    bool conflict = false;
    int64_t a = dimension_value(s->sy_type.ty_dimexpr), b = ty.ty_dim;
    if (a && b && a != b && alert_raise(251 /* "array dimension redeclared" */)) conflict = true;
    s->sy_type.ty_dimexpr = copy_expr_tree(ty.ty_dimexpr);
    s->sy_type.ty_dim = ty.ty_dim;
    return conflict;
}

// The type of a redeclaration against the type declared before; true when
// the two conflict.
bool type_conflicts(LexState& ls, Symbol* s, const Type& ty) {
    if (s->sy_sclass == EMEM && ty.ty_basic == TENUM) return alert_raise(986 /* "enum member redeclared" */) != 0;
    if (!types_compatible(ls, s->sy_type, ty, true)) return alert_raise(984 /* "type redeclared" */) != 0;
    bool conflict = false;
    if (!same_qualifiers(ls, s->sy_type, ty) && alert_raise(985 /* "qualifiers redeclared" */)) conflict = true;
    if (isftn(s->sy_type) && isftn(ty) && arguments_conflict(ls, s, ty)) conflict = true;
    if (s->sy_type.ty_modif == MARRAY && ty.ty_modif == MARRAY && ty.ty_dimexpr && dimension_conflicts(s, ty))
        conflict = true;
    return conflict;
}

// A redeclaration at the same level: each check runs (so that each
// conflict is reported), and a conflict that was not made milder ends the run.
void check_redeclaration(LexState& ls, Symbol* s, uint32_t sclass, const Type* type, const Type& ty) {
    bool conflict = storage_class_conflicts(s, sclass);
    if ((s->sy_flags & TYPED) && type && type_conflicts(ls, s, ty)) conflict = true;
    if (conflict)
        alert_fatal(1098 /* "conflicting declarations for variable \"%s\" (%s:%d)" */, s->sy_name,
                    s->sy_file ? s->sy_file : "", (int)s->sy_line);
}

// A first declaration: the storage class, the numbers and member tables
// its kind needs, and the type with its checks.
Symbol* record_declaration(LexState& ls, Symbol* s, uint32_t sclass, const Type& ty, Symbol* owner) {
    s->sy_declared = 1;
    s->sy_sclass = sclass;
    switch (sclass) {
    case LABEL:
        s->sy_tagnum = next_label_number(ls);
        return s;
    case STAG:
    case UTAG:
        if (!s->sy_members) s->sy_members = hash_new(13, hash_string, hash_strcmp);
        s->sy_tagnum = next_label_number(ls);
        return s;
    case ETAG:
        return s;
    case SUMEM:
        s->sy_chain = owner;
        s->sy_owner = owner;
        s->sy_type = ty;
        if (owner && owner->sy_members) {
            if (s->sy_name[0]) {
                add_member_name(ls, owner, s, s->sy_name);
            } else {
                const Type& st = strip_links(ty);
                Symbol* inner = (st.ty_basic == TSTRUCT || st.ty_basic == TUNION) && !st.ty_ref && st.ty_modif == MNORM
                                    ? st.ty_tag
                                    : nullptr;
                if (inner && inner->sy_members) {
                    s->sy_flags |= ANONMEMBERS;
                    Vector* keys = hash_keys(inner->sy_members);
                    for (uint32_t i = 0; i < vec_size(keys); i++)
                        add_member_name(ls, owner, s, (const char*)vec_elementAt(keys, i));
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
        if (sclass == SAUTO)
            check_local_qualifiers(ls, s, s->sy_type, false);
        else if (sclass == SSTATIC && s->sy_lev > 0)
            check_local_qualifiers(ls, s, s->sy_type, true);
    }
    if (isftn(ty)) {
        const ParamList* p = function_params(ty);
        if (p) {
            if (p->count && p->types[p->count - 1].ty_basic == TELLIPSIS)
                s->sy_flags |= VARARG;
            else
                s->sy_flags |= PROTO;
        } else if (function_fflags(ty) & 1) {
            bool main_fn = s->sy_lev == 0 && sclass == SEXTERN && strcmp(s->sy_name, "main") == 0;
            if (sclass != SSTATIC && !main_fn)
                alert_raise(349 /* "non-prototyped function declaration for \"%s\"" */, s->sy_name);
        } else {
            s->sy_flags |= PROTO;
        }
    }
    return s;
}

}  // namespace

Symbol* declare_symbol(LexState& ls, Symbol* s, uint32_t sclass, const Type* type, Symbol* owner) {
    Type ty = declared_type(ls, type);
    // the marks pragmas gave the name go to static and extern declarations
    bool marked = sclass == SSTATIC || sclass == SEXTERN;
    if (s->sy_sclass != SNONE) {
        bool other_member = sclass == SUMEM && !(s->sy_sclass == SUMEM && s->sy_owner == owner);
        if (s->sy_lev != ls.syms->level || other_member) {
            s = hide_outer_declaration(ls, s, sclass, other_member);
        } else {
            if (marked) apply_function_marks(ls, s, ty);
            check_redeclaration(ls, s, sclass, type, ty);
            return s;
        }
    }
    s = record_declaration(ls, s, sclass, ty, owner);
    if (marked) apply_function_marks(ls, s, s->sy_type);
    return s;
}

int define_symbol(LexState& ls, Symbol* sym) {
    if (sym->sy_flags & FAKE) return 0;
    if (ls.xref) fprintf(ls.xref, "#%s %u\n", sym->sy_name, (unsigned)ls.line);
    if (sym->sy_flags & DEFINED) return 1;
    sym->sy_flags |= DEFINED;
    sym->sy_flags &= ~EMITTED;
    return 0;
}

// ---- blocks -----------------------------------------------------------------------

void enter_block(LexState& ls) {
    emit_block(ls, T_LBRACE);
    ls.syms->level++;
}

void leave_block(LexState& ls) {
    if (ls.syms->level == 0) return;
    // The token read ahead (an if looking for its else) may be a name
    // looked up inside the block that now closes; it belongs after the
    // block, so it is looked up again there once the block's symbols are
    // gone (the record it names may be collected).
    std::string ahead;
    bool rebind = (ls.pending == T_IDENT || ls.pending_before == T_IDENT) && ls.val.lexid &&
                  ls.val.lexid->sy_lev >= ls.syms->level && ls.val.lexid->sy_name[0];
    if (rebind) ahead = ls.val.lexid->sy_name;
    check_unused_symbols(ls);
    sym_collect_if_due(ls);
    ls.syms->level--;
    if (rebind) ls.val.lexid = relookup_symbol(ls, ahead.c_str());
    emit_block(ls, T_RBRACE);
}

void check_unused_symbols(LexState& ls) {
    unsigned level = ls.syms->level;
    if (ls.syms->high_water <= level) return;
    // the chains that may hold a symbol of this level or an inner one
    std::vector<uint8_t>& todo = ls.syms->unused_scratch;
    todo.clear();
    for (size_t l = level; l < ls.syms->level_chains.size(); l++) {
        todo.insert(todo.end(), ls.syms->level_chains[l].begin(), ls.syms->level_chains[l].end());
        ls.syms->level_chains[l].clear();
    }
    std::sort(todo.begin(), todo.end());
    todo.erase(std::unique(todo.begin(), todo.end()), todo.end());
    for (uint8_t h : todo) {
        while (ls.syms->chains[h] && ls.syms->chains[h]->sy_lev >= level) {
            Symbol* s = ls.syms->chains[h];
            check_one(ls, s, level);
            ls.syms->chains[h] = s->sy_next;
            s->sy_next = nullptr;
            name_unlink(s);
        }
    }
    ls.syms->high_water = level;
}

void sym_hold_tree(LexState& ls, const TreeNode* tree) {
    if (tree) ls.syms->held_trees.push_back(tree);
}

void sym_release_tree(LexState& ls, const TreeNode* tree) {
    if (!tree) return;
    auto& h = ls.syms->held_trees;
    for (size_t i = h.size(); i-- > 0;)
        if (h[i] == tree) {
            h.erase(h.begin() + (long)i);
            return;
        }
}

void sym_collect_if_due(LexState& ls) {
    if (ls.syms->store.block_count > 0 && ls.syms->store.handed_out * 2 >= ls.syms->store.free_at_last_count) sym_collect(ls);
}

void sym_collect(LexState& ls) {
    for (const SymBlock& b : std::span(ls.syms->store.blocks, ls.syms->store.block_count)) {
        unpoison_region(b.records, b.count * sizeof(Symbol));
        for (unsigned i = 0; i < b.count; i++) b.records[i].sy_mark = 0;
    }
    for (int h = ls.syms->lo_chain; h <= ls.syms->hi_chain; h++)
        for (Symbol* s = ls.syms->chains[h]; s; s = s->sy_next) mark_symbol(ls, s);
    for (const TreeNode* t : ls.syms->held_trees) mark_tree(ls, t);
    ls.syms->store.free_list = nullptr;
    ls.syms->store.live = 0;
    for (const SymBlock& b : std::span(ls.syms->store.blocks, ls.syms->store.block_count))
        for (unsigned i = b.count; i-- > 0;) {
            Symbol* s = &b.records[i];
            if (s->sy_mark) {
                ls.syms->store.live++;
                continue;
            }
            if (s->sy_name) {
                if (s->sy_attrs) vec_destroy(s->sy_attrs);
                if (s->sy_members) hash_destroy(s->sy_members);
                // its parameter list and dimension tree are not freed: a type
                // elsewhere may share them, and their stores keep them reachable
                memset(s, 0, sizeof *s);
            }
            free_list_push(ls, s);
        }
    ls.syms->store.handed_out = 0;
    // As many free records as live ones (while blocks remain): the next
    // collection then comes after work proportional to what it marks, and
    // a unit with many file-level names is not marked over and over.
    while (ls.syms->store.capacity - ls.syms->store.live < ls.syms->store.live && ls.syms->store.block_count < MAX_BLOCKS) add_block(ls);
    ls.syms->store.free_at_last_count = ls.syms->store.capacity - ls.syms->store.live;
}

// ---- queries -------------------------------------------------------------------------

bool is_static_local(const Symbol* s) { return s->sy_sclass == SSTATIC && s->sy_lev > 0; }

bool is_interrupt_function(LexState& ls, const Symbol* s) {
    if (s->sy_lev != 0 || s->sy_sclass != SEXTERN || !isftn(s->sy_type)) return false;
    if (ls.quals->known.interrupt && (s->sy_type.ty_qualif & ls.quals->known.interrupt)) return true;
    if (symbol_has_attribute(s, "__interrupt")) return true;
    // A typedef-link level carrying the interrupt bit over the function.
    for (const Type* t = &s->sy_type; t->ty_basic == TLINK && t->ty_link; t = &t->ty_link->sy_type)
        if (ls.quals->known.interrupt && (t->ty_qualif & ls.quals->known.interrupt)) return true;
    return false;
}

bool is_root_function(LexState& ls, const Symbol* s) {
    if (!(s->sy_flags & DEFINED) || s->sy_lev != 0) return false;
    if (s->sy_sclass == SEXTERN && isftn(s->sy_type) && strcmp(s->sy_name, "main") == 0) return true;
    return is_interrupt_function(ls, s);
}

// ---- member names ------------------------------------------------------------------

Symbol* find_member(Symbol* tag, const char* name) {
    Symbol* m = tag && tag->sy_members ? (Symbol*)hash_lookup(tag->sy_members, name) : nullptr;
    if (!m) alert_raise(255 /* "not a member of the struct/union \"%s\"" */, tag ? tag->sy_name : "");
    return m;
}

void add_member_name(LexState& ls, Symbol* tag, Symbol* member, const char* name) {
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
        if (old != member) alert_raise(261 /* "struct/union member \"%s\" redefined" */, name);
        return;
    }
    Symbol* a = real_member(old, name);
    Symbol* b = real_member(member, name);
    if (!a || !b) return;
    if (a->sy_offset != b->sy_offset || !types_compatible(ls, a->sy_type, b->sy_type, true))
        alert_raise(261 /* "struct/union member \"%s\" redefined" */, name);
}
