// Basic types and their sizes: the size table with its defaults, the -Z
// list that replaces them, and the size of a basic code.
#include "type.h"

#include <cctype>
#include <cstdlib>

#include "alert.h"
#include "lex.h"
#include "settings.h"

namespace {
// This single record is shared by every size query and type walk below. It stands before init_once
// in the file, so it is constructed before that object's constructor fills the size table.
TypeState types;
// A row holds a code, a size in bytes and the largest signed value. The order matters: tysize
// picks rows by index (2 int, 4 long, 6 index, 9 boolean), and the entries of a -Z list are
// matched to rows by position. Moving a row means changing those places too.
constexpr SizeRow default_sizes[SIZE_ROWS] = {
    {4, 1, 127},        {6, 2, 32767},  {8, 2, 32767}, {10, 3, 8388607}, {12, 4, 2147483647},
    {14, 8, INT64_MAX}, {16, 2, 32767}, {18, 4, 0},    {20, 8, 0},       {3, 1, 1},
};
// Loads the defaults during static initialisation, so sizes can be asked for even when no -Z list
// is given.
struct Init {
    Init() { type_reset_sizes(); }
} init_once;

// Bit 0 marks the unsigned form and is cleared first, so both forms share a row: 9 becomes 8 and
// finds row 2. T_BOOL is odd and therefore cannot be found here; tysize reaches its row by index.
int row_of(uint32_t code) {
    code &= ~1u;
    for (int i = 0; i < SIZE_ROWS; i++)
        if (types.size_table[i].code == code) return i;
    return -1;
}
}  // namespace

const TypeState& type_state() { return types; }

void type_reset_sizes() {
    for (int i = 0; i < SIZE_ROWS; i++) types.size_table[i] = default_sizes[i];
    // Zero makes tysize take the pointer size from the index row, 2 bytes with the defaults.
    types.default_pointer_size = 0;
}

// Entries are matched to rows by position and change the table in place, so rows that get no
// usable entry keep what they had. Without int24, "1,2,2,4,8,2,4,8,1p3" fills rows 0, 1, 2, 4, 5,
// 6, 7, 8 and 9 and then sets the pointer size to 3.
void parse_size_list(LexState& ls, const char* text) {
    const char* p = text;
    for (int row = 0; row < SIZE_ROWS; row++) {
        // Without int24 the list has no entry for short long. The row is skipped without consuming
        // text, so the fourth entry goes to long.
        if (row == 3 && !ls.set->int24) continue;
        // One entry: digits up to a ',' (a missing entry is an empty one).
        unsigned long s = 0;
        bool digits = false;
        while (isdigit((unsigned char)*p)) {
            // Accumulation stops once s reaches 1000, so a long run of digits cannot overflow, yet
            // the value still fails the limit of 8 below. The remaining digits are consumed all
            // the same.
            if (s < 1000) s = s * 10 + (unsigned long)(*p - '0');
            p++;
            digits = true;
        }
        if (!digits || s == 0 || s > 8) {
            // The row keeps its size; a size beyond 8 bytes cannot be held.
            alert_raise(210 /* "bad size list" */);
        } else {
            types.size_table[row].size = (uint8_t)s;
            // The largest signed value has all bits but the sign bit set: size 2 gives (1 << 15) -
            // 1 = 32767. Size 8 shifts by 63, which is why the arithmetic is unsigned.
            types.size_table[row].largest = (int64_t)((((uint64_t)1) << (8 * s - 1)) - 1);
        }
        if (*p == ',') {
            p++;
        } else if (*p == 'p' || *p == 'P') {
            // keep the remaining rows unchanged: the pointer size follows
            for (row++; row < SIZE_ROWS; row++)
                if (row != 3 || ls.set->int24) alert_raise(210 /* "bad size list" */);
            break;
        } else if (*p == 0) {
            // rows after the end of the list have no entry
            for (row++; row < SIZE_ROWS; row++)
                if (row != 3 || ls.set->int24) alert_raise(210 /* "bad size list" */);
            break;
        } else {
            break;
        }
    }
    // A 'p' without digits yields 0 from strtoul, which again selects the size of the index type.
    if (*p == 'p' || *p == 'P') types.default_pointer_size = (unsigned)strtoul(p + 1, nullptr, 10);
}

unsigned tysize(LexState& ls, uint32_t code) {
    switch (code) {
    case TBIT:
        // A bit has no size in bytes, so the request is reported; the result is 0 if the alert
        // returns.
        alert_raise(211 /* "taking sizeof bit is illegal" */);
        return 0;
    case T_BOOL:
        return ls.set->bool_type ? types.size_table[9].size : 0;
    case TENUM:
        return types.size_table[2].size;
    case TLLONG:
    case TLLONG + 1:
        // The size comes from the long row: with long at 4 bytes, long long takes 8 when the
        // option is on and 4 when it is off.
        return ls.set->long_long ? 2u * types.size_table[4].size : types.size_table[4].size;
    case TPTRSIZE:
        return types.default_pointer_size ? types.default_pointer_size : types.size_table[6].size;
    case TFLOAT:
    case TDOUBLE:
        return types.size_table[row_of(code)].size;
    default:
        // Every even code from TCHAR to TINDEX has a row and row_of folds the odd ones onto them,
        // so the index cannot be -1 here. Codes such as void, struct or a link fall through to 0.
        if (code >= TCHAR && code <= TINDEX + 1) return types.size_table[row_of(code)].size;
        return 0;
    }
}

// Unsigned codes give the value of their signed partner: 9 yields 32767 with the defaults. A code
// without a row yields 0.
int64_t type_largest(uint32_t code) {
    int r = row_of(code);
    return r < 0 ? 0 : types.size_table[r].largest;
}

// ---- predicates ------------------------------------------------------------------

#include <set>

#include "alloc.h"
#include <vector>

#include "expr.h"
#include "sym.h"

namespace {
// Being all zero, it reads as TNONE with no modifier and no pointers, so a walk that lands on it
// finds no further link and stops.
const Type no_type{};  // what a non-link type links to: never written
bool is_link(const Type& t) { return t.ty_basic == TLINK && t.ty_link; }
}  // namespace

// The result refers to the symbol's own type and not to a copy, so a later change to that symbol
// shows through it.
const Type& linked_type(const Type& t) { return is_link(t) ? t.ty_link->sy_type : no_type; }

// Pointer levels are stored as a run of ones from bit 0, so 7 means three levels. Counting stops
// at the first zero bit.
unsigned pointer_count(uint16_t ref) {
    unsigned n = 0;
    for (; ref & 1; ref >>= 1) n++;
    return n;
}

bool isftn_linked(const Type& t0) {
    const Type* t = &t0;
    for (int guard = 0; guard < 4096; guard++) {
        if (t->ty_modif == MFUNC) return true;
        // Only links that carry a qualifier are followed. A pointer level, an array or a plain
        // link ends the search with false, so a typedef without qualifiers has to be expanded
        // before it is recognised as a function.
        if (t->ty_modif != MNORM || !is_link(*t) || t->ty_ref || !t->ty_qualif) return false;
        t = &linked_type(*t);
    }
    return false;
}

// Follows bare links, qualified or not, to the first level that has a modifier, pointers or a
// basic type. Qualifiers on the skipped links are not carried into the result, so a caller that
// needs them must read them beforehand. The guard ends a chain of links that loops.
const Type& strip_linked(const Type& t0) {
    const Type* t = &t0;
    for (int guard = 0; guard < 4096; guard++) {
        if (t->ty_modif != MNORM || t->ty_ref || !is_link(*t)) return *t;
        t = &linked_type(*t);
    }
    return *t;
}

bool isptr_linked(const Type& t0) {
    const Type* t = &t0;
    for (int guard = 0; guard < 4096; guard++) {
        // The pointer bits of a function level describe what it returns, so this test must come
        // before the one on ty_ref. Otherwise a function returning a pointer would count as a
        // pointer.
        if (t->ty_modif == MFUNC) return false;
        if (t->ty_ref & 1) return true;
        if (!is_link(*t)) return false;
        const Type& l = linked_type(*t);
        if (l.ty_modif == MFUNC) return false;
        t = &l;
    }
    return false;
}

bool is_void_pointer(const Type& t0) {
    const Type* t = &t0;
    for (int guard = 0; guard < 4096; guard++) {
        // Exactly one pointer level is accepted: void * has ty_ref 1, while void ** has 3 and
        // fails.
        if (!is_link(*t)) return t->ty_basic == TVOID && t->ty_ref == 1 && t->ty_modif == MNORM;
        if (t->ty_ref || t->ty_modif || !t->ty_qualif) return false;
        t = &linked_type(*t);
    }
    return false;
}

bool is_basic(const Type& t, uint32_t code) { return t.ty_basic == code && !t.ty_ref && t.ty_modif == MNORM; }

bool is_scalar(const Type& t0) {
    if (t0.ty_modif != MNORM) return false;
    const Type* t = &t0;
    for (int guard = 0; guard < 4096; guard++) {
        if (t->ty_ref & 1) return true;
        // Codes below TVOID cover the number types, bit, boolean and enum; void, ellipsis, struct
        // and union lie at or above it.
        if (!is_link(*t)) return t->ty_basic < TVOID;
        t = &linked_type(*t);
        if (t->ty_modif == MFUNC) return false;
        if (t->ty_modif == MARRAY && !(t->ty_ref & 1)) return false;
    }
    return false;
}

const Type* function_pointer_target(const Type& t0) {
    // a qualified pointer (a const pointer to a function) stands behind a
    // link level of its own
    const Type* t = &t0;
    for (int guard = 0; guard < 4096 && t->ty_modif == MNORM && !t->ty_ref && is_link(*t); guard++)
        t = &linked_type(*t);
    // What remains must be a single pointer level over a link, since the function sits in the
    // linked level. A pointer to a pointer to a function has ty_ref 3 and gives null.
    if (t->ty_modif != MNORM || t->ty_ref != 1 || !is_link(*t)) return nullptr;
    const Type* l = &linked_type(*t);
    for (int guard = 0; guard < 4096; guard++) {
        // The returned level belongs to the symbol that holds it, so the caller must not free it.
        if (l->ty_modif == MFUNC) return l;
        if (l->ty_modif != MNORM || l->ty_ref || !is_link(*l) || !l->ty_qualif) return nullptr;
        l = &linked_type(*l);
    }
    return nullptr;
}

// The limit of 23 lets in TENUM (22) and keeps out TVOID (24). These three tests look at the given
// level alone and do not follow links.
bool is_arith(const Type& t) { return t.ty_modif == MNORM && !t.ty_ref && t.ty_basic < 23; }
bool is_integral(const Type& t) {
    return t.ty_modif == MNORM && !t.ty_ref && (t.ty_basic < TFLOAT || t.ty_basic == TENUM);
}
bool is_floating(const Type& t) {
    return t.ty_modif == MNORM && !t.ty_ref && (t.ty_basic == TFLOAT || t.ty_basic == TDOUBLE);
}

namespace {

bool complete_walk(const Type& t0);

// The member chain may end in null or lead back to the tag itself, so both end the loop. A tag
// that is not DEFINED is incomplete whatever its chain holds.
bool members_complete(const Symbol* tag) {
    if (!tag || !(tag->sy_flags & DEFINED)) return false;
    for (const Symbol* m = tag->sy_chain; m && m != tag; m = m->sy_chain)
        if (!complete_walk(m->sy_type)) return false;
    return true;
}

bool complete_walk(const Type& t0) {
    const Type* t = &t0;
    for (int guard = 0; guard < 4096; guard++) {
        if (!types.complete_seen.insert(t).second) return true;  // met again: a cycle ends here
        // A function is complete only if its parameters are; the walk then goes on to the return
        // type through the same level's basic code.
        if (t->ty_modif == MFUNC && t->ty_params) {
            for (uint16_t i = 0; i < t->ty_params->count; i++)
                if (!complete_walk(t->ty_params->types[i])) return false;
        }
        switch (t->ty_basic) {
        case TLINK:
            if (!t->ty_link) return false;
            t = &t->ty_link->sy_type;
            continue;
        case 0:
        case 17:
            return false;
        case T_BOOL:
            return true;
        case TENUM:
            // An enum keeps its tag in ty_link, whereas struct and union use ty_tag.
            return t->ty_link && (t->ty_link->sy_flags & DEFINED);
        case TSTRUCT:
        case TUNION:
            // A pointer to a struct or union needs no definition of it, so "struct s *" is
            // complete while s is still undefined.
            if (t->ty_ref) return true;
            return members_complete(t->ty_tag);
        default:
            return true;
        }
    }
    return true;
}
}  // namespace

bool type_complete(const Type& t) {
    // The set is cleared when an outermost call starts, not when it ends. Addresses left from an
    // earlier walk therefore cannot make a new one stop early.
    if (types.complete_depth++ == 0) types.complete_seen.clear();
    bool r = complete_walk(t);
    types.complete_depth--;
    return r;
}

// ---- accessors and editors ------------------------------------------------------

TreeNode* array_dimexpr(const Type& t) {
    // The expression returned still belongs to the type; use copy_expr_tree for one that must live
    // separately.
    const Type& s = strip_links(t);
    return s.ty_modif == MARRAY ? s.ty_dimexpr : nullptr;
}

namespace {
// Links are followed whatever pointer levels or modifiers they carry, so a pointer to a function
// finds its function level too. That is wider than isftn_linked, which stops at pointers.
const Type* function_level(const Type& t0) {
    const Type* t = &t0;
    for (int guard = 0; guard < 4096; guard++) {
        if (t->ty_modif == MFUNC) return t;
        if (!is_link(*t)) return nullptr;
        t = &linked_type(*t);
    }
    return nullptr;
}
}  // namespace

ParamList* function_params(const Type& t) {
    const Type* f = function_level(t);
    return f ? f->ty_params : nullptr;
}

void set_function_params(Type& t, ParamList* params) {
    // The level found may be the type of a typedef symbol, in which case everything that links to
    // that symbol sees the new list. The former list is not freed, and without a function level
    // nothing happens.
    if (const Type* f = function_level(t)) const_cast<Type*>(f)->ty_params = params;
}

uint16_t function_fflags(const Type& t) {
    const Type* f = function_level(t);
    return f ? f->ty_fflags : 0;
}

void add_pointer_level(Type& t) {
    if (t.ty_ref & 0x8000) alert_raise(256 /* "too much indirection" */);
    // Shifts in a one at the bottom: 3 becomes 7. If the alert returns with all sixteen bits set,
    // the top one drops out and the type stays at 0xFFFF.
    t.ty_ref = (uint16_t)(t.ty_ref * 2 + 1);
}

// The type is edited in place: a pointer level goes, or a function level turns into its return
// type. Links on the way are replaced by the level they name, so t may have changed even when 981
// is raised.
void dereference_type(Type& t) {
    for (int guard = 0; guard < 4096; guard++) {
        // a function level's pointers are those of what it returns: the
        // function goes first
        if (t.ty_ref && t.ty_modif != MFUNC) {
            t.ty_ref >>= 1;
            break;
        }
        if (t.ty_modif == MFUNC) {
            t.ty_modif = MNORM;
            t.ty_params = nullptr;
            t.ty_fflags = 0;
            break;
        }
        if (!is_link(t)) {
            alert_raise(981 /* "pointer required" */);
            return;
        }
        // The qualifiers of a link level are those of the object it types:
        // a const pointer (T *const) points at a T that is not const, and
        // a link wrapped around a function level (fastcall16, reentrant,
        // interrupt) qualifies the function, not what it returns.
        t = linked_type(t);
    }
    if (is_link(t) && !t.ty_ref && t.ty_modif == MNORM) {
        const Type& l = linked_type(t);
        // A bare link is folded into the level it names. If it has qualifiers, this is done only
        // for a target without pointers or modifier, since merging them elsewhere would qualify a
        // pointer, array or function instead of the object.
        if ((!l.ty_ref && l.ty_modif == MNORM) || !t.ty_qualif) {
            uint64_t q = t.ty_qualif;
            t = l;
            t.ty_qualif |= q;
        }
    }
}

ParamList* new_params(uint16_t count) {
    ParamList* p = (ParamList*)checked_calloc(sizeof(ParamList));
    p->count = count;
    // An empty list has a null types pointer, so readers must go by count.
    p->types = count ? (Type*)checked_callocN(count, sizeof(Type)) : nullptr;
    // The new list becomes the head of the chain. pl_prev is not set, so the record must arrive
    // zeroed; free_params relies on a null pl_prev to recognise the head.
    p->pl_next = types.param_lists;
    if (p->pl_next) p->pl_next->pl_prev = p;
    types.param_lists = p;
    return p;
}

TreeNode* copy_expr_tree(const TreeNode* n) {
    if (!n) return nullptr;
    // The node is first copied whole, which leaves text and children shared; the lines below
    // replace them with copies. A symbol the node refers to stays shared.
    TreeNode* c = new_tree_node(n->tn_op);
    *c = *n;
    c->tn_borrowed = false;  // the copy has its own copy of the operand
    if (n->tn_text) c->tn_text = checked_strdup(n->tn_text);
    c->tn_left = copy_expr_tree(n->tn_left);
    c->tn_right = copy_expr_tree(n->tn_right);
    return c;
}

ParamList* copy_params(LexState& ls, const ParamList* list) {
    if (!list) return nullptr;
    if (list->count > 32000) {
        // The result is null, which elsewhere means a function without a prototype.
        alert_raise(1035 /* "bad argument count (%u)" */, (unsigned)list->count);
        return nullptr;
    }
    ParamList* p = new_params(list->count);
    for (uint16_t i = 0; i < list->count; i++) {
        // The copy comes first, so the expansion edits this list's own entry and leaves the source
        // alone.
        copy_type(ls, list->types[i], p->types[i]);
        expand_typedef(ls, p->types[i]);
    }
    return p;
}

// No other type may still use the list: plain copies of a Type share the ty_params pointer. Nested
// lists are released for parameters that are themselves function levels.
void free_params(ParamList* list) {
    if (!list || list->count > 32000) return;
    for (uint16_t i = 0; i < list->count; i++)
        if (list->types[i].ty_modif == MFUNC) free_params(list->types[i].ty_params);
    free(list->types);
    if (list->pl_prev)
        list->pl_prev->pl_next = list->pl_next;
    else if (types.param_lists == list)
        types.param_lists = list->pl_next;
    if (list->pl_next) list->pl_next->pl_prev = list->pl_prev;
    free(list);
}

void copy_type(LexState& ls, const Type& source, Type& destination) {
    // The result is built in a local and stored last, so source and destination may be the same
    // object. Parameters and dimension are duplicated only where the modifier gives them meaning,
    // while the linked symbol stays shared.
    Type t = source;
    if (t.ty_modif == MFUNC)
        t.ty_params = copy_params(ls, source.ty_params);
    else
        t.ty_params = nullptr;
    if (t.ty_modif == MARRAY)
        t.ty_dimexpr = copy_expr_tree(source.ty_dimexpr);
    else
        t.ty_dimexpr = nullptr;
    destination = t;
}

// Folds one link per turn into t until it meets a type that is no link, a typedef not yet defined,
// or a level that cannot be merged.
void expand_typedef(LexState& ls, Type& t) {
    for (int guard = 0; guard < 4096; guard++) {
        if (!is_link(t)) return;
        Symbol* td = t.ty_link;
        if (!(td->sy_flags & DEFINED)) return;
        const Type& l = td->sy_type;
        if (t.ty_qualif) {
            // A qualified link is opened only when it is bare and names an array; otherwise the
            // qualifiers need the link level to sit on.
            if (t.ty_ref || t.ty_modif != MNORM || l.ty_modif != MARRAY) return;
            uint64_t q = t.ty_qualif;
            if (!l.ty_ref) {
                copy_type(ls, l, t);
                t.ty_qualif |= q;
                return;
            }
            // An array of pointers under a qualifier: the qualifier stays on
            // the array level, the element moves into a fake typedef.
            Symbol* f = new_fake_symbol(ls);
            f->sy_sclass = STYPEDEF;
            f->sy_declared = 1;
            Type elem = l;
            elem.ty_modif = MNORM;
            elem.ty_dimexpr = nullptr;
            elem.ty_dim = 0;
            f->sy_type = elem;
            Type a{};
            a.ty_modif = MARRAY;
            a.ty_dimexpr = copy_expr_tree(l.ty_dimexpr);
            a.ty_dim = l.ty_dim;
            a.ty_qualif = q;
            a.ty_basic = TLINK;
            a.ty_link = f;
            t = a;
            return;
        }
        // One level holds one modifier, and its pointers apply beneath it. A pointer to an array
        // typedef, or an array of them, therefore has to stay a link.
        if ((t.ty_ref || t.ty_modif != MNORM) && l.ty_modif != MNORM) return;
        // Pointer levels of both sides add up: a pointer to a typedef of char * has 1 + 1 = 2
        // levels, giving ty_ref 3. The cap of 16 keeps the mask within its 16 bits.
        unsigned n = pointer_count(t.ty_ref) + pointer_count(l.ty_ref);
        if (n > 16) {
            alert_raise(256 /* "too much indirection" */);
            n = 16;
        }
        Type r = t;
        r.ty_ref = (uint16_t)((1u << n) - 1);
        // If t is itself an array or function, it keeps its own modifier, dimension and parameters
        // and takes just the element or return type from the typedef.
        if (t.ty_modif == MNORM) {
            r.ty_modif = l.ty_modif;
            r.ty_dim = l.ty_dim;
            r.ty_fflags = l.ty_fflags;
            r.ty_dimexpr = l.ty_modif == MARRAY ? copy_expr_tree(l.ty_dimexpr) : nullptr;
            r.ty_params = l.ty_modif == MFUNC ? copy_params(ls, l.ty_params) : nullptr;
        }
        r.ty_tag = l.ty_tag;
        r.ty_link = l.ty_link;
        r.ty_basic = l.ty_basic;
        r.ty_qualif = l.ty_qualif;
        t = r;
    }
}

uint64_t typeSize(LexState& ls, const Type& t0) {
    uint64_t mult = 1;
    const Type* t = &t0;
    for (int guard = 0; guard < 4096; guard++) {
        // Dimensions multiply across links: two elements of a typedef for int[3] give 2 * 3 * 2 =
        // 12 bytes with the default int. A dimension that is zero or negative counts as 1.
        if (t->ty_modif == MARRAY) mult *= t->ty_dim > 0 ? (uint64_t)t->ty_dim : 1;
        if (t->ty_ref) return mult * tysize(ls, TPTRSIZE);
        if (is_link(*t)) {
            t = &linked_type(*t);
            continue;
        }
        switch (t->ty_basic) {
        case TENUM:
            return mult * tysize(ls, TINT);
        case TSTRUCT:
        case TUNION: {
            Symbol* tag = t->ty_tag;
            // a defined tag keeps its size: a struct that holds another is
            // not summed again for each struct around it
            if (tag && (tag->sy_flags & DEFINED) && tag->sy_size_known) return mult * tag->sy_size;
            uint64_t size = 0;
            if (tag)
                for (const Symbol* m = tag->sy_chain; m && m != tag; m = m->sy_chain) {
                    // A struct adds its members up and a union keeps the largest: a char and a
                    // long give 5 or 4 with the default sizes.
                    uint64_t s = typeSize(ls, m->sy_type);
                    if (t->ty_basic == TSTRUCT)
                        size += s;
                    else if (s > size)
                        size = s;
                }
            // The size of an undefined tag is not kept, as members may still be added. A kept size
            // is not recomputed, so the size table must be settled before the first call.
            if (tag && (tag->sy_flags & DEFINED)) {
                tag->sy_size = size;
                tag->sy_size_known = true;
            }
            return mult * size;
        }
        default:
            return mult * tysize(ls, t->ty_basic);
        }
    }
    return 0;
}

uint32_t arith_common_type(LexState& ls, const Type& x, const Type& y, bool promote) {
    uint32_t a = x.ty_basic, b = y.ty_basic;
    // Floating types are decided before any promotion, so float with float stays float. Only
    // ty_basic is read, so both operands must already be arithmetic levels.
    if (a == TDOUBLE || b == TDOUBLE) return TDOUBLE;
    if (a == TFLOAT || b == TFLOAT) return TFLOAT;
    auto up = [&ls](uint32_t c) -> uint32_t {
        switch (c) {
        case T_BOOL:
        case TCHAR:
        case TSHORT:
        case TENUM:
        case TBIT:
            return TINT;
        case TCHAR + 1:
        case TSHORT + 1:
            // An unsigned type as wide as int does not fit in int and becomes unsigned int. With
            // the defaults that applies to unsigned short (2 bytes), while unsigned char becomes
            // int.
            return tysize(ls, c) == tysize(ls, TINT) ? TINT + 1 : TINT;
        default:
            return c;
        }
    };
    if (promote) {
        a = up(a);
        b = up(b);
    }
    if (a == b) return a;
    // With equal signedness the higher code wins, since codes rise with rank.
    if ((a & 1) == (b & 1)) return a > b ? a : b;
    uint32_t u = (a & 1) ? a : b, s = (a & 1) ? b : a;
    if (u > s) return u;
    // The signed type ranks higher: it holds every value of the unsigned one
    // only when it is wider; otherwise the result is its unsigned form.
    return tysize(ls, s) > tysize(ls, u) ? s : (s | 1);
}
