// Type compatibility and type text. Both walk the levels of a type through
// its typedef links; the qualifier flags come from the qualifier table.
#include "typecmp.h"

#include <string>

#include "alert.h"
#include "lex.h"
#include "expr.h"
#include "qualif.h"
#include "sym.h"

namespace {
bool is_link(const Type& t) { return t.ty_basic == TLINK && t.ty_link; }

// Indexed by half the basic code, so signed and unsigned forms share a name: 8 and 9 both give
// "int". The order must follow the codes in type.h.
const char* const basic_names[] = {"????",  "boolean", "char",   "short", "int",  "short long", "long", "long long",
                                   "index", "float",   "double", "enum",  "void", "???",        "..."};

const char* basic_name(uint32_t code) {
    unsigned i = code / 2;
    // Struct, union and TPTRSIZE codes lie past the end of the table and get the placeholder text.
    return i < sizeof basic_names / sizeof basic_names[0] ? basic_names[i] : "????";
}

// Two enums are the same when they link to the same symbol; their enumerators are not compared.
bool same_tag_of_enum(const Type& a, const Type& b) { return a.ty_link == b.ty_link; }

// Function level behind links that only add qualifiers.
const Type* function_behind_qualifiers(const Type& t0) {
    const Type* t = &t0;
    for (int guard = 0; guard < 4096; guard++) {
        if (t->ty_modif == MFUNC) return t;
        // Links without qualifiers are followed as well, but a pointer or array level ends the
        // search, so a pointer to a function does not count as a function.
        if (t->ty_modif != MNORM || t->ty_ref || !is_link(*t)) return nullptr;
        t = &t->ty_link->sy_type;
    }
    return nullptr;
}

// Tests for a bare void, so "void *" does not match. It does not require the list to have a single
// entry; callers check the count themselves.
bool first_is_void(const ParamList* p) {
    return p && p->count >= 1 && p->types[0].ty_basic == TVOID && !p->types[0].ty_ref && p->types[0].ty_modif == MNORM;
}
}  // namespace

// Removes a link whose qualifiers are exactly the mask of minkvg_mask and returns a rewritten
// copy. A link that has further qualifiers is returned unchanged, as is every type when the mask
// is zero.
Type unwrap_qualified_link(LexState& ls, const Type& t) {
    uint64_t mk = minkvg_mask(ls);
    if (!mk || t.ty_modif != MNORM || !is_link(t) || t.ty_qualif != mk) return t;
    const Type& l = t.ty_link->sy_type;
    if (!t.ty_ref) return l;
    // An array or function cannot take the outer pointers into its own level, so the link stays
    // and just loses the mask.
    if (l.ty_modif != MNORM) {
        Type r = t;
        r.ty_qualif &= ~mk;
        return r;
    }
    Type r = l;
    // The link's pointer levels are put on top of those of the level it names: two levels over a
    // type with one turn ty_ref 1 into 7.
    for (uint16_t ref = t.ty_ref; ref & 1; ref >>= 1) add_pointer_level(r);
    return r;
}

bool same_qualifiers(LexState& ls, const Type& a, const Type& b) {
    // Without a mask there is nothing to unwrap, and the plain comparison gives the answer.
    if (!minkvg_mask(ls)) return a.ty_qualif == b.ty_qualif;
    return strip_minkvg(ls, unwrap_qualified_link(ls, a).ty_qualif) == strip_minkvg(ls, unwrap_qualified_link(ls, b).ty_qualif);
}

namespace {
// A parameter a call without a prototype passes unchanged: no "...", and
// no type the default promotions widen (char, short, bit, float).
bool unchanged_by_promotion(const Type& t) {
    if (t.ty_basic == TELLIPSIS) return false;
    const Type& b = strip_links(t);
    // Pointers, arrays and functions are not touched by the promotions, whatever their basic code
    // is.
    if (b.ty_ref || b.ty_modif != MNORM) return true;
    // The codes below TINT are bit, boolean, char and short, which widen to int; float widens to
    // double.
    return b.ty_basic >= TINT && b.ty_basic != TFLOAT && b.ty_basic != TFLOAT + 1;
}
}  // namespace

bool params_match_no_prototype(const ParamList* p) {
    if (!p) return true;
    // A list of just void stands for no parameters, which agrees with a call that passes none.
    if (first_is_void(p) && p->count == 1) return true;
    for (uint16_t i = 0; i < p->count; i++)
        if (!unchanged_by_promotion(p->types[i])) return false;
    return true;
}

bool types_compatible(LexState& ls, const Type& a0, const Type& b0, bool lenient) {
    // the levels are looked at in place; only the __minkvg links of
    // --minkvg need a rewritten copy
    bool unwrap = minkvg_mask(ls) != 0;
    // These live outside the loop because pa0 and pb0 point at them while a level is being
    // compared.
    Type ua, ub;
    const Type* pa0 = &a0;
    const Type* pb0 = &b0;
    for (int guard = 0; guard < 4096; guard++) {
        if (unwrap) {
            ua = unwrap_qualified_link(ls, *pa0);
            ub = unwrap_qualified_link(ls, *pb0);
            pa0 = &ua;
            pb0 = &ub;
        }
        const Type& a = *pa0;
        const Type& b = *pb0;
        // Both sides must have the same shape level by level. A typedef link on one side does not
        // match the expanded type on the other, so callers should bring both to the same form
        // first.
        if (a.ty_modif != b.ty_modif || a.ty_basic != b.ty_basic || a.ty_ref != b.ty_ref) return false;
        // Qualifiers are compared here when the level has pointers; a difference on a plain object
        // level does not make the types incompatible.
        if (a.ty_ref && strip_minkvg(ls, a.ty_qualif) != strip_minkvg(ls, b.ty_qualif)) return false;
        // A function can be found on the level itself or behind a bare link, so the search is
        // skipped for all other levels.
        const Type* fa = a.ty_modif == MFUNC || (a.ty_basic == TLINK && !a.ty_ref) ? function_behind_qualifiers(a) : nullptr;
        const Type* fb = fa ? function_behind_qualifiers(b) : nullptr;
        if (fa && fb) {
            if (strip_minkvg(ls, a.ty_qualif) != strip_minkvg(ls, b.ty_qualif)) return false;
            const ParamList* pa = fa->ty_params;
            const ParamList* pb = fb->ty_params;
            if (!pa && !pb) return true;
            if (!pa || !pb) {
                // a function declared without a prototype is compatible with
                // one whose parameters the default promotions leave alone
                if (params_match_no_prototype(pa ? pa : pb)) return true;
                // In lenient mode a failed match between a prototype and an empty declaration is
                // let pass, and the walk goes on to the return type.
                if (!lenient) return false;
            } else {
                if (pa->count != pb->count) return false;
                // Parameters are compared strictly even when the outer call is lenient, so
                // leniency covers the outermost function alone.
                for (int i = pa->count - 1; i >= 0; i--)
                    if (!types_compatible(ls, pa->types[i], pb->types[i], false)) return false;
            }
        }
        switch (a.ty_basic) {
        case TLINK:
            if (!a.ty_link || !b.ty_link) return a.ty_link == b.ty_link;
            // The same symbol on both sides means the same type beneath, so the walk can stop.
            // Otherwise the linked levels are compared in the next turn.
            if (a.ty_link == b.ty_link) return true;
            pa0 = &a.ty_link->sy_type;
            pb0 = &b.ty_link->sy_type;
            continue;
        case TSTRUCT:
        case TUNION:
            // Structs and unions are the same by tag, not by content: two tags with equal members
            // are still different types.
            return a.ty_tag == b.ty_tag;
        case TENUM:
            return same_tag_of_enum(a, b);
        default:
            return true;
        }
    }
    return false;
}

// Tells whether a pointer to something with the source qualifiers may become one with the target
// qualifiers. The order of arguments matters, because several of the tests work in one direction.
bool qualifiers_convertible(LexState& ls, uint64_t target, uint64_t source) {
    if (target == source) return true;
    uint64_t match = 0, univ = 0;
    // Gathers the masks of the QF_MATCH and QF_UNIV rows afresh on each call, so changes to the
    // qualifier table take effect at once. Rows without a name are unused and skipped.
    for (int i = 0; i < QUAL_ROWS; i++) {
        const QualRow& r = ls.quals->table[i];
        if (!r.name) continue;
        if (r.flags & QF_MATCH) match |= r.mask;
        if (r.flags & QF_UNIV) univ |= r.mask;
    }
    // Holds if the target carries a QF_UNIV qualifier, or if it has no qualifiers at all and the
    // source carries one. It relaxes the rules for dropping QF_MATCH and far qualifiers.
    bool univ_found = (target & univ) || (!target && (source & univ));
    // Gaining a QF_MATCH qualifier is refused without exception, while losing one is accepted when
    // univ_found holds.
    if ((target & match) & ~source) return false;
    if (((source & match) & ~target) && !univ_found) return false;
    uint64_t near = ls.quals->known.near, far = ls.quals->known.far;
    if (near && (target & near) && !(source & near)) return false;
    if (far && (source & far) && !(target & far) && !univ_found) {
        int row = ls.quals->known.far_row;
        unsigned far_size = row >= 0 ? ls.quals->table[row].ptr_size : 0;
        // A far row without a size of its own is taken to have the plain pointer size, so the
        // comparison below succeeds.
        if (!far_size) far_size = tysize(ls, TPTRSIZE);
        return far_size == tysize(ls, TPTRSIZE);
    }
    // The two lowest qualifier bits may be gained by the target but not lost from the source.
    if ((source & 1) && !(target & 1)) return false;
    if ((source & 2) && !(target & 2)) return false;
    uint64_t intr = ls.quals->known.interrupt;
    // The interrupt qualifier must be on both sides or on neither, in contrast to the one-way
    // rules above.
    return (target & intr) == (source & intr);
}

// Compares the near and far bits of the levels behind bare links. Two types with neither bit count
// as the same space, and bits held on a skipped link are not seen.
bool same_space(LexState& ls, const Type& a, const Type& b) {
    uint64_t m = ls.quals->known.near | ls.quals->known.far;
    return (strip_links(a).ty_qualif & m) == (strip_links(b).ty_qualif & m);
}

bool pointer_targets_compatible(LexState& ls, const Type& target, const Type& source) {
    // Both levels are copied because the loop shifts pointer bits and clears qualifiers, which
    // must not reach the symbols' own types.
    Type t = strip_links(target), s = strip_links(source);
    for (int guard = 0; guard < 4096; guard++) {
        if (is_link(t) && t.ty_qualif && !t.ty_ref && s.ty_ref) t = t.ty_link->sy_type;
        // Takes off the pointer levels both sides share: ty_ref 7 against 3 leaves 1 against 0,
        // and the rest must then be explained by a link.
        while ((t.ty_ref & 1) && (s.ty_ref & 1)) {
            t.ty_ref >>= 1;
            s.ty_ref >>= 1;
        }
        // A pointer held behind a qualified link level (int *volatile *)
        // meets a plain pointer level of the other side: the link's
        // qualifiers must convert, and what it holds is compared on.
        bool quals_ok = qualifiers_convertible(ls, t.ty_qualif, s.ty_qualif);
        if (t.ty_ref != s.ty_ref && quals_ok && !t.ty_ref && is_link(t)) {
            t = t.ty_link->sy_type;
            // The source's qualifiers have just been checked against those of the link. Clearing
            // them keeps them from being tested a second time against the level inside it.
            s.ty_qualif = 0;
            continue;
        }
        if (t.ty_ref != s.ty_ref && quals_ok && !s.ty_ref && is_link(s)) {
            s = s.ty_link->sy_type;
            t.ty_qualif = 0;
            continue;
        }
        if (t.ty_ref != s.ty_ref || !quals_ok) return false;
        if (!is_link(t)) break;
        t = t.ty_link->sy_type;
        if (is_link(s)) s = s.ty_link->sy_type;
    }
    // Qualifiers have passed the conversion test by now. types_compatible wants them equal on
    // function levels, so leaving them would refuse conversions allowed above.
    t.ty_qualif = 0;
    s.ty_qualif = 0;
    return types_compatible(ls, t, s, false);
}

// ---- C text --------------------------------------------------------------------------

namespace {
// C needs parentheses around the declarator here, as in (*p)[3]. The prefix opens them and the
// suffix closes them on this same test, so both must use it unchanged.
bool link_to_array_or_function(const Type& t) { return is_link(t) && t.ty_link->sy_type.ty_modif != MNORM; }

// Names come out from the lowest bit up, each with a leading space; a bit without a row in the
// table prints nothing.
void print_qualifier_names(LexState& ls, uint64_t mask, FILE* f) {
    for (int bit = 0; bit < 64; bit++) {
        uint64_t b = (uint64_t)1 << bit;
        if (!(mask & b)) continue;
        if (const QualRow* r = qualifier_by_mask(ls, b)) fprintf(f, " %s", r->name);
    }
}

// Conversions around the dimension are looked through. Anything but a constant or a named symbol
// prints nothing, which leaves empty brackets.
void print_dimension(const TreeNode* n, FILE* f) {
    while (n && (n->tn_op == OP_CONV || n->tn_op == OP_ASSIGNCONV)) n = n->tn_left;
    if (n && n->tn_op == OP_ICONST)
        fprintf(f, "%lld", (long long)n->tn_value);
    else if (n && n->tn_op == OP_IDENT && n->tn_sym)
        fputs(n->tn_sym->sy_name, f);
}
}  // namespace

// Writes the part of a declaration before the name, and print_type_suffix writes the rest, so the
// two belong together on the same type. A pointer to an array of three int gives "signed int (*"
// and then ")[3]", with room for a name between them.
void print_type_prefix(LexState& ls, const Type& t0, FILE* f) {
    if (!f) return;
    const Type* t = &t0;
    for (int guard = 0; guard < 4096 && is_link(*t) && !t->ty_ref && t->ty_modif == MARRAY && t->ty_qualif; guard++) {
        print_qualifier_names(ls, t->ty_qualif, f);
        t = &t->ty_link->sy_type;
    }
    const Type& l = *t;
    switch (l.ty_basic) {
    case TBIT:
    case TINDEX:
    case TINDEX + 1:
    case TFLOAT:
    case TDOUBLE:
    case TVOID:
    case TELLIPSIS:
        fputs(basic_name(l.ty_basic), f);
        break;
    case TENUM:
        fprintf(f, "enum %s", l.ty_link ? l.ty_link->sy_name : "");
        break;
    case TLINK:
        // The linked type goes first, since C puts the element or return type in front; this
        // level's qualifiers and stars follow it.
        if (l.ty_link) print_type_prefix(ls, l.ty_link->sy_type, f);
        break;
    case TSTRUCT:
    case TUNION:
        fputs(l.ty_basic == TSTRUCT ? "struct " : "union ", f);
        // A tag without a name is written as S and its number, so number 12 prints as "struct S12"
        // and unnamed tags stay distinguishable.
        if (l.ty_tag && l.ty_tag->sy_name[0])
            fputs(l.ty_tag->sy_name, f);
        else
            fprintf(f, "S%u", l.ty_tag ? l.ty_tag->sy_tagnum : 0);
        break;
    case TCHAR:
        // plain char: C makes "signed char" another type, so a prototype
        // written with it would conflict with the definition it declares
        fputs("char", f);
        break;
    default:
        // Bit 0 selects the word: 8 prints "signed int" and 9 "unsigned int".
        fprintf(f, "%s%s", (l.ty_basic & 1) ? "unsigned " : "signed ", basic_name(l.ty_basic));
        break;
    }
    print_qualifier_names(ls, l.ty_qualif, f);
    unsigned n = pointer_count(l.ty_ref);
    if (link_to_array_or_function(l)) {
        fputs(" (", f);
        for (unsigned i = 0; i < n; i++) fputc('*', f);
    } else if (n) {
        fputc(' ', f);
        for (unsigned i = 0; i < n; i++) fputc('*', f);
    }
}

void print_param_list(LexState& ls, const ParamList* list, FILE* f) {
    // A null list prints nothing, so a function without a prototype ends in "()".
    if (!f || !list) return;
    for (uint16_t i = 0; i < list->count; i++) {
        if (i) fputs(", ", f);
        print_type_prefix(ls, list->types[i], f);
        print_type_suffix(ls, list->types[i], f);
    }
}

void print_type_suffix(LexState& ls, const Type& t0, FILE* f) {
    if (!f) return;
    const Type* t = &t0;
    if (link_to_array_or_function(*t)) fputc(')', f);
    // Runs from the outer level inward, which is the order in which C writes brackets after a
    // name: a function returning a pointer to an array closes its parameter list before the
    // dimension.
    for (int guard = 0; guard < 4096; guard++) {
        if (t->ty_modif == MFUNC) {
            fputc('(', f);
            print_param_list(ls, t->ty_params, f);
            fputc(')', f);
        } else if (t->ty_modif == MARRAY) {
            fputc('[', f);
            print_dimension(t->ty_dimexpr, f);
            fputc(']', f);
        }
        if (!is_link(*t)) break;
        t = &t->ty_link->sy_type;
        // Closes the parenthesis that the nested prefix call opened for this inner level.
        if (link_to_array_or_function(*t)) fputc(')', f);
    }
}

// ---- English descriptions ---------------------------------------------------------

std::string type_description_text(LexState& ls, const Type& t0) {
    std::string out;
    const Type* t = &t0;
    for (int guard = 0; guard < 4096; guard++) {
        if (t->ty_modif == MARRAY) {
            out += "array";
            // A dimension of -1 equals UINT64_MAX as unsigned and stands for an unknown one, which
            // is left out: "array of " instead of "array[3] of ".
            if ((uint64_t)t->ty_dim != UINT64_MAX) out += "[" + std::to_string((unsigned long)t->ty_dim) + "]";
            out += " of ";
        } else if (t->ty_modif == MFUNC) {
            out += "function";
            // Without a parameter list the text goes straight to "returning", which sets an
            // unprototyped function apart from one "with no arguments".
            if (const ParamList* p = t->ty_params) {
                if (p->count == 1 && first_is_void(p)) {
                    out += " with no arguments";
                } else {
                    out += " with arguments(";
                    for (uint16_t i = 0; i < p->count; i++) {
                        if (i) out += ", ";
                        out += type_description_text(ls, p->types[i]);
                    }
                    out += ")";
                }
            }
            out += " returning ";
        }
        // The level's modifier has been written already, so an array of pointers reads "array[3]
        // of pointer to char".
        for (uint16_t r = t->ty_ref; r & 1; r >>= 1) out += "pointer to ";
        for (int bit = 0; bit < 64; bit++) {
            uint64_t b = (uint64_t)1 << bit;
            if (!(t->ty_qualif & b)) continue;
            const QualRow* row = qualifier_by_mask(ls, b);
            // Rows flagged QF_NOTEXT are kept out of the description, though print_qualifier_names
            // does print them.
            if (row && !(row->flags & QF_NOTEXT)) {
                out += row->name;
                out += ' ';
            }
        }
        // Leaves t on the innermost level, whose basic type ends the sentence below.
        if (!is_link(*t)) break;
        t = &t->ty_link->sy_type;
    }
    switch (t->ty_basic) {
    case TSTRUCT:
    case TUNION:
        out += t->ty_basic == TSTRUCT ? "struct " : "union ";
        if (t->ty_tag && t->ty_tag->sy_name[0])
            out += t->ty_tag->sy_name;
        else
            out += "S" + std::to_string(t->ty_tag ? t->ty_tag->sy_tagnum : 0);
        break;
    case TENUM:
        out += "enum";
        if (t->ty_link && t->ty_link->sy_name[0]) out += std::string(" ") + t->ty_link->sy_name;
        break;
    default:
        if (t->ty_basic & 1) out += "unsigned ";
        out += basic_name(t->ty_basic);
        break;
    }
    return out;
}

// The whole text is built before anything is written. Unlike the C text printers above, this does
// not test f, so it must be an open stream.
void type_description(LexState& ls, const Type& t, FILE* f) { fputs(type_description_text(ls, t).c_str(), f); }

void print_type_pair(LexState& ls, const Type& a, const Type& b, const char* separator, FILE* f) {
    type_description(ls, a, f);
    // A null separator selects the " / " default.
    fputs(separator ? separator : " / ", f);
    type_description(ls, b, f);
    fputc('\n', f);
}

void print_type_not(LexState& ls, const Type& t, FILE* f) {
    fputs("NOT ", f);
    type_description(ls, t, f);
    fputc('\n', f);
}
