// #if expression evaluator: tokens come from the directive line through macro
// expansion; operators are reduced on a precedence stack that also marks the
// parts that are not evaluated (no warnings there).
#include "mx_context.h"
#include "mx_eval.h"

#include <cctype>
#include <vector>

#include "alert.h"
#include "mx_input.h"
#include "mx_macro.h"

enum Op {
    OP_END = 0,
    OP_VAL = 1,
    OP_ID = 2,
    OP_PLUS = 3,
    OP_MINUS = 4,
    OP_MUL = 5,
    OP_DIV = 6,
    OP_MOD = 7,
    OP_SHL = 8,
    OP_SHR = 9,
    OP_AND = 10,
    OP_OR = 11,
    OP_XOR = 12,
    OP_EQ = 13,
    OP_NE = 14,
    OP_LT = 15,
    OP_LE = 16,
    OP_GE = 17,
    OP_GT = 18,
    OP_LAND = 19,
    OP_LOR = 20,
    OP_QUEST = 21,
    OP_COLON = 22,
    OP_COMMA = 23,
    OP_UPLUS = 24,
    OP_UMINUS = 25,
    OP_TILDE = 26,
    OP_NOT = 27,
    OP_LPAREN = 28,
    OP_RPAREN = 29,
    OP_BOTTOM = 30,
    OP_COUNT = 31,
};

namespace {

const char* const op_names[OP_COUNT] = {
    "end of expression",
    "val",
    "id",
    "+",
    "-",
    "*",
    "/",
    "%",
    "<<",
    ">>",
    "&",
    "|",
    "^",
    "==",
    "!=",
    "<",
    "<=",
    ">=",
    ">",
    "&&",
    "||",
    "?",
    ":",
    ",",
    "unary +",
    "unary -",
    "~",
    "!",
    "(",
    ")",
    "(none)",
};

}  // namespace

struct OpInfo {
    bool before;  // a value must precede the operator
    bool after;   // after the operator a value counts as seen
    int prec;     // smaller binds tighter
};

namespace {

OpInfo op_info(int code) {
    switch (code) {
    case OP_LPAREN:
        return {false, false, 1};
    case OP_UPLUS:
    case OP_UMINUS:
    case OP_TILDE:
    case OP_NOT:
        return {false, false, 2};
    case OP_MUL:
    case OP_DIV:
    case OP_MOD:
        return {true, false, 3};
    case OP_PLUS:
    case OP_MINUS:
        return {true, false, 4};
    case OP_SHL:
    case OP_SHR:
        return {true, false, 5};
    case OP_LT:
    case OP_LE:
    case OP_GE:
    case OP_GT:
        return {true, false, 6};
    case OP_EQ:
    case OP_NE:
        return {true, false, 7};
    case OP_AND:
        return {true, false, 8};
    case OP_XOR:
        return {true, false, 9};
    case OP_OR:
        return {true, false, 10};
    case OP_LAND:
        return {true, false, 11};
    case OP_LOR:
        return {true, false, 12};
    case OP_QUEST:
    case OP_COLON:
        return {true, false, 13};
    case OP_BOTTOM:
        return {true, true, 14};
    case OP_RPAREN:
        return {true, true, 15};
    default:
        return {true, false, 16};  // end of expression
    }
}

bool is_unary(int code) { return code >= OP_UPLUS && code <= OP_NOT; }

struct EvalError {};

bool skipping(MxContext& cx) { return !cx.eval.ops.empty() && cx.eval.ops.back().cum_skip; }

[[noreturn]] void fail() { throw EvalError(); }

// The next non-blank character after macro expansion; an identifier-class
// result has its identifier in the token buffer. A name that a ## of a
// replacement joins with what follows is read again as the joined token,
// as on an output line.
mxc next_token_char(MxContext& cx) {
    mxc c = next_nonblank(cx);
    for (;;) {
        if (mx_class(c) != CC_IDENT) return c;
        mxc r = expand_name(cx, c);
        if (mx_class(r) == CC_IDENT) {
            if (!paste_tokens(cx, cx.reader.tok.data(), cx.reader.tok_len)) return r;
            c = next_nonblank(cx);
            continue;
        }
        if (r == MX_ENDEXP || mx_class(r) == CC_BLANK) {
            c = next_nonblank(cx);
            continue;
        }
        return r;
    }
}

std::string token_text(MxContext& cx) {
    std::string s;
    for (size_t i = 0; i < cx.reader.tok_len; i++)
        if (cx.reader.tok[i] < 256) s.push_back((char)cx.reader.tok[i]);
    return s;
}

Val parse_number(const mxstr& t) {
    uint64_t v = 0;
    size_t i = 0;
    unsigned base = 10;
    bool overflow = false;
    if (t.size() > 1 && t[0] == '0' && (t[1] == 'x' || t[1] == 'X')) {
        base = 16;
        i = 2;
    } else if (t[0] == '0') {
        base = 8;
    }
    for (; i < t.size(); i++) {
        mxc c = t[i];
        unsigned d;
        if (c >= '0' && c <= '9')
            d = c - '0';
        else if (c >= 'a' && c <= 'f')
            d = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F')
            d = c - 'A' + 10;
        else
            break;
        if (d >= base) break;
        uint64_t nv = v * base + d;
        if (nv / base != v && v != 0) overflow = true;
        v = nv;
    }
    bool uns = overflow || v > (uint64_t)INT64_MAX;
    for (; i < t.size(); i++)
        if (t[i] == 'u' || t[i] == 'U') uns = true;
    return {v, !uns};
}

Val char_constant(MxContext& cx) {
    bool was_raw = cx.reader.raw;
    cx.reader.raw = true;
    uint64_t v = 0;
    int count = 0;
    for (;;) {
        mxc c = next_char(cx);
        if (c == '\'') break;
        if (c == '\n' || c == 0) {
            if (c) unget_char(cx);
            break;
        }
        uint64_t ch = c & 0xFF;
        if (c == '\\') {
            mxc e = next_char(cx);
            switch (e) {
            case 'a':
                ch = 7;
                break;
            case 'b':
                ch = 8;
                break;
            case 'f':
                ch = 12;
                break;
            case 'n':
                ch = 10;
                break;
            case 'r':
                ch = 13;
                break;
            case 't':
                ch = 9;
                break;
            case 'v':
                ch = 11;
                break;
            case 'x': {
                ch = 0;
                for (int k = 0; k < 3; k++) {
                    mxc h = next_char(cx);
                    if (!isxdigit((int)(h & 0xFF)) || h > 255) {
                        unget_char(cx);
                        break;
                    }
                    ch = ch * 16 + (isdigit((int)h) ? h - '0' : (tolower((int)h) - 'a' + 10));
                }
                break;
            }
            default:
                if (e >= '0' && e <= '7') {
                    ch = e - '0';
                    for (int k = 0; k < 2; k++) {
                        mxc o = next_char(cx);
                        if (o < '0' || o > '7') {
                            unget_char(cx);
                            break;
                        }
                        ch = ch * 8 + (o - '0');
                    }
                } else if (e == '\n' || e == 0) {
                    if (e) unget_char(cx);
                    ch = '\\';
                } else {
                    ch = e & 0xFF;
                }
            }
        }
        if (count > 0 && !skipping(cx))
            alert_raise(174 /* "multi-byte constant \"%c\" isn't portable" */, (int)(ch & 0xFF));
        if (count < 8) v |= (ch & 0xFF) << (8 * count);
        count++;
    }
    cx.reader.raw = was_raw;
    return {v, true};
}

// Bits of the words of a sizeof's type name. A row of the size table is
// keyed by the bit of its base type (a short long by TW_SHORT_LONG, a
// function by TW_FUNCTION); TW_POINTER marks a pointer to one.
enum : uint32_t {
    TW_CHAR = 1,
    TW_INT = 2,
    TW_FLOAT = 4,
    TW_DOUBLE = 8,
    TW_SHORT = 16,
    TW_LONG = 32,
    TW_SIGNED = 64,
    TW_UNSIGNED = 128,
    TW_POINTER = 256,
    TW_FUNCTION = 512,
    TW_SHORT_LONG = 1024,
};

struct TypeWord {
    const char* name;
    uint32_t bit;
};
constexpr TypeWord type_words[] = {
    {"char", TW_CHAR},           {"int", TW_INT},           {"float", TW_FLOAT},
    {"double", TW_DOUBLE},       {"short", TW_SHORT},       {"long", TW_LONG},
    {"signed", TW_SIGNED},       {"unsigned", TW_UNSIGNED}, {"__int24", TW_SHORT_LONG},
    {"__uint24", TW_SHORT_LONG},
};

// A sizeof that is not "sizeof ( type )". With put_back, the character that
// ended it goes back to the line, so that the directive still sees its end.
[[noreturn]] void sizeof_syntax_error(MxContext& cx, bool put_back) {
    alert_raise(134 /* "syntax error in #[el]if sizeof() " */);
    if (put_back) unget_char(cx);
    fail();
}

// "(*)" or "(*)()" after the type words: a pointer to a function.
void read_function_pointer(MxContext& cx) {
    bool ok = next_nonblank(cx) == '*' && next_nonblank(cx) == ')';
    if (ok) {
        mxc d = next_nonblank(cx);
        if (d == '(') {
            ok = next_nonblank(cx) == ')';
        } else if (d) {
            unget_char(cx);
        }
    }
    if (!ok) sizeof_syntax_error(cx, false);
}

// The type name through its ")": the bits of its words; last gets the last
// word, which names the macro the deprecation warning suggests.
uint32_t read_type_name(MxContext& cx, std::string& last) {
    uint32_t bits = 0;
    for (;;) {
        mxc c = next_token_char(cx);
        if (mx_class(c) == CC_IDENT) {
            std::string w = token_text(cx);
            const TypeWord* found = nullptr;
            for (const TypeWord& x : type_words)
                if (w == x.name) found = &x;
            if (!found) {
                alert_raise(130 /* "unknown type \"%s\" in #[el]if sizeof()" */, w.c_str());
                fail();
            }
            bits |= found->bit;
            last = w;
            continue;
        }
        if (c == '(') {
            read_function_pointer(cx);
            bits |= TW_FUNCTION;
            continue;
        }
        if (c == '*') {
            bits |= TW_POINTER;
            if (next_nonblank(cx) != ')') sizeof_syntax_error(cx, false);
            return bits;
        }
        if (c == ')') return bits;
        sizeof_syntax_error(cx, c == '\n');
    }
}

// The size table's key for the words read, with TW_POINTER kept. Words
// that exclude each other are an error, but for short with long (the
// 24-bit type); int goes with short or long, and signedness never counts.
uint32_t type_code(uint32_t bits) {
    auto count = [&](uint32_t mask) { return __builtin_popcount(bits & mask); };
    uint32_t code = bits;
    bool conflict =
        count(TW_FLOAT | TW_DOUBLE | TW_SHORT | TW_LONG) > 1 || count(TW_CHAR | TW_INT | TW_FLOAT | TW_DOUBLE) > 1 ||
        count(TW_FLOAT | TW_DOUBLE | TW_SIGNED | TW_UNSIGNED) > 1 || count(TW_CHAR | TW_SHORT | TW_LONG) > 1;
    if (conflict) {
        if ((bits & TW_SHORT) && (bits & TW_LONG)) {
            code = TW_SHORT_LONG | (bits & TW_POINTER);
        } else {
            alert_raise(131 /* "illegal type combination in #[el]if sizeof()" */);
            fail();
        }
    } else if (bits & TW_FUNCTION) {
        code = TW_FUNCTION | TW_POINTER;
    } else {
        if (code & (TW_SHORT | TW_LONG)) code &= ~TW_INT;
        code &= ~(TW_SIGNED | TW_UNSIGNED);
    }
    if ((code & ~TW_POINTER) == 0) {
        alert_raise(132 /* "no type specified in #[el]if sizeof() " */);
        fail();
    }
    return code;
}

// The row of the size table for a key (TW_POINTER aside).
const SizeRow& size_row(MxContext& cx, uint32_t code) {
    const SizeRow* row = nullptr;
    for (const SizeRow& r : cx.eval.size_table)
        if (r.code == (code & ~TW_POINTER)) row = &r;
    if (!row) {
        alert_raise(133 /* "unknown type code (0x%x) in #[el]if sizeof()" */, code);
        fail();
    }
    return *row;
}

// The middle of the __SIZEOF_..._ macro the deprecation warning suggests.
std::string size_macro_name(uint32_t code, const std::string& last) {
    if ((code & ~TW_POINTER) == TW_SHORT_LONG) return "SHORT_LONG";
    if (last.empty()) return "XXX";
    std::string up;
    for (char ch : last) up.push_back((char)toupper((unsigned char)ch));
    return up;
}

// sizeof ( type ): the size from the table, unsigned.
Val size_of(MxContext& cx) {
    mxc c = next_nonblank(cx);
    if (c != '(') sizeof_syntax_error(cx, c != 0);
    std::string last;
    uint32_t code = type_code(read_type_name(cx, last));
    const SizeRow& row = size_row(cx, code);
    uint64_t value = row.size;
    if (code & TW_POINTER) {
        value = row.pointer_size;
        alert_raise(1486 /* "size of pointer cannot be determined during preprocessing; using default size %u" */,
                    row.pointer_size);
    }
    // clang-format off
    alert_raise(2035 /* "use of sizeof() in preprocessor expressions is deprecated; use __SIZEOF_%s__ macro to avoid this warning" */, size_macro_name(code, last).c_str());
    // clang-format on
    return {value, false};
}

// defined NAME or defined ( NAME ): 1 when NAME is a macro.
Val defined_operator(MxContext& cx) {
    mxc d = next_nonblank(cx);
    bool paren = d == '(';
    if (paren) d = next_nonblank(cx);
    if (d == MX_NOEXPAND || mx_class(d) != CC_IDENT) {
        alert_raise(127 /* "bad syntax for defined() in #[el]if" */);
        if (d) unget_char(cx);
        fail();
    }
    scan_identifier(cx, d);
    bool is = macro_find(cx, cx.reader.tok.data(), cx.reader.tok_len) != nullptr;
    if (paren && next_nonblank(cx) != ')') {
        alert_raise(127 /* "bad syntax for defined() in #[el]if" */);
        unget_char(cx);
        fail();
    }
    return {is ? 1u : 0u, true};
}

// A name left after expansion: defined and sizeof are operators, any other
// name is 0.
Val name_value(MxContext& cx) {
    std::string w = token_text(cx);
    if (w == "defined") return defined_operator(cx);
    if (w == "sizeof") return size_of(cx);
    return {0, true};
}

// The next character when it is want; otherwise it stays on the line.
bool next_is(MxContext& cx, mxc want) {
    mxc d = next_char(cx);
    if (d == want) return true;
    if (d) unget_char(cx);
    return false;
}

// A character that starts no token of an expression; no message where the
// expression is not evaluated.
[[noreturn]] void illegal_character(MxContext& cx, mxc c) {
    if (!skipping(cx)) {
        if (c >= 32 && c < 127)
            alert_raise(124 /* "illegal character \"%c\" in #if" */, (int)c);
        else if (c > 255)
            alert_raise(1500 /* "invalid token in #if expression" */);
        else
            alert_raise(125 /* "illegal character (%d decimal) in #if" */, (int)c);
    }
    fail();
}

// The operator that begins with c; value_seen tells a binary + or - from a
// unary one.
int operator_code(MxContext& cx, mxc c, bool value_seen) {
    switch (c) {
    case '!':
        return next_is(cx, '=') ? OP_NE : OP_NOT;
    case '&':
        return next_is(cx, '&') ? OP_LAND : OP_AND;
    case '|':
        return next_is(cx, '|') ? OP_LOR : OP_OR;
    case '<':
        return next_is(cx, '<') ? OP_SHL : next_is(cx, '=') ? OP_LE : OP_LT;
    case '>':
        return next_is(cx, '>') ? OP_SHR : next_is(cx, '=') ? OP_GE : OP_GT;
    case '=':
        if (next_is(cx, '=')) return OP_EQ;
        alert_raise(128 /* "illegal operator in #if" */);
        fail();
    case '+':
        return value_seen ? OP_PLUS : OP_UPLUS;
    case '-':
        return value_seen ? OP_MINUS : OP_UMINUS;
    case '*':
        return OP_MUL;
    case '/':
        return OP_DIV;
    case '%':
        return OP_MOD;
    case '^':
        return OP_XOR;
    case '~':
        return OP_TILDE;
    case '(':
        return OP_LPAREN;
    case ')':
        return OP_RPAREN;
    case '?':
        return OP_QUEST;
    case ':':
        return OP_COLON;
    default:
        illegal_character(cx, c);
    }
}

// One token: an operator code, or OP_VAL with v.
int read_token(MxContext& cx, Val& v, bool value_seen) {
    mxc c = next_token_char(cx);
    if (c == '\n' || c == 0) {
        if (c) unget_char(cx);
        return OP_END;
    }
    int k = mx_class(c);
    if (k == CC_IDENT) {
        v = name_value(cx);
        return OP_VAL;
    }
    if (k == CC_DIGIT || (c == '.')) {
        mxstr t;
        scan_number(cx, c, t);
        // a number that a ## joins with what follows: the joined token
        if (paste_tokens(cx, t.data(), t.size())) return read_token(cx, v, value_seen);
        v = parse_number(t);
        return OP_VAL;
    }
    if (c == '\'') {
        v = char_constant(cx);
        return OP_VAL;
    }
    if (c == '"') {
        alert_raise(126 /* "strings can't be used in #if" */);
        fail();
    }
    if (c == '\\') {
        if (next_is(cx, '\n')) return read_token(cx, v, value_seen);
        alert_raise(129 /* "unexpected \"\\\" in #if" */);
        fail();
    }
    return operator_code(cx, c, value_seen);
}

Val pop_val(MxContext& cx) {
    if (cx.eval.vals.empty()) {
        alert_raise(135 /* "unknown operator (%d) in #if" */, 0);
        fail();
    }
    Val v = cx.eval.vals.back();
    cx.eval.vals.pop_back();
    return v;
}

void push_val(MxContext& cx, Val v) {
    if (cx.eval.vals.size() >= 127) {
        alert_raise(118 /* "stack overflow processing #if expression" */);
        fail();
    }
    cx.eval.vals.push_back(v);
}

// A unary operator: - and ~ keep the operand's type, ! gives a signed 0 or 1.
Val unary_value(int code, Val a) {
    switch (code) {
    case OP_UMINUS:
        return {0 - a.v, a.sgn};
    case OP_TILDE:
        return {~a.v, a.sgn};
    case OP_NOT:
        return {a.v == 0 ? 1u : 0u, true};
    default:  // unary +
        return a;
    }
}

// / and %: by zero the result is 0 (with a warning where it is evaluated).
Val divide(const StackOp& op, Val a, Val b) {
    bool both = a.sgn && b.sgn;
    if (b.v == 0) {
        if (op.ctx_skip) {
        } else if (op.code == OP_DIV) {
            alert_raise(175 /* "division by zero in #if; zero result assumed" */);
        } else {
            alert_raise(990 /* "modulus by zero in #if; zero result assumed" */);
        }
        return {0, both};
    }
    if (!both) return {op.code == OP_DIV ? a.v / b.v : a.v % b.v, false};
    int64_t x = (int64_t)a.v, y = (int64_t)b.v;
    if (y == -1)  // INT64_MIN / -1 wraps instead of trapping
        return {op.code == OP_DIV ? 0 - a.v : 0, true};
    return {(uint64_t)(op.code == OP_DIV ? x / y : x % y), true};
}

// <, <=, >= and >: signed only when both sides are.
Val compare(int code, Val a, Val b) {
    int cmp;
    if (a.sgn && b.sgn)
        cmp = (int64_t)a.v < (int64_t)b.v ? -1 : (int64_t)a.v > (int64_t)b.v ? 1 : 0;
    else
        cmp = a.v < b.v ? -1 : a.v > b.v ? 1 : 0;
    bool t = code == OP_LT ? cmp < 0 : code == OP_LE ? cmp <= 0 : code == OP_GE ? cmp >= 0 : cmp > 0;
    return {t ? 1u : 0u, true};
}

// A binary operator: signed when both operands are, but for the shifts and
// the tests.
Val binary_value(const StackOp& op, Val a, Val b) {
    bool both = a.sgn && b.sgn;
    switch (op.code) {
    case OP_PLUS:
        return {a.v + b.v, both};
    case OP_MINUS:
        return {a.v - b.v, both};
    case OP_MUL:
        return {a.v * b.v, both};
    case OP_AND:
        return {a.v & b.v, both};
    case OP_XOR:
        return {a.v ^ b.v, both};
    case OP_OR:
        return {a.v | b.v, both};
    // A shift has the type of its left operand, whatever the count's.
    case OP_SHL:
        return {a.v << (b.v & 63), a.sgn};
    case OP_SHR:
        if (a.sgn) return {(uint64_t)((int64_t)a.v >> (b.v & 63)), true};
        return {a.v >> (b.v & 63), false};
    case OP_DIV:
    case OP_MOD:
        return divide(op, a, b);
    case OP_EQ:
        return {a.v == b.v ? 1u : 0u, true};
    case OP_NE:
        return {a.v != b.v ? 1u : 0u, true};
    case OP_LT:
    case OP_LE:
    case OP_GE:
    case OP_GT:
        return compare(op.code, a, b);
    case OP_LAND:
        return {(a.v && b.v) ? 1u : 0u, true};
    case OP_LOR:
        return {(a.v || b.v) ? 1u : 0u, true};
    default:
        alert_raise(135 /* "unknown operator (%d) in #if" */, op.code);
        return {0, true};
    }
}

// The operator taken off the stack, on the values at the top of theirs.
void apply(MxContext& cx, const StackOp& op) {
    if (is_unary(op.code)) {
        Val a = pop_val(cx);
        push_val(cx, unary_value(op.code, a));
        return;
    }
    Val b = pop_val(cx);
    Val a = pop_val(cx);
    push_val(cx, binary_value(op, a, b));
}

int64_t evaluate(MxContext& cx) {
    cx.eval.ops.clear();
    cx.eval.vals.clear();
    cx.eval.ops.push_back({OP_BOTTOM, 14, false, false});
    bool seen = false;
    for (;;) {
        Val v{0, true};
        int code = read_token(cx, v, seen);
        if (code == OP_VAL) {
            if (seen) {
                alert_raise(117 /* "misplaced constant in #if" */);
                fail();
            }
            push_val(cx, v);
            seen = true;
            continue;
        }
        OpInfo info = op_info(code);
        if (info.before != seen) {
            alert_raise(120 /* "operator \"%s\" in incorrect context" */, op_names[code]);
            fail();
        }
        seen = info.after;
        bool dropped = false;
        for (;;) {
            const StackOp top = cx.eval.ops.back();
            bool push_now = (is_unary(code) && is_unary(top.code)) ||
                            ((code == OP_QUEST || code == OP_COLON) && top.code == OP_QUEST) ||
                            (code == OP_QUEST && top.code == OP_COLON);
            if (push_now || info.prec < top.prec) break;
            if (top.code == OP_LPAREN) {
                if (code == OP_RPAREN) {
                    cx.eval.ops.pop_back();
                    dropped = true;
                    break;
                }
                alert_raise(122 /* "unbalanced parenthesis at operator \"%s\"" */, op_names[code]);
                fail();
            }
            if (top.code == OP_QUEST) {
                dropped = true;
                break;
            }
            if (top.code == OP_COLON) {
                cx.eval.ops.pop_back();
                if (cx.eval.ops.back().code != OP_QUEST) {
                    alert_raise(123 /* "misplaced \"?\" or \":\"; previous operator is \"%s\"" */,
                                op_names[cx.eval.ops.back().code]);
                    fail();
                }
                cx.eval.ops.pop_back();
                Val c3 = pop_val(cx), c2 = pop_val(cx), c1 = pop_val(cx);
                Val r = c1.v ? c2 : c3;
                r.sgn = c2.sgn && c3.sgn;
                push_val(cx, r);
                continue;
            }
            if (top.code == OP_BOTTOM) {
                if (code == OP_END) {
                    if (cx.eval.vals.empty()) {
                        alert_raise(120 /* "operator \"%s\" in incorrect context" */, op_names[code]);
                        fail();
                    }
                    return (int64_t)cx.eval.vals.back().v;
                }
                dropped = true;  // a ) with no (
                break;
            }
            cx.eval.ops.pop_back();
            apply(cx, top);
        }
        if (dropped) continue;
        if (cx.eval.ops.size() >= 128) {
            alert_raise(121 /* "expression stack overflow at operator \"%s\"" */, op_names[code]);
            fail();
        }
        StackOp op{code, code == OP_LPAREN ? 15 : info.prec, cx.eval.ops.back().cum_skip, cx.eval.ops.back().cum_skip};
        if (code == OP_LAND && !cx.eval.vals.empty() && cx.eval.vals.back().v == 0) op.cum_skip = true;
        if (code == OP_LOR && !cx.eval.vals.empty() && cx.eval.vals.back().v != 0) op.cum_skip = true;
        if (code == OP_QUEST && !cx.eval.vals.empty() && cx.eval.vals.back().v == 0) op.cum_skip = true;
        if (code == OP_COLON && cx.eval.ops.back().code == OP_QUEST && cx.eval.ops.size() >= 2 &&
            cx.eval.vals.size() >= 2) {
            bool cond = cx.eval.vals[cx.eval.vals.size() - 2].v != 0;
            op.ctx_skip = cx.eval.ops[cx.eval.ops.size() - 2].cum_skip;
            op.cum_skip = op.ctx_skip || cond;
        }
        cx.eval.ops.push_back(op);
    }
}

}  // namespace

int64_t eval_if(MxContext& cx) {
    try {
        return evaluate(cx);
    } catch (const EvalError&) {
        return 1;
    }
}

void eval_size_option(MxContext& cx, const std::string& option) {
    size_t at = 2;
    bool pointer = false;
    if (option.size() > 2 && (option[2] == 'P' || option[2] == 'p' || option[2] == '*')) {
        pointer = true;
        at = 3;
    }
    struct Num {
        uint32_t value;
        size_t start;
    };
    std::vector<Num> nums;
    for (size_t i = at; i < option.size();) {
        if (isdigit((unsigned char)option[i])) {
            size_t s = i;
            uint64_t v = 0;
            while (i < option.size() && isdigit((unsigned char)option[i])) {
                if (v < 0xFFFFFFFFu) v = v * 10 + (option[i] - '0');
                i++;
            }
            nums.push_back({(uint32_t)(v > 0xFFFFFFFFu ? 0xFFFFFFFFu : v), s});
        } else {
            i++;
        }
    }
    int rows = pointer ? 8 : 7;
    size_t counted = pointer ? (nums.empty() ? 0 : nums.size() - 1) : nums.size();
    bool skip_short_long = counted < 7;
    size_t n = 0;
    for (int r = 0; r < rows; r++) {
        if (r == 3 && skip_short_long) continue;
        if (n >= nums.size()) {
            alert_raise(166 /* "too few values specified with option \"%s\"" */, option.c_str());
            return;
        }
        if (pointer)
            cx.eval.size_table[r].pointer_size = nums[n].value;
        else
            cx.eval.size_table[r].size = nums[n].value;
        n++;
    }
    if (n < nums.size())
        alert_raise(167 /* "too many values specified with -S option; \"%s\" unused" */,
                    option.c_str() + nums[n].start);
}
