// File-level declarations: the specifiers and declarators of one external
// declaration, its records in the p-code file, and (until the statement
// parser takes them) function bodies and initialisers passed over whole.
#include "program.h"

#include "alert.h"
#include "cfgdata.h"
#include "config.h"
#include "cmode.h"
#include "settings.h"
#include "stmt.h"
#include "decl.h"
#include "depth.h"
#include "emit.h"
#include "expr.h"
#include "lex.h"
#include "opnode.h"
#include "qualif.h"
#include "sym.h"
#include "type.h"
#include "attrib.h"
#include "pragma.h"

namespace {
// An absolute address for a symbol; a different earlier one is a conflict.
void set_address(Symbol* s, int64_t address) {
    uint32_t a = (uint32_t)address;
    if ((s->sy_flags & ABSADDR) && s->sy_address != a)
        alert_fatal(1098 /* "conflicting declarations for variable \"%s\" (%s:%d)" */, s->sy_name,
                    s->sy_file ? s->sy_file : "", (int)s->sy_line);
    s->sy_address = a;
    s->sy_flags |= ABSADDR;
}

// A constant after a function qualifier or "@"; 236 when it does not
// evaluate.
bool read_constant(LexState& ls, int64_t* value) {
    TreeNode* n = decl_const_expr(ls, nullptr, nullptr, 129);
    if (!n) {
        alert_raise(236 /* "simple integer expression required" */);
        return false;
    }
    *value = n->tn_value;
    free_tree(n);
    return true;
}

// Qualifier names and an "@" address after a function declarator; `t` is
// the token after the declarator and becomes the one after them.
void function_trailer(LexState& ls, Symbol* s, int& t) {
    while (t == T_QUAL) {
        uint64_t q = ls.val.lexqual;
        const QualMasks& k = ls.quals->known;
        if (q && (q == k.compact || q == k.large || q == k.small)) {
        } else if (q && q == k.ram) {
            alert_raise(1508 /* "specifier \"__ram\" ignored" */);
        } else if (q && q == k.rom) {
            alert_raise(1509 /* "specifier \"__rom\" ignored" */);
        } else if (q && q == k.reentrant) {
            qualify_function(ls, s->sy_type, q);
        } else if (q && q == k.interrupt) {
            int64_t n = 0;
            if (read_constant(ls, &n)) {
                qualify_function(ls, s->sy_type, q);
                set_address(s, n * 8 + 3);
            }
        } else if (q && q == k.using_) {
            int64_t n = 0;
            if (read_constant(ls, &n)) {
                uint64_t banks[] = {0, k.bank1, k.bank2, k.bank3};
                if (n < 0 || n > 3)
                    alert_raise(1279 /* "the bank selected (%u) doesn't exist" */, (unsigned)n);
                else if (n > 0 && banks[n])
                    qualify_function(ls, s->sy_type, banks[n]);
            }
        } else {
            break;
        }
        t = next_token(ls);
    }
    if (t == T_AT) {
        warn_at_sign(ls);
        int64_t a = 0;
        if (read_constant(ls, &a)) set_address(s, a);
        t = next_token(ls);
    }
}

// A const object (through arrays and typedef levels, no pointer level)
// without an initialiser is given zeros, so it is not left undefined.
bool const_without_initialiser(LexState& ls, const Symbol* s) {
    if (!(s->sy_flags & TYPED) || isftn(s->sy_type) || (s->sy_flags & INITED)) return false;
    const Type* t = &s->sy_type;
    uint64_t q = t->ty_qualif;
    for (int guard = 0; guard < 4096; guard++) {
        if (t->ty_ref) return false;
        q |= t->ty_qualif;
        if (t->ty_basic != TLINK || !t->ty_link) break;
        t = &t->ty_link->sy_type;
    }
    bool rom = cmode_is(CMODE_TOVAN_ANY) && ls.quals->known.rom && (q & ls.quals->known.rom);
    return (q & 0x1) || rom;
}

bool is_sfr_object(LexState& ls, const Symbol* s) {
    uint64_t m = ls.quals->known.sfr;
    return m && ((s->sy_type.ty_qualif | strip_links(s->sy_type).ty_qualif) & m);
}

bool is_bit_object(const Symbol* s) { return is_basic(s->sy_type, TBIT); }

// A constant of an address under `mode`; 236 when it does not evaluate.
bool read_address_value(LexState& ls, uint8_t mode, int64_t* value) {
    TreeNode* n = decl_const_expr(ls, nullptr, nullptr, mode);
    if (!n) {
        alert_raise(236 /* "simple integer expression required" */);
        return false;
    }
    *value = n->tn_value;
    free_tree(n);
    return true;
}

// The address of an object after "@" (or "=" for an "__sfr" object): a
// bit of another object (name ^ n), or a number, range-checked for the
// special registers, with an optional bit number after "^".
void object_address(LexState& ls, Symbol* s) {
    bool bit = is_bit_object(s), sfr = is_sfr_object(ls, s);
    int t = next_token(ls);
    if (bit && t == T_IDENT && ls.val.lexid && (ls.val.lexid->sy_flags & TYPED) && ls.val.lexid->sy_sclass != EMEM) {
        Symbol* base = ls.val.lexid;
        base->sy_flags |= USED;
        int c = next_token(ls);
        int64_t n = 0;
        if (c != OP_XOR) {
            alert_raise(236 /* "simple integer expression required" */);
            ls.pending = c;
            return;
        }
        if (!read_address_value(ls, EM_BIT, &n)) return;
        if (n < 0 || (uint64_t)n >= 8 * typeSize(ls, base->sy_type))
            alert_raise(1280 /* "invalid \"%s\" address" */, "bit");
        s->sy_base = base;
        set_address(s, n);
        return;
    }
    ls.pending = t;
    int64_t a = 0;
    if (!read_address_value(ls, bit && sfr ? EM_BIT : EM_ADDRESS, &a)) return;
    if (sfr) {
        bool ok = true;
        const char* what = "bit";
        if (bit)
            ok = a >= 0 && a < 256;
        else if (is_basic(s->sy_type, TCHAR + 1))
            what = "sfr", ok = a >= 128 && a <= 255;
        else if (is_basic(s->sy_type, TINT + 1))
            what = "sfr16", ok = a >= 128 && a <= 254;
        if (!ok) alert_raise(1280 /* "invalid \"%s\" address" */, what);
    }
    t = next_token(ls);
    if (t != OP_XOR) {
        ls.pending = t;
        set_address(s, a);
        return;
    }
    int64_t n = 0;
    if (!read_address_value(ls, EM_BIT, &n)) {
        set_address(s, a);
        return;
    }
    if (n < 0 || n > 7) {
        alert_raise(842 /* "bad bit number" */);
        set_address(s, a);
        return;
    }
    // a bit of a register: the bit-addressable area, or a register whose
    // address is a multiple of 8
    int64_t r = a;
    if (a >= 32 && a <= 47) {
        r = a * 8 - 256 + n;
    } else if (a >= 128 && a <= 248) {
        if (a % 8) alert_raise(1280 /* "invalid \"%s\" address" */, "bit");
        r = a + n;
    } else {
        alert_raise(1280 /* "invalid \"%s\" address" */, "bit");
    }
    set_address(s, r);
}

bool incomplete_object(const Symbol* s) {
    return (s->sy_flags & TYPED) && !isftn(s->sy_type) && !type_complete(s->sy_type);
}
}  // namespace

void program_reset(LexState& ls) { *ls.program = ProgramState{}; }

void write_collected_externs(LexState& ls) {
    if (ls.set->lean) return;
    for (Symbol* s : ls.program->externs)
        if (!(s->sy_flags & EMITTED) && s->sy_sclass == SEXTERN && type_complete(s->sy_type)) emit_variable(ls, s, nullptr);
}

namespace {

// A function declarator at file level with the token after it (its trailer
// read): a definition when it is the first declarator and a body follows,
// which is then read. Returns true for a definition.
bool external_function(LexState& ls, Symbol* s, int& t, bool first) {
    function_trailer(ls, s, t);
    if (first && t != T_SEMI && t != OP_COMMA) {
        // A function definition; a struct or union it returns must be
        // defined.
        Type rt = s->sy_type;
        dereference_type(rt);
        const Type& rs = strip_links(rt);
        if (rs.ty_modif == MNORM && !rs.ty_ref && (rs.ty_basic == TSTRUCT || rs.ty_basic == TUNION) &&
            (!rs.ty_tag || !(rs.ty_tag->sy_flags & DEFINED)))
            alert_raise(198 /* "undefined struct/union \"%s\"" */, rs.ty_tag ? rs.ty_tag->sy_name : "");
        apply_minkvg(ls, s->sy_type);
        if (define_symbol(ls, s))
            alert_fatal(1098 /* "conflicting declarations for variable \"%s\" (%s:%d)" */, s->sy_name,
                        s->sy_file ? s->sy_file : "", (int)s->sy_line);
        emit_variable(ls, s, nullptr);
        ls.pending = t;
        parse_function_body(ls, s);
        return true;
    }
    if (!function_params(s->sy_type) && decl_arguments(ls)) alert_raise(313 /* "function body expected" */);
    close_parameter_scope(ls);
    if (s->sy_sclass != SEXTERN) emit_variable(ls, s, ls.writer->out);
    return false;
}

// What a file-level declaration's specifiers said, for each declarator.
struct ExternalDecl {
    uint32_t sclass;
    bool explicit_extern;
    bool incomplete_reported = false;
};

// A defined object without an initialiser: its record, and a zero
// initialiser where a const object would have none.
void define_uninitialised(LexState& ls, Symbol* s) {
    define_symbol(ls, s);
    emit_variable(ls, s, nullptr);
    if (const_without_initialiser(ls, s)) {
        FILE* rec = emit_record_begin(ls);
        fprintf(rec, "[i %s\n", symbol_pcode_name(ls, s));
        write_zero_initialiser(ls, s->sy_type, rec, false);
        fputs("]\n", rec);
        emit_record_end(ls);
        s->sy_flags |= INITED;
    }
}

// An object (or typedef) declarator at file level with the token after it:
// its address, its definition and its initialiser. Returns the token after
// all of it.
int external_object(LexState& ls, Symbol* s, int t, ExternalDecl& ed) {
    uint32_t sclass = ed.sclass;
    bool explicit_extern = ed.explicit_extern;
    if (sclass != STYPEDEF && !explicit_extern && (s->sy_flags & TYPED)) apply_minkvg(ls, s->sy_type);
    if ((t == T_AT || (t == OP_ASSIGN && is_sfr_object(ls, s))) && sclass != STYPEDEF) {
        if (t == T_AT) warn_at_sign(ls);
        object_address(ls, s);
        t = next_token(ls);
    }
    if (incomplete_object(s) && !explicit_extern && sclass != STYPEDEF) {
        if (!ed.incomplete_reported) alert_raise(1442 /* "type used in variable definition is incomplete" */);
        ed.incomplete_reported = true;
    } else if (sclass == STYPEDEF) {
        define_symbol(ls, s);
    } else if (t == OP_ASSIGN) {
        if (explicit_extern) {
            alert_raise(339 /* "initializer in extern declaration" */);
            apply_minkvg(ls, s->sy_type);
        }
        if (s->sy_flags & INITED)
            alert_fatal(1098 /* "conflicting declarations for variable \"%s\" (%s:%d)" */, s->sy_name,
                        s->sy_file ? s->sy_file : "", (int)s->sy_line);
        s->sy_flags |= INITED;
        if (!define_symbol(ls, s)) emit_variable(ls, s, nullptr);
        initialise(ls, s);
        t = next_token(ls);
    } else if (!explicit_extern && !(s->sy_flags & DEFINED)) {
        define_uninitialised(ls, s);
    } else if (explicit_extern && !ls.set->lean) {
        ls.program->externs.push_back(s);
    }
    return t;
}

// The token after a file-level declarator: true when another declarator
// follows.
bool external_goes_on(LexState& ls, int t) {
    if (t == OP_COMMA) return true;
    if (t == T_IDENT) {
        alert_raise(372 /* "\",\" expected" */);
        ls.pending = t;
        return true;
    }
    if (t == T_SEMI) return false;
    alert_raise(314 /* "\";\" expected" */);
    skip_to_recovery_point(ls, t);
    t = next_token(ls);
    // A "}" at file level closes nothing: it is passed over, or the next
    // declaration would start on it again and again.
    if (t != T_SEMI && t != T_RBRACE) ls.pending = t;
    return false;
}
}  // namespace

void parse_external_declaration(LexState& ls) {
    // the records of closed parameter scopes (prototypes) go back to the store
    sym_collect_if_due(ls);
    int t = next_token(ls);
    if (t == T_EOF) {
        ls.pending = t;
        return;
    }
    if (t == T_SEMI) return;
    ls.pending = t;
    uint32_t sclass = 0;
    Type base{};
    Type lexbase{};
    Type* lex_out = ls.set->lextypes ? &lexbase : nullptr;
    DeclarationAttributes da;
    uint32_t flags = parse_specifiers(ls, &sclass, &base, lex_out, da.attrs, nullptr, 0, 0);
    da.specifiers_read(ls);
    t = next_token(ls);
    if (t == T_SEMI) return;  // a tag declaration
    ls.pending = t;
    ExternalDecl ed{sclass, sclass == SEXTERN && !(flags & SPEC_DEFAULT)};
    for (bool first = true;; first = false) {
        Symbol* s = parse_declarator(ls, sclass, base, lex_out, flags, nullptr, da.attrs, false, 0);
        if (s) {
            da.declared(ls, s);
            pragma_declared(ls, s, sclass == STYPEDEF);
        }
        t = next_token(ls);
        if (!s) {
            if (t == OP_MUL) {
                alert_raise(372 /* "\",\" expected" */);
                ls.pending = t;
                continue;
            }
        } else if (isftn(s->sy_type) && sclass != STYPEDEF) {
            if (external_function(ls, s, t, first)) return;
        } else {
            t = external_object(ls, s, t, ed);
        }
        if (!external_goes_on(ls, t)) return;
    }
}

// ---- initialisers ------------------------------------------------------------------------

namespace {
FILE* init_stream(LexState& ls) { return ls.writer->body; }

// After a bad initialiser: its remaining tokens up to the ";" of the
// declaration, which stays pending (braces of any depth are passed over).
void skip_initialiser_rest(LexState& ls) {
    for (;;) {
        int t = next_token(ls);
        if (t == T_SEMI || t == T_EOF) {
            ls.pending = t;
            return;
        }
    }
}

// With a target (-R) values are assigned to the target's elements and
// members by statements; the record lines are left out.
bool assigning(LexState& ls) { return ls.program->init_target != nullptr; }

// While one element or member is read: its own target.
struct TargetScope {
    LexState& ls;
    TreeNode* saved;
    TargetScope(LexState& lexer, TreeNode* target) : ls(lexer), saved(lexer.program->init_target) {
        ls.program->init_target = target;
    }
    ~TargetScope() {
        free_tree(ls.program->init_target);
        ls.program->init_target = saved;
    }
    TargetScope(const TargetScope&) = delete;
    TargetScope& operator=(const TargetScope&) = delete;
};

TreeNode* int_constant(int64_t v) {
    TreeNode* n = new_tree_node(OP_ICONST);
    n->tn_value = v;
    n->tn_type = basic_type(TINT);
    return n;
}

// Element i of the target array: "*U" of (target + i).
TreeNode* element_target(LexState& ls, int64_t i) {
    TreeNode* sum = make_operator_node(ls, OP_ADD, copy_expr_tree(ls.program->init_target), int_constant(i));
    return make_operator_node(ls, OP_DEREF, sum, nullptr);
}

// Member m of the target struct or union.
TreeNode* member_target(LexState& ls, Symbol* m) {
    TreeNode* name = new_tree_node(OP_IDENT);
    name->tn_sym = m;
    return make_operator_node(ls, OP_DOT, copy_expr_tree(ls.program->init_target), name);
}

void assign_value(LexState& ls, TreeNode* value) { emit_assignment(ls, OP_ASSIGN, copy_expr_tree(ls.program->init_target), value); }

Type element_of(const Type& t0);

// The zeros of what an initialiser list left out: the object is automatic,
// and C gives the rest of an aggregate the value a static object starts with.
void assign_zero(LexState& ls, const Type& t) {
    const Type& s = strip_links(t);
    if (is_scalar(t)) {
        assign_value(ls, int_constant(0));
    } else if (s.ty_modif == MARRAY) {
        int64_t n = 0;
        if (s.ty_dimexpr && !const_value(ls, s.ty_dimexpr, &n)) n = 0;
        Type e = element_of(t);
        for (int64_t i = 0; i < n; i++) {
            TargetScope ts(ls, element_target(ls, i));
            assign_zero(ls, e);
        }
    } else if (s.ty_modif == MNORM && !s.ty_ref && (s.ty_basic == TSTRUCT || s.ty_basic == TUNION) && s.ty_tag) {
        for (Symbol* m = s.ty_tag->sy_chain; m && m != s.ty_tag; m = m->sy_chain) {
            if (m->sy_flags & FAKE) continue;
            TargetScope ts(ls, member_target(ls, m));
            assign_zero(ls, m->sy_type);
            if (s.ty_basic == TUNION) break;
        }
    }
}

void element_line(LexState& ls, TreeNode* value, const Type& t, FILE* out) {
    if (assigning(ls)) {
        assign_value(ls, value);
        return;
    }
    Type et = t;
    et.ty_modif = MNORM;
    TreeNode* target = new_type_leaf(et);
    TreeNode* v = make_operator_node(ls, OP_ASSIGNCONV, target, value);
    // "@" keeps only the value converted to the element's type
    if (v && v->tn_op == OP_ASSIGNCONV) {
        TreeNode* conv = v->tn_right;
        v->tn_right = nullptr;
        free_tree(v);
        v = conv;
    }
    emit_init_item(ls, v, out);
    free_tree(v);
}

void open_level(LexState& ls, FILE* out) {
    if (!assigning(ls)) fputs(":U ..\n", out);
}
void close_level(LexState& ls, FILE* out) {
    if (!assigning(ls)) fputs("..\n", out);
}

Type element_of(const Type& t0) {
    Type e = strip_links(t0);
    e.ty_modif = MNORM;
    e.ty_dimexpr = nullptr;
    e.ty_dim = 0;
    e.ty_qualif |= t0.ty_qualif;
    return e;
}

bool is_char_type(const Type& t) {
    const Type& s = strip_links(t);
    return s.ty_modif == MNORM && !s.ty_ref && (s.ty_basic == TCHAR || s.ty_basic == TCHAR + 1);
}

bool optional_brace(LexState& ls) {
    int t = next_token(ls);
    if (t == T_LBRACE) return true;
    ls.pending = t;
    return false;
}

bool close_brace(LexState& ls, bool brace) {
    if (!brace) return true;
    int t = next_token(ls);
    if (t == OP_COMMA) t = next_token(ls);
    if (t == T_RBRACE) return true;
    alert_raise(316 /* "\"}\" expected" */);
    ls.pending = t;
    return false;
}

int64_t string_initialiser(LexState& ls, const Type& t, FILE* out) {
    const Type& at = strip_links(t);
    std::string bytes = ls.val.bytes;
    int64_t dim = at.ty_dim;
    bool known = at.ty_dimexpr && dim > 0;
    size_t n = bytes.size();
    if (known && (uint64_t)dim < n) {
        alert_raise(240 /* "too many initializers" */);
        n = (size_t)dim;
    }
    // one line (or assignment) per character
    auto character = [&](int64_t i, int c) {
        if (!assigning(ls)) {
            fprintf(out, "-> %d `c\n", c);
            return;
        }
        TargetScope ts(ls, element_target(ls, i));
        TreeNode* v = new_tree_node(OP_ICONST);
        v->tn_value = c;
        v->tn_type = basic_type(TCHAR);
        assign_value(ls, v);
    };
    open_level(ls, out);
    for (size_t i = 0; i < n; i++) character((int64_t)i, (int)(signed char)bytes[i]);
    int64_t count = (int64_t)n;
    if (known && (uint64_t)dim == bytes.size()) {
        if (bytes.empty() || bytes.back() != 0) alert_raise(340 /* "string not terminated by null character" */);
    } else if (!known || (uint64_t)dim > bytes.size()) {
        character(count, 0);
        count++;
    }
    if (assigning(ls) && known)
        for (int64_t i = count; i < dim; i++) character(i, 0);
    close_level(ls, out);
    return count;
}

int64_t array_initialiser(LexState& ls, const Type& t, bool outermost, FILE* out) {
    const Type& at = strip_links(t);
    Type et = element_of(t);
    int tok = next_token(ls);
    bool brace = tok == T_LBRACE;
    if (is_char_type(et)) {
        int s = brace ? next_token(ls) : tok;
        if (s == T_STRING) {
            int64_t c = string_initialiser(ls, t, out);
            return close_brace(ls, brace) ? c : -1;
        }
        ls.pending = s;
        if (!brace) ls.pending = tok;
    } else if (!brace) {
        ls.pending = tok;
    }
    int64_t dim = at.ty_dimexpr ? at.ty_dim : 0;
    bool known = dim > 0;
    if (!brace && !known && !outermost) {
        alert_raise(315 /* "\"{\" expected" */);
        return -1;
    }
    if (!brace && !known) {
        alert_raise(315 /* "\"{\" expected" */);
        return -1;
    }
    open_level(ls, out);
    int64_t count = 0;
    if (brace) {
        int t2 = next_token(ls);
        if (t2 == T_RBRACE) {
            alert_raise(1480 /* "initial value(s) not supplied in braces; zero assumed" */);
            if (assigning(ls)) assign_zero(ls, t);
            close_level(ls, out);
            return 0;
        }
        ls.pending = t2;
    }
    for (;;) {
        if (known && count >= dim) {
            if (!brace) break;
            int t3 = next_token(ls);
            if (t3 == T_RBRACE) break;
            alert_raise(240 /* "too many initializers" */);
            ls.pending = t3;
            return -1;
        }
        {
            TargetScope ts(ls, assigning(ls) ? element_target(ls, count) : nullptr);
            if (parse_initialiser(ls, et, false, out) < 0) return -1;
        }
        count++;
        int t4 = next_token(ls);
        if (t4 == OP_COMMA) {
            if (brace) {
                // a "," may stand before the closing brace
                int t5 = next_token(ls);
                if (t5 == T_RBRACE) break;
                ls.pending = t5;
            } else if (known && count >= dim) {
                ls.pending = t4;
                break;
            }
            continue;
        }
        if (brace && t4 == T_RBRACE) break;
        ls.pending = t4;
        if (brace) {
            alert_raise(316 /* "\"}\" expected" */);
            return -1;
        }
        break;
    }
    if (assigning(ls))
        for (int64_t i = count; i < dim; i++) {
            TargetScope ts(ls, element_target(ls, i));
            assign_zero(ls, et);
        }
    close_level(ls, out);
    return count;
}

int64_t struct_initialiser(LexState& ls, const Type& t, bool outermost, FILE* out) {
    const Type& st = strip_links(t);
    Symbol* tag = st.ty_tag;
    if (!tag || !(tag->sy_flags & DEFINED)) {
        alert_raise(198 /* "undefined struct/union \"%s\"" */, tag ? tag->sy_name : "");
        return -1;
    }
    bool brace = optional_brace(ls);
    if (outermost) open_level(ls, out);
    open_level(ls, out);
    bool done = false;
    Symbol* m = tag->sy_chain;
    for (; m && m != tag; m = m->sy_chain) {
        if (m->sy_flags & FAKE) {
            if (assigning(ls)) continue;  // a padding member has nothing to assign
            TreeNode* z = new_tree_node(OP_ICONST);
            z->tn_type = basic_type(TINT + 1);
            emit_init_item(ls, z, out);
            free_tree(z);
            continue;
        }
        if (done) break;
        if (brace) {
            int t1 = next_token(ls);
            ls.pending = t1;
            if (t1 == T_RBRACE) break;
        }
        {
            TargetScope ts(ls, assigning(ls) ? member_target(ls, m) : nullptr);
            if (parse_initialiser(ls, m->sy_type, false, out) < 0) return -1;
        }
        if (st.ty_basic == TUNION) done = true;
        int t2 = next_token(ls);
        if (t2 != OP_COMMA) {
            ls.pending = t2;
            m = m->sy_chain;
            break;
        }
        if (!brace) {
            // without braces the list may go on past this aggregate: the
            // comma belongs to the enclosing level when this one is full
            if (!m->sy_chain || m->sy_chain == tag) {
                ls.pending = t2;
                m = m->sy_chain;
                break;
            }
        }
    }
    // the members the list left out
    if (assigning(ls) && st.ty_basic != TUNION)
        for (; m && m != tag; m = m->sy_chain) {
            if (m->sy_flags & FAKE) continue;
            TargetScope ts(ls, member_target(ls, m));
            assign_zero(ls, m->sy_type);
        }
    close_level(ls, out);
    if (outermost) close_level(ls, out);
    if (!close_brace(ls, brace)) return -1;
    return 1;
}

int64_t scalar_initialiser(LexState& ls, const Type& t, FILE* out) {
    bool brace = optional_brace(ls);
    TreeNode* v = parse_value_expr(ls, EM_ARGUMENT, nullptr);
    if (!v) return -1;
    if (ls.program->config_symbol && cfg_isEnabled()) config_from_initialiser(ls, ls.program->config_symbol, v);
    ls.program->config_symbol = nullptr;
    element_line(ls, v, t, out);
    return close_brace(ls, brace) ? 1 : -1;
}
}  // namespace

int64_t parse_initialiser(LexState& ls, const Type& t, bool outermost, FILE* out) {
    DepthGuard nesting(ls, Nest::STATEMENT);
    const Type& s = strip_links(t);
    if (s.ty_modif == MARRAY) return array_initialiser(ls, t, outermost, out);
    if (s.ty_modif == MNORM && !s.ty_ref && (s.ty_basic == TSTRUCT || s.ty_basic == TUNION))
        return struct_initialiser(ls, t, outermost, out);
    if (is_scalar(t)) return scalar_initialiser(ls, t, out);
    alert_raise(238 /* "illegal initialisation" */);
    return -1;
}

void write_zero_initialiser(LexState& ls, const Type& t, FILE* out, bool inner) {
    const Type& s = strip_links(t);
    if (is_scalar(t)) {
        TreeNode* z = new_tree_node(OP_ICONST);
        z->tn_type = basic_type(TINT);
        element_line(ls, z, t, out);
        return;
    }
    if (s.ty_modif == MARRAY) {
        open_level(ls, out);
        int64_t n = 0;
        if (s.ty_dimexpr && !const_value(ls, s.ty_dimexpr, &n)) {
            // nothing here can evaluate the dimension: a stand-in count,
            // said aloud
            alert_typedf("0", "array dimension does not evaluate; %d elements assumed", 32000);
            n = 32000;
        }
        Type e = element_of(t);
        for (int64_t i = 0; i < n; i++) write_zero_initialiser(ls, e, out, true);
        close_level(ls, out);
        return;
    }
    if (s.ty_basic == TSTRUCT || s.ty_basic == TUNION) {
        if (!inner) open_level(ls, out);
        open_level(ls, out);
        Symbol* tag = s.ty_tag;
        if (tag)
            for (Symbol* m = tag->sy_chain; m && m != tag; m = m->sy_chain) {
                write_zero_initialiser(ls, m->sy_type, out, true);
                if (s.ty_basic == TUNION) break;
            }
        close_level(ls, out);
        if (!inner) close_level(ls, out);
        return;
    }
    open_level(ls, out);
    close_level(ls, out);
}

namespace {
// The initialiser of `s` read in full onto `out`; an array whose dimension
// was written empty gets the count of its elements as its dimension.
void read_initialiser_list(LexState& ls, Symbol* s, FILE* out) {
    const Type& st = strip_links(s->sy_type);
    bool empty_dim = st.ty_modif == MARRAY && (!st.ty_dimexpr || st.ty_dim == 0);
    int64_t n = parse_initialiser(ls, s->sy_type, true, out);
    if (n < 0) {
        alert_raise(241 /* "initialization syntax" */);
        skip_initialiser_rest(ls);
    } else if (empty_dim) {
        Type& top = s->sy_type.ty_modif == MARRAY ? s->sy_type : const_cast<Type&>(st);
        TreeNode* c = new_tree_node(OP_ICONST);
        c->tn_value = n;
        c->tn_type = basic_type(TINT);
        top.ty_dimexpr = c;
        top.ty_dim = n;
    }
}
}  // namespace

void initialise(LexState& ls, Symbol* s) {
    if (ls.quals->known.persistent && (s->sy_type.ty_qualif & ls.quals->known.persistent)) {
        alert_raise(1081 /* "static initialization of persistent variable \"%s\"" */, s->sy_name);
        free_tree(parse_expr_mode(ls, EM_ARGUMENT));
        return;
    }
    bool is_const = (s->sy_type.ty_qualif | strip_links(s->sy_type).ty_qualif) & 0x1;
    if (is_scalar(s->sy_type) && s->sy_sclass != SAUTO && !is_const) {
        bool brace = optional_brace(ls);
        TreeNode* v = parse_value_expr(ls, EM_ARGUMENT, nullptr);
        if (v && cfg_isEnabled()) config_from_initialiser(ls, s, v);
        FILE* out = emit_record_begin(ls);
        fprintf(out, "[i %s\n", symbol_pcode_name(ls, s));
        if (v) element_line(ls, v, s->sy_type, out);
        fputs("]\n", out);
        emit_record_end(ls);
        close_brace(ls, brace);
        return;
    }
    FILE* out = emit_record_begin(ls);
    fprintf(out, "[i %s\n", symbol_pcode_name(ls, s));
    // a const scalar may still program the register it is named after
    ls.program->config_symbol = is_scalar(s->sy_type) ? s : nullptr;
    read_initialiser_list(ls, s, out);
    ls.program->config_symbol = nullptr;
    fputs("]\n", out);
    emit_record_end(ls);
}

void initialise_by_assignment(LexState& ls, Symbol* s, TreeNode* target) {
    TreeNode* saved = ls.program->init_target;
    ls.program->init_target = target;
    read_initialiser_list(ls, s, init_stream(ls));
    free_tree(target);
    ls.program->init_target = saved;
}
