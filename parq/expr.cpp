// Expression trees: the operator table as data, and the node store that
// recycles freed nodes through one free list.
#include "expr.h"
#include "pragma.h"

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>

#include "alert.h"
#include "alloc.h"
#include "decl.h"
#include "depth.h"
#include "emit.h"
#include "lex.h"
#include "opnode.h"
#include "poison.h"
#include "printf_check.h"
#include "qualif.h"
#include "settings.h"
#include "stmt.h"
#include "sym.h"
#include "typecmp.h"

const OperatorRow op_table[OP_LAST - OP_FIRST + 1] = {
    /* 63 */ {"", 6, 0x00, 0x0200, 7},
    /* 64 */ {"(", 30, 0x02, 0x0200, 3},
    /* 65 */ {"", 31, 0x00, 0, 0},
    /* 66 */ {"", 2, 0x00, 0, 0},
    /* 67 */ {"", 30, 0x02, 0, 0},
    /* 68 */ {"", 30, 0x00, 0, 0},
    /* 69 */ {"", 2, 0x00, 0, 0},
    /* 70 */ {".", 30, 0x02, 0x0A00, 2},
    /* 71 */ {"", 30, 0x02, 0, 0},
    /* 72 */ {"*U", 28, 0x1C, 0x3200, 3},
    /* 73 */ {"&U", 28, 0x1C, 0x2200, 4},
    /* 74 */ {"-U", 28, 0x1C, 0x4030, 1},
    /* 75 */ {"+U", 28, 0x1C, 0x4030, 1},
    /* 76 */ {"!", 28, 0x98, 0x0002, 6},
    /* 77 */ {"~", 28, 0x18, 0x4020, 1},
    /* 78 */ {"", 28, 0x08, 0, 0},
    /* 79 */ {"", 28, 0x08, 0, 0},
    /* 80 */ {"", 28, 0x08, 0, 0},
    /* 81 */ {"", 28, 0x08, 0, 0},
    /* 82 */ {"#", 28, 0x18, 0x0300, 8},
    /* 83 */ {"()", 28, 0x0A, 0, 0},
    /* 84 */ {"*", 26, 0x16, 0x0070, 1},
    /* 85 */ {"&", 17, 0x96, 0x0060, 1},
    /* 86 */ {"-", 24, 0x16, 0x007C, 1},
    /* 87 */ {"+", 24, 0x16, 0x0074, 1},
    /* 88 */ {"/", 26, 0x52, 0x0070, 1},
    /* 89 */ {"%", 26, 0x52, 0x0060, 1},
    /* 90 */ {">>", 22, 0x32, 0x4020, 1},
    /* 91 */ {"<<", 22, 0x32, 0x4020, 1},
    /* 92 */ {"<", 20, 0x52, 0x10F8, 6},
    /* 93 */ {">", 20, 0x52, 0x10F8, 6},
    /* 94 */ {"<=", 20, 0x52, 0x10F8, 6},
    /* 95 */ {">=", 20, 0x52, 0x10F8, 6},
    /* 96 */ {"==", 18, 0x92, 0x90F8, 6},
    /* 97 */ {"!=", 18, 0x92, 0x90F8, 6},
    /* 98 */ {"^", 16, 0x92, 0x0060, 1},
    /* 99 */ {"|", 15, 0x92, 0x0060, 1},
    /* 100 */ {"&&", 14, 0x92, 0x0003, 6},
    /* 101 */ {"||", 13, 0x92, 0x0003, 6},
    /* 102 */ {"?", 12, 0x1A, 0x0002, 2},
    /* 103 */ {":", 6, 0x1A, 0x92F8, 9},
    /* 104 */ {"=", 10, 0x8A, 0x2600, 1},
    /* 105 */ {"=+", 10, 0x0A, 0x2434, 1},
    /* 106 */ {"++", 0, 0x0A, 0x2434, 1},
    /* 107 */ {"=-", 10, 0x0A, 0x2434, 1},
    /* 108 */ {"--", 0, 0x0A, 0x2434, 1},
    /* 109 */ {"=*", 10, 0x0A, 0x2430, 1},
    /* 110 */ {"=/", 10, 0x4A, 0x2030, 1},
    /* 111 */ {"=%", 10, 0x4A, 0x2020, 1},
    /* 112 */ {"=>>", 10, 0x0A, 0x2020, 1},
    /* 113 */ {"=<<", 10, 0x0A, 0x2020, 1},
    /* 114 */ {"=&", 10, 0x8A, 0x2420, 1},
    /* 115 */ {"=^", 10, 0x8A, 0x2420, 1},
    /* 116 */ {"=|", 10, 0x8A, 0x2420, 1},
    /* 117 */ {",", 7, 0x02, 0x0200, 7},
    /* 118 */ {";", 7, 0x02, 0x0200, 2},
    /* 119 */ {"", 0, 0x01, 0, 0},
    /* 120 */ {"", 0, 0x11, 0, 0},
    /* 121 */ {"", 0, 0x00, 0, 0},
    /* 122 */ {"", 0, 0x11, 0, 0},
    /* 123 */ {"", 0, 0x11, 0, 0},
    /* 124 */ {"..", 0, 0x00, 0, 0},
    /* 125 */ {")", 0, 0x00, 0x0200, 7},
    /* 126 */ {"$U", 0, 0x00, 0x0200, 7},
    /* 127 */ {"$", 0, 0x02, 0x0002, 7},
    /* 128 */ {"->", 0, 0x12, 0x0880, 2},
    /* 129 */ {"@", 0, 0x02, 0x0480, 7},
    /* 130 */ {"", 0, 0x01, 0, 0},
    /* 131 */ {"", 0, 0x11, 0, 0},
    /* 132 */ {"(.", 0, 0x00, 0x0200, 3},
    /* 133 */ {"(1", 0, 0x00, 0, 0},
    /* 134 */ {"(2", 0, 0x00, 0, 0},
    /* 135 */ {"(3", 0, 0x00, 0, 0},
    /* 136 */ {"(4", 0, 0x00, 0, 0},
    /* 137 */ {"$UE", 0, 0x00, 0x0200, 7},
    /* 138 */ {":=", 10, 0x8A, 0x0F00, 1},
    /* 139 */ {"#T", 28, 0x18, 0x0300, 8},
    /* 140 */ {"", 0, 0x11, 0, 0},
    /* 141 */ {"", 0, 0x11, 0, 0},
    /* 142 */ {"", 0, 0x00, 0, 0},
};

namespace {
// The node store, the literal counter and the parser's two stacks (shared
// by nested calls: function arguments are read by a nested parse).
struct ExprState {
    static constexpr size_t BLOCK_NODES = 512;
    // Blocks of nodes, each linked to the one before through the tn_left of
    // its first node (which is never handed out): kept for the whole run.
    TreeNode* last_block = nullptr;
    TreeNode* block_next = nullptr;    // next unused node of the last block
    size_t block_left = 0;             // unused nodes left in it
    TreeNode* free_list = nullptr;     // freed nodes, linked through tn_right
    uint32_t string_counter = 0;       // number of the last string literal
    OprEntry oprstk[EXPR_STACK] = {};  // operators waiting for their right side
    int oprp = 0;                      // entries in use on `oprstk`
    TreeNode* exstk[EXPR_STACK] = {};  // operands
    int expp = 0;                      // entries in use on `exstk`
    uint8_t mode = 0;                  // which tokens end the expression (modes 0-5, 129)
    Symbol* last_ident = nullptr;      // symbol of the last identifier leaf
    bool keep_string_text = false;     // string leaves keep their text (a format being read)
};
ExprState exprs;
}  // namespace


TreeNode* new_tree_node(uint32_t op) {
    TreeNode* n;
    if (exprs.free_list) {
        n = exprs.free_list;
        exprs.free_list = n->tn_right;
        unpoison_region(n, sizeof *n);
        *n = TreeNode{};
    } else {
        // Nodes come in blocks that stay reachable for the whole run: a type
        // may keep a dimension tree or a copy of one long after its parse.
        if (exprs.block_left == 0) {
            TreeNode* b = (TreeNode*)checked_callocN(ExprState::BLOCK_NODES, sizeof(TreeNode));
            b->tn_left = exprs.last_block;
            exprs.last_block = b;
            exprs.block_next = b + 1;
            exprs.block_left = ExprState::BLOCK_NODES - 1;
        }
        n = exprs.block_next++;
        exprs.block_left--;
    }
    n->tn_op = op;
    n->tn_type.ty_basic = TVOID;
    return n;
}

TreeNode* new_type_leaf(const Type& type) {
    TreeNode* n = new_tree_node(OP_TYPENAME);
    n->tn_type = type;
    return n;
}

void free_node(TreeNode* node) {
    if (!node) return;
    free(node->tn_text);
    node->tn_text = nullptr;
    node->tn_right = exprs.free_list;
    exprs.free_list = node;
    // only the link stays readable
    poison_region(node, offsetof(TreeNode, tn_right));
    poison_region(&node->tn_right + 1, sizeof *node - offsetof(TreeNode, tn_right) - sizeof node->tn_right);
}

void free_tree(TreeNode* tree) {
    if (!tree) return;
    if (!tree->tn_borrowed) free_tree(tree->tn_left);
    free_tree(tree->tn_right);
    free_node(tree);
}

void expr_init() { exprs.string_counter = 0; }

void expr_set_mode(uint8_t mode) { exprs.mode = mode; }

uint32_t next_string_number() {
    if (exprs.string_counter == UINT32_MAX) alert_typedf("F", "too many string literals");
    return ++exprs.string_counter;
}

// ---- the expression parser ------------------------------------------------------
// An operator-precedence parser over two fixed stacks. Each reduction builds
// its node through make_operator_node, so every node carries its type.

namespace {

void push_opr(uint32_t op, uint8_t prec) {
    if (exprs.oprp >= EXPR_STACK) alert_fatal(295 /* "expression too complex" */);
    exprs.oprstk[exprs.oprp++] = {op, prec};
}

// The levels of a tree; the nodes below an operand were measured when it
// was stacked, so only the few nodes its reduction made are visited.
uint32_t measure_tree(TreeNode* n);
inline uint32_t tree_depth(TreeNode* n) { return !n ? 0 : n->tn_depth ? n->tn_depth : measure_tree(n); }

uint32_t measure_tree(TreeNode* n) {
    uint32_t d = 0;
    if (n->tn_left || n->tn_right) {
        const OperatorRow* row = operator_row(n->tn_op);
        if (!row || !(row->op_kind & OK_LEAF)) {
            d = tree_depth(n->tn_left);
            if (row && (row->op_kind & OK_BINARY)) d = std::max(d, tree_depth(n->tn_right));
        }
    }
    n->tn_depth = d + 1;
    return n->tn_depth;
}

void push_node(TreeNode* n) {
    if (exprs.expp >= EXPR_STACK) alert_fatal(295 /* "expression too complex" */);
    depth_check_tree(tree_depth(n));
    exprs.exstk[exprs.expp++] = n;
}

OprEntry& top_opr() { return exprs.oprstk[exprs.oprp - 1]; }

bool starts_type_name(LexState& ls, int t) {
    return t == T_TYPE || t == T_QUAL || t == T_SBIT || t == T_SFR || t == T_SFR16 ||
           (t == T_IDENT && ls.val.lexid && ls.val.lexid->sy_sclass == STYPEDEF);
}

// A type name in parentheses, the "(" already read; null when ")" is missing.
TreeNode* read_type_name(LexState& ls) {
    Type base{};
    uint32_t f = parse_specifiers(ls, nullptr, &base, nullptr, nullptr, nullptr, CTX_TYPENAME, 0);
    Symbol* s = parse_declarator(ls, STYPEDEF, base, nullptr, f, nullptr, nullptr, true, 0);
    int c = next_token(ls);
    if (c != T_RPAREN) {
        ls.pending = c;
        return nullptr;
    }
    Type t = s ? s->sy_type : base;
    return new_type_leaf(t);
}

TreeNode* int_leaf(int64_t v, uint32_t basic) {
    TreeNode* n = new_tree_node(OP_ICONST);
    n->tn_value = v;
    n->tn_type = basic_type(basic);
    return n;
}

// An identifier operand: undeclared names are declared once so that each
// is reported once.
TreeNode* identifier_leaf(LexState& ls) {
    Symbol* s = ls.val.lexid;
    if (!s) return nullptr;
    if (s->sy_sclass == SNONE) {
        int n = next_token(ls);
        ls.pending = n;
        if (n == T_LPAREN) {
            alert_raise(361 /* "function declared implicit int" */);
            Type ft = basic_type(TINT);
            ft.ty_modif = MFUNC;
            ft.ty_fflags = 1;
            int saved_warn = alert_setWarningLevel(5);
            s = declare_symbol(ls, s, SEXTERN, &ft, nullptr);
            set_symbol_level(ls, s, 0);
            alert_setWarningLevel(saved_warn);
            emit_variable(ls, s, ls.writer->out);
        } else {
            alert_raise(192 /* "undefined identifier \"%s\"" */, s->sy_name);
            Type it = basic_type(TINT);
            s = declare_symbol(ls, s, SSTATIC, &it, nullptr);
            s->sy_flags |= DEFINED;
        }
    } else if (!(s->sy_flags & TYPED)) {
        alert_raise(193 /* "not a variable identifier \"%s\"" */, s->sy_name);
    } else if (s->sy_sclass == SEXTERN && !(s->sy_flags & EMITTED)) {
        emit_variable(ls, s, ls.writer->out);
    }
    s->sy_flags |= USED;
    TreeNode* leaf = new_tree_node(OP_IDENT);
    leaf->tn_sym = s;
    leaf->tn_type = s->sy_type;
    exprs.last_ident = s;
    return leaf;
}

TreeNode* string_leaf(LexState& ls) {
    TreeNode* n = new_tree_node(OP_STRING);
    n->tn_strnum = next_string_number();
    n->tn_strlen = (int32_t)ls.val.bytes.size();
    Type t = basic_type(ls.set->unsigned_char ? TCHAR + 1 : TCHAR);
    add_pointer_level(t);
    t.ty_qualif |= pragma_string_qualifiers(ls);
    n->tn_type = t;
    save_string_literal(ls, n, ls.val.bytes.data(), t.ty_qualif);
    if (exprs.keep_string_text) {
        size_t len = ls.val.bytes.size();
        n->tn_text = (char*)checked_calloc(len + 1);
        if (len) memcpy(n->tn_text, ls.val.bytes.data(), len);
    }
    return n;
}

// __builtin_unique_id("name", number): the label's definition, and the
// number as an int constant.
TreeNode* unique_id_leaf(LexState& ls) {
    int t = next_token(ls);
    if (t != T_LPAREN) {
        alert_raise(317 /* "\"(\" expected" */);
        ls.pending = t;
        return nullptr;
    }
    if (next_token(ls) != T_STRING) {
        alert_raise(318 /* "string expected" */);
        return nullptr;
    }
    std::string name = ls.val.bytes;
    if (next_token(ls) != OP_COMMA) {
        alert_raise(372 /* "\",\" expected" */);
        return nullptr;
    }
    if (next_token(ls) != T_ICONST) {
        alert_raise(265 /* "integer constant expected" */);
        return nullptr;
    }
    int64_t v = (int64_t)ls.val.ival;
    if ((t = next_token(ls)) != T_RPAREN) {
        alert_raise(194 /* "\")\" expected" */);
        ls.pending = t;
        return nullptr;
    }
    emit_label_definition(ls, name.c_str(), (uint32_t)v);
    return int_leaf(v, TINT);
}

// The default promotions of an argument without a parameter.
TreeNode* promote_argument(LexState& ls, TreeNode* a) {
    const Type& t = a->tn_type;
    if (t.ty_modif != MNORM || t.ty_ref) return a;
    if (t.ty_basic < TINT || t.ty_basic == TENUM) return convert_node(ls, a, basic_type(TINT));
    if (t.ty_basic == TFLOAT) return convert_node(ls, a, basic_type(TDOUBLE));
    return a;
}

// The arguments of a call up to its ")", as one tree; null after an error.
bool read_arguments(LexState& ls, TreeNode* callee, TreeNode** out) {
    const Type* fn = nullptr;
    const Type& ct = callee->tn_type;
    if (isftn(ct)) {
        fn = &strip_links(ct);
        if (exprs.last_ident) write_function_info(ls, exprs.last_ident->sy_name);
    } else if (const Type* f = function_pointer_target(ct))
        fn = f;
    else
        alert_raise(183 /* "function or function pointer required" */);
    if (fn) {
        uint64_t q = fn->ty_qualif | ct.ty_qualif;
        if (ls.quals->known.interrupt && (q & ls.quals->known.interrupt))
            alert_raise(184 /* "calling an interrupt function is illegal" */);
    }
    const ParamList* pl = fn ? function_params(*fn) : nullptr;
    int count = pl ? pl->count : -1, ellipsis = -1;
    bool no_args = pl && pl->count == 1 && pl->types[0].ty_basic == TVOID && !pl->types[0].ty_ref &&
                   pl->types[0].ty_modif == MNORM;
    if (pl && count > 0 && pl->types[count - 1].ty_basic == TELLIPSIS) ellipsis = --count;
    // A function marked for printf checks: its last fixed parameter is the format.
    Symbol* callee_sym = callee->tn_op == OP_IDENT ? callee->tn_sym : nullptr;
    bool pf = callee_sym && (callee_sym->sy_flags & PFCHECK) && ellipsis > 0;
    PrintfCall pfcall;
    if (pf) printf_call_begin(ls, pfcall, callee_sym);
    int t = next_token(ls);
    TreeNode* chain = nullptr;
    int index = 0;
    bool ok = true;
    if (t != T_RPAREN) {
        ls.pending = t;
        for (;;) {
            if (index == 0 && no_args) alert_raise(185 /* "function does not take arguments" */);
            bool format = pf && index == ellipsis - 1;
            bool kept = exprs.keep_string_text;
            exprs.keep_string_text = format;
            TreeNode* a = parse_expr_mode(ls, EM_ARGUMENT);
            exprs.keep_string_text = kept;
            if (!a) {
                ok = false;
                break;
            }
            a = make_operator_node(ls, OP_END, a, nullptr);
            if (format) printf_call_format(ls, pfcall, a);
            if (pl && !no_args && index < count) {
                a = convert_assign(ls, a, pl->types[index], true);
            } else {
                if (pl && !no_args && ellipsis < 0 && index == count)
                    alert_raise(186 /* "too many function arguments" */);
                a = promote_argument(ls, a);
                if (pf) a = printf_call_argument(ls, pfcall, a);
            }
            if (index == ellipsis && chain) {
                TreeNode* v = new_tree_node(OP_VARARGS);
                v->tn_left = chain;
                v->tn_type = chain->tn_type;
                chain = v;
            }
            if (!chain) {
                chain = a;
            } else {
                TreeNode* c = new_tree_node(OP_COMMA);
                c->tn_left = chain;
                c->tn_right = a;
                c->tn_type = basic_type(TVOID);
                chain = c;
                depth_check_tree(tree_depth(chain));
            }
            index++;
            t = next_token(ls);
            if (t == OP_COMMA) continue;
            if (t != T_RPAREN) {
                alert_raise(194 /* "\")\" expected" */);
                ls.pending = t;
                ok = false;
            }
            break;
        }
    }
    if (ok && pl && !no_args && index < count) alert_raise(187 /* "too few function arguments" */);
    if (pf) printf_call_end(ls, pfcall, ok);
    if (!ok) {
        free_tree(chain);
        return false;
    }
    if (!chain) chain = new_tree_node(OP_NOARGS);
    *out = chain;
    return true;
}

// An index: the pointer or array goes left; a constant index past a known
// bound is told (one past the end only under "&").
void reduce_index(LexState& ls, TreeNode* left, TreeNode* right) {
    push_opr(OP_DEREF, 100);
    if (isptr(right->tn_type) || isaray(right->tn_type)) {
        if (!isptr(left->tn_type) && !isaray(left->tn_type)) std::swap(left, right);
    }
    if (!is_integral(right->tn_type)) {
        alert_raise(190 /* "illegal type for index expression" */);
        push_node(make_operator_node(ls, OP_ADD, left, right));
        return;
    }
    const Type& at = strip_links(left->tn_type);
    int64_t iv;
    if (at.ty_modif == MARRAY && at.ty_dim >= 1 && const_value(ls, right, &iv)) {
        bool address = exprs.oprp >= 2 && exprs.oprstk[exprs.oprp - 2].op == OP_ADDR;
        if (iv < 0 || iv > at.ty_dim || (iv == at.ty_dim && !address))
            alert_raise(360 /* "array index out of bounds" */);
    }
    push_node(make_operator_node(ls, OP_ADD, left, right));
}

// sizeof of an operand: a string's length, an array value's element size
// times its dimension, or a sizeof node.
TreeNode* reduce_sizeof(LexState& ls, TreeNode* left) {
    if (left->tn_op == OP_STRING) {
        TreeNode* n = int_leaf(left->tn_strlen + 1, SIZE_TYPE);
        free_tree(left);
        return n;
    }
    if (left->tn_op != OP_IDENT && left->tn_op != OP_TYPENAME && isaray(left->tn_type)) {
        TreeNode* dim = copy_expr_tree(array_dimexpr(left->tn_type));
        TreeNode* d = decay_array(ls, left);
        Type et = d->tn_type;
        dereference_type(et);
        TreeNode* deref = new_tree_node(OP_DEREF);
        deref->tn_left = d;
        deref->tn_type = et;
        TreeNode* s = new_tree_node(OP_SIZEOF);
        s->tn_left = deref;
        s->tn_type = basic_type(SIZE_TYPE);
        if (!dim) return s;
        TreeNode* m = new_tree_node(OP_MUL);
        m->tn_left = convert_node(ls, dim, basic_type(SIZE_TYPE));
        m->tn_right = s;
        m->tn_type = basic_type(SIZE_TYPE);
        return m;
    }
    TreeNode* s = new_tree_node(OP_SIZEOF);
    s->tn_left = left;
    s->tn_type = basic_type(SIZE_TYPE);
    return s;
}

// A cast: `left` holds the type named, `right` the operand.
TreeNode* reduce_cast(LexState& ls, TreeNode* left, TreeNode* right) {
    Type t = left->tn_type;
    free_tree(left);
    if (!is_scalar(t) && !(strip_links(t).ty_basic == TVOID && !strip_links(t).ty_ref)) {
        alert_raise(191 /* "cast type must be scalar or void" */);
        return right;
    }
    right = make_operator_node(ls, OP_END, right, nullptr);
    return convert_node(ls, right, t);
}

// Pops and builds the operator on top; false when an operand is missing or
// a ":" and a "?" do not pair.
bool reduce_operator(LexState& ls, int exp_entry) {
    OprEntry e = exprs.oprstk[--exprs.oprp];
    uint32_t op = e.op;
    if (op == OP_LPAREN) return true;
    if (op == OP_NOARGS) {
        push_node(new_tree_node(OP_NOARGS));
        return true;
    }
    const OperatorRow* row = operator_row(op);
    bool binary = row && (row->op_kind & OK_BINARY);
    TreeNode* right = nullptr;
    if (binary) {
        if (exprs.expp <= exp_entry) return false;
        right = exprs.exstk[--exprs.expp];
    }
    if (exprs.expp <= exp_entry) {
        free_tree(right);
        return false;
    }
    TreeNode* left = exprs.exstk[--exprs.expp];
    if (!left || (binary && !right)) {
        push_node(left);
        if (binary) push_node(right);
        return false;
    }
    switch (op) {
    case OP_INDEX:
        reduce_index(ls, left, right);
        return true;
    case OP_ARROW:
        push_node(make_operator_node(ls, OP_DOT, make_operator_node(ls, OP_DEREF, left, nullptr), right));
        return true;
    case OP_PREINC:
    case OP_PREDEC:
    case OP_POSTINC:
    case OP_POSTDEC: {
        uint32_t code = op == OP_PREINC    ? OP_ASADD
                        : op == OP_PREDEC  ? OP_ASSUB
                        : op == OP_POSTINC ? OP_POSTINCN
                                           : OP_POSTDECN;
        push_node(make_operator_node(ls, code, left, int_leaf(1, TINT)));
        return true;
    }
    case OP_SIZEOF:
        push_node(reduce_sizeof(ls, left));
        return true;
    case OP_CAST:
        push_node(reduce_cast(ls, left, right));
        return true;
    case OP_COMMA:
        // arguments are read by nested parses that "," ends, so a comma
        // reduced here is the comma operator
        push_node(make_operator_node(ls, OP_SEQ, left, right));
        return true;
    case OP_COLON:
        if (exprs.oprp <= 0 || top_opr().op != OP_QUEST) {
            free_tree(left);
            free_tree(right);
            return false;
        }
        break;
    case OP_QUEST:
        if (right->tn_op != OP_COLON) {
            free_tree(left);
            free_tree(right);
            return false;
        }
        break;
    default:
        break;
    }
    push_node(make_operator_node(ls, op, left, right));
    return true;
}

bool unmatched_question(int opr_entry) {
    int n = 0;
    for (int i = opr_entry; i < exprs.oprp; i++) {
        if (exprs.oprstk[i].op == OP_QUEST)
            n++;
        else if (exprs.oprstk[i].op == OP_COLON)
            n--;
    }
    return n > 0;
}

// The precedence of an incoming operator under the current mode.
uint8_t incoming_prec(uint32_t op, int opr_entry) {
    uint8_t mode = exprs.mode;
    bool listy = mode == EM_ARGUMENT || mode == EM_ENUM || mode == EM_BIT || mode == EM_ADDRESS;
    if (op == OP_END) return 0;
    if (op == OP_COMMA && listy) return 5;
    if (op == OP_XOR && mode == EM_BIT) return 5;
    if (op == OP_ASSIGN && mode == EM_ADDRESS) return 5;
    // A ":" ends a case label unless a "?" of this expression waits for it.
    if (op == OP_COLON && mode == EM_CONST && !unmatched_question(opr_entry)) return 5;
    return operator_row(op)->op_prec;
}

struct ParseFrame {
    int opr_entry, exp_entry;
};

TreeNode* syntax_error(LexState& ls, const ParseFrame& f, int token) {
    alert_raise(195 /* "expression syntax" */);
    if (token) skip_to_recovery_point(ls, token);
    while (exprs.expp > f.exp_entry) free_tree(exprs.exstk[--exprs.expp]);
    exprs.oprp = f.opr_entry;
    return nullptr;
}

// What the reductions for an incoming operator ended in.
enum class Reduced { PUSH, CLOSED, END, ERROR };

// Reduces for an incoming operator: PUSH when it is to be stacked, CLOSED
// when it closed a bracket, END at the bottom marker (the token then stays
// pending), ERROR after a failed reduction.
Reduced reduce_for(LexState& ls, uint32_t op, int token, const ParseFrame& f) {
    uint8_t prec = incoming_prec(op, f.opr_entry);
    const OperatorRow* row = operator_row(op);
    bool right_assoc = row && (row->op_kind & OK_RIGHT);
    for (;;) {
        OprEntry& top = top_opr();
        // A ":" that meets the ":" of an inner conditional completes that
        // conditional first (a ? b ? 1 : 2 : 3): its ":" and its "?".
        if (op == OP_COLON && top.op == OP_COLON) {
            if (!reduce_operator(ls, f.exp_entry)) return Reduced::ERROR;
            if (top_opr().op == OP_QUEST && !reduce_operator(ls, f.exp_entry)) return Reduced::ERROR;
            continue;
        }
        if (!(top.prec > prec || (top.prec == prec && !right_assoc))) return Reduced::PUSH;
        if (exprs.oprp - 1 == f.opr_entry) {
            ls.pending = token;
            return Reduced::END;
        }
        if (top.op == OP_LPAREN) {
            exprs.oprp--;
            if (op == OP_RPAREN) return Reduced::CLOSED;
            alert_raise(194 /* "\")\" expected" */);
            continue;
        }
        if (top.op == OP_INDEX) {
            if (op != OP_RBRACK) alert_raise(310 /* "\"]\" expected" */);
            if (!reduce_operator(ls, f.exp_entry)) return Reduced::ERROR;
            if (op == OP_RBRACK) return Reduced::CLOSED;
            continue;
        }
        if (!reduce_operator(ls, f.exp_entry)) return Reduced::ERROR;
    }
}

uint8_t stack_prec(uint32_t op) {
    switch (op) {
    case OP_LPAREN:
    case OP_INDEX:
        return 4;
    case OP_POSTINC:
    case OP_POSTDEC:
        return 31;
    case OP_QUEST:
        return 6;
    default:
        return operator_row(op)->op_prec;
    }
}

uint32_t token_operator(int t) {
    if (t < (int)OP_FIRST || t > (int)OP_LAST) return OP_END;
    return (uint32_t)t;
}
// A leaf operand; null when it cannot be made, with `unknown` set when the
// token is no leaf this reader knows.
TreeNode* expr_leaf(LexState& ls, uint32_t op, uint32_t top, bool& unknown) {
    switch (op) {
    case OP_IDENT:
        if (top == OP_DOT || top == OP_ARROW) {
            TreeNode* leaf = new_tree_node(OP_IDENT);
            leaf->tn_sym = ls.val.lexid;
            return leaf;
        }
        return identifier_leaf(ls);
    case OP_ICONST:
        return int_leaf((int64_t)ls.val.ival, ls.val.itype ? ls.val.itype : TINT);
    case OP_FCONST: {
        TreeNode* leaf = new_tree_node(OP_FCONST);
        const char* txt = ls.val.ftext ? ls.val.ftext : "0";
        size_t n = strlen(txt);
        leaf->tn_text = (char*)malloc(n + 1);
        memcpy(leaf->tn_text, txt, n + 1);
        leaf->tn_type = basic_type(ls.val.itype ? ls.val.itype : TDOUBLE);
        return leaf;
    }
    case OP_STRING:
        return string_leaf(ls);
    case OP_UNIQUEID:
        return unique_id_leaf(ls);
    default:
        unknown = true;
        return nullptr;
    }
}

// What a step of the expression reader made of its token: the next token
// is due, the expression is in error, or the operator goes on to be reduced.
enum class Step { NEXT_TOKEN, FAILED, REDUCE };

// A "(" where an operand is due: a parenthesis, or a type name (the operand
// of sizeof, or a cast: REDUCE with `op` and `t` made the cast).
Step expr_open_paren(LexState& ls, uint32_t& op, int& t, bool& operand) {
    int n = next_token(ls);
    ls.pending = n;
    if (!starts_type_name(ls, n)) {
        push_opr(OP_LPAREN, 4);
        return Step::NEXT_TOKEN;
    }
    TreeNode* tl = read_type_name(ls);
    if (!tl) return Step::FAILED;
    push_node(tl);
    operand = true;
    if (top_opr().op == OP_SIZEOF || top_opr().op == OP_ITTYPE) {
        top_opr().prec = 100;
        return Step::NEXT_TOKEN;
    }
    op = OP_CAST;
    t = OP_CAST;
    return Step::REDUCE;
}

// A "(" after an operand: the operators that bind tighter are reduced and
// the call's arguments read. False on a syntax error.
bool expr_call(LexState& ls, const ParseFrame& f) {
    for (;;) {
        const OprEntry& tp = top_opr();
        if (tp.op != OP_DOT && tp.op != OP_ARROW && tp.op != OP_CALL && !(tp.op == OP_DEREF && tp.prec == 100)) break;
        if (!reduce_operator(ls, f.exp_entry)) return false;
    }
    TreeNode* callee = exprs.exstk[exprs.expp - 1];
    TreeNode* args = nullptr;
    if (!callee || !read_arguments(ls, callee, &args)) return false;
    push_opr(OP_CALL, 30);
    push_node(args);
    return true;
}

// The operator a token is where it stands: "++" and "--" after an operand
// are postfix, "*", "&", "-" and "+" before one are unary, "[" after one
// indexes. False when the operator cannot stand there.
bool expr_operator_form(uint32_t& op, bool operand) {
    if (op == OP_PREINC || op == OP_PREDEC) {
        if (operand) op = op == OP_PREINC ? OP_POSTINC : OP_POSTDEC;
    } else if (!operand && (op == OP_MUL || op == OP_AND || op == OP_SUB || op == OP_ADD)) {
        op -= 12;
    } else if (op == OP_LBRACK && operand) {
        // a function's own name cannot be indexed; anything else that
        // merely follows a call ("X"[0], (*get())[i]) can
        const TreeNode* o = exprs.exstk[exprs.expp - 1];
        if (o && o->tn_op == OP_IDENT && o->tn_sym && isftn(o->tn_sym->sy_type) && top_opr().op != OP_DEREF)
            return false;
        op = OP_INDEX;
    } else if (op != OP_END && op != OP_RPAREN && op != OP_RBRACK) {
        bool binary = operator_row(op)->op_kind & OK_BINARY;
        if (binary != operand) return false;
    }
    return !(op == OP_END && !operand);
}

// The bottom marker ends the expression: exactly one node is its tree.
TreeNode* expr_result(const ParseFrame& f) {
    exprs.oprp = f.opr_entry;
    if (exprs.expp != f.exp_entry + 1 || !exprs.exstk[exprs.expp - 1]) {
        while (exprs.expp > f.exp_entry) free_tree(exprs.exstk[--exprs.expp]);
        alert_raise(195 /* "expression syntax" */);
        return nullptr;
    }
    return exprs.exstk[--exprs.expp];
}
}  // namespace

TreeNode* parse_expr(LexState& ls) {
    ParseFrame f{exprs.oprp, exprs.expp};
    // the names of earlier expressions may be gone with their blocks
    exprs.last_ident = nullptr;
    push_opr(OP_END, 6);
    bool operand = false;
    for (;;) {
        uint32_t top = top_opr().op;
        bool saved_member = ls.syms->member_mode;
        if (top == OP_DOT || top == OP_ARROW) ls.syms->member_mode = true;
        int t = next_token(ls);
        ls.syms->member_mode = saved_member;
        uint32_t op = token_operator(t);
        const OperatorRow* row = operator_row(op);

        if (op != OP_END && row && (row->op_kind & OK_LEAF) && op != OP_TYPENAME) {
            if (operand) return syntax_error(ls, f, t);
            bool unknown = false;
            TreeNode* leaf = expr_leaf(ls, op, top, unknown);
            if (unknown) return syntax_error(ls, f, t);
            if (!leaf) return syntax_error(ls, f, 0);
            push_node(leaf);
            operand = true;
            continue;
        }

        if (op == OP_LPAREN && !operand) {
            Step s = expr_open_paren(ls, op, t, operand);
            if (s == Step::FAILED) return syntax_error(ls, f, 0);
            if (s == Step::NEXT_TOKEN) continue;
        } else if (op == OP_LPAREN && operand) {
            if (!expr_call(ls, f)) return syntax_error(ls, f, 0);
            operand = true;
            continue;
        }
        if (!expr_operator_form(op, operand)) return syntax_error(ls, f, t);

        Reduced r = reduce_for(ls, op, t, f);
        if (r == Reduced::ERROR) return syntax_error(ls, f, 0);
        if (r == Reduced::END) break;
        if (r == Reduced::CLOSED) {
            operand = true;
            continue;
        }
        if (op == OP_RPAREN || op == OP_RBRACK) return syntax_error(ls, f, t);
        push_opr(op, stack_prec(op));
        operand = op == OP_POSTINC || op == OP_POSTDEC;
    }
    return expr_result(f);
}

TreeNode* parse_expr_mode(LexState& ls, uint8_t mode) {
    uint8_t saved = exprs.mode;
    exprs.mode = mode;
    TreeNode* n = parse_expr(ls);
    exprs.mode = saved;
    return n;
}

TreeNode* parse_const_expr(LexState& ls, int64_t* value) {
    TreeNode* n = parse_expr_mode(ls, EM_CONST);
    exprs.mode = 0;
    if (!n) return nullptr;
    n = make_operator_node(ls, OP_END, n, nullptr);
    bool ok = value ? const_value(ls, n, value) : is_constant_tree(n);
    if (!ok) {
        alert_raise(188 /* "constant expression required" */);
        free_tree(n);
        return nullptr;
    }
    return n;
}

TreeNode* check_case_value(LexState& ls, TreeNode* tree) {
    if (!tree) return nullptr;
    tree = make_operator_node(ls, OP_END, tree, nullptr);
    if (!is_constant_tree(tree)) {
        alert_raise(188 /* "constant expression required" */);
        free_tree(tree);
        return nullptr;
    }
    return tree;
}

TreeNode* parse_value_expr(LexState& ls, uint8_t mode, const Type* array) {
    TreeNode* n = parse_expr_mode(ls, mode);
    exprs.mode = 0;
    if (!n) return nullptr;
    n = make_operator_node(ls, OP_END, n, nullptr);
    if (mode == EM_BIT && !is_constant_tree(n)) n = make_operator_node(ls, OP_ADDR, n, nullptr);
    if (!n || !is_constant_tree(n)) {
        alert_raise(188 /* "constant expression required" */);
        free_tree(n);
        return nullptr;
    }
    if (mode == EM_DIMENSION) {
        if (!is_integral(n->tn_type)) {
            alert_raise(189 /* "illegal type for array dimension" */);
            free_tree(n);
            return nullptr;
        }
        int64_t v = 0;
        bool small = n->tn_type.ty_basic < TINT && n->tn_type.ty_basic != TENUM;
        if (small || !const_value(ls, n, &v) || v <= 1)
            n = convert_node(ls, n, basic_type(index_type(ls, array ? *array : basic_type(TINT), TINDEX + 1)));
    }
    return n;
}

void print_expr(LexState& ls, const TreeNode* n, FILE* stream) {
    while (n && (n->tn_op == OP_CONV || n->tn_op == OP_ASSIGNCONV)) n = n->tn_left;
    if (!n) return;
    if (n->tn_op == OP_IDENT) {
        if (n->tn_sym) fputs(n->tn_sym->sy_name, stream);
        return;
    }
    if (n->tn_op == OP_ICONST) {
        fprintf(stream, "%lld", (long long)n->tn_value);
        return;
    }
    if (n->tn_op == OP_SIZEOF && n->tn_left && n->tn_left->tn_op == OP_TYPENAME) {
        fputs("sizeof(", stream);
        print_type_prefix(ls, n->tn_left->tn_type, stream);
        print_type_suffix(ls, n->tn_left->tn_type, stream);
        fputs(")", stream);
        return;
    }
    const OperatorRow* row = operator_row(n->tn_op);
    if (!row || (row->op_kind & OK_LEAF)) return;
    fputs("(", stream);
    if (row->op_kind & OK_BINARY) {
        print_expr(ls, n->tn_left, stream);
        fputs(row->op_code, stream);
        print_expr(ls, n->tn_right, stream);
    } else {
        fputs(row->op_code, stream);
        print_expr(ls, n->tn_left, stream);
    }
    fputs(")", stream);
}
