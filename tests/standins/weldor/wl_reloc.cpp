// Symbol resolution and relocation: every module's symbols get link
// addresses, external references are matched with global definitions, and
// every RELOC entry is applied to its field with a check that the result
// fits; range checks are verified and complex expressions evaluated here.
#include <cstdio>
#include <set>

#include "objbody.h"
#include "objexpr.h"
#include "wl_link.h"

namespace {

// Gives symbols their final addresses and patches the psects' bytes with them. wl_resolve fills a
// table of locals per module and one table of globals; wl_relocate then takes each relocation
// entry to apply, which finds its value through those tables, through a psect's base or through
// wl_evaluate, a stack machine for postfix expressions. Both need the bases, offsets and deltas
// that wl_place sets, so the order is place, resolve, relocate. Problems are added to the link's
// error list and work goes on with the next symbol or entry.
std::string hex(uint64_t v) {
    char buf[24];
    std::snprintf(buf, sizeof buf, "0x%llX", static_cast<unsigned long long>(v));
    return buf;
}

// Arithmetic of the expressions is 32-bit, as the fields of the object format are.
int64_t wrap32(int64_t v) { return static_cast<int32_t>(static_cast<uint32_t>(v)); }

// A module's own local hides a global of the same name. A module number outside the table, such as
// -1, searches the globals alone.
const WlResolved* find_symbol(const WlLink& l, int module, const std::string& name) {
    if (module >= 0 && module < static_cast<int>(l.locals.size())) {
        auto it = l.locals[module].find(name);
        if (it != l.locals[module].end()) return &it->second;
    }
    auto it = l.globals.find(name);
    return it == l.globals.end() ? nullptr : &it->second;
}

// The base includes the offset of the module's own contribution: with the psect at 0x100 and the
// contribution at 0x20, the result is 0x120. A module that adds nothing to the psect, or a
// negative module, gets the plain 0x100.
bool psect_of(const WlLink& l, int module, const std::string& name, int* psect, uint64_t* base) {
    auto it = l.psectByName.find(name);
    if (it == l.psectByName.end()) return false;
    const WlPsect& p = l.psects[it->second];
    *psect = it->second;
    *base = p.base;
    if (module >= 0) {
        auto ci = l.modules[module].psectIndex.find(name);
        if (ci != l.modules[module].psectIndex.end()) *base += p.contribs[ci->second].offset;
    }
    return true;
}

void define(WlLink& l, const WlSymbol& s, const WlResolved& r) {
    unsigned type = s.flags & OBJ_SYM_TYPEMASK;
    if (!(s.flags & OBJ_SYM_GLOBAL) || type == OBJ_ST_LOCAL) {
        l.locals[s.module][s.name] = r;
        return;
    }
    // emplace keeps the first definition, so after a duplicate is reported every lookup still
    // gives the first value.
    auto [it, fresh] = l.globals.emplace(s.name, r);
    if (fresh) return;
    // the linker's own names (psect bounds) belong to no module
    const int first = it->second.module;
    // Only an alias can get here: ordinary definitions are entered before the bounds, and a bound
    // never replaces them.
    if (first < 0 || first >= static_cast<int>(l.modules.size()))
        wl_error(l, "symbol \"" + s.name + "\" of " + l.modules[s.module].file +
                        " is a name the linker defines itself (a psect bound)");
    else
        wl_error(l, "symbol \"" + s.name + "\" is defined in " + l.modules[first].file + " and in " +
                        l.modules[s.module].file);
}

}  // namespace

bool wl_symbolValue(const WlLink& l, int module, const std::string& name, uint64_t* value) {
    const WlResolved* r = find_symbol(l, module, name);
    if (!r) return false;
    *value = r->value;
    return true;
}

bool wl_psectBase(const WlLink& l, int module, const std::string& name, uint64_t* value) {
    int p;
    return psect_of(l, module, name, &p, value);
}

void wl_resolve(WlLink& l) {
    l.locals.resize(l.modules.size());
    // Definitions first, then aliases, then the linker's psect bounds for
    // names that no module defines.
    for (const WlModule& m : l.modules)
        for (const WlSymbol& s : m.symbols) {
            unsigned type = s.flags & OBJ_SYM_TYPEMASK;
            // Externals and aliases are handled in the later passes, once the definitions they
            // look for are in the tables.
            if (type == OBJ_ST_EXTERN || type == OBJ_ST_REDIRECT || type == OBJ_ST_LINENO || type == OBJ_ST_FILNAM)
                continue;
            WlResolved r;
            r.module = s.module;
            r.value = s.value;
            r.global = (s.flags & OBJ_SYM_GLOBAL) && type != OBJ_ST_LOCAL;
            if (!s.psect.empty()) {
                uint64_t base = 0;
                psect_of(l, s.module, s.psect, &r.psect, &base);
                // The object's value counts from the start of the module's contribution: 8 in a
                // contribution at 0x120 becomes 0x128. A symbol without a psect keeps its value as
                // it is.
                r.value += base;
            }
            define(l, s, r);
        }
    for (const WlPsect& p : l.psects) {
        if (p.name.empty()) continue;
        // The high bound is one past the last unit: a psect of size 0x40 at 0x100 has bounds 0x100
        // and 0x140. emplace leaves a module's own definition of such a name in place.
        l.globals.emplace("__L" + p.name, WlResolved{static_cast<int>(&p - l.psects.data()), p.base, -1, true});
        l.globals.emplace("__H" + p.name,
                          WlResolved{static_cast<int>(&p - l.psects.data()), p.base + p.size, -1, true});
    }
    for (const WlModule& m : l.modules)
        for (const WlSymbol& s : m.symbols)
            if ((s.flags & OBJ_SYM_TYPEMASK) == OBJ_ST_REDIRECT) {
                // For an alias the psect field holds the name of its target, which may also be a
                // psect bound.
                if (const WlResolved* t = find_symbol(l, s.module, s.psect)) {
                    WlResolved r = *t;
                    // The alias belongs to the module that declares it; with the target's module
                    // kept, a later duplicate would be reported against the wrong file, or as a
                    // linker name if the target is a bound.
                    r.module = s.module;
                    define(l, s, r);
                }
            }
    // Each undefined name is reported once, for the first module that refers to it.
    std::set<std::string> reported;
    for (const WlModule& m : l.modules)
        for (const WlSymbol& s : m.symbols)
            if ((s.flags & OBJ_SYM_TYPEMASK) == OBJ_ST_EXTERN && !find_symbol(l, s.module, s.name) &&
                reported.insert(s.name).second)
                wl_error(l, "undefined symbol \"" + s.name + "\" (referenced in " + m.file + ")");
}

namespace {

// Takes the operator's operands off the stack: a (the top), then b, then d.
bool pop_operands(std::vector<int64_t>& st, int arity, int64_t* a, int64_t* b, int64_t* d) {
    for (int64_t* v : {a, b, d}) {
        if (arity-- <= 0) break;
        // An operator that finds too few values on the stack makes the expression malformed.
        if (st.empty()) return false;
        *v = st.back();
        st.pop_back();
    }
    return true;
}

// The operators on values alone, in 32-bit arithmetic (a divisor was
// checked before). False when the code is none of them.
bool value_operator(const ObjExprNode& n, int64_t a, int64_t b, int64_t d, int64_t* r) {
    switch (n.code) {
    case OX_LOW: *r = a & 0xFF; return true;
    case OX_HIGH: *r = (a >> 8) & 0xFF; return true;
    case OX_CONST: *r = wrap32(n.value); return true;
    case OX_ADD: *r = wrap32(a + b); return true;
    // The left operand is pushed last: with 3 pushed and then 10, a is 10, b is 3 and the result
    // is 7.
    case OX_SUB: *r = wrap32(a - b); return true;
    case OX_MUL: *r = wrap32(a * b); return true;
    // Dividing in 64 bits keeps -2147483648 / -1 from overflowing; wrap32 then brings the result
    // back to -2147483648.
    case OX_DIV: *r = wrap32(a / b); return true;
    case OX_MOD: *r = wrap32(a % b); return true;
    case OX_SHL: *r = b >= 32 || b < 0 ? 0 : wrap32(a << b); return true;
    // The unsigned cast shifts zeros in: -16 shifted by 4 gives 0x0FFFFFFF here, but -1 with
    // OX_ASHR.
    case OX_SHR: *r = b >= 32 || b < 0 ? 0 : wrap32(static_cast<uint32_t>(a) >> b); return true;
    case OX_ASHR: *r = b >= 32 || b < 0 ? (a < 0 ? -1 : 0) : wrap32(a >> b); return true;
    case OX_AND: *r = a & b; return true;
    case OX_OR: *r = a | b; return true;
    case OX_XOR: *r = a ^ b; return true;
    case OX_NOT: *r = wrap32(~a); return true;
    case OX_NEG: *r = wrap32(-a); return true;
    case OX_ABS: *r = wrap32(a < 0 ? -a : a); return true;
    // For example, 8 bits of 0xABCD from bit 4 up are 0xBC. Widths of 32 and more get a full mask,
    // as shifting 1u by 32 is undefined.
    case OX_BITF:
        // bitf(a, b, c): c bits of a from bit b up.
        *r = b >= 32 || b < 0 || d <= 0 ? 0 : (static_cast<uint32_t>(a) >> b) & ((d >= 32) ? ~0u : ((1u << d) - 1));
        return true;
    default: return false;
    }
}

enum NameResult { NOT_A_NAME, NAME_VALUE, NAME_UNKNOWN };

// The operators on a psect's or a symbol's name: NAME_VALUE with `*r`, or
// NAME_UNKNOWN with `why` when the name is not there.
NameResult name_operator(const WlLink& l, int module, const ObjExprNode& n, int64_t* r, std::string* why) {
    const std::string name(n.name);
    switch (n.code) {
    case OX_PSECT:
    case OX_SEGPSECT:
    case OX_RELPSECT: {
        uint64_t base;
        int p;
        if (!psect_of(l, module, name, &p, &base)) {
            *why = "unknown psect \"" + name + "\"";
            return NAME_UNKNOWN;
        }
        // The segment of a psect is the psect itself (memory is flat);
        // a psect's address relative to itself is 0.
        *r = n.code == OX_RELPSECT ? 0 : n.code == OX_SEGPSECT ? int64_t(l.psects[p].base) : int64_t(base);
        return NAME_VALUE;
    }
    case OX_SYM:
    case OX_SEGSYM:
    case OX_RELSYM: {
        const WlResolved* s = find_symbol(l, module, name);
        if (!s) {
            *why = "undefined symbol \"" + name + "\"";
            return NAME_UNKNOWN;
        }
        // A symbol at 0x128 in a psect at 0x100 has segment 0x100 and relative value 0x28, which
        // counts from the psect's start and not from the module's contribution. Without a psect
        // the segment is 0.
        int64_t pb = s->psect >= 0 ? int64_t(l.psects[s->psect].base) : 0;
        *r = n.code == OX_SYM ? int64_t(s->value) : n.code == OX_SEGSYM ? pb : int64_t(s->value) - pb;
        return NAME_VALUE;
    }
    // An absent name is an answer here, not an error.
    case OX_DEFINED: *r = find_symbol(l, module, name) ? 1 : 0; return NAME_VALUE;
    default: return NOT_A_NAME;
    }
}

bool malformed(std::string* why) {
    *why = "malformed expression";
    return false;
}

}  // namespace

// Runs the codes in order until OX_END or OX_GE finishes the expression; running out of codes
// before that is an error. Callers that pass a null check cannot use OX_GE. *value is set only on
// success.
bool wl_evaluate(WlLink& l, int module, const std::vector<uint8_t>& expr, int64_t* value, WlRangeCheck* check,
                 std::string* why) {
    ObjCursor c = objcur_make(expr.data(), expr.size(), objrec_defaultOrder);
    std::vector<int64_t> st;
    ObjExprNode n;
    while (objexpr_next(c, &n)) {
        const ObjExprCodeInfo* info = objexpr_info(n.code);
        if (!info) {
            *why = "invalid expression code " + std::to_string(n.code);
            return false;
        }
        int64_t a = 0, b = 0, d = 0, r = 0;
        if (!pop_operands(st, info->arity, &a, &b, &d)) return malformed(why);
        // Must come before value_operator, which divides without looking.
        if ((n.code == OX_DIV || n.code == OX_MOD) && b == 0) {
            *why = "division by zero";
            return false;
        }
        if (value_operator(n, a, b, d, &r)) {
            st.push_back(r);
            continue;
        }
        NameResult named = name_operator(l, module, n, &r, why);
        if (named == NAME_UNKNOWN) return false;
        if (named == NAME_VALUE) {
            st.push_back(r);
            continue;
        }
        switch (n.code) {
        case OX_END:
            // Exactly one value may remain; more would mean operands that no operator used.
            if (st.size() != 1) return malformed(why);
            *value = st.back();
            return true;
        case OX_KEY:
            if (check) check->key = std::string(n.name);
            break;
        case OX_GE:
            // The range check: left (pushed last) is the bound B, right the value A.
            if (!check || !st.empty()) return malformed(why);
            check->present = true;
            check->b = a;
            check->a = b;
            *value = 0;
            return true;
        default:
            *why = "expression operator \"" + std::string(info->text) + "\" is not supported by this linker";
            return false;
        }
    }
    *why = "expression without its end";
    return false;
}

namespace {

struct FieldSite {
    const WlPsect& p;
    const WlContrib& c;
    const WlReloc& r;
};

std::string where(const WlLink& l, const FieldSite& s) {
    return "psect \"" + s.p.name + "\" of " + l.modules[s.c.module].file + " at offset " +
           hex(s.c.offset * s.p.delta + s.r.at);
}

void apply(WlLink& l, WlPsect& p, WlContrib& c, const WlReloc& r) {
    FieldSite site{p, c, r};
    // r.at counts bytes while base and offset count address units, hence the division: base 0x100,
    // offset 0x10, byte 6 and delta 2 give 0x113.
    uint64_t fieldAddress = p.base + c.offset + r.at / p.delta;
    if (r.kindsize == OBJ_RANGE_CHECK) {
        WlRangeCheck rc;
        int64_t dummy;
        std::string why;
        // An expression that ends normally, without a comparison, is refused too; why is then
        // empty.
        if (!wl_evaluate(l, c.module, r.expr, &dummy, &rc, &why) || !rc.present)
            return wl_error(l, "bad range check in " + where(l, site) + ": " + (why.empty() ? "no comparison" : why));
        if (rc.b < rc.a)
            wl_error(l, "range check failed (" + rc.key + "): " + std::to_string(rc.a) + " is above the bound " +
                            std::to_string(rc.b) + " in " + where(l, site));
        return;
    }
    // The high part is the kind, the low four bits the size, in bytes below kind 12 and in bits
    // from there on. 0x22 is kind 2 over 2 bytes; 0xC5 is kind 12 over 5 bits, held in 1 byte.
    unsigned kind = r.kindsize >> 4, size = r.kindsize & 15;
    bool bitsKind = kind >= 12;
    unsigned bits = bitsKind ? size : size * 8;
    unsigned nbytes = bitsKind ? (size + 7) / 8 : size;
    if (bits == 0) return;
    // fields hold at most a 64-bit value; a wider one is a bad object, not a
    // shift past the width of the arithmetic
    if (nbytes > 8)
        return wl_error(l, "relocation field of " + std::to_string(nbytes) + " bytes (at most 8) in " +
                               where(l, site));
    int64_t add = 0;
    std::string why;
    // The low two bits of the kind choose the source: 0 adds nothing, 1 a psect, 2 a symbol, 3 an
    // expression.
    unsigned base = kind & 3;
    // Tested ahead of the sources, since 11 & 3 is 3 and would pass as an expression.
    if (kind == 11) return wl_error(l, "unknown relocation kind 11 in " + where(l, site));
    if (base == 1) {
        uint64_t v;
        if (!wl_psectBase(l, c.module, r.name, &v))
            return wl_error(l, "unknown psect \"" + r.name + "\" in " + where(l, site));
        add = int64_t(v);
    } else if (base == 2) {
        const WlResolved* s = find_symbol(l, c.module, r.name);
        if (!s) return wl_error(l, "undefined symbol \"" + r.name + "\" in " + where(l, site));
        // The segment of a symbol is the start of its psect.
        if (kind == OBJ_RSNAME)
            add = s->psect >= 0 ? int64_t(l.psects[s->psect].base) : 0;
        else
            add = int64_t(s->value);
    } else if (base == 3) {
        if (!wl_evaluate(l, c.module, r.expr, &add, nullptr, &why))
            return wl_error(l, "bad relocation expression in " + where(l, site) + ": " + why);
    }
    // A target at 0x120 seen from a field at 0x113 gives 0x0D.
    if (kind >= 4 && kind <= 7) add -= int64_t(fieldAddress);  // the relative kinds
    uint64_t raw = 0;
    // The field is little-endian, and what it already holds is the addend: bytes 34 12 add 0x1234
    // to the value.
    for (unsigned k = 0; k < nbytes; k++) raw |= uint64_t(c.bytes[r.at + k]) << (8 * k);
    uint64_t mask = bits >= 64 ? ~0ull : (1ull << bits) - 1;
    // a 64-bit field holds any sum (modulo 2 to the 64)
    const uint64_t sum = (raw & mask) + uint64_t(add);
    // Both signed and unsigned readings are accepted, so an 8-bit field takes -128 to 255.
    if (bits < 64 && (int64_t(sum) < -(int64_t(1) << (bits - 1)) || int64_t(sum) > int64_t(mask)))
        return wl_error(l, "value " + std::to_string(int64_t(sum)) + " does not fit the " + std::to_string(bits) +
                               "-bit field in " + where(l, site));
    // Bits above the field belong to its neighbours and are kept: adding 4 to a 5-bit field in the
    // byte 0xE3 gives 0xE7.
    raw = (raw & ~mask) | (sum & mask);
    for (unsigned k = 0; k < nbytes; k++) c.bytes[r.at + k] = static_cast<uint8_t>(raw >> (8 * k));
}

}  // namespace

// Run this once per link: the patched bytes would serve as addends in a second run, and the values
// would be added again. For the same reason, several entries on one field add up.
void wl_relocate(WlLink& l) {
    for (WlPsect& p : l.psects)
        for (WlContrib& c : p.contribs)
            for (const WlReloc& r : c.relocs) apply(l, p, c, r);
}
