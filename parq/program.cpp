// File-level declarations: the specifiers and declarators of one external
// declaration, its records in the p-code file, and (until the statement
// parser takes them) function bodies and initialisers passed over whole.
#include "program.h"

#include "alert.h"
#include "decl.h"
#include "emit.h"
#include "expr.h"
#include "lex.h"
#include "qualif.h"
#include "sym.h"
#include "type.h"

namespace {
// Passes over tokens up to the end of an initialiser: the "," or ";" at
// nesting depth 0, which is left as the next token.
void skip_initialiser() {
    int depth = 0;
    for (;;) {
        int t = next_token();
        if (t == T_EOF) {
            lex.pending = t;
            return;
        }
        if (t == T_LBRACE || t == T_LPAREN || t == T_LBRACK) depth++;
        else if (t == T_RBRACE || t == T_RPAREN || t == T_RBRACK) {
            if (depth == 0) {
                lex.pending = t;
                return;
            }
            depth--;
        } else if (depth == 0 && (t == T_SEMI || t == OP_COMMA)) {
            lex.pending = t;
            return;
        }
    }
}

// Passes over a function body from its "{" to the matching "}"; K&R
// argument declarations before the "{" go with it.
void skip_function_body() {
    int depth = 0;
    for (;;) {
        int t = next_token();
        if (t == T_EOF) {
            lex.pending = t;
            return;
        }
        if (t == T_LBRACE) depth++;
        else if (t == T_RBRACE && --depth <= 0) return;
    }
}

// An absolute address for a symbol; a different earlier one is a conflict.
void set_address(Symbol* s, int64_t address) {
    uint32_t a = (uint32_t)address;
    if ((s->sy_flags & ABSADDR) && s->sy_address != a)
        alert_fatal(1098 /* "conflicting declarations for variable \"%s\" (%s:%d)" */, s->sy_name, s->sy_file ? s->sy_file : "", (int)s->sy_line);
    s->sy_address = a;
    s->sy_flags |= ABSADDR;
}

// A constant after a function qualifier or "@"; 236 when it does not
// evaluate.
bool read_constant(int64_t* value) {
    TreeNode* n = decl_const_expr(nullptr, nullptr, 129);
    if (!n) {
        alert_raise(236 /* "simple integer expression required" */);
        return false;
    }
    *value = n->tn_value;
    free_tree(n);
    return true;
}

// A qualifier bit given to a function after its declarator: the function
// type moves into a fake typedef level that carries the bit.
void add_function_bit(Symbol* s, uint64_t bit) {
    Type& t = s->sy_type;
    if (t.ty_modif == MNORM && !t.ty_ref && t.ty_basic == TLINK && t.ty_link && t.ty_qualif) {
        t.ty_qualif |= bit;
        return;
    }
    Symbol* f = decl_fake_level(t);
    Type l{};
    l.ty_basic = TLINK;
    l.ty_link = f;
    l.ty_qualif = bit;
    t = l;
}

// Qualifier names and an "@" address after a function declarator; `t` is
// the token after the declarator and becomes the one after them.
void function_trailer(Symbol* s, int& t) {
    while (t == T_QUAL) {
        uint64_t q = lex.val.lexqual;
        const QualMasks& k = quals.known;
        if (q && (q == k.compact || q == k.large || q == k.small)) {
        } else if (q && q == k.ram) {
            alert_raise(1508 /* "specifier \"__ram\" ignored" */);
        } else if (q && q == k.rom) {
            alert_raise(1509 /* "specifier \"__rom\" ignored" */);
        } else if (q && q == k.reentrant) {
            add_function_bit(s, q);
        } else if (q && q == k.interrupt) {
            int64_t n = 0;
            if (read_constant(&n)) {
                add_function_bit(s, q);
                set_address(s, n * 8 + 3);
            }
        } else if (q && q == k.using_) {
            int64_t n = 0;
            if (read_constant(&n)) {
                uint64_t banks[] = {0, k.bank1, k.bank2, k.bank3};
                if (n < 0 || n > 3) alert_raise(1279 /* "the bank selected (%u) doesn't exist" */, (unsigned)n);
                else if (n > 0 && banks[n]) add_function_bit(s, banks[n]);
            }
        } else {
            break;
        }
        t = next_token();
    }
    if (t == T_AT) {
        int64_t a = 0;
        if (read_constant(&a)) set_address(s, a);
        t = next_token();
    }
}

bool incomplete_object(const Symbol* s) {
    return (s->sy_flags & TYPED) && !isftn(s->sy_type) && !type_complete(s->sy_type);
}
}  // namespace

void parse_external_declaration() {
    int t = next_token();
    if (t == T_EOF) {
        lex.pending = t;
        return;
    }
    if (t == T_SEMI) return;
    lex.pending = t;
    uint32_t sclass = 0;
    Type base{};
    uint32_t flags = parse_specifiers(&sclass, &base, nullptr, nullptr, nullptr, 0, 0);
    t = next_token();
    if (t == T_SEMI) return;  // a tag declaration
    lex.pending = t;
    bool explicit_extern = sclass == SEXTERN && !(flags & SPEC_DEFAULT);
    bool incomplete_reported = false;
    for (bool first = true;; first = false) {
        Symbol* s = parse_declarator(sclass, base, nullptr, flags, nullptr, nullptr, false, 0);
        t = next_token();
        if (!s) {
            if (t == OP_MUL) {
                alert_raise(372 /* "\",\" expected" */);
                lex.pending = t;
                continue;
            }
        } else if (isftn(s->sy_type) && sclass != STYPEDEF) {
            function_trailer(s, t);
            if (first && t != T_SEMI && t != OP_COMMA) {
                // A function definition.
                if (define_symbol(s))
                    alert_fatal(1098 /* "conflicting declarations for variable \"%s\" (%s:%d)" */, s->sy_name, s->sy_file ? s->sy_file : "", (int)s->sy_line);
                emit_variable(s, nullptr);
                lex.pending = t;
                skip_function_body();
                close_parameter_scope();
                return;
            }
            close_parameter_scope();
            if (s->sy_sclass != SEXTERN) emit_variable(s, writer.out);
        } else {
            if (t == T_AT && sclass != STYPEDEF) {
                int64_t a = 0;
                if (read_constant(&a)) set_address(s, a);
                t = next_token();
            }
            if (incomplete_object(s) && !explicit_extern && sclass != STYPEDEF) {
                if (!incomplete_reported) alert_raise(1442 /* "type used in variable definition is incomplete" */);
                incomplete_reported = true;
            } else if (sclass == STYPEDEF) {
                define_symbol(s);
            } else if (t == OP_ASSIGN) {
                if (!define_symbol(s)) emit_variable(s, nullptr);
                skip_initialiser();
                t = next_token();
            } else if (!explicit_extern && !(s->sy_flags & DEFINED)) {
                define_symbol(s);
                emit_variable(s, nullptr);
            }
        }
        if (t == OP_COMMA) continue;
        if (t == T_IDENT) {
            alert_raise(372 /* "\",\" expected" */);
            lex.pending = t;
            continue;
        }
        if (t == T_SEMI) return;
        alert_raise(314 /* "\";\" expected" */);
        skip_to_recovery_point(t);
        t = next_token();
        if (t != T_SEMI) lex.pending = t;
        return;
    }
}

void handle_pragma(const char*) {}
