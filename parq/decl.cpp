// Declarations: specifiers, declarators and parameter lists, and the
// struct, union and enum specifiers. A declarator is read into a list of
// derivations from the name outwards, then built into type levels, inner
// levels living in fake typedef symbols.
#include "decl.h"

#include <string_view>
#include <unordered_set>

#include <cstring>
#include <vector>

#include "alert.h"
#include "alloc.h"
#include "attrib.h"
#include "cmode.h"
#include "depth.h"
#include "emit.h"
#include "expr.h"
#include "lex.h"
#include "opnode.h"
#include "qualif.h"
#include "settings.h"
#include "sym.h"
#include "typecmp.h"

void decl_reset(LexState& ls) { *ls.decl = DeclState{}; }

uint32_t decl_set_context(LexState& ls, uint32_t context) {
    uint32_t before = ls.decl->context;
    ls.decl->context = context;
    return before;
}

Symbol* decl_arguments(LexState& ls) { return ls.decl->args; }

namespace {

bool is_tag(const Symbol* s) { return s->sy_sclass == STAG || s->sy_sclass == UTAG || s->sy_sclass == ETAG; }

// The block level a tag declared here belongs to: a tag first declared in
// a parameter list outlives the prototype.
unsigned tag_scope_level(LexState& ls) { return ls.decl->param_depth > 0 ? ls.decl->proto_base_level : ls.syms->level; }

// A body declares a new type in the scope it stands in: a tag of an outer
// block is hidden there by a new tag of the name, not redefined.
Symbol* inner_tag(LexState& ls, Symbol* outer, uint32_t kind) {
    bool saved = ls.syms->tag_mode;
    ls.syms->tag_mode = true;
    Symbol* s = declare_symbol(ls, outer, kind, nullptr, nullptr);
    ls.syms->tag_mode = saved;
    if (ls.decl->param_depth > 0) set_symbol_level(ls, s, ls.decl->proto_base_level);
    s->sy_line = ls.line;
    s->sy_file = ls.file;
    return s;
}

// __ram and __rom in the PLX and obc modes: before a "*" the two together
// are refused, elsewhere each is ignored; either way they are dropped.
uint64_t ram_rom_rule(LexState& ls, uint64_t q, bool before_star) {
    if (!cmode_is(CMODE_PLX | CMODE_OBC)) return q;
    uint64_t ram = ls.quals->known.ram, rom = ls.quals->known.rom;
    bool has_ram = ram && (q & ram), has_rom = rom && (q & rom);
    if (before_star) {
        if (has_ram && has_rom) {
            alert_raise(1514 /* "\"__ram\" and \"__rom\" specifiers are mutually exclusive" */);
            q &= ~(ram | rom);
        }
        return q;
    }
    if (has_ram) {
        alert_raise(1508 /* "specifier \"__ram\" ignored" */);
        q &= ~ram;
    }
    if (has_rom) {
        alert_raise(1509 /* "specifier \"__rom\" ignored" */);
        q &= ~rom;
    }
    return q;
}

bool is_typedef_name(LexState& ls, int t) { return t == T_IDENT && ls.val.lexid && ls.val.lexid->sy_sclass == STYPEDEF; }

Symbol* make_fake_typedef(LexState& ls) {
    Symbol* f = new_fake_symbol(ls);
    f->sy_sclass = STYPEDEF;
    f->sy_declared = 1;
    if (ls.set->lextypes) f->sy_lextype = &f->sy_type;
    return f;
}

// Sets the prototype flags of a fake level that holds a function, as a
// declaration of it would.
void finish_fake(Symbol* f) {
    const Type& t = f->sy_type;
    if (t.ty_modif != MFUNC) return;
    if (t.ty_params) {
        if (t.ty_params->count && t.ty_params->types[t.ty_params->count - 1].ty_basic == TELLIPSIS)
            f->sy_flags |= VARARG;
        else
            f->sy_flags |= PROTO;
    } else if (!(t.ty_fflags & 1)) {
        f->sy_flags |= PROTO;
    }
}

// The symbol of a member name: a placeholder of the member name space, or
// a new symbol (a member of another tag, or an earlier member of the same
// name, keeps its own record).
Symbol* member_name(LexState& ls, Symbol* s) {
    bool saved = ls.syms->member_mode;
    ls.syms->member_mode = true;
    Symbol* r = find_symbol(ls, s->sy_name);
    if (!r || r->sy_sclass != SNONE) r = new_chained_symbol(ls, s->sy_name);
    ls.syms->member_mode = saved;
    sym_note_position(r, ls.file, ls.line);
    return r;
}

TreeNode* const_leaf(int64_t v, uint32_t basic) {
    TreeNode* n = new_tree_node(OP_ICONST);
    n->tn_value = v;
    n->tn_type = Type{};
    n->tn_type.ty_basic = basic == TENUM ? TINT : basic;
    return n;
}

// ---- declarator derivations --------------------------------------------------------

enum OpKind { D_PTR, D_QUAL, D_ARRAY, D_FUNC };
struct DeclOp {
    OpKind kind;
    uint64_t qual = 0;
    TreeNode* dim = nullptr;
    int64_t count = 0;
    ParamList* params = nullptr;
    uint16_t fflags = 0;
};

struct Frame {
    Symbol* name = nullptr;
    std::vector<DeclOp> ops;  // from the name outwards
    bool too_complex = false;
    bool shape_reported = false;  // 280, 281 or 282 already raised
};

void skip_brackets(LexState& ls) {
    for (;;) {
        int t = next_token(ls);
        if (t == T_RBRACK) return;
        if (t == T_SEMI || t == T_EOF || t == T_LBRACE || t == T_RBRACE) {
            ls.pending = t;
            return;
        }
    }
}

void skip_parens(LexState& ls) {
    int depth = 1;
    for (;;) {
        int t = next_token(ls);
        if (t == T_LPAREN)
            depth++;
        else if (t == T_RPAREN && --depth == 0)
            return;
        else if (t == T_SEMI || t == T_EOF || t == T_LBRACE || t == T_RBRACE) {
            ls.pending = t;
            return;
        }
    }
}

void read_direct(LexState& ls, Frame& fr, bool member);

void read_suffixes(LexState& ls, Frame& fr, std::vector<DeclOp>& out, bool first_paren_read) {
    bool dimension_read = false;
    for (bool pending_paren = first_paren_read;; pending_paren = false) {
        int t = pending_paren ? T_LPAREN : next_token(ls);
        if (t == T_LBRACK) {
            DeclOp op{D_ARRAY};
            int n = next_token(ls);
            if (n == T_RBRACK) {
                if (dimension_read) alert_raise(283 /* "dimension required" */);
                op.dim = const_leaf(0, TINDEX);
            } else {
                ls.pending = n;
                int64_t v = 0;
                op.dim = decl_dimension(ls, &v);
                if (op.dim && v < 1 && const_value(ls, op.dim, nullptr)) alert_raise(284 /* "invalid dimension" */);
                op.count = op.dim ? v : 0;
                int c = next_token(ls);
                if (c != T_RBRACK) {
                    alert_raise(310 /* "\"]\" expected" */);
                    ls.pending = c;
                    skip_brackets(ls);
                }
            }
            dimension_read = true;
            out.push_back(op);
        } else if (t == T_LPAREN) {
            DeclOp op{D_FUNC};
            int n = next_token(ls);
            if (n == T_RPAREN) {
                // empty parentheses
            } else if (n == T_SCLASS || n == T_QUAL || n == T_IDENT || n == T_TYPE || n == T_SBIT || n == T_SFR ||
                       n == T_SFR16 || n == T_ATTRIB || n == T_ELLIPSIS) {
                ls.pending = n;
                op.params = parse_parameter_list(ls, ls.decl->param_depth == 0);
                op.fflags = 1;
            } else {
                alert_raise(194 /* "\")\" expected" */);
                ls.pending = n;
                skip_parens(ls);
            }
            out.push_back(op);
        } else if (t == T_ATTRIB || t == T_SECTION) {
            continue;
        } else {
            ls.pending = t;
            return;
        }
    }
    (void)fr;
}

void read_direct(LexState& ls, Frame& fr, bool member) {
    DepthGuard nesting(ls, Nest::DECLARATION);
    std::vector<DeclOp> prefix;
    int t = next_token(ls);
    while (t == OP_MUL || t == T_QUAL || t == T_EXTENSION) {
        if (t == OP_MUL)
            prefix.push_back({D_PTR});
        else if (t == T_QUAL) {
            DeclOp q{D_QUAL};
            q.qual = ls.val.lexqual;
            prefix.push_back(q);
        }
        t = next_token(ls);
        if (t != T_QUAL && !prefix.empty() && prefix.back().kind == D_QUAL) {
            // the qualifiers of one group after a "*" follow the __ram/__rom rule
            uint64_t group = 0;
            size_t first = prefix.size();
            while (first > 0 && prefix[first - 1].kind == D_QUAL) group |= prefix[--first].qual;
            uint64_t kept = ram_rom_rule(ls, group, t == OP_MUL);
            if (kept != group)
                for (size_t i = first; i < prefix.size(); i++) prefix[i].qual &= kept;
        }
    }
    std::vector<DeclOp> inner, suffix;
    bool paren_as_function = false;
    if (t == T_LPAREN) {
        int n = next_token(ls);
        if (n == T_RPAREN || n == T_SCLASS || n == T_TYPE || n == T_SBIT || n == T_SFR || n == T_SFR16 ||
            n == T_ELLIPSIS || is_typedef_name(ls, n)) {
            // a parameter list of an abstract declarator
            ls.pending = n;
            paren_as_function = true;
        } else {
            ls.pending = n;
            Frame sub;
            read_direct(ls, sub, member);
            fr.name = sub.name;
            fr.too_complex |= sub.too_complex;
            inner = sub.ops;
            int c = next_token(ls);
            if (c != T_RPAREN) {
                alert_raise(194 /* "\")\" expected" */);
                ls.pending = c;
            }
        }
    } else if (t == T_IDENT) {
        fr.name = member ? member_name(ls, ls.val.lexid) : ls.val.lexid;
    } else {
        ls.pending = t;
    }
    read_suffixes(ls, fr, suffix, paren_as_function);
    fr.ops = inner;
    fr.ops.insert(fr.ops.end(), suffix.begin(), suffix.end());
    for (auto it = prefix.rbegin(); it != prefix.rend(); ++it) fr.ops.push_back(*it);
}

// A function returning an array, or an array of functions, made through
// typedef levels.
void check_shape(const Type& t0) {
    const Type* t = &t0;
    for (int guard = 0; guard < 4096; guard++) {
        if (t->ty_basic != TLINK || !t->ty_link) return;
        const Type& l = t->ty_link->sy_type;
        if (!t->ty_ref && t->ty_modif == MFUNC && l.ty_modif == MARRAY) {
            alert_raise(282 /* "functions can't return arrays" */);
            return;
        }
        if (!t->ty_ref && t->ty_modif == MARRAY && l.ty_modif == MFUNC) {
            alert_raise(280 /* "arrays of functions are illegal" */);
            return;
        }
        t = &l;
    }
}

bool flags_only_function(const Type& t) { return !t.ty_ref && !isftn(t); }

void report_function_only_qualifiers(LexState& ls, const Type& t) {
    uint64_t q = t.ty_qualif;
    struct {
        uint64_t mask;
        const char* name;
    } const rows[] = {{ls.quals->known.reentrant, "reentrant"},
                      {ls.quals->known.interrupt, "interrupt"},
                      {ls.quals->known.large, "large"},
                      {ls.quals->known.compact, "compact"},
                      {ls.quals->known.small, "small"}};
    for (const auto& r : rows)
        if (r.mask && (q & r.mask))
            alert_raise(1275 /* "the qualifier \"%s\" is only applicable to functions" */, r.name);
    if (ls.quals->known.using_ && (q & ls.quals->known.using_))
        alert_raise(1277 /* "\"using\" keyword is applicable only to functions" */);
}

void clear_args(LexState& ls) {
    ls.decl->args = nullptr;
    ls.decl->args_tail = nullptr;
    ls.decl->arg_symbols.clear();
    ls.decl->arg_names.clear();
}

void add_to_args(LexState& ls, Symbol* s) {
    if (ls.decl->arg_symbols.count(s) || (s->sy_name[0] && ls.decl->arg_names.count(s->sy_name))) {
        alert_raise(278 /* "argument \"%s\" redeclared" */, s->sy_name);
        return;
    }
    ls.decl->arg_symbols.insert(s);
    if (s->sy_name[0]) ls.decl->arg_names.insert(s->sy_name);
    s->sy_chain = nullptr;
    if (ls.decl->args_tail)
        ls.decl->args_tail->sy_chain = s;
    else
        ls.decl->args = s;
    ls.decl->args_tail = s;
    s->sy_flags |= ISARG;
}

// A parameter symbol of the current level: the one found, or a new one
// that shadows a symbol of an outer level.
Symbol* parameter_symbol(LexState& ls, Symbol* s) {
    if (s->sy_lev == ls.syms->level &&
        (s->sy_sclass == SNONE || s->sy_sclass == SARG || s->sy_sclass == SPARAM || s->sy_sclass == SPROTO))
        return s;
    // Any other record keeps its meaning: an outer declaration, or a name
    // of an outer level met so far only as a placeholder (the function's
    // own name in int f(int f), which is declared once its declarator ends).
    Symbol* n = new_chained_symbol(ls, s->sy_name);
    n->sy_line = ls.line;
    n->sy_file = ls.file;
    return n;
}
}  // namespace

Symbol* decl_fake_level(LexState& ls, const Type& t) {
    Symbol* f = make_fake_typedef(ls);
    copy_type(ls, t, f->sy_type);
    finish_fake(f);
    return f;
}

void qualify_function(LexState& ls, Type& t, uint64_t q) {
    if (!q || !isftn(t)) return;
    if (t.ty_modif == MNORM && !t.ty_ref && t.ty_basic == TLINK && t.ty_link && t.ty_qualif) {
        t.ty_qualif |= q;
        return;
    }
    Symbol* f = decl_fake_level(ls, t);
    Type l{};
    l.ty_basic = TLINK;
    l.ty_link = f;
    l.ty_qualif = q;
    t = l;
}

namespace {
// The fake level the semantic text of a type ends at (an array or a
// prototyped function level, named rather than spelt), or null.
const Symbol* semantic_stop(const Type& t0) {
    const Type* t = &t0;
    for (int guard = 0; guard < 1024 && t->ty_basic == TLINK && t->ty_link; guard++) {
        const Symbol* link = t->ty_link;
        if (link->sy_type.ty_modif == MARRAY || (link->sy_flags & (PROTO | VARARG))) return link;
        t = &link->sy_type;
    }
    return nullptr;
}

// The semantic texts of two types agree; where both end at a named level
// (the lexical form makes levels of its own), those levels must agree too.
bool same_semantic_text(LexState& ls, const Type& a, const Type& b, int depth) {
    std::string ta = type_string(ls, a, false, false, false), tb = type_string(ls, b, false, false, false);
    if (ta == tb) return true;
    // a level that is only the typedef's name stands for the typedef's type
    // (a member or parameter of an array typedef is given that type itself)
    auto plain_link = [](const Type& t) -> const Symbol* {
        return t.ty_basic == TLINK && t.ty_link && t.ty_modif == MNORM && !t.ty_ref && !t.ty_qualif ? t.ty_link
                                                                                                    : nullptr;
    };
    if (depth <= 64) {
        if (const Symbol* l = plain_link(a); l && same_semantic_text(ls, l->sy_type, b, depth + 1)) return true;
        if (const Symbol* l = plain_link(b); l && same_semantic_text(ls, a, l->sy_type, depth + 1)) return true;
    }
    const Symbol* la = semantic_stop(a);
    const Symbol* lb = semantic_stop(b);
    if (!la || !lb || depth > 64) return false;
    std::string na = symbol_pcode_name(ls, la), nb = symbol_pcode_name(ls, lb);
    if (ta.size() < na.size() || tb.size() < nb.size()) return false;
    if (ta.compare(0, ta.size() - na.size(), tb, 0, tb.size() - nb.size()) != 0) return false;
    if (!same_semantic_text(ls, la->sy_type, lb->sy_type, depth + 1)) return false;
    // prototyped functions: their parameters too
    const ParamList* pa = la->sy_type.ty_modif == MFUNC ? la->sy_type.ty_params : nullptr;
    const ParamList* pb = lb->sy_type.ty_modif == MFUNC ? lb->sy_type.ty_params : nullptr;
    if (!pa || !pb) return pa == pb;
    if (pa->count != pb->count) return false;
    for (uint16_t i = 0; i < pa->count; i++)
        if (!same_semantic_text(ls, pa->types[i], pb->types[i], depth + 1)) return false;
    return true;
}
}  // namespace

bool lextype_consistent(LexState& ls, const Symbol* s) {
    if (!s || !s->sy_lextype || s->sy_lextype == &s->sy_type) return true;
    // a parameter written as a function is a pointer to one
    if ((s->sy_sclass == SARG || (s->sy_flags & ISARG)) && isftn(*s->sy_lextype)) return true;
    // a bit-field member may be narrower than the type it was written with
    if (s->sy_sclass == SUMEM && (s->sy_flags & BITFLD)) return true;
    return same_semantic_text(ls, s->sy_type, *s->sy_lextype, 0);
}

void apply_minkvg(LexState& ls, Type& t) {
    uint64_t q = minkvg_mask(ls);
    if (!ls.set->minkvg || !q || (t.ty_qualif & q)) return;
    // on a pointer (or an array of pointers) the qualifier would name what
    // is pointed at, and on a function level its result: the object's
    // level moves behind a link of its own, as the reentrant one does
    if (isptr(t) || isftn(t) || (t.ty_modif == MARRAY && t.ty_ref)) {
        Symbol* f = decl_fake_level(ls, t);
        t = Type{};
        t.ty_basic = TLINK;
        t.ty_link = f;
    }
    t.ty_qualif |= q;
}

// ---- qualifiers ------------------------------------------------------------------------

void merge_qualifiers(LexState& ls, Type& t, uint64_t mask, bool report) {
    if (report && (t.ty_qualif & mask)) alert_raise(258 /* "duplicate qualifier" */);
    uint64_t r = t.ty_qualif | mask;
    // far with near is reported where the pair first comes together.
    auto both = [&ls](uint64_t q) {
        return ls.quals->known.far && ls.quals->known.near && ls.quals->known.far != ls.quals->known.near && (q & ls.quals->known.far) &&
               (q & ls.quals->known.near);
    };
    if (report && both(r) && !both(t.ty_qualif) && !both(mask))
        alert_raise(259 /* "object can't be qualifed both far and near" */);
    t.ty_qualif = r;
}

TreeNode* decl_const_expr(LexState& ls, int64_t* value, uint32_t* basic, uint8_t mode) {
    TreeNode* n = parse_expr_mode(ls, mode);
    if (!n) return nullptr;
    n = make_operator_node(ls, OP_END, n, nullptr);
    int64_t v = 0;
    if (!n || !const_value(ls, n, &v)) {
        if (value) alert_raise(188 /* "constant expression required" */);
        free_tree(n);
        return nullptr;
    }
    const Type& t = strip_links(n->tn_type);
    uint32_t b = t.ty_modif == MNORM && !t.ty_ref ? t.ty_basic : TLONG + 1;
    free_tree(n);
    if (value) *value = v;
    if (basic) *basic = b;
    return const_leaf(v, b);
}

// An array dimension: the tree as written (so the code generator sees the
// expression), with its value when it evaluates.
namespace {
// A sizeof of a struct or union: its size is the code generator's layout,
// so a tree holding one is not folded here.
bool has_aggregate_sizeof(const TreeNode* n) {
    if (!n) return false;
    if (n->tn_op == OP_SIZEOF && n->tn_left) {
        const Type& t = strip_links(n->tn_left->tn_type);
        if (t.ty_basic == TSTRUCT || t.ty_basic == TUNION || t.ty_basic == TLINK) return true;
    }
    const OperatorRow* row = operator_row(n->tn_op);
    if (!row || (row->op_kind & OK_LEAF)) return false;
    return has_aggregate_sizeof(n->tn_left) || ((row->op_kind & OK_BINARY) && has_aggregate_sizeof(n->tn_right));
}
}  // namespace

TreeNode* decl_dimension(LexState& ls, int64_t* value) {
    TreeNode* n = parse_value_expr(ls, EM_DIMENSION, nullptr);
    if (!n) return nullptr;
    if (!const_value(ls, n, value)) {
        *value = 0;
        return n;
    }
    if (has_aggregate_sizeof(n)) return n;
    // A dimension of basic sizes is written as its value.
    const Type& t = strip_links(n->tn_type);
    uint32_t b = t.ty_modif == MNORM && !t.ty_ref ? t.ty_basic : TINDEX + 1;
    TreeNode* leaf = n;
    while (leaf->tn_op == OP_CONV && leaf->tn_left) leaf = leaf->tn_left;
    if (leaf->tn_op == OP_ICONST || leaf->tn_op == OP_SIZEOF) b = strip_links(leaf->tn_type).ty_basic;
    free_tree(n);
    return const_leaf(*value, b);
}

// ---- specifiers -------------------------------------------------------------------------

namespace {
// The tag of an enum specifier, declared where it is new; `list` tells
// whether its "{" was read. Null after a syntax error.
Symbol* enum_tag(LexState& ls, bool& list) {
    bool saved = ls.syms->tag_mode;
    ls.syms->tag_mode = true;
    int t = next_token(ls);
    ls.syms->tag_mode = saved;
    Symbol* tag = nullptr;
    if (t == T_IDENT) {
        tag = ls.val.lexid;
        int n = next_token(ls);
        if (n != T_LBRACE) {
            ls.pending = n;
            if (!(tag->sy_sclass == ETAG && (tag->sy_flags & DEFINED)))
                alert_raise(260 /* "undefined enum tag \"%s\"" */, tag->sy_name);
            if (tag->sy_sclass == SNONE) {
                // a tag named before its list: it stays a tag to define later
                bool m = ls.syms->tag_mode;
                ls.syms->tag_mode = true;
                tag = declare_symbol(ls, tag, ETAG, nullptr, nullptr);
                ls.syms->tag_mode = m;
            }
            tag->sy_flags |= USED;
            return tag;
        }
        if (is_tag(tag) && tag->sy_lev < tag_scope_level(ls)) tag = inner_tag(ls, tag, ETAG);
        if (tag->sy_sclass == STAG) {
            alert_raise(979 /* "this identifier is already a struct tag" */);
            tag = nullptr;
        } else if (tag->sy_sclass == UTAG) {
            alert_raise(980 /* "this identifier is already a union tag" */);
            tag = nullptr;
        } else if (tag->sy_sclass == ETAG && (tag->sy_flags & DEFINED) && !(tag->sy_flags & FAKE)) {
            alert_raise(1348 /* "enum tag \"%s\" redefined (from %s:%d)" */, tag->sy_name,
                        tag->sy_file ? tag->sy_file : "", (int)tag->sy_line);
        } else if (tag->sy_sclass != ETAG) {
            bool m = ls.syms->tag_mode;
            ls.syms->tag_mode = true;
            tag = declare_symbol(ls, tag, ETAG, nullptr, nullptr);
            ls.syms->tag_mode = m;
        }
        if (!tag) {
            tag = new_fake_symbol(ls);
            declare_symbol(ls, tag, ETAG, nullptr, nullptr);
        }
    } else if (t == T_LBRACE) {
        tag = new_fake_symbol(ls);
        declare_symbol(ls, tag, ETAG, nullptr, nullptr);
    } else {
        alert_raise(322 /* "enum tag or \"{\" expected" */);
        ls.pending = t;
        return nullptr;
    }
    list = true;
    return tag;
}

// An enum's list: each member with its value, chained to the tag.
void enum_list(LexState& ls, Symbol* tag) {
    tag->sy_line = ls.line;
    tag->sy_file = ls.file;
    bool redefined = (tag->sy_flags & DEFINED) && !(tag->sy_flags & FAKE) && tag->sy_chain;
    define_symbol(ls, tag);
    tag->sy_flags |= USED;
    Type et{};
    et.ty_basic = TENUM;
    et.ty_link = tag;
    int64_t value = 0;
    uint32_t index = 0;
    Symbol* last = nullptr;
    for (;;) {
        int t = next_token(ls);
        if (t == T_RBRACE) break;
        if (t != T_IDENT) {
            alert_raise(321 /* "label identifier expected" */);
            alert_raise(316 /* "\"}\" expected" */);
            skip_to_recovery_point(ls, t);
            break;
        }
        Symbol* e = declare_symbol(ls, ls.val.lexid, EMEM, &et, tag);
        bool fresh = e->sy_owner == tag && e->sy_sclass == EMEM && !(e->sy_flags & DEFINED);
        t = next_token(ls);
        if (t == OP_ASSIGN) {
            int64_t v = 0;
            uint32_t b = 0;
            TreeNode* n = decl_const_expr(ls, nullptr, &b);
            if (n && (b < TLLONG || b == TINDEX || b == TINDEX + 1 || b == TENUM)) {
                v = n->tn_value;
                value = v;
            } else {
                alert_raise(991 /* "integer expression required" */);
            }
            if (n) free_tree(n);
            t = next_token(ls);
        }
        if (fresh && !redefined) {
            e->sy_value = value;
            e->sy_index = index++;
            if (last)
                last->sy_chain = e;
            else
                tag->sy_chain = e;
            last = e;
            e->sy_chain = tag;
            define_symbol(ls, e);
        }
        value++;
        if (t == OP_COMMA) continue;
        if (t == T_RBRACE) break;
        alert_raise(316 /* "\"}\" expected" */);
        skip_to_recovery_point(ls, t);
        break;
    }
    emit_enum(ls, tag, nullptr);
}

Symbol* parse_enum(LexState& ls) {
    bool list = false;
    Symbol* tag = enum_tag(ls, list);
    if (list) enum_list(ls, tag);
    return tag;
}
// What the specifiers of one declaration have said so far.
struct Specifiers {
    Symbol* named_typedef = nullptr;  // the typedef name the specifiers used, for the lexical type
    uint32_t sclass = 0, flags = 0, basic = 0;
    unsigned shorts = 0, longs = 0;
    bool sgn = false, uns = false, typedef_link = false;
    uint64_t qual = 0;
    Type result{};

    void set_basic(uint32_t b) {
        if (basic) alert_raise(269 /* "inconsistent type" */);
        basic = b;
    }
    void add_qual(LexState& ls, uint64_t m) {
        Type tmp{};
        tmp.ty_qualif = qual;
        merge_qualifiers(ls, tmp, m);
        qual = tmp.ty_qualif;
    }
};

// A storage class word.
void spec_storage_class(LexState& ls, Specifiers& sp, bool wanted, int context) {
    uint32_t c = ls.val.code;
    if (!wanted) {
        alert_raise(266 /* "storage class illegal" */);
        return;
    }
    if (context == SPARAM && cmode_is(CMODE_TOVAN_ANY) && (c == SAUTO || c == SSTATIC)) {
        alert_raiseOnce(1405 /* "storage class specifier \"%s\" ignored" */, c == SAUTO ? "auto" : "static");
        return;
    }
    if (c == SAUTO && ls.syms->level == 0) alert_fatal(267 /* "bad storage class" */);
    if (c == SREGISTER) {
        sp.flags |= SPEC_REGISTER;
        return;
    }
    if (sp.sclass && sp.sclass != c) alert_raise(268 /* "inconsistent storage class" */);
    sp.sclass = c;
    sp.flags |= SPEC_WRITTEN;
}

// A type keyword (by its keyword code), an enum, struct or union
// specifier included.
void spec_type_word(LexState& ls, Specifiers& sp, uint32_t member_position) {
    switch (ls.val.code) {
    case 24:
        sp.set_basic(TCHAR);
        break;
    case 28:
        sp.set_basic(TDOUBLE);
        break;
    case 32:
        sp.set_basic(TFLOAT);
        break;
    case 36:
        sp.set_basic(TINT);
        break;
    case 49:
        sp.set_basic(TVOID);
        break;
    case 51:
        sp.set_basic(TBIT);
        break;
    case 60:
        sp.set_basic(T_BOOL);
        break;
    case 61:
        sp.set_basic(TSHLONG);
        if (cmode_is(CMODE_PLX)) alert_raise(2039 /* "__int24 integer type is not compliant with PLX" */);
        break;
    case 62:
        sp.set_basic(TSHLONG + 1);
        if (cmode_is(CMODE_PLX)) alert_raise(2040 /* "__uint24 integer type is not compliant with PLX" */);
        break;
    case 37:
        sp.longs++;
        break;
    case 40:
        sp.shorts++;
        break;
    case 41:
        sp.sgn = true;
        break;
    case 48:
        sp.uns = true;
        break;
    case 30: {
        Symbol* tag = parse_enum(ls);
        sp.set_basic(TENUM);
        sp.result = Type{};
        sp.result.ty_basic = TENUM;
        sp.result.ty_link = tag;
        break;
    }
    case 44:
    case 47: {
        uint32_t kind = ls.val.code == 44 ? STAG : UTAG;
        Symbol* tag = parse_struct_union(ls, kind, member_position);
        sp.set_basic(kind == STAG ? TSTRUCT : TUNION);
        sp.result = Type{};
        sp.result.ty_basic = sp.basic;
        sp.result.ty_tag = tag;
        break;
    }
    default:
        break;
    }
}

// A typedef name standing for the basic type: its type is copied, or
// linked to where it has a shape the qualifiers would change or a
// reference of its own.
void spec_typedef_name(LexState& ls, Specifiers& sp, Symbol* s) {
    s->sy_flags |= USED;
    sp.named_typedef = s;
    const Type& td = s->sy_type;
    bool shape = td.ty_modif != MNORM;
    if ((!sp.qual || !shape) && !td.ty_ref) {
        copy_type(ls, td, sp.result);
        if (sp.basic) alert_raise(269 /* "inconsistent type" */);
        sp.basic = sp.result.ty_basic;
        if (!(sp.basic & 1) && sp.basic < TFLOAT && !sp.uns) sp.sgn = true;
        sp.typedef_link = sp.basic == TLINK;
    } else {
        sp.result = Type{};
        sp.result.ty_basic = TLINK;
        sp.result.ty_link = s;
        sp.basic = TLINK;
        sp.typedef_link = true;
    }
}

// Reads specifier words until the first that is none; that token is left
// pending.
void spec_read_words(LexState& ls, Specifiers& sp, bool sclass_wanted, Vector* attrs, int context, uint32_t member_position) {
    for (;;) {
        int t = next_token(ls);
        if (t == T_SCLASS) {
            spec_storage_class(ls, sp, sclass_wanted, context);
            continue;
        }
        if (t == T_QUAL) {
            sp.add_qual(ls, ls.val.lexqual);
            continue;
        }
        if (t == T_ATTRIB) {
            uint64_t q = 0;
            attach_attributes(ls, attrs, &q);
            if (q) sp.add_qual(ls, q);
            continue;
        }
        if (t == T_SECTION || t == T_EXTENSION) continue;
        if (t == T_SBIT || t == T_SFR || t == T_SFR16) {
            sp.set_basic(t == T_SBIT ? TBIT : t == T_SFR ? TCHAR + 1 : TINT + 1);
            if (ls.quals->known.sfr) sp.add_qual(ls, ls.quals->known.sfr);
            continue;
        }
        if (t == T_TYPE) {
            spec_type_word(ls, sp, member_position);
            continue;
        }
        if (t == T_IDENT) {
            Symbol* s = ls.val.lexid;
            if (!sp.basic && !sp.shorts && !sp.longs && s && s->sy_sclass == STYPEDEF) {
                spec_typedef_name(ls, sp, s);
                continue;
            }
            if (context == CTX_TYPENAME) alert_raise(370 /* "illegal basic type; int assumed" */);
        }
        ls.pending = t;
        return;
    }
}

// The storage class the declaration has: the written one, or the default
// of where it stands.
void spec_storage_result(LexState& ls, Specifiers& sp, uint32_t* sclass_out) {
    uint32_t& sclass = sp.sclass;
    if (!sclass) {
        sclass = ls.syms->level > 0 ? ls.decl->context : SEXTERN;
        sp.flags |= SPEC_DEFAULT;
    } else if (sclass == SSTATIC || sclass == SAUTO || sclass == STYPEDEF) {
        sp.flags |= SPEC_DEFAULT;
    }
    if ((sp.flags & SPEC_REGISTER) && sclass != SARG && sclass != SPROTO && sclass != SPARAM && sclass != SAUTO)
        alert_raise(270 /* "variable can't have storage class \"register\"" */);
    *sclass_out = sclass;
}

// "long" applied to the basic type.
uint32_t spec_long(LexState& ls, uint32_t basic, unsigned longs) {
    if (basic == TFLOAT) {
        if (ls.set->strict)
            alert_raise(271 /* "type can't be long" */);
        else
            return TDOUBLE;
    } else if (basic == TDOUBLE) {
    } else if (basic == TINT) {
        if (longs < 2) return TLONG;
        if (ls.set->long_long) return TLLONG;
        alert_raiseOnce(1516 /* "compiler does not support 64-bit integers on the target architecture" */);
        return TLONG;
    } else {
        alert_raise(271 /* "type can't be long" */);
    }
    return basic;
}

// The basic type with its size and sign words applied.
void spec_size_and_sign(LexState& ls, Specifiers& sp) {
    uint32_t& basic = sp.basic;
    if (sp.shorts && sp.longs) {
        if (ls.set->int24) {
            basic = TSHLONG;
            if (cmode_is(CMODE_PLX)) alert_raise(2037 /* "short long integer types are not compliant with PLX" */);
            alert_raiseOnce(
                2038 /* "use of short long integer types is deprecated; use __int24 or __uint24 to avoid this warning" */);
        } else {
            alert_raise(269 /* "inconsistent type" */);
        }
    } else if (sp.longs) {
        basic = spec_long(ls, basic, sp.longs);
    } else if (sp.shorts) {
        if (basic == TINT)
            basic = TSHORT;
        else
            alert_raise(272 /* "type can't be short" */);
    }
    if (sp.sgn && sp.uns) alert_raise(273 /* "type can't be both signed and unsigned" */);
    if (sp.uns && !(basic & 1)) {
        if (basic <= 17)
            basic |= 1;
        else
            alert_raise(274 /* "type can't be unsigned" */);
    }
    if (basic == TCHAR && !sp.sgn && !sp.uns && ls.set->unsigned_char) basic = TCHAR + 1;
    sp.result.ty_basic = basic;
}

// Size and sign words on a struct, union, enum or a typedef's link.
void spec_misplaced_size_and_sign(const Specifiers& sp) {
    if (sp.uns && sp.sgn) alert_raise(273 /* "type can't be both signed and unsigned" */);
    if (sp.uns) alert_raise(274 /* "type can't be unsigned" */);
    if (sp.shorts) alert_raise(272 /* "type can't be short" */);
    if (sp.longs) alert_raise(271 /* "type can't be long" */);
}
}  // namespace

uint32_t parse_specifiers(LexState& ls, uint32_t* sclass_out, Type* out, Type* lexout, Vector* attrs, void*, int context,
                          uint32_t member_position) {
    Specifiers sp;
    spec_read_words(ls, sp, sclass_out != nullptr, attrs, context, member_position);
    if (cmode_is(CMODE_PLX) && ls.quals->known.pack && (sp.qual & ls.quals->known.pack) && sp.basic != TSTRUCT &&
        !ls.decl->in_member_list)
        alert_raise(1425 /* "__pack qualifier only applies to structures and structure members" */);
    sp.qual = ram_rom_rule(ls, sp.qual, ls.pending == OP_MUL);
    merge_qualifiers(ls, sp.result, sp.qual);
    ls.decl->lacks_type = !sp.basic && !sp.shorts && !sp.longs && !sp.uns && context != SARG && context != SPROTO &&
                      context != SPARAM;
    if (sclass_out) spec_storage_result(ls, sp, sclass_out);
    if (!sp.basic) sp.basic = TINT;
    if (!sp.typedef_link && sp.basic != TSTRUCT && sp.basic != TUNION && sp.basic != TENUM)
        spec_size_and_sign(ls, sp);
    else if (sp.uns || sp.sgn || sp.shorts || sp.longs)
        spec_misplaced_size_and_sign(sp);
    if (out) *out = sp.result;
    if (lexout) {
        // the type as written: a typedef name stays a link to the typedef
        *lexout = sp.result;
        if (sp.named_typedef) {
            *lexout = Type{};
            lexout->ty_basic = TLINK;
            lexout->ty_link = sp.named_typedef;
            lexout->ty_qualif = sp.qual;
        }
    }
    return sp.flags;
}

// ---- struct and union specifiers ------------------------------------------------------

namespace {

// The members chained to their tag as they are read (a body that redefines
// the tag chains none: its members belong to a tag of their own).
struct MemberChain {
    Symbol* tag;
    bool redefined;
    Symbol* last = nullptr;
    uint32_t index = 0;

    void append(Symbol* m) {
        if (redefined) return;
        if (last)
            last->sy_chain = m;
        else
            tag->sy_chain = m;
        m->sy_chain = tag;
        m->sy_index = index++;
        last = m;
    }
};

// The tag of a struct or union specifier, declared where it is new;
// `body` tells whether a member list follows (its "{" read).
Symbol* struct_union_tag(LexState& ls, uint32_t kind, bool& body) {
    ls.syms->tag_mode = true;
    ls.syms->member_mode = false;
    int t = next_token(ls);
    ls.syms->tag_mode = false;
    Symbol* tag;
    if (t == T_IDENT) {
        tag = ls.val.lexid;
        t = next_token(ls);
        if (t == T_LBRACE && is_tag(tag) && tag->sy_lev < tag_scope_level(ls)) tag = inner_tag(ls, tag, kind);
        if (!is_tag(tag)) {
            ls.syms->tag_mode = true;
            tag = declare_symbol(ls, tag, kind, nullptr, nullptr);
            ls.syms->tag_mode = false;
            tag->sy_line = ls.line;
            tag->sy_file = ls.file;
            if (ls.decl->param_depth > 0) set_symbol_level(ls, tag, ls.decl->proto_base_level);
        } else if (tag->sy_sclass != kind) {
            alert_raise(tag->sy_sclass == ETAG ? 978 : tag->sy_sclass == STAG ? 979 : 980);
        }
        if (t != T_LBRACE) {
            ls.pending = t;
            return tag;
        }
    } else {
        tag = new_fake_symbol(ls);
        tag->sy_flags &= ~DEFINED;
        declare_symbol(ls, tag, kind, nullptr, nullptr);
        tag->sy_line = ls.line;
        tag->sy_file = ls.file;
        if (t != T_LBRACE) {
            alert_raise(323 /* "struct/union tag or \"{\" expected" */);
            ls.pending = t;
            tag->sy_flags |= DEFINED;
            return tag;
        }
    }
    body = true;
    return tag;
}

// The width of a bit-field member and the type it is kept in; returns the
// token after the width.
int member_bitfield(LexState& ls, Symbol* m) {
    Type& mt = m->sy_type;
    if (!(mt.ty_basic & 1)) {
        if (!(m->sy_flags & FAKE)) alert_raise(369 /* "signed bitfields not supported" */);
        if (mt.ty_basic < TFLOAT) mt.ty_basic |= 1;
    }
    int64_t w = 0;
    TreeNode* wn = decl_const_expr(ls, nullptr);
    if (!wn)
        alert_raise(265 /* "integer constant expected" */);
    else {
        w = wn->tn_value;
        free_tree(wn);
    }
    bool plain = mt.ty_modif == MNORM && !mt.ty_ref;
    bool narrowable = plain && (mt.ty_basic == TINT + 1 || mt.ty_basic == TCHAR + 1);
    if (narrowable && (ls.set->narrow_level == 1 || (ls.set->narrow_level >= 2 && w <= 8))) {
        mt.ty_basic = TCHAR + 1;
    } else if (plain && mt.ty_basic == T_BOOL && ls.set->bool_type) {
        if (w > 1) alert_typedf("E", "Bitfield exceeds storage type");
    } else if (!(plain && mt.ty_basic == TINT + 1)) {
        alert_raise(264 /* "bad bitfield type" */);
    }
    m->sy_flags |= BITFLD;
    m->sy_width = (uint16_t)(w < 0 ? 0 : w > 0xFFFF ? 0xFFFF : w);
    return next_token(ls);
}

// One member declaration: its specifiers and each declarator up to the
// ";". Returns true when it declared a member; `position` moves past the
// members of a struct.
bool member_declaration(LexState& ls, uint32_t kind, Symbol* owner, MemberChain& chain, uint32_t& position) {
    Type base{};
    Type lexbase{};
    Type* lex_out = ls.set->lextypes ? &lexbase : nullptr;
    uint32_t f = parse_specifiers(ls, nullptr, &base, lex_out, nullptr, nullptr, 0, position);
    bool any = false;
    for (;;) {
        Symbol* m = parse_declarator(ls, SUMEM, base, lex_out, f, owner, nullptr, true, position);
        int n = next_token(ls);
        if (!m) {
            ls.pending = n;
            break;
        }
        if (isftn(m->sy_type)) alert_raise(263 /* "members can't be functions" */);
        bool bitfield = n == OP_COLON;
        if (bitfield) n = member_bitfield(ls, m);
        m->sy_offset = position;
        if (kind == STAG) position += bitfield ? m->sy_width : (uint32_t)typeSize(ls, m->sy_type);
        chain.append(m);
        any = true;
        if (n == OP_COMMA) continue;
        if (n != T_SEMI) {
            alert_raise(314 /* "\";\" expected" */);
            skip_to_recovery_point(ls, n);
            int r = next_token(ls);
            if (r != T_SEMI) ls.pending = r;
        }
        break;
    }
    return any;
}

// An empty member list holds one unnamed bit-field of width 0.
void empty_member_list(LexState& ls, Symbol* tag, MemberChain& chain) {
    Symbol* m = new_fake_symbol(ls);
    m->sy_sclass = SUMEM;
    m->sy_declared = 1;
    m->sy_owner = tag;
    m->sy_type.ty_basic = TINT + 1;
    m->sy_flags |= BITFLD;
    m->sy_width = 0;
    chain.append(m);
}
}  // namespace

Symbol* parse_struct_union(LexState& ls, uint32_t kind, uint32_t) {
    DepthGuard nesting(ls, Nest::DECLARATION);
    bool saved_tag = ls.syms->tag_mode, saved_member = ls.syms->member_mode, saved_in_members = ls.decl->in_member_list;
    bool body = false;
    Symbol* tag = struct_union_tag(ls, kind, body);
    if (!body) {
        ls.syms->tag_mode = saved_tag;
        ls.syms->member_mode = saved_member;
        return tag;
    }
    bool redefined = (tag->sy_flags & DEFINED) && !(tag->sy_flags & FAKE);
    if (redefined) alert_raise(262 /* "struct/union \"%s\" redefined" */, tag->sy_name);
    // The members of a second body are read into a tag of their own, so
    // that the first body's members and names stay as they were.
    Symbol* owner = tag;
    if (redefined) {
        owner = new_fake_symbol(ls);
        owner->sy_flags &= ~DEFINED;
        declare_symbol(ls, owner, kind, nullptr, nullptr);
    }
    // While the members are read the tag is no different from one declared
    // in a prototype; its chain is built here.
    ls.decl->in_member_list = true;
    MemberChain chain{tag, redefined};
    uint32_t position = 0;
    bool any = false;
    for (;;) {
        int t = next_token(ls);
        if (t == T_RBRACE) break;
        if (t == T_EOF) {
            alert_raise(316 /* "\"}\" expected" */);
            ls.pending = t;
            break;
        }
        if (t == T_SEMI) continue;
        ls.pending = t;
        if (member_declaration(ls, kind, owner, chain, position)) any = true;
    }
    if (!any && !redefined) empty_member_list(ls, tag, chain);
    define_symbol(ls, tag);
    tag->sy_flags |= DEFINED;
    ls.decl->in_member_list = saved_in_members;
    ls.syms->tag_mode = saved_tag;
    ls.syms->member_mode = saved_member;
    return tag;
}

// ---- declarators --------------------------------------------------------------------------

void close_parameter_scope(LexState& ls) {
    ls.syms->level++;
    check_unused_symbols(ls);
    ls.syms->level--;
}

// The levels of a declarator, from the outside in, joined with the base
// type of the specifiers. The semantic form expands the typedef the base
// names into its levels and reports what is wrong; the lexical form
// (--lextypes) keeps the typedef's name and reports nothing.
struct LevelBuild {
    Type top{};
    Type* cur = &top;             // the innermost level
    std::vector<Symbol*> fakes;   // the fake typedefs holding inner levels
    bool too_complex = false;     // more than 16 pointer levels on one
    bool shape_reported = false;  // 280, 281 or 282 raised
    LevelBuild() = default;
    LevelBuild(const LevelBuild&) = delete;
    LevelBuild& operator=(const LevelBuild&) = delete;
};

void build_levels(LexState& ls, LevelBuild& b, std::vector<DeclOp>& ops, const Type& base, bool lexical) {
    Type*& cur = b.cur;
    std::vector<Symbol*>& fakes = b.fakes;
    auto new_level = [&]() {
        Symbol* f = make_fake_typedef(ls);
        cur->ty_basic = TLINK;
        cur->ty_link = f;
        cur = &f->sy_type;
        *cur = Type{};
        fakes.push_back(f);
    };
    auto add_ptrs = [&](unsigned n) {
        unsigned have = pointer_count(cur->ty_ref);
        if (have + n > 16) {
            b.too_complex = true;
            n = have >= 16 ? 0 : 16 - have;
        }
        for (unsigned i = 0; i < n; i++) cur->ty_ref = (uint16_t)(cur->ty_ref * 2 + 1);
    };
    for (size_t i = 0; i < ops.size(); i++) {
        DeclOp& op = ops[i];
        const DeclOp* prev = i ? &ops[i - 1] : nullptr;
        switch (op.kind) {
        case D_PTR:
            if (cur->ty_qualif) new_level();
            add_ptrs(1);
            break;
        case D_QUAL:
            // after a function suffix the qualifier is that of what the
            // function returns (a const pointer), which gets a level of its own
            if (cur->ty_modif == MFUNC && !cur->ty_ref) new_level();
            merge_qualifiers(ls, *cur, op.qual, !lexical);
            break;
        case D_ARRAY:
            if (prev && prev->kind == D_FUNC) {
                if (!lexical) alert_raise(282 /* "functions can't return arrays" */);
                b.shape_reported = true;
            }
            if (cur->ty_modif || cur->ty_ref || cur->ty_qualif) new_level();
            cur->ty_modif = MARRAY;
            cur->ty_dimexpr = op.dim;
            cur->ty_dim = op.count;
            break;
        case D_FUNC:
            if (prev && prev->kind == D_ARRAY) {
                if (!lexical) alert_raise(280 /* "arrays of functions are illegal" */);
                b.shape_reported = true;
                // the array is dropped
                if (cur->ty_modif == MARRAY && !cur->ty_ref && !cur->ty_qualif) {
                    cur->ty_modif = MNORM;
                    cur->ty_dimexpr = nullptr;
                    cur->ty_dim = 0;
                }
            } else if (prev && prev->kind == D_FUNC) {
                if (!lexical) alert_raise(281 /* "functions can't return functions" */);
                b.shape_reported = true;
            }
            if (cur->ty_modif || cur->ty_ref || cur->ty_qualif) new_level();
            cur->ty_modif = MFUNC;
            cur->ty_params = op.params;
            cur->ty_fflags = op.fflags;
            break;
        }
    }
    // The base from the specifiers joins the innermost level when it fits.
    bool fits =
        (base.ty_modif == MNORM || (cur->ty_modif == MNORM && !cur->ty_ref)) && (!cur->ty_qualif || !base.ty_ref);
    if (fits) {
        if (cur->ty_modif == MNORM) {
            cur->ty_modif = base.ty_modif;
            cur->ty_dim = base.ty_dim;
            cur->ty_fflags = base.ty_fflags;
            cur->ty_dimexpr = base.ty_modif == MARRAY ? copy_expr_tree(base.ty_dimexpr) : nullptr;
            cur->ty_params = base.ty_modif == MFUNC ? copy_params(ls, base.ty_params) : nullptr;
        }
        cur->ty_basic = base.ty_basic;
        cur->ty_tag = base.ty_tag;
        cur->ty_link = base.ty_link;
        if (base.ty_qualif) merge_qualifiers(ls, *cur, base.ty_qualif, !lexical);
        add_ptrs(pointer_count(base.ty_ref));
    } else {
        new_level();
        copy_type(ls, base, *cur);
    }
    for (int guard = 0; !lexical && guard < 4096; guard++) {
        if (cur->ty_basic != TLINK || !cur->ty_link || cur->ty_modif != MNORM) break;
        const Type& l = cur->ty_link->sy_type;
        if (l.ty_modif != MNORM || (cur->ty_qualif && l.ty_ref)) break;
        if (!(cur->ty_link->sy_flags & DEFINED)) break;
        unsigned n = pointer_count(cur->ty_ref);
        uint64_t q = cur->ty_qualif;
        Type copy;
        copy_type(ls, l, copy);
        *cur = copy;
        cur->ty_qualif |= q;
        cur->ty_ref = 0;
        add_ptrs(n + pointer_count(copy.ty_ref));
    }
}

// The checks of a declarator's type once its levels are built: its
// complexity, bits, void, its shape, function-only qualifiers and a
// missing basic type.
void check_declarator_type(LexState& ls, const Frame& fr, const LevelBuild& built, uint32_t sclass, bool param) {
    const Type& top = built.top;
    if (built.too_complex || fr.too_complex) alert_raise(286 /* "declarator too complex" */);
    const Type& inner = *built.cur;
    if (inner.ty_basic == TBIT && (inner.ty_ref || inner.ty_modif == MARRAY || top.ty_modif == MARRAY || top.ty_ref))
        alert_raise(287 /* "arrays of bits or pointers to bit are illegal" */);
    bool nameless = fr.name == nullptr;
    if (!(sclass == STYPEDEF || param || nameless) && is_basic(top, TVOID) && !isftn(top))
        alert_raise(288 /* "the type 'void' is applicable only to functions" */);
    if (!fr.shape_reported) check_shape(top);
    if (flags_only_function(top)) report_function_only_qualifiers(ls, top);
    if (ls.decl->lacks_type) {
        if (isftn(top))
            alert_raise(371 /* "missing basic type; int assumed" */);
        else
            alert_raise(374 /* "missing basic type; int assumed" */);
        ls.decl->lacks_type = false;
    }
}

// Qualifiers of a function stand outside it, on a link to it; but on a
// function that returns a pointer, const and volatile are those of the
// pointer's target (const char *f(void)) and stay where they are.
void move_function_qualifiers(LexState& ls, Type& top, std::vector<Symbol*>& fakes) {
    uint64_t target_quals = top.ty_modif == MFUNC && top.ty_ref ? top.ty_qualif & 0x3 : 0;
    if (top.ty_modif != MFUNC || !(top.ty_qualif & ~target_quals)) return;
    if (top.ty_qualif & ~target_quals & 0x3) alert_raise(290 /* "illegal function qualifier(s)" */);
    Symbol* f = make_fake_typedef(ls);
    f->sy_type = top;
    f->sy_type.ty_qualif = target_quals;
    fakes.push_back(f);
    Type q{};
    q.ty_qualif = top.ty_qualif & ~(uint64_t)0x3;
    q.ty_basic = TLINK;
    q.ty_link = f;
    top = q;
}

// The declaration of an argument of an old-style definition.
void declare_kr_argument(LexState& ls, Symbol* s, const Type& top) {
    if (!ls.decl->arg_symbols.count(s)) {
        alert_raise(291 /* "K&R identifier \"%s\" not an argument" */, s->sy_name);
        return;
    }
    if (s->sy_flags & ARGDECL) {
        alert_raise(278 /* "argument \"%s\" redeclared" */, s->sy_name);
        return;
    }
    s->sy_flags |= ARGDECL;
    Type t;
    copy_type(ls, top, t);
    expand_typedef(ls, t);
    if (isftn(t)) alert_raise(292 /* "a function is not a valid parameter type" */);
    if (is_basic(t, TFLOAT)) {
        t.ty_basic = TDOUBLE;
        alert_raise(352 /* "float parameter coerced to double" */);
    }
    s->sy_type = t;
    s->sy_flags |= TYPED;
}

// The type as written: the declarator's levels around the typedef the
// specifiers named; without a typedef name the semantic type.
void set_lexical_type(LexState& ls, Symbol* s, Frame& fr, const Type* lexbase) {
    Type* lt = (Type*)checked_calloc(sizeof(Type));
    if (lexbase && lexbase->ty_basic == TLINK && fr.ops.empty()) {
        *lt = *lexbase;
    } else if (lexbase && lexbase->ty_basic == TLINK) {
        LevelBuild lexical;
        build_levels(ls, lexical, fr.ops, *lexbase, true);
        for (Symbol* f : lexical.fakes) finish_fake(f);
        *lt = lexical.top;
    } else {
        *lt = s->sy_type;
    }
    s->sy_lextype = lt;
#ifndef NDEBUG
    // the internal assertion of the two forms: the type as written must
    // name the type the declaration gave
    if (!lextype_consistent(s))
        alert_fatal(4 /* "QVT has encountered an internal error and must quit; contact Korvel support with details" */);
#endif
}

Symbol* parse_declarator(LexState& ls, uint32_t sclass, const Type& base, const Type* lexbase, uint32_t spec_flags, Symbol* owner,
                         Vector* attrs, bool close_scope, uint32_t) {
    bool outermost = ls.decl->param_depth == 0;
    if (outermost && ls.syms->level == 0 && !ls.decl->in_member_list) {
        clear_args(ls);
        ls.decl->args_taken = false;
    }
    Frame fr;
    read_direct(ls, fr, owner != nullptr && sclass == SUMEM);

    // Build the levels from the outside in.
    LevelBuild built;
    build_levels(ls, built, fr.ops, base, false);
    if (built.shape_reported) fr.shape_reported = true;
    Type& top = built.top;
    bool param = sclass == SPARAM || sclass == SPROTO || sclass == SARG;
    check_declarator_type(ls, fr, built, sclass, param);
    move_function_qualifiers(ls, top, built.fakes);
    for (Symbol* f : built.fakes) finish_fake(f);
    bool explicit_extern = sclass == SEXTERN && !(spec_flags & SPEC_DEFAULT);
    // (a typedef may bring a pointer: a pointer to an incomplete struct is
    // itself complete)
    if (fr.ops.empty() && !explicit_extern && sclass != STYPEDEF && top.ty_modif == MNORM && !top.ty_ref &&
        (top.ty_basic == TSTRUCT || top.ty_basic == TUNION) && top.ty_tag && !(top.ty_tag->sy_flags & DEFINED))
        alert_raise(198 /* "undefined struct/union \"%s\"" */, fr.name ? fr.name->sy_name : "");

    Symbol* s = fr.name;
    if (!s) {
        if (sclass == SUMEM || param || sclass == STYPEDEF || owner) {
            s = new_fake_symbol(ls);
            s->sy_flags &= ~USED;
        } else {
            alert_raise(285 /* "no identifier in declaration" */);
            apply_declarator_attributes(ls, nullptr, nullptr);
            return nullptr;
        }
    }
    if (sclass == SARG && ls.decl->context == SARG) {
        declare_kr_argument(ls, s, top);
    } else if (param) {
        s = parameter_symbol(ls, s);
        s->sy_sclass = SARG;
        s->sy_declared = 1;
        Type t;
        copy_type(ls, top, t);
        expand_typedef(ls, t);
        s->sy_type = t;
        s->sy_flags |= TYPED | (spec_flags & SPEC_REGISTER);
    } else {
        if (sclass == SAUTO && isftn(top)) sclass = SEXTERN;
        s = declare_symbol(ls, s, sclass, &top, owner);
        s->sy_flags |= spec_flags & SPEC_REGISTER;
    }
    if (ls.set->lextypes && s && !(s->sy_flags & FAKE) && !s->sy_lextype) set_lexical_type(ls, s, fr, lexbase);
    apply_declarator_attributes(ls, s, attrs);
    if (close_scope && (!isftn(top) || sclass == STYPEDEF)) close_parameter_scope(ls);
    return s;
}

// ---- parameter lists -----------------------------------------------------------------------

namespace {

// A parameter list as it is read.
struct ParamRead {
    bool not_a_parameter;   // the list of a declarator, not of a parameter's own type
    uint32_t psclass;       // the storage class its parameters take
    bool chain;             // its names are the definition's arguments
    std::vector<Type> entries;
    bool kr = false, proto = false;
    uint32_t position = 0;
};

// A name of an old-style list; returns the token after it.
int param_kr_name(LexState& ls, ParamRead& pr) {
    if (!pr.not_a_parameter) alert_raise(276 /* "type specifier required for prototyped argument" */);
    if (pr.proto) alert_raise(277 /* "can't mix prototyped and non-prototyped arguments" */);
    pr.kr = true;
    Symbol* s = parameter_symbol(ls, ls.val.lexid);
    s->sy_sclass = SARG;
    s->sy_declared = 1;
    s->sy_type = Type{};
    s->sy_type.ty_basic = TINT;
    if (pr.chain) add_to_args(ls, s);
    return next_token(ls);
}

// A parameter declaration of a prototype; a parameter written as a
// function is the pointer its entry is. Returns the token after it.
int param_declaration(LexState& ls, ParamRead& pr) {
    if (pr.kr) alert_raise(277 /* "can't mix prototyped and non-prototyped arguments" */);
    pr.proto = true;
    uint32_t sc = 0;
    Type base{};
    Type lexbase{};
    Type* lex_out = ls.set->lextypes ? &lexbase : nullptr;
    uint32_t f = parse_specifiers(ls, &sc, &base, lex_out, nullptr, nullptr, SPARAM, 0);
    if (f & SPEC_WRITTEN) alert_fatal(267 /* "bad storage class" */);
    Symbol* p = parse_declarator(ls, pr.psclass, base, lex_out, f, nullptr, nullptr, true, 0);
    Type pt{};
    if (p) pt = p->sy_type;
    if (isftn(pt)) {
        Symbol* fk = make_fake_typedef(ls);
        copy_type(ls, pt, fk->sy_type);
        finish_fake(fk);
        pt = Type{};
        pt.ty_basic = TLINK;
        pt.ty_link = fk;
        pt.ty_ref = 1;
        // the parameter itself is that pointer, as its entry in the list
        if (p) p->sy_type = pt;
    }
    pr.entries.push_back(pt);
    pr.position++;
    bool lone_void = is_basic(pt, TVOID) && pr.entries.size() == 1;
    if (pr.chain && p && !lone_void) {
        add_to_args(ls, p);
        p->sy_flags |= ARGDECL | VARARG;
        p->sy_index = pr.position;
    }
    return next_token(ls);
}

// The token after a parameter: true when another parameter follows.
bool param_list_goes_on(LexState& ls, int t) {
    if (t == OP_COMMA) return true;
    if (t == T_RPAREN) return false;
    if (t == OP_ASSIGN) {
        alert_raise(279 /* "initialization of function arguments is illegal" */);
        alert_raise(194 /* "\")\" expected" */);
        for (;;) {
            t = next_token(ls);
            if (t == OP_COMMA || t == T_RPAREN || t == T_SEMI || t == T_EOF || t == T_LBRACE) break;
        }
        if (t == OP_COMMA) return true;
        if (t == T_RPAREN) return false;
        ls.pending = t;
        return false;
    }
    if (t == T_SCLASS) {
        alert_raise(372 /* "\",\" expected" */);
        ls.pending = t;
        return true;
    }
    alert_raise(194 /* "\")\" expected" */);
    ls.pending = t;
    skip_parens(ls);
    return false;
}

// The prototype's list of types: arrays become pointers, typedefs are
// expanded.
ParamList* param_types(LexState& ls, std::vector<Type>& entries) {
    if (entries.size() > 32000) {
        alert_raise(1035 /* "bad argument count (%u)" */, (unsigned)entries.size());
        entries.resize(32000);
    }
    for (Type& e : entries) {
        if (e.ty_modif == MARRAY) {
            e.ty_modif = MNORM;
            e.ty_dimexpr = nullptr;
            e.ty_dim = 0;
            add_pointer_level(e);
        }
    }
    ParamList* list = new_params((uint16_t)entries.size());
    for (size_t i = 0; i < entries.size(); i++) {
        copy_type(ls, entries[i], list->types[i]);
        expand_typedef(ls, list->types[i]);
    }
    return list;
}
}  // namespace

ParamList* parse_parameter_list(LexState& ls, bool not_a_parameter) {
    DepthGuard nesting(ls, Nest::DECLARATION);
    uint32_t saved_context = ls.decl->context;
    bool saved_member = ls.syms->member_mode;
    bool saved_in_members = ls.decl->in_member_list;
    ls.decl->context = SPARAM;
    ls.syms->member_mode = false;
    if (ls.decl->param_depth == 0) ls.decl->proto_base_level = ls.syms->level;
    ls.decl->param_depth++;
    ls.syms->level++;
    bool chain = not_a_parameter && ls.syms->level == 1 && !ls.decl->in_member_list && !ls.decl->args_taken;
    ParamRead pr{not_a_parameter, not_a_parameter ? SPARAM : SPROTO, chain, {}};
    if (chain) {
        ls.decl->args_taken = true;
        clear_args(ls);
    }
    ls.decl->in_member_list = false;
    for (;;) {
        int t = next_token(ls);
        if (t == T_ELLIPSIS) {
            if (pr.kr) alert_raise(275 /* "\"...\" illegal in non-prototype argument list" */);
            Type e{};
            e.ty_basic = TELLIPSIS;
            pr.entries.push_back(e);
            t = next_token(ls);
        } else if (t == T_IDENT && !(ls.val.lexid && ls.val.lexid->sy_sclass == STYPEDEF)) {
            t = param_kr_name(ls, pr);
        } else {
            ls.pending = t;
            t = param_declaration(ls, pr);
        }
        if (!param_list_goes_on(ls, t)) break;
    }
    ls.syms->level--;
    ls.decl->param_depth--;
    ls.decl->context = saved_context;
    ls.syms->member_mode = saved_member;
    ls.decl->in_member_list = saved_in_members;
    if (!pr.proto) return nullptr;
    return param_types(ls, pr.entries);
}
