// printf-style format checks: scans the format literal of a call of a
// function marked by the printf_check pragma, checks the arguments against
// its conversions, and keeps each function's mask of the features used.
#include "printf_check.h"

#include <cstring>
#include <utility>

#include "alert.h"
#include "expr.h"
#include "lex.h"
#include "opnode.h"
#include "sym.h"
#include "type.h"

namespace {

// Feature bits of the mask.
enum : uint64_t {
    F_BLANK = 0x1,
    F_PLUS = 0x2,
    F_ZERO = 0x4,
    F_MINUS = 0x8,
    F_LONG = 0x10,
    F_ALT = 0x20,
    F_UPPER = 0x40,
    F_D = 0x80,
    F_O = 0x100,
    F_N = 0x200,
    F_U = 0x400,
    F_E = 0x800,
    F_G = 0x1000,
    F_F = 0x2000,
    F_P = 0x4000,
    F_WIDTH = 0x8000,
    F_PRECISION = 0x10000,
    F_STAR = 0x20000,
    F_S = 0x40000,
    F_C = 0x80000,
    F_PERCENT = 0x100000,
    F_UPPER_X = 0x200000,
    F_X = 0x400000,
    F_CALL = 0x800000,
    F_B = 0x2000000,
};

// The estimates for a call whose format is not a literal.
constexpr uint64_t EST_FORMAT = 0x100200, EST_POINTER = 0x1C008, EST_CHAR_POINTER = 0x5C008, EST_FLOATING = 0x1B86A,
                   EST_SHORT_INT = 0x6B85AD, EST_LONG_INT = 0x6185BD;

int scan_error(FormatScanner& scanner, unsigned number) {
    alert_raise(number);
    scanner.state = 0;
    return PF_ERROR;
}

// The code of an integer conversion under the pending length modifier.
int integer_code(FormatScanner& scanner) {
    switch (scanner.modifier) {
    case 0:
        return PF_INT;
    case 'H':
        return PF_CHAR;
    case 'h':
        return PF_SHORT;
    case 'l':
        return PF_LONG;
    case 'L':
        return PF_LLONG;
    }
    return scan_error(scanner, 972 /* "only modifiers \"h\" and \"l\" valid with this format" */);
}

// One length modifier; false after an error.
bool length_modifier(FormatScanner& scanner, char c) {
    uint8_t m = scanner.modifier;
    if (c == 'h') {
        if (m == 'h')
            m = 'H';
        else if (m)
            return scan_error(scanner, 974 /* "type modifier already specified" */), false;
        else
            m = 'h';
    } else if (c == 'l') {
        scanner.printf_features |= F_LONG;
        if (m == 'l')
            m = 'L';
        else if (m)
            return scan_error(scanner, 974 /* "type modifier already specified" */), false;
        else
            m = 'l';
    } else {  // b, B: a non-standard spelling of hh
        if (m) return scan_error(scanner, 974 /* "type modifier already specified" */), false;
        alert_raise(1299 /* "non-standard modifier \"%s\" - use \"%s\" instead" */, "b", "hh");
        scanner.printf_features |= F_B;
        m = 'H';
    }
    scanner.modifier = m;
    scanner.state = 4;
    return true;
}

// A conversion character; the code of the argument it takes.
int conversion(FormatScanner& scanner, char c) {
    uint64_t& f = scanner.printf_features;
    uint8_t m = scanner.modifier;
    switch (c) {
    case 'd':
    case 'i':
    case 'o':
    case 'u':
    case 'x':
    case 'X': {
        f |= c == 'o' ? F_O : c == 'u' ? F_U : c == 'x' ? F_X : c == 'X' ? F_UPPER_X : F_D;
        int code = integer_code(scanner);
        scanner.state = 0;
        return code;
    }
    case 'e':
    case 'E':
    case 'f':
    case 'g':
    case 'G':
        f |= c == 'f' ? F_F : (c == 'e' || c == 'E') ? F_E : F_G;
        if (c == 'E' || c == 'G') f |= F_UPPER;
        if (m) return scan_error(scanner, 971 /* "type modifiers not valid with this format" */);
        scanner.state = 0;
        return PF_DOUBLE;
    case 'c':
    case 's':
        f |= c == 'c' ? F_C : F_S;
        if (m && m != 'l') return scan_error(scanner, 971 /* "type modifiers not valid with this format" */);
        scanner.state = 0;
        return c == 'c' ? PF_INT : PF_CHAR_PTR;
    case 'n':
        f |= F_N;
        if (m && m != 'l') return scan_error(scanner, 973 /* "only modifier \"l\" valid with this format" */);
        scanner.state = 0;
        return m ? PF_LONG_PTR : PF_INT_PTR;
    case 'p':
        f |= F_P;
        scanner.state = 0;
        return PF_POINTER;
    }
    return scan_error(scanner, 975 /* "invalid format specifier or type modifier" */);
}

// One character inside a conversion: a code when the conversion asks for an
// argument (or fails), -1 to read on.
int inside_conversion(FormatScanner& scanner, char c) {
    uint64_t& f = scanner.printf_features;
    uint8_t& st = scanner.state;
    switch (c) {
    case ' ':
    case '#':
    case '+':
    case '-':
        if (st != 1) return scan_error(scanner, 970 /* "character not valid at this point in format specifier" */);
        f |= c == ' ' ? F_BLANK : c == '#' ? F_ALT : c == '+' ? F_PLUS : F_MINUS;
        return -1;
    case '*':
        if (st == 1) {
            f |= F_WIDTH | F_STAR;
            st = 2;
        } else if (st == 3) {
            f |= F_PRECISION | F_STAR;
            st = 4;
        } else {
            return scan_error(scanner, 970 /* "character not valid at this point in format specifier" */);
        }
        return PF_INT;
    case '.':
        if (st != 1 && st != 2 && st != 5)
            return scan_error(scanner, 970 /* "character not valid at this point in format specifier" */);
        st = 3;
        return -1;
    case 'h':
    case 'l':
    case 'b':
    case 'B':
        return length_modifier(scanner, c) ? -1 : PF_ERROR;
    }
    if (c >= '0' && c <= '9') {
        if (st == 1) {
            if (c == '0') {
                f |= F_ZERO;
            } else {
                f |= F_WIDTH;
                st = 5;
            }
        } else if (st == 3) {
            f |= F_PRECISION;
            st = 6;
        } else if (st == 2 || st == 4) {
            return scan_error(scanner, 975 /* "invalid format specifier or type modifier" */);
        }
        return -1;
    }
    return conversion(scanner, c);
}

}  // namespace

void printf_check_reset(LexState& ls) { *ls.printf_scan = FormatScanner{}; }

uint64_t printf_features(LexState& ls) { return ls.printf_scan->printf_features; }

int check_printf_format(LexState& ls, const char* format) {
    FormatScanner& scanner = *ls.printf_scan;
    if (format) {
        scanner.copy = format;
        scanner.position = 0;
        scanner.active = true;
        scanner.state = 0;
        scanner.modifier = 0;
    } else if (!scanner.active) {
        return PF_ERROR;
    }
    const std::string& s = scanner.copy;
    for (;;) {
        if (scanner.position >= s.size()) {
            if (scanner.state == 0) return PF_NONE;
            return scan_error(scanner, 969 /* "end of string in format specifier" */);
        }
        char c = s[scanner.position++];
        if (c == '%') {
            if (scanner.state == 0) {
                scanner.state = 1;
                scanner.modifier = 0;
            } else if (scanner.state == 1) {
                scanner.printf_features |= F_PERCENT;
                scanner.state = 0;
            } else {
                return scan_error(scanner, 970 /* "character not valid at this point in format specifier" */);
            }
            continue;
        }
        if (scanner.state == 0) continue;
        int code = inside_conversion(scanner, c);
        if (code >= 0) return code;
    }
}

// ---- the checks of a call ---------------------------------------------------------

namespace {

// Pointer levels of a type (typedef levels followed) and the basic code
// they lead to; an array level counts as a pointer (it decays).
struct PointerShape {
    unsigned levels = 0;
    uint32_t basic = TNONE;
};
PointerShape pointer_shape(const Type& t0) {
    PointerShape shape;
    const Type* t = &t0;
    for (int guard = 0; guard < 4096; guard++) {
        if (t->ty_modif == MFUNC) break;
        shape.levels += pointer_count(t->ty_ref) + (t->ty_modif == MARRAY ? 1 : 0);
        if (t->ty_basic != TLINK || !t->ty_link) {
            shape.basic = t->ty_basic;
            break;
        }
        t = &t->ty_link->sy_type;
    }
    return shape;
}

// The estimate of the features an argument of this type may need.
uint64_t estimate(const Type& t) {
    PointerShape shape = pointer_shape(t);
    if (shape.levels) return shape.levels == 1 && (shape.basic & ~1u) == TCHAR ? EST_CHAR_POINTER : EST_POINTER;
    const Type& s = strip_links(t);
    if (s.ty_modif != MNORM) return 0;
    uint32_t b = s.ty_basic;
    if (b == TFLOAT || b == TDOUBLE) return EST_FLOATING;
    if (b == TENUM || b < TSHLONG) return EST_SHORT_INT;
    if ((b & ~1u) == TSHLONG || (b & ~1u) == TLONG) return EST_LONG_INT;
    return 0;
}

// The check of one argument against the code; false when it does not fit.
bool argument_fits(int code, const Type& t) {
    PointerShape shape = pointer_shape(t);
    uint32_t b = shape.basic & ~1u;  // signedness is not checked
    switch (code) {
    case PF_NONE:
        return false;  // no conversion is left for it
    case PF_INT:
        return !shape.levels && (shape.basic < TSHLONG || shape.basic == TINDEX);
    case PF_LONG:
        return !shape.levels && b == TLONG;
    case PF_LLONG:
        return !shape.levels && b == TLLONG;
    case PF_DOUBLE:
        return !shape.levels && (shape.basic == TDOUBLE || shape.basic == TFLOAT);
    case PF_CHAR_PTR:
    case PF_SHORT_PTR:
    case PF_INT_PTR:
        return shape.levels == 1 && b == uint32_t(code - 128);
    }
    return true;
}

void raise_mismatch(int code) {
    switch (code) {
    case PF_NONE:
        alert_raise(324 /* "too many arguments for printf-style format string" */);
        break;
    case PF_INT:
        alert_raise(328 /* "int argument required in printf-style format string" */);
        break;
    case PF_LONG:
        alert_raise(326 /* "long int argument required in printf-style format string" */);
        break;
    case PF_LLONG:
        alert_raise(327 /* "long long int argument required in printf-style format string" */);
        break;
    case PF_DOUBLE:
        alert_raise(329 /* "double argument required in printf-style format string" */);
        break;
    case PF_CHAR_PTR:
    case PF_SHORT_PTR:
    case PF_INT_PTR:
        alert_raise(330 /* "pointer to %s argument required in printf-style format string" */,
                    code == PF_CHAR_PTR    ? "char"
                    : code == PF_SHORT_PTR ? "short"
                                           : "int");
        break;
    }
}

}  // namespace

void printf_call_begin(LexState& ls, PrintfCall& call, Symbol* function) {
    FormatScanner& scanner = *ls.printf_scan;
    call.function = function;
    call.outer = std::move(scanner);
    scanner = FormatScanner{};
    scanner.printf_features = F_CALL;
    call.expected = PF_NONE;
}

void printf_call_format(LexState& ls, PrintfCall& call, const TreeNode* format) {
    FormatScanner& scanner = *ls.printf_scan;
    if (format && format->tn_op == OP_STRING && format->tn_text) {
        call.expected = check_printf_format(ls, format->tn_text);
    } else {
        scanner.printf_features |= EST_FORMAT;
    }
}

TreeNode* printf_call_argument(LexState& ls, PrintfCall& call, TreeNode* argument) {
    FormatScanner& scanner = *ls.printf_scan;
    int code = scanner.active ? call.expected : -1;
    if (code < 0) {
        scanner.printf_features |= estimate(argument->tn_type);
    } else if (code == PF_ERROR) {
        alert_raise(325 /* "error in printf-style format string" */);
    } else if (!argument_fits(code, argument->tn_type)) {
        raise_mismatch(code);
    }
    bool pointer_wanted = code < 0 || code == PF_CHAR_PTR || code == PF_INT_PTR || code == PF_LONG_PTR;
    uint64_t q = call.function ? call.function->sy_fmtqual : 0;
    if (q && pointer_wanted && isptr(argument->tn_type) && (argument->tn_type.ty_qualif & q) != q) {
        Type t = argument->tn_type;
        t.ty_qualif |= q;
        argument = convert_node(ls, argument, t);
    }
    if (scanner.active) {
        call.expected = check_printf_format(ls, nullptr);
        if (call.expected == PF_ERROR) {
            alert_raise(325 /* "error in printf-style format string" */);
            scanner.active = false;
        }
    }
    return argument;
}

void printf_call_end(LexState& ls, PrintfCall& call, bool complete) {
    FormatScanner& scanner = *ls.printf_scan;
    if (complete && scanner.active && call.expected != PF_NONE && call.expected != PF_ERROR)
        alert_raise(331 /* "too few arguments for printf-style format string" */);
    if (call.function) call.function->sy_printf |= uint32_t(scanner.printf_features);
    scanner = std::move(call.outer);
}

void emit_printf_records(LexState& ls, FILE* stream) {
    for (int i = 0; i < SymState::CHAINS; i++)
        for (const Symbol* s = ls.syms->chains[i]; s; s = s->sy_next)
            if (s->sy_printf) fprintf(stream, "[p f _%s %u ]\n", s->sy_name, s->sy_printf);
}
