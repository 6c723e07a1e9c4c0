// Operator nodes: make_operator_node applies, in a fixed order, the decay,
// lvalue, bit, pointer and arithmetic rules of each operator's row; the
// conversion routines; and const_value, which evaluates at the width of
// every node's type so that declarations see the values C gives them.
#include "opnode.h"

#include <cstring>

#include "alert.h"
#include "attrib.h"
#include "decl.h"
#include "emit.h"
#include "expr.h"
#include "lex.h"
#include "qualif.h"
#include "settings.h"
#include "stmt.h"
#include "sym.h"
#include "typecmp.h"

namespace {

bool is_bit(const Type& t) { return t.ty_modif == MNORM && !t.ty_ref && t.ty_basic == TBIT; }
bool is_void(const Type& t) {
    const Type& s = strip_links(t);
    return s.ty_modif == MNORM && !s.ty_ref && s.ty_basic == TVOID;
}
bool is_signed_code(uint32_t b) { return b < TFLOAT && !(b & 1) && b != TBIT; }
bool is_signed_type(const Type& t) {
    return t.ty_modif == MNORM && !t.ty_ref && (is_signed_code(t.ty_basic) || t.ty_basic == TENUM);
}

// A pointer to `t`: a plain level takes one more pointer bit, an array or
// function level goes behind a link first.
Type pointer_to(LexState& ls, const Type& t) {
    Type p = t;
    if (t.ty_modif != MNORM) {
        p = Type{};
        p.ty_basic = TLINK;
        p.ty_link = decl_fake_level(ls, t);
    }
    add_pointer_level(p);
    return p;
}

TreeNode* node2(uint32_t op, TreeNode* l, TreeNode* r, const Type& t) {
    TreeNode* n = new_tree_node(op);
    n->tn_left = l;
    n->tn_right = r;
    n->tn_type = t;
    return n;
}

TreeNode* int_const(int64_t v, uint32_t basic) {
    TreeNode* n = new_tree_node(OP_ICONST);
    n->tn_value = v;
    n->tn_type = basic_type(basic);
    return n;
}

bool reads_write_only(LexState& ls, const TreeNode* e) {
    if (!e) return false;
    uint64_t q = strip_links(e->tn_type).ty_qualif | e->tn_type.ty_qualif;
    if (!q) return false;
    for (const QualRow& r : ls.quals->table)
        if (r.name && (r.flags & QF_WRONLY) && (q & r.mask)) return true;
    return false;
}

void report_read_only(LexState& ls, const TreeNode* e) {
    uint64_t q = e->tn_type.ty_qualif | strip_links(e->tn_type).ty_qualif;
    if (!q) return;
    for (const QualRow& r : ls.quals->table)
        if (r.name && (r.flags & QF_RDONLY) && (q & r.mask))
            alert_raise(364 /* "attempt to modify object qualified %s" */, r.name);
}

// The current function's return type: its type without the function level.
Type return_type(LexState& ls) {
    Symbol* fn = stmt_current_function(ls);
    Type t = fn ? fn->sy_type : basic_type(TINT);
    dereference_type(t);
    return t;
}

// The member "." of a struct or union: the right operand, an identifier of
// the member name space, becomes a member leaf.
TreeNode* member_node(LexState& ls, TreeNode* left, TreeNode* right) {
    const Type& lt = strip_links(left->tn_type);
    if (lt.ty_modif != MNORM || lt.ty_ref || (lt.ty_basic != TSTRUCT && lt.ty_basic != TUNION)) {
        alert_raise(196 /* "struct/union required" */);
        free_tree(right);
        return left;
    }
    if (right->tn_op != OP_IDENT || !right->tn_sym) {
        alert_raise(197 /* "struct/union member expected" */);
        free_tree(right);
        return left;
    }
    Symbol* tag = lt.ty_tag;
    if (!tag || !(tag->sy_flags & DEFINED)) {
        alert_raise(198 /* "undefined struct/union \"%s\"" */, tag ? tag->sy_name : "");
        free_tree(right);
        return left;
    }
    Symbol* m = find_member(tag, right->tn_sym->sy_name);
    free_tree(right);
    if (!m) return left;
    TreeNode* leaf = new_tree_node(OP_MEMBER);
    leaf->tn_sym = m;
    leaf->tn_member = m->sy_index;
    leaf->tn_type = m->sy_type;
    uint64_t q = left->tn_type.ty_qualif;
    if (q && m->sy_type.ty_ref) {
        // the member of a const struct is itself const: a pointer member
        // becomes a const pointer (behind a link level), not a pointer to
        // const
        Type w{};
        w.ty_basic = TLINK;
        w.ty_link = decl_fake_level(ls, m->sy_type);
        w.ty_qualif = q;
        leaf->tn_type = w;
    } else {
        leaf->tn_type.ty_qualif |= q;
    }
    return node2(OP_DOT, left, leaf, leaf->tn_type);
}

// The result type of rule 9 (the two branches of "?:").
TreeNode* conditional_branches(LexState& ls, TreeNode* l, TreeNode* r) {
    Type t = l->tn_type;
    if (is_void_pointer(r->tn_type)) t = r->tn_type;
    if (isptr(l->tn_type) && isptr(r->tn_type)) t.ty_qualif |= r->tn_type.ty_qualif;
    if (is_arith(l->tn_type) && is_arith(r->tn_type)) t = basic_type(arith_common_type(ls, l->tn_type, r->tn_type, true));
    if (isptr(t) && is_null_constant(ls, l)) t = r->tn_type;
    l = convert_node(ls, l, t);
    r = convert_node(ls, r, t);
    return node2(OP_COLON, l, r, t);
}

// Step 16: the constant of "=/", "=%" and friends takes its smallest type.
void retype_compound_constant(LexState& ls, uint32_t op, TreeNode* left, TreeNode*& right) {
    bool fl = is_floating(right->tn_type);
    bool applies = op == OP_ASDIV || op == OP_ASMOD ||
                   ((op == OP_ASADD || op == OP_ASSUB || op == OP_ASMUL) && is_integral(left->tn_type) && fl);
    if (!applies || !is_arith(right->tn_type)) return;
    int64_t v;
    if (!fl && const_value(ls, right, &v)) right->tn_type = basic_type(smallest_int_type(v));
    bool promote = is_signed_type(right->tn_type);
    right = convert_integral(ls, right, arith_common_type(ls, left->tn_type, right->tn_type, promote), false);
}

// Step 12: pointer plus or minus an integer scales the integer.
TreeNode* scale_index(LexState& ls, TreeNode* ptr, TreeNode* integer) {
    uint32_t k = index_type(ls, ptr->tn_type, integer->tn_type.ty_basic);
    TreeNode* size = convert_integral(ls, element_size(ptr, k & 1), k, false);
    TreeNode* i = convert_integral(ls, integer, k, false);
    return convert_integral(ls, node2(OP_MUL, i, size, basic_type(k)), k, false);
}

bool pointer_ops(LexState& ls, uint32_t op, const OperatorRow& row, TreeNode*& left, TreeNode*& right, TreeNode*& result) {
    bool binary = row.op_kind & OK_BINARY;
    if (binary && !(right && isptr(right->tn_type))) return false;
    if (binary && (row.op_check & 0x8000) && same_space(ls, left->tn_type, right->tn_type) &&
        (is_void_pointer(left->tn_type) || is_void_pointer(right->tn_type))) {
        if (is_void_pointer(left->tn_type))
            right = convert_node(ls, right, left->tn_type);
        else
            left = convert_node(ls, left, right->tn_type);
        return false;
    }
    if (binary && !pointer_targets_compatible(ls, left->tn_type, right->tn_type) &&
        !pointer_targets_compatible(ls, right->tn_type, left->tn_type))
        alert_raise(366 /* "operands of \"%.3s\" not same pointer type" */, row.op_code);
    if (row.op_result == 9) return false;
    if (op == OP_SUB) {
        TreeNode* size = element_size(left, 0);
        Type idx = basic_type(TINDEX);
        TreeNode* diff = node2(OP_SUB, convert_node(ls, left, idx), convert_node(ls, right, idx), idx);
        result = node2(OP_DIV, diff, convert_node(ls, size, idx), idx);
        return true;
    }
    if (binary && !types_compatible(ls, left->tn_type, right->tn_type, false)) right = convert_node(ls, right, left->tn_type);
    return false;
}

bool signedness_sensitive(const OperatorRow& row) { return row.op_kind & OK_SIGNED; }

void arithmetic_ops(LexState& ls, const OperatorRow& row, TreeNode*& left, TreeNode*& right) {
    if (row.op_check & 0x0040) {
        uint32_t b = arith_common_type(ls, left->tn_type, right->tn_type, true);
        bool sens = signedness_sensitive(row);
        right = is_integral(basic_type(b)) ? convert_integral(ls, right, b, sens && is_constant_tree(left))
                                           : convert_node(ls, right, basic_type(b));
        left = is_integral(basic_type(b)) ? convert_integral(ls, left, b, sens && is_constant_tree(right))
                                          : convert_node(ls, left, basic_type(b));
    } else if (row.op_check & 0x4000) {
        uint32_t b = arith_common_type(ls, left->tn_type, left->tn_type, true);
        left = convert_node(ls, left, basic_type(b));
    }
    if (!(row.op_check & 0x0010)) {
        if (!is_integral(left->tn_type) || (right && (row.op_kind & OK_BINARY) && !is_integral(right->tn_type)))
            alert_raise(205 /* "integral type required" */);
    }
}

// Steps 15: operands of other types.
bool other_operands(LexState& ls, uint32_t op, const OperatorRow& row, TreeNode*& left, TreeNode*& right, TreeNode*& result) {
    bool binary = row.op_kind & OK_BINARY;
    if (row.op_check & 0x0080) {
        bool lv = is_void(left->tn_type), rv = binary && right && is_void(right->tn_type);
        if (op == OP_COLON && lv && rv) {
        } else if (op == OP_CONV && right && is_void(right->tn_type) && left->tn_op == OP_CALL) {
            left->tn_type = basic_type(TVOID);
            free_tree(right);
            result = left;
            return true;
        } else if (lv || rv) {
            alert_raise(206 /* "illegal use of void expression" */);
        }
    }
    if (!(row.op_check & 0x0200)) {
        // the right operand of "?" is the ":" of the two branches, which
        // may be structs or void (the ":" row checks them)
        bool right_checked = binary && right && op != OP_QUEST;
        if (!is_scalar(left->tn_type) || (right_checked && !is_scalar(right->tn_type)))
            alert_raise(207 /* "simple type required for \"%.3s\"" */, row.op_code);
    }
    if ((row.op_check & 0x3000) == 0x1000 && binary && right) {
        if (row.op_check & 0x8000) {
            if (isptr(left->tn_type) && is_null_constant(ls, right))
                right = convert_node(ls, right, left->tn_type);
            else if (isptr(right->tn_type) && is_null_constant(ls, left))
                left = convert_node(ls, left, right->tn_type);
        }
        if (!types_compatible(ls, left->tn_type, right->tn_type, false) &&
            !(is_arith(left->tn_type) && is_arith(right->tn_type)))
            alert_raise(208 /* "operands of \"%.3s\" not same type" */, row.op_code);
    }
    // the truth-value operators are checked by make_logical
    if (!(row.op_check & 0x0080) && !(row.op_check & 0x0200) && !(row.op_check & 0x0003))
        alert_raise(209 /* "type conflict" */);
    return false;
}

Type result_type(LexState& ls, const OperatorRow& row, const TreeNode* left, const TreeNode* right) {
    switch (row.op_result) {
    case 1:
        return left->tn_type;
    case 2:
        return right ? right->tn_type : left->tn_type;
    case 3: {
        Type t = left->tn_type;
        dereference_type(t);
        return t;
    }
    case 4:
        return pointer_to(ls, left->tn_type);
    case 5:
        return basic_type(TINT);
    case 6:
        return basic_type(TBIT);
    case 8:
        return basic_type(SIZE_TYPE);
    default:
        return basic_type(TVOID);
    }
}
}  // namespace

Type basic_type(uint32_t basic) {
    Type t{};
    t.ty_basic = basic;
    return t;
}

// ---- conversions ----------------------------------------------------------------

TreeNode* convert_node(LexState& ls, TreeNode* e, const Type& to) {
    if (!e) return nullptr;
    if (isptr(e->tn_type) && isptr(to) && tysize(ls, index_type(ls, to, TPTRSIZE)) < tysize(ls, index_type(ls, e->tn_type, TPTRSIZE)))
        alert_raise(354 /* "possible pointer truncation" */);
    // an aggregate that differs only in qualifiers needs no conversion
    if (types_compatible(ls, e->tn_type, to, false) && (same_qualifiers(ls, e->tn_type, to) || !is_scalar(e->tn_type)))
        return e;
    // An integer constant is retyped rather than converted: its value stays
    // as written, and const_value reads it at the new type's width.
    if (e->tn_op == OP_ICONST && is_scalar(to)) {
        // a value already retyped once keeps what that type made of it
        int64_t v;
        if (e->tn_member == CONST_RETYPED && const_value(ls, e, &v)) e->tn_value = v;
        e->tn_type = to;
        e->tn_member = CONST_RETYPED;
        return e;
    }
    if (!is_scalar(e->tn_type) && !is_void(to) && !(isaray(e->tn_type) || isftn(e->tn_type))) {
        alert_raise(181 /* "non-scalar types can't be converted to other types" */);
        return e;
    }
    return node2(OP_CONV, e, new_type_leaf(to), to);
}

TreeNode* convert_integral(LexState& ls, TreeNode* e, uint32_t b, bool loud) {
    if (!e) return nullptr;
    const Type& t = e->tn_type;
    if ((b & 1) && b < TFLOAT && is_arith(t) && is_signed_type(t) && !is_floating(t)) {
        if (!is_constant_tree(e)) {
            if (loud)
                alert_raise(355 /* "implicit signed to unsigned conversion" */);
            else
                alert_raise(373 /* "implicit signed to unsigned conversion" */);
        }
        if (tysize(ls, b) > tysize(ls, t.ty_basic == TENUM ? TINT : t.ty_basic)) e = convert_node(ls, e, basic_type(b & ~1u));
    }
    return convert_node(ls, e, basic_type(b));
}

TreeNode* convert_assign(LexState& ls, TreeNode* e, const Type& to, bool strict) {
    if (!e) return nullptr;
    const Type& from = e->tn_type;
    if (types_compatible(ls, from, to, false)) return convert_node(ls, e, to);
    bool fp = isptr(from), tp = isptr(to);
    if (is_arith(from) && is_arith(to)) {
        if (is_floating(from) && is_integral(to)) alert_raise(356 /* "implicit conversion of float to integer" */);
    } else if (is_integral(from) && tp) {
        if (!strict || from.ty_basic == TINDEX) return e;
        if (!is_null_constant(ls, e)) alert_raise(357 /* "illegal conversion of integer to pointer" */);
    } else if (fp && is_integral(to)) {
        alert_raise(358 /* "illegal conversion of pointer to integer" */);
    } else if (!fp || !tp) {
        alert_raise(182 /* "illegal conversion between types" */);
        return e;
    } else if (!is_void_pointer(from) && !is_void_pointer(to)) {
        bool ff = function_pointer_target(from) != nullptr, tf = function_pointer_target(to) != nullptr;
        if (tf && !ff)
            alert_raise(2029 /* "a function pointer cannot be used to hold the address of data" */);
        else if (ff && !tf)
            alert_raise(2030 /* "a data pointer cannot be used to hold the address of a function" */);
        else if (!same_space(ls, from, to) || !pointer_targets_compatible(ls, to, from))
            alert_raise(359 /* "illegal conversion between pointer types" */);
    }
    if (is_arith(to) && to.ty_basic != TENUM && is_integral(to)) return convert_integral(ls, e, to.ty_basic, false);
    return convert_node(ls, e, to);
}

TreeNode* make_logical(LexState& ls, TreeNode* e) {
    if (!e) return nullptr;
    if (!is_scalar(e->tn_type)) {
        alert_raise(199 /* "logical type required" */);
        return e;
    }
    if (is_bit(e->tn_type)) return e;
    TreeNode* zero = convert_node(ls, int_const(0, TINT), e->tn_type);
    return node2(OP_NE, e, zero, basic_type(TBIT));
}

TreeNode* decay_array(LexState& ls, TreeNode* e) {
    if (!e || !isaray(e->tn_type)) return e;
    Type elem = strip_links(e->tn_type);
    elem.ty_modif = MNORM;
    elem.ty_dimexpr = nullptr;
    elem.ty_dim = 0;
    elem.ty_qualif |= e->tn_type.ty_qualif;
    Type p = pointer_to(ls, elem);
    return node2(OP_ADDR, e, nullptr, p);
}

TreeNode* decay_function(LexState& ls, TreeNode* e) {
    for (int guard = 0; e && isftn(e->tn_type) && guard < 16; guard++)
        e = node2(OP_ADDR, e, nullptr, pointer_to(ls, e->tn_type));
    return e;
}

bool is_lvalue(const TreeNode* e) {
    if (!e) return false;
    if (e->tn_op == OP_DEREF) return true;
    if (e->tn_op == OP_IDENT)
        return e->tn_sym && (e->tn_sym->sy_flags & TYPED) && e->tn_sym->sy_sclass != EMEM && !isaray(e->tn_type);
    if (e->tn_op == OP_DOT) return is_lvalue(e->tn_left) && !isaray(e->tn_type);
    return false;
}

TreeNode* element_size(const TreeNode* p, unsigned flags) {
    Type target = p->tn_type;
    dereference_type(target);
    // The pointer stays the other operand of the scaled operation: the
    // sizeof repeats it without a copy. A constant is copied, since a
    // conversion may retype it in place.
    bool borrow = p->tn_op != OP_ICONST;
    TreeNode* deref = node2(OP_DEREF, borrow ? const_cast<TreeNode*>(p) : copy_expr_tree(p), nullptr, target);
    deref->tn_borrowed = borrow;
    TreeNode* size = node2(OP_SIZEOF, deref, nullptr, basic_type(SIZE_TYPE));
    if (!(flags & 1)) size->tn_type = basic_type(TINDEX);
    return size;
}

uint32_t index_type(LexState& ls, const Type& t, uint32_t b) {
    if (pointer_count(t.ty_ref) == 1 || (!t.ty_ref && isptr(t))) {
        uint64_t q = t.ty_qualif | strip_links(t).ty_qualif;
        for (int i = 0; q && i < 32; i++) {
            const QualRow& r = ls.quals->table[i];
            if (!r.name || !r.ptr_size || !(q & r.mask)) continue;
            for (uint32_t code : {TCHAR, TSHORT, TINT, TLONG})
                if (tysize(ls, code) == r.ptr_size) return code | (b & 1);
            alert_fatal(293 /* "bad size in index_type()" */);
        }
    }
    if (b == TPTRSIZE) return TPTRSIZE;
    return TINDEX | (b & 1);
}

// ---- constant evaluation ------------------------------------------------------------

namespace {
// The value at the width and signedness of `t`'s integer type.
int64_t fit(LexState& ls, int64_t v, const Type& t0) {
    const Type& t = strip_links(t0);
    if (t.ty_modif != MNORM || t.ty_ref) return v;
    uint32_t b = t.ty_basic == TENUM ? TINT : t.ty_basic;
    if (b == TBIT || b == T_BOOL) return v != 0;
    if (b >= TFLOAT || b == TNONE) return v;
    unsigned size = tysize(ls, b);
    if (size == 0 || size >= 8) return v;
    unsigned bits = size * 8;
    uint64_t mask = (uint64_t(1) << bits) - 1;
    uint64_t u = (uint64_t)v & mask;
    if (!(b & 1) && (u >> (bits - 1))) u |= ~mask;
    return (int64_t)u;
}

bool is_unsigned_operand(const TreeNode* n) {
    const Type& t = strip_links(n->tn_type);
    return t.ty_modif == MNORM && !t.ty_ref && t.ty_basic < TFLOAT && (t.ty_basic & 1);
}

bool sizeof_value(LexState& ls, const TreeNode* n, int64_t* out) {
    const TreeNode* o = n->tn_left;
    if (!o) return false;
    const Type& t = o->tn_type;
    if (isftn(t) || is_void(t) || is_bit(t) || !type_complete(t)) return false;
    uint64_t s = typeSize(ls, t);
    if (!s) return false;
    *out = (int64_t)s;
    return true;
}

bool value_of(LexState& ls, const TreeNode* n, int64_t* out);

bool binary_value(const TreeNode* n, int64_t a, int64_t b, int64_t* out) {
    bool uns = n->tn_left && is_unsigned_operand(n->tn_left);
    uint64_t ua = (uint64_t)a, ub = (uint64_t)b;
    switch (n->tn_op) {
    case OP_MUL:
        *out = (int64_t)(ua * ub);
        return true;
    case OP_ADD:
        *out = (int64_t)(ua + ub);
        return true;
    case OP_SUB:
        *out = (int64_t)(ua - ub);
        return true;
    case OP_DIV:
    case OP_MOD:
        if (b == 0) {
            alert_raise(743 /* "divide by zero" */);
            *out = a;
            return true;
        }
        if (uns)
            *out = (int64_t)(n->tn_op == OP_DIV ? ua / ub : ua % ub);
        else if (a == INT64_MIN && b == -1)
            *out = n->tn_op == OP_DIV ? a : 0;
        else
            *out = n->tn_op == OP_DIV ? a / b : a % b;
        return true;
    case OP_SHL:
        *out = (int64_t)(ua << (ub & 63));
        return true;
    case OP_SHR:
        *out = uns ? (int64_t)(ua >> (ub & 63)) : a >> (ub & 63);
        return true;
    case OP_LT:
        *out = uns ? ua < ub : a < b;
        return true;
    case OP_GT:
        *out = uns ? ua > ub : a > b;
        return true;
    case OP_LE:
        *out = uns ? ua <= ub : a <= b;
        return true;
    case OP_GE:
        *out = uns ? ua >= ub : a >= b;
        return true;
    case OP_EQ:
        *out = a == b;
        return true;
    case OP_NE:
        *out = a != b;
        return true;
    case OP_AND:
        *out = a & b;
        return true;
    case OP_XOR:
        *out = a ^ b;
        return true;
    case OP_OR:
        *out = a | b;
        return true;
    case OP_LAND:
        *out = a && b;
        return true;
    case OP_LOR:
        *out = a || b;
        return true;
    default:
        return false;
    }
}

bool value_of(LexState& ls, const TreeNode* n, int64_t* out) {
    if (!n) return false;
    int64_t a = 0, b = 0;
    switch (n->tn_op) {
    case OP_CONV:
    case OP_ASSIGNCONV:
        if (!value_of(ls, n->tn_left, &a)) return false;
        break;
    case OP_ICONST:
        a = n->tn_value;
        break;
    case OP_IDENT:
        if (!n->tn_sym || n->tn_sym->sy_sclass != EMEM) return false;
        a = n->tn_sym->sy_value;
        break;
    case OP_ADDR:
        if (!n->tn_left || n->tn_left->tn_op != OP_IDENT || !n->tn_left->tn_sym ||
            !(n->tn_left->tn_sym->sy_flags & ABSADDR))
            return false;
        a = n->tn_left->tn_sym->sy_address;
        break;
    case OP_SIZEOF:
        if (!sizeof_value(ls, n, &a)) return false;
        break;
    case OP_NEG:
    case OP_UPLUS:
    case OP_NOT:
    case OP_COMPL:
        if (!value_of(ls, n->tn_left, &a)) return false;
        a = n->tn_op == OP_NEG ? (int64_t)(0 - (uint64_t)a) : n->tn_op == OP_NOT ? !a : n->tn_op == OP_COMPL ? ~a : a;
        break;
    case OP_QUEST: {
        const TreeNode* c = n->tn_right;
        if (!c || c->tn_op != OP_COLON || !value_of(ls, n->tn_left, &a)) return false;
        if (!value_of(ls, a ? c->tn_left : c->tn_right, &a)) return false;
        break;
    }
    default: {
        const OperatorRow* row = operator_row(n->tn_op);
        if (!row || !(row->op_kind & OK_BINARY)) return false;
        if (!value_of(ls, n->tn_left, &a) || !value_of(ls, n->tn_right, &b)) return false;
        if (!binary_value(n, a, b, &a)) return false;
        break;
    }
    }
    *out = fit(ls, a, n->tn_type);
    return true;
}
}  // namespace

bool const_value(LexState& ls, const TreeNode* n, int64_t* out) {
    int64_t v = 0;
    if (!value_of(ls, n, &v)) return false;
    if (out) *out = v;
    return true;
}

bool is_constant_tree(const TreeNode* n) {
    if (!n) return false;
    const OperatorRow* row = operator_row(n->tn_op);
    if (n->tn_op == OP_IDENT) {
        const Symbol* s = n->tn_sym;
        if (!s) return false;
        if (strip_links(n->tn_type).ty_basic == TENUM && s->sy_sclass == EMEM) return true;
        return !s->sy_type.ty_ref && (s->sy_type.ty_qualif & 0x1) && s->sy_sclass != SAUTO;
    }
    if (row && (row->op_kind & OK_LEAF)) return row->op_kind & OK_CONST;
    switch (n->tn_op) {
    case OP_SIZEOF:
        return true;
    case OP_ADDR: {
        const TreeNode* o = n->tn_left;
        while (o && (o->tn_op == OP_DOT || o->tn_op == OP_CONV)) o = o->tn_left;
        if (o && o->tn_op == OP_DEREF) return is_constant_tree(o->tn_left);
        return o && o->tn_op == OP_IDENT && o->tn_sym &&
               (o->tn_sym->sy_sclass == SEXTERN || o->tn_sym->sy_sclass == SSTATIC);
    }
    case OP_DEREF:
        return n->tn_left && n->tn_left->tn_op == OP_ADDR && is_constant_tree(n->tn_left);
    default:
        break;
    }
    if (!row || !(row->op_kind & OK_CONST)) return false;
    if (!is_constant_tree(n->tn_left)) return false;
    if ((row->op_kind & OK_BINARY) && !is_constant_tree(n->tn_right)) return false;
    return true;
}

bool is_null_constant(LexState& ls, const TreeNode* n) {
    while (n && n->tn_op == OP_CONV && is_integral(n->tn_type)) n = n->tn_left;
    if (!n || !is_integral(n->tn_type)) return false;
    int64_t v;
    return const_value(ls, n, &v) && v == 0;
}

// ---- operator nodes ---------------------------------------------------------------

namespace {

// An operator node being made: its row and the operands as they change.
struct Operands {
    uint32_t op;
    const OperatorRow& row;
    bool binary;
    uint16_t check;
    TreeNode* left;
    TreeNode* right;
};

// Attribute uses, bits under "~", the address of a register variable, and
// the decay of arrays and functions.
void opnode_prepare(LexState& ls, Operands& o) {
    // 1. deprecated and unsupported identifiers are told where they are used
    check_attribute_use(o.left);
    if (o.binary) check_attribute_use(o.right);
    // 2-3. bits under "~", the address of a register variable
    if (o.op == OP_COMPL && ls.set->bit_keywords && is_bit(o.left->tn_type))
        o.left = convert_node(ls, o.left, basic_type(TINT));
    if (o.op == OP_ADDR && o.left->tn_op == OP_IDENT && o.left->tn_sym && o.left->tn_sym->sy_sclass == SREGISTER)
        alert_raise(200 /* "taking the address of a register variable is illegal" */);

    // 4. decay
    if (!(o.check & 0x0100)) o.left = decay_array(ls, o.left);
    if (o.binary && o.right && !(o.check & 0x0800)) o.right = decay_array(ls, o.right);
    if (o.op == OP_CALL) {
        if (isptr(o.left->tn_type) && function_pointer_target(o.left->tn_type)) {
            // (a const pointer stands behind a link level of its own)
            const Type* p = &o.left->tn_type;
            while (p->ty_modif == MNORM && !p->ty_ref && p->ty_basic == TLINK && p->ty_link) p = &p->ty_link->sy_type;
            Type t = linked_type(*p);
            o.left = node2(OP_DEREF, o.left, nullptr, t);
        }
    } else {
        if (!(o.check & 0x0100)) o.left = decay_function(ls, o.left);
        if (o.binary && o.right && !(o.check & 0x0800)) o.right = decay_function(ls, o.right);
    }
}

// The operand an operator needs as an lvalue (or as a pointer). Returns
// true when a redundant "&" leaves the operand itself as the node.
bool opnode_lvalue(LexState& ls, Operands& o) {
    if ((o.check & 0x3000) == 0x3000) {
        if (!isptr(o.left->tn_type)) alert_raise(981 /* "pointer required" */);
        return false;
    }
    if (!(o.check & 0x2000)) return false;
    TreeNode* left = o.left;
    if (is_lvalue(left)) {
        if (o.op != OP_ADDR && !isptr(left->tn_type)) report_read_only(ls, left);
        return false;
    }
    if (o.op != OP_ADDR) {
        alert_raise(202 /* "only lvalues can be assigned to or modified" */);
        return false;
    }
    if (left->tn_op == OP_ADDR && left->tn_left && isaray(left->tn_left->tn_type)) {
        alert_raise(362 /* "redundant \"&\" applied to array" */);
        return true;
    }
    if (left->tn_op == OP_ADDR && left->tn_left && isftn(left->tn_left->tn_type)) {
        alert_raise(363 /* "redundant \"&\" or \"*\" applied to function address" */);
        return true;
    }
    alert_raise(201 /* "taking the address of this object is illegal" */);
    return false;
}

// Bit operands become ints where the operator needs a number.
// (the rvalue use of a bit, code 63, leaves it a bit: the truth values
// of comparisons stay as they are until an operator needs a number)
void opnode_bit_operands(LexState& ls, Operands& o) {
    uint32_t op = o.op;
    const OperatorRow& row = o.row;
    bool truth = (o.check & 0x0003) || op == OP_END;
    if (truth) return;
    if (is_bit(o.left->tn_type)) {
        bool keep = (row.op_kind & OK_BITOPS) && ls.set->bit_keywords &&
                    ((row.op_kind & OK_RIGHT) || (o.right && is_bit(o.right->tn_type)));
        if (!keep) {
            // only a bit object is refused: the truth value of a comparison
            // is an int in C and simply becomes one
            if ((row.op_kind & OK_RIGHT) && op != OP_NEG && op != OP_UPLUS && op != OP_SIZEOF && op != OP_COLON &&
                op != OP_ADDR && is_lvalue(o.left))
                alert_raise(203 /* "illegal operation on bit variable" */);
            if (op != OP_SIZEOF && op != OP_ADDR && op != OP_COLON) o.left = convert_node(ls, o.left, basic_type(TINT));
        }
    }
    if (o.binary && o.right && is_bit(o.right->tn_type) && !(is_bit(o.left->tn_type) && (row.op_kind & OK_BITOPS)) &&
        op != OP_COLON)
        o.right = convert_node(ls, o.right, basic_type(TINT));
}

// The value a return statement gives back, converted to the function's type.
TreeNode* opnode_return_value(LexState& ls, uint32_t op, TreeNode* left) {
    if (left->tn_op == OP_ADDR && left->tn_left && left->tn_left->tn_op == OP_IDENT && left->tn_left->tn_sym &&
        left->tn_left->tn_sym->sy_sclass != SEXTERN && left->tn_left->tn_sym->sy_sclass != SSTATIC)
        alert_raise(365 /* "pointer to non-static object returned" */);
    Type rt = return_type(ls);
    if (is_void(rt)) {
        alert_raise(204 /* "void function can't return a value" */);
        return node2(op, left, nullptr, basic_type(TVOID));
    }
    left = convert_assign(ls, left, rt, true);
    return node2(op, left, nullptr, basic_type(TVOID));
}

// An integer added to a pointer is scaled by the size of what it points
// at (the pointer goes left). Returns true when it was.
bool opnode_scale(LexState& ls, Operands& o) {
    if (!(o.check & 0x0004) || !o.binary || !o.right) return false;
    if (isptr(o.left->tn_type) && is_integral(o.right->tn_type)) {
        o.right = scale_index(ls, o.left, o.right);
        return true;
    }
    if (o.op == OP_ADD && is_integral(o.left->tn_type) && isptr(o.right->tn_type)) {
        TreeNode* p = o.right;
        o.right = scale_index(ls, p, o.left);
        o.left = p;
        return true;
    }
    return false;
}

// Steps 16 to 20: compound constants, the assignment's conversion, unary
// plus, a constant's cast, and the node itself.
TreeNode* opnode_finish(LexState& ls, Operands& o) {
    uint32_t op = o.op;
    uint16_t check = o.check;
    TreeNode*& left = o.left;
    TreeNode*& right = o.right;
    // 16. compound operators with a constant operand
    if (right && op >= OP_ASADD && op <= OP_ASMOD && is_arith(left->tn_type)) retype_compound_constant(ls, op, left, right);

    // 17. assignment-like
    if ((check & 0x0400) && right) {
        bool bool_arith = ls.set->bool_type && left->tn_type.ty_basic == T_BOOL && !left->tn_type.ty_ref &&
                          op != OP_ASSIGN && (check & 0x0030);
        if (!bool_arith) right = convert_assign(ls, right, left->tn_type, !(check & 0x0004));
    }

    // 18. unary plus builds no node
    if (op == OP_UPLUS) {
        if (is_arith(left->tn_type))
            return convert_node(ls, left, basic_type(arith_common_type(ls, left->tn_type, left->tn_type, true)));
        return left;
    }

    // 19. a conversion of an integer constant retypes it
    if (op == OP_CONV && left->tn_op == OP_ICONST && right) {
        left->tn_type = right->tn_type;
        free_tree(right);
        return left;
    }

    // 20. the node
    if (o.row.op_result == 9) return conditional_branches(ls, left, right);
    Type t = result_type(ls, o.row, left, right);
    return node2(op, left, o.binary ? right : nullptr, t);
}
}  // namespace

TreeNode* make_operator_node(LexState& ls, uint32_t op, TreeNode* left, TreeNode* right) {
    const OperatorRow* rowp = operator_row(op);
    if (!rowp || !left) {
        free_tree(left);
        free_tree(right);
        return nullptr;
    }
    Operands o{op, *rowp, (rowp->op_kind & OK_BINARY) != 0, rowp->op_check, left, right};
    uint16_t check = o.check;
    opnode_prepare(ls, o);

    // 5. write-only objects are not read
    if (op == OP_ASSIGN ? reads_write_only(ls, o.right)
                        : (op != OP_END && (reads_write_only(ls, o.left) || reads_write_only(ls, o.right))))
        alert_raise(1418 /* "attempt to read \"control\" qualified object which is Write-Only" */);

    // 6. lvalues, 7. bit operands
    if (opnode_lvalue(ls, o)) return o.left;
    opnode_bit_operands(ls, o);

    // 8. the rvalue use of an operand, 9. the return value, 10. members
    if (op == OP_END) return o.left;
    if (op == OP_RETVAL) return opnode_return_value(ls, op, o.left);
    if (op == OP_DOT) return o.right ? member_node(ls, o.left, o.right) : o.left;

    // 11. truth values
    if (check & 0x0002) o.left = make_logical(ls, o.left);
    if ((check & 0x0001) && o.right) o.right = make_logical(ls, o.right);

    // 12. pointer scaling
    bool scaled = opnode_scale(ls, o);

    TreeNode* result = nullptr;
    if ((check & 0x0008) && isptr(o.left->tn_type) && pointer_ops(ls, op, o.row, o.left, o.right, result)) return result;
    // 14. arithmetic
    bool arith = (check & 0x0030) && is_arith(o.left->tn_type) && (!o.binary || !o.right || is_arith(o.right->tn_type));
    if (arith) {
        arithmetic_ops(ls, o.row, o.left, o.right);
    } else if (!scaled && !((check & 0x0008) && (isptr(o.left->tn_type) || (o.right && isptr(o.right->tn_type))))) {
        // 15. other operands
        if (other_operands(ls, op, o.row, o.left, o.right, result)) return result;
    }
    return opnode_finish(ls, o);
}
