// Object descriptions compiled to object bytes. Forms (one record a line,
// "#" starts a comment, "" is the empty name, names may be quoted with
// C escapes):
//   ident MACHINE [MAJ.MIN|nover] [map32=0123] [map16=01]
//   psect NAME FLAG...            (flag names or a number)
//   text ADDR PSECT HEX...        reloc OFF KIND SIZE TARGET|EXPR... ; ...
//   sym NAME VALUE PSECT FLAG... ; ...   xsym NAME VALUE SPACE PSECT FLAG... ; ...
//   start ADDR [PSECT]   segstart ADDR [PSECT]   end
//   xpsect NAME [size=N] [reloc=N] [sel=N] [space=N] [delta=N] [type=N] [class=C] [with=W]
//   segment NAME SIZE BASE SEL LOADBASE ; ...     psectlim NAME LIMIT
//   psectbound NAME FLAGS START END SPACE DELTA [CLASS]
//   signat NAME VALUE ; ...      fninfo KIND ARGS... ; ...
//   fnconf PSECT LOCAL ARG [EXTRA]   dabs SPACE ADDR SIZE [NAME] ; ...
//   listreloc RLF LST   lrtext TEXT   lrreloc VALUE KINDSIZE WIDTH EXPR...
//   condexpr EXPR...    fnalign LIST NAME...
//   raw TYPE HEX...     rawlen LENGTH TYPE HEX...     bytes HEX...
//   order map32=.... map16=..     (maps for later fields, no record)
// Expression tokens, in stream order: numbers (constants), psect:N sym:N
// relpsect:N relsym:N segpsect:N segsym:N defined:N key:T, the operator
// tokens of the codes table, and code:N for any byte.
#include "objdesc.h"

#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include "objbody.h"
#include "objexpr.h"
#include "objrec.h"

namespace {

// Thrown by the helpers below at any depth. objdesc_compile catches this type and puts the line
// number in front, so the messages themselves need no position.
struct DescError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

using Tokens = std::vector<std::string>;

// Splits a line at blanks, makes each ";" a token of its own even without blanks around it, and
// removes quotes. The line sym "a b" 1;x gives the tokens sym, a b, 1, ; and x.
Tokens tokenize(std::string_view line) {
    Tokens out;
    size_t i = 0;
    while (i < line.size()) {
        char ch = line[i];
        if (ch == ' ' || ch == '\t' || ch == '\r') {
            i++;
            continue;
        }
        // A comment can start only where a token could; a # inside a token, as in a#b, belongs to
        // the token.
        if (ch == '#') break;
        std::string tok;
        if (ch == ';') {
            out.push_back(";");
            i++;
            continue;
        }
        bool quoted = false;
        // Plain and quoted parts that touch form one token, so class="a b" arrives as a single key
        // and value with the blank kept.
        while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != ';') {
            if (line[i] == '"') {
                quoted = true;
                i++;
                while (i < line.size() && line[i] != '"') {
                    char c = line[i++];
                    // A backslash takes the next character with it, which is how a quote or a
                    // backslash gets into quoted text. Characters without a case of their own
                    // stand for themselves.
                    if (c == '\\' && i < line.size()) {
                        char e = line[i++];
                        switch (e) {
                        case 'n':
                            c = '\n';
                            break;
                        case 't':
                            c = '\t';
                            break;
                        case 'r':
                            c = '\r';
                            break;
                        case '0':
                            c = '\0';
                            break;
                        case 'x': {
                            // The two characters after x are read as hexadecimal, so \x41 gives A.
                            // Near the end of the line this can step past it, and the check after
                            // the loop then reports the missing quote.
                            std::string hx(line.substr(i, 2));
                            c = static_cast<char>(strtoul(hx.c_str(), nullptr, 16));
                            i += 2;
                            break;
                        }
                        default:
                            c = e;
                            break;
                        }
                    }
                    tok.push_back(c);
                }
                // Quoted text cannot continue on the next line, since each line is split on its
                // own.
                if (i >= line.size()) throw DescError("unterminated quoted text");
                i++;
            } else {
                tok.push_back(line[i++]);
            }
        }
        (void)quoted;
        // Pushed even when empty: that is how "" becomes the empty name instead of disappearing
        // and shifting the operands behind it.
        out.push_back(tok);
    }
    return out;
}

// Base 0 accepts decimal, hexadecimal and octal, so 16, 0x10 and 020 are the same number. The
// result keeps the low 32 bits, which makes -1 equal to 0xFFFFFFFF; callers narrow it further to
// the width of their field.
uint32_t num(const std::string& t) {
    if (t.empty()) throw DescError("missing number");
    char* end = nullptr;
    // strtoull sets errno on overflow but does not clear it on success, so an older error would
    // otherwise be taken for this one.
    errno = 0;
    unsigned long long v = strtoull(t.c_str(), &end, 0);
    // The first test refuses text left after the number, as in 12x; the second refuses a value too
    // large for 64 bits.
    if (*end || errno) throw DescError("bad number \"" + t + "\"");
    return static_cast<uint32_t>(v);
}

// Digits may be grouped freely as long as each token holds whole bytes: 0A1B ff appends three
// bytes. No token at all appends nothing, which makes an empty body possible.
void hexbytes(const Tokens& t, size_t from, std::vector<uint8_t>& out) {
    for (size_t i = from; i < t.size(); i++) {
        const std::string& h = t[i];
        if (h.size() % 2) throw DescError("odd hex digits in \"" + h + "\"");
        for (size_t k = 0; k < h.size(); k += 2) {
            // The closing zero limits strtoul to these two digits; without it the rest of the
            // token would be read as one number.
            char pair[3] = {h[k], h[k + 1], 0};
            char* end = nullptr;
            unsigned long v = strtoul(pair, &end, 16);
            if (*end) throw DescError("bad hex \"" + h + "\"");
            out.push_back(static_cast<uint8_t>(v));
        }
    }
}

// Operands are fetched through this where they are required, so that a short line ends in a
// message instead of a read past the vector. The reference points into t, which lets the callers
// keep views of it until the record is written.
const std::string& arg(const Tokens& t, size_t i) {
    if (i >= t.size()) throw DescError("missing operand");
    return t[i];
}

// Works on a copy of the given order and returns it; a map that is not stated keeps its old value.
// map32=0123 stores 0, 1, 2, 3.
ObjOrder parse_maps(const Tokens& t, size_t from, ObjOrder o) {
    for (size_t i = from; i < t.size(); i++) {
        const std::string& w = t[i];
        auto take = [&](const char* key, uint8_t* map, size_t n) {
            size_t kl = strlen(key);
            if (w.compare(0, kl, key) != 0) return false;
            // The digit count must match exactly: fewer would read past the token, and more would
            // be dropped unseen.
            if (w.size() != kl + n) throw DescError("map needs " + std::to_string(n) + " digits: " + w);
            for (size_t k = 0; k < n; k++) map[k] = static_cast<uint8_t>(w[kl + k] - '0');
            return true;
        };
        // Tokens that are neither map are passed over, because ident also hands its version token
        // through here.
        if (!take("map32=", o.map32, 4) && !take("map16=", o.map16, 2)) continue;
    }
    return o;
}

// Names and numbers may be mixed and are joined by OR: GLOBAL PURE gives 0x10 | 0x20 = 0x30.
uint16_t psect_flags(const Tokens& t, size_t from, size_t to) {
    uint16_t f = 0;
    for (size_t i = from; i < to; i++) {
        bool found = false;
        for (int b = 0; b < 9; b++)
            if (t[i] == objbody_psectFlagNames[b]) {
                f |= static_cast<uint16_t>(0x10 << b);
                found = true;
            }
        // A misspelt name ends up here too, and num refuses it as a bad number.
        if (!found) f |= static_cast<uint16_t>(num(t[i]));
    }
    return f;
}

// GLOBAL is a bit, while the type names stand for values in the low four bits: GLOBAL COMM gives
// 0x10 | 2 = 0x12. Give at most one type, since the values are joined by OR and STACK with COMM
// would become 3, the value of REG.
uint16_t sym_flags(const Tokens& t, size_t from, size_t to) {
    uint16_t f = 0;
    for (size_t i = from; i < to; i++) {
        if (t[i] == "GLOBAL") {
            f |= OBJ_SYM_GLOBAL;
            continue;
        }
        bool found = false;
        for (int k = 1; k < 9; k++)
            if (t[i] == objbody_symTypeNames[k]) {
                f |= static_cast<uint16_t>(k);
                found = true;
            }
        if (!found) f |= static_cast<uint16_t>(num(t[i]));
    }
    return f;
}

// Each token is tried as a prefixed name, then as code:, then as an operator, and last as a
// number. Nothing is appended after the last token, so the description has to state the terminator
// itself.
void expr_tokens(const Tokens& t, size_t from, size_t to, const ObjOrder& o, std::vector<uint8_t>& out) {
    ObjExprBuf b;
    b.order = &o;
    static const struct {
        const char* prefix;
        uint8_t code;
    } named[] = {{"psect:", OX_PSECT},       {"sym:", OX_SYM},       {"relpsect:", OX_RELPSECT}, {"relsym:", OX_RELSYM},
                 {"segpsect:", OX_SEGPSECT}, {"segsym:", OX_SEGSYM}, {"defined:", OX_DEFINED},   {"key:", OX_KEY}};
    for (size_t i = from; i < to; i++) {
        const std::string& w = t[i];
        bool done = false;
        // Prefixes are compared at the start of the token only, so sym: does not match relsym:name
        // and the order of the table does not matter.
        for (const auto& n : named)
            if (w.compare(0, strlen(n.prefix), n.prefix) == 0) {
                objexpr_putName(b, n.code, std::string_view(w).substr(strlen(n.prefix)));
                done = true;
                break;
            }
        if (done) continue;
        // Writes the given byte without looking it up in the codes table, so a description can
        // also hold codes that the table does not know.
        if (w.compare(0, 5, "code:") == 0) {
            objexpr_putOp(b, static_cast<uint8_t>(num(w.substr(5))));
            continue;
        }
        // Operators that take an operand are left out here: a bare token could not supply it, so
        // they need a prefix or come from a plain number.
        for (size_t k = 0; k < objexpr_codeCount && !done; k++)
            if (objexpr_codes[k].operand == OXO_NONE && w == objexpr_codes[k].token) {
                objexpr_putOp(b, objexpr_codes[k].code);
                done = true;
            }
        // An unknown operator name falls through to num and is reported as a bad number.
        if (!done) objexpr_putConst(b, num(w));
    }
    out.insert(out.end(), b.bytes.begin(), b.bytes.end());
}

int reloc_kind(const std::string& w) {
    for (int k = 0; k < 16; k++)
        if (w == objbody_relocKindNames[k]) return k;
    // The shared table spells these with a space, as in RELBITS RABS, which a description could
    // write only in quotes. This list gives the same four kinds, 12 to 15, a one-word form.
    static const char* const bits[] = {"RBITS_RABS", "RBITS_RPSECT", "RBITS_RNAME", "RBITS_COMPLEX"};
    for (int k = 0; k < 4; k++)
        if (w == bits[k]) return 12 + k;
    return static_cast<int>(num(w));
}

// The search starts at 1 because kind 0 has an empty name. A number is accepted as well, which
// allows kinds that have no name.
int fn_kind(const std::string& w) {
    for (int k = 1; k < 10; k++)
        if (w == objbody_fnKindNames[k]) return k;
    return static_cast<int>(num(w));
}

// Splits a token list (after the directive) into ";"-separated entries.
std::vector<Tokens> entries(const Tokens& t) {
    // Starts with one open entry and adds another at each ";", so signat a 1 ; b 2 gives {a, 1}
    // and {b, 2}. A trailing ";" leaves an empty entry, which compile_line refuses.
    std::vector<Tokens> out(1);
    for (size_t i = 1; i < t.size(); i++) {
        if (t[i] == ";")
            out.emplace_back();
        else
            out.back().push_back(t[i]);
    }
    return out;
}

// The header is the length, low byte first whatever maps are in force, followed by the type. The
// length counts the body alone: 300 bytes give 2C 01. A length of 0 or more is written as stated,
// while the body is still appended whole.
void put_record(std::vector<uint8_t>& out, uint8_t type, const std::vector<uint8_t>& body, long length = -1) {
    size_t len = length < 0 ? body.size() : static_cast<size_t>(length);
    out.push_back(static_cast<uint8_t>(len));
    out.push_back(static_cast<uint8_t>(len >> 8));
    out.push_back(type);
    out.insert(out.end(), body.begin(), body.end());
}

using Bytes = std::vector<uint8_t>;

// ---- directives of one record each -------------------------------------------

void compile_order(const Tokens& t, ObjOrder& o, Bytes&) { o = parse_maps(t, 1, o); }

// The IDENT record also sets the maps of every later field.
void compile_ident(const Tokens& t, ObjOrder& o, Bytes& out) {
    Bytes b;
    // Starts from the default maps and not from those in force, so a map left out here goes back
    // to its default even after an order line.
    ObjOrder maps = parse_maps(t, 2, objrec_defaultOrder);
    std::string ver = "3.11";
    // A token without "=" is taken for the version; if there are several, the last one counts.
    for (size_t i = 2; i < t.size(); i++)
        if (t[i].find('=') == std::string::npos) ver = t[i];
    objbody_putIdent(b, maps, arg(t, 1), 0, 0);
    // objbody_putIdent has appended a version of 0.0. It is cut off so that nover leaves none and
    // any other choice can put its own bytes there.
    b.resize(b.size() - 2);
    if (ver != "nover") {
        // Both sides of the dot are separate whole numbers, one byte each: 3.11 is written as 3
        // and 11.
        size_t dot = ver.find('.');
        if (dot == std::string::npos) throw DescError("version needs MAJOR.MINOR");
        b.push_back(static_cast<uint8_t>(num(ver.substr(0, dot))));
        b.push_back(static_cast<uint8_t>(num(ver.substr(dot + 1))));
    }
    put_record(out, OBJ_IDENT, b);
    o = maps;
}

void compile_psect(const Tokens& t, ObjOrder& o, Bytes& out) {
    Bytes b;
    objbody_putPsect(b, o, psect_flags(t, 2, t.size()), arg(t, 1));
    put_record(out, OBJ_PSECT, b);
}

// The hex tokens start after address and psect. Without any, data is empty and the record holds
// only those two fields.
void compile_text(const Tokens& t, ObjOrder& o, Bytes& out) {
    Bytes b, data;
    hexbytes(t, 3, data);
    objbody_putText(b, o, num(arg(t, 1)), arg(t, 2), data.data(), data.size());
    put_record(out, OBJ_TEXT, b);
}

// start and segstart share their layout.
void compile_start(const Tokens& t, ObjOrder& o, Bytes& out) {
    Bytes b;
    // The conditional yields a temporary string, which lives until the end of this statement; the
    // view passed to the encoder is therefore valid for the whole call.
    objbody_putStart(b, o, num(arg(t, 1)), t.size() > 2 ? t[2] : "");
    put_record(out, t[0] == "start" ? OBJ_START : OBJ_SEGSTART, b);
}

void compile_end(const Tokens&, ObjOrder&, Bytes& out) {
    Bytes b;
    objbody_putEnd(b);
    put_record(out, OBJ_END, b);
}

// One key=value of xpsect into `x`; `keep` stores the texts x points at.
void xpsect_field(const std::string& w, ObjXpsect& x, std::vector<std::string>& keep) {
    // Split at the first "=", so the value itself may contain more of them.
    size_t eq = w.find('=');
    if (eq == std::string::npos) throw DescError("xpsect wants key=value, not " + w);
    std::string k = w.substr(0, eq), v = w.substr(eq + 1);
    if (k == "size")
        x.size = num(v);
    else if (k == "reloc")
        x.reloc = static_cast<uint16_t>(num(v));
    else if (k == "sel")
        x.sel = static_cast<uint16_t>(num(v));
    else if (k == "space")
        x.space = static_cast<uint8_t>(num(v));
    else if (k == "delta")
        x.delta = static_cast<uint8_t>(num(v));
    else if (k == "type")
        x.type = static_cast<uint8_t>(num(v));
    else if (k == "class") {
        // v ends with this function while x.cls is only a view, so the text is stored in keep
        // first and the view is taken from there.
        keep.push_back(v);
        x.cls = keep.back();
        x.hasClass = true;
    } else if (k == "with") {
        keep.push_back(v);
        x.with = keep.back();
        x.hasWith = true;
    } else
        throw DescError("unknown xpsect key " + k);
}

// Keys that are not given stay 0. The has flags for sel, type, space and delta are not set, as the
// encoder writes those fields regardless.
void compile_xpsect(const Tokens& t, ObjOrder& o, Bytes& out) {
    Bytes b;
    ObjXpsect x{};
    x.name = arg(t, 1);
    std::vector<std::string> keep;  // storage for class and with
    // Room for one class and one with is made up front: if keep grew when the second was added,
    // the strings would move and the view already held in x would dangle.
    keep.reserve(2);
    for (size_t i = 2; i < t.size(); i++) xpsect_field(t[i], x, keep);
    objbody_putXpsect(b, o, x);
    put_record(out, OBJ_XPSECT, b);
}

void compile_psectlim(const Tokens& t, ObjOrder& o, Bytes& out) {
    Bytes b;
    objbody_putPsectlim(b, o, num(arg(t, 2)), arg(t, 1));
    put_record(out, OBJ_PSECTLIM, b);
}

// nameOffset stays 0, because the encoder writes the offset itself.
void compile_psectbound(const Tokens& t, ObjOrder& o, Bytes& out) {
    Bytes b;
    ObjPsectBound pb{};
    pb.name = arg(t, 1);
    pb.flags = static_cast<uint16_t>(num(arg(t, 2)));
    pb.start = num(arg(t, 3));
    pb.end = num(arg(t, 4));
    pb.space = static_cast<uint8_t>(num(arg(t, 5)));
    pb.delta = static_cast<uint8_t>(num(arg(t, 6)));
    // Both sides are views here, unlike in compile_start: pb.cls is used in a later statement, and
    // a temporary string would be gone by then.
    pb.cls = t.size() > 7 ? std::string_view(t[7]) : std::string_view();
    objbody_putPsectbound(b, o, pb);
    put_record(out, OBJ_PSECTBOUND, b);
}

void compile_fnconf(const Tokens& t, ObjOrder& o, Bytes& out) {
    Bytes b;
    // Braces fill the members in declaration order. A missing fourth operand gives 0, which is
    // still written to the record.
    ObjFnConf f{arg(t, 1), arg(t, 2), arg(t, 3), static_cast<uint16_t>(t.size() > 4 ? num(t[4]) : 0)};
    objbody_putFnconf(b, o, f);
    put_record(out, OBJ_FNCONF, b);
}

void compile_listreloc(const Tokens& t, ObjOrder&, Bytes& out) {
    Bytes b;
    objbody_putListreloc(b, arg(t, 1), arg(t, 2));
    put_record(out, OBJ_LISTRELOC, b);
}

void compile_lrtext(const Tokens& t, ObjOrder&, Bytes& out) {
    // The text is one token, so text with blanks has to be quoted. Its bytes become the body
    // without a terminator.
    const std::string& s = arg(t, 1);
    Bytes b(s.begin(), s.end());
    put_record(out, OBJ_LR_TEXT, b);
}

void compile_lrreloc(const Tokens& t, ObjOrder& o, Bytes& out) {
    Bytes b, e;
    // The expression is compiled first because r keeps a pointer into e, which must be complete by
    // then and live until the encoder has copied it. If operands are missing, the loop finds no
    // tokens and arg reports the lack below.
    expr_tokens(t, 4, t.size(), o, e);
    ObjLrReloc r{num(arg(t, 1)), 0,       static_cast<uint8_t>(num(arg(t, 2))), static_cast<uint8_t>(num(arg(t, 3))),
                 e.data(),       e.size()};
    objbody_putLrreloc(b, o, r);
    put_record(out, OBJ_LR_RELOC, b);
}

void compile_condexpr(const Tokens& t, ObjOrder& o, Bytes& out) {
    Bytes b;
    expr_tokens(t, 1, t.size(), o, b);
    put_record(out, OBJ_COND_EXPR, b);
}

void compile_fnalign(const Tokens& t, ObjOrder& o, Bytes& out) {
    uint8_t f[2];
    // The body is built here by hand: the list number in the current byte order, then each name
    // with its terminator, as objbody_fnalign and objbody_fnalignNameNext read them.
    objrec_put16(o, f, static_cast<uint16_t>(num(arg(t, 1))));
    Bytes b(f, f + 2);
    for (size_t i = 2; i < t.size(); i++) {
        b.insert(b.end(), t[i].begin(), t[i].end());
        b.push_back(0);
    }
    put_record(out, OBJ_FNALIGN, b);
}

// raw TYPE HEX... takes its length from the bytes; rawlen LENGTH TYPE HEX...
// states it (and may lie).
void compile_raw(const Tokens& t, ObjOrder&, Bytes& out) {
    bool raw = t[0] == "raw";
    // The position of TYPE: 1 for raw, 2 for rawlen, which has its length in front. The hex tokens
    // follow directly after it.
    size_t at = raw ? 1 : 2;
    Bytes b;
    hexbytes(t, at + 1, b);
    // For rawlen 10 4 AABB the header states 10 while only two body bytes are written.
    put_record(out, static_cast<uint8_t>(num(arg(t, at))), b, raw ? -1 : static_cast<long>(num(arg(t, 1))));
}

// Appends straight to the output without a record header, which allows truncated headers or loose
// bytes between records.
void compile_bytes(const Tokens& t, ObjOrder&, Bytes& out) { hexbytes(t, 1, out); }

// The function receives the whole output and appends its own record. The order is passed as a
// changeable reference because order and ident set it for the lines that follow.
struct LineDirective {
    const char* name;
    void (*compile)(const Tokens& t, ObjOrder& o, Bytes& out);
};

// Where two names share one function, that function looks at t[0] to tell them apart, so renaming
// an entry here means changing the comparison there too.
constexpr LineDirective kLineDirectives[] = {
    {"order", compile_order},       {"ident", compile_ident},
    {"psect", compile_psect},       {"text", compile_text},
    {"start", compile_start},       {"segstart", compile_start},
    {"end", compile_end},           {"xpsect", compile_xpsect},
    {"psectlim", compile_psectlim}, {"psectbound", compile_psectbound},
    {"fnconf", compile_fnconf},     {"listreloc", compile_listreloc},
    {"lrtext", compile_lrtext},     {"lrreloc", compile_lrreloc},
    {"condexpr", compile_condexpr}, {"fnalign", compile_fnalign},
    {"raw", compile_raw},           {"rawlen", compile_raw},
    {"bytes", compile_bytes},
};

// ---- list records: entries separated by ";" -----------------------------------

void entry_reloc(const Tokens& e, const ObjOrder& o, Bytes& b) {
    int kind = reloc_kind(arg(e, 1));
    // The kind goes into the high nibble and the size into the low one: RPSECT with size 2 gives
    // (1 << 4) | 2 = 0x12. The mask keeps a large size from spilling into the kind.
    uint8_t ks = static_cast<uint8_t>((kind << 4) | (num(arg(e, 2)) & 15));
    Bytes ex;
    ObjReloc r{static_cast<uint16_t>(num(arg(e, 0))), ks, {}, nullptr, 0};
    if (objbody_isComplexKind(kind)) {
        expr_tokens(e, 3, e.size(), o, ex);
        // Taken only after ex is filled, since growing it would move the bytes. ex is declared
        // outside the branch so that it still exists when the entry is written.
        r.expr = ex.data();
        r.exprLen = ex.size();
    } else {
        r.name = arg(e, 3);
    }
    objbody_putReloc(b, o, r);
}

void entry_sym(const Tokens& e, const ObjOrder& o, Bytes& b) {
    // The description puts the name first and the record puts it last, so the operands are picked
    // out of order to match the members. Everything from operand 3 on is a flag.
    ObjSym s{num(arg(e, 1)), sym_flags(e, 3, e.size()), 0, arg(e, 2), arg(e, 0)};
    objbody_putSym(b, o, s);
}

void entry_xsym(const Tokens& e, const ObjOrder& o, Bytes& b) {
    // The space stands between value and psect, which moves the flags to operand 4 and later.
    ObjSym s{num(arg(e, 1)), sym_flags(e, 4, e.size()), static_cast<uint16_t>(num(arg(e, 2))), arg(e, 3), arg(e, 0)};
    objbody_putXsym(b, o, s);
}

void entry_segment(const Tokens& e, const ObjOrder& o, Bytes& b) {
    // The fixed 0 fills the unused word, which has no operand in the description.
    ObjSegment s{num(arg(e, 1)), num(arg(e, 2)), static_cast<uint16_t>(num(arg(e, 3))), 0, num(arg(e, 4)), arg(e, 0)};
    objbody_putSegment(b, o, s);
}

void entry_signat(const Tokens& e, const ObjOrder& o, Bytes& b) {
    objbody_putSignat(b, o, static_cast<uint16_t>(num(arg(e, 1))), arg(e, 0));
}

void entry_dabs(const Tokens& e, const ObjOrder& o, Bytes& b) {
    // The name may be left out, and an empty one is then written. e outlives the call, so the
    // views into it hold.
    ObjDabs da{static_cast<uint8_t>(num(arg(e, 0))), num(arg(e, 1)), num(arg(e, 2)),
               e.size() > 3 ? std::string_view(e[3]) : std::string_view()};
    objbody_putDabs(b, o, da);
}

// The operands of a function-information entry follow from its kind.
void entry_fninfo(const Tokens& e, const ObjOrder& o, Bytes& b) {
    ObjFnInfo f{};
    f.kind = static_cast<uint8_t>(fn_kind(arg(e, 0)));
    switch (f.kind) {
    case OBJ_FNCALL:
    case OBJ_FNARG:
    case OBJ_FNBREAK:
        f.name1 = arg(e, 1);
        f.name2 = arg(e, 2);
        break;
    case OBJ_FNINDIR:
        f.name1 = arg(e, 1);
        f.signature = static_cast<uint16_t>(num(arg(e, 2)));
        break;
    case OBJ_FNSIZE:
        f.name1 = arg(e, 1);
        f.size1 = num(arg(e, 2));
        f.size2 = num(arg(e, 3));
        break;
    default:
        // Reached by kinds with a single name and by numbers without a kind of their own. The name
        // is optional here, and a missing one is written as empty.
        f.name1 = e.size() > 1 ? std::string_view(e[1]) : std::string_view();
        break;
    }
    objbody_putFninfo(b, o, f);
}

// Unlike a line directive, put sees one entry at a time, without the directive name in front, and
// appends to a body shared by the whole line. The order is const, so entries cannot change the
// maps.
struct ListDirective {
    const char* name;
    uint8_t type;  // the record all entries go into
    void (*put)(const Tokens& e, const ObjOrder& o, Bytes& b);
};

constexpr ListDirective kListDirectives[] = {
    {"reloc", OBJ_RELOC, entry_reloc},       {"sym", OBJ_SYM, entry_sym},          {"xsym", OBJ_XSYM, entry_xsym},
    {"segment", OBJ_SEGMENT, entry_segment}, {"signat", OBJ_SIGNAT, entry_signat}, {"dabs", OBJ_DABS, entry_dabs},
    {"fninfo", OBJ_FNINFO, entry_fninfo},
};

// Compares whole names and returns null when none matches; compile_line uses that to go on from
// the first table to the second.
template <class Row, size_t N> const Row* find_directive(const Row (&rows)[N], const std::string& d) {
    for (const Row& r : rows)
        if (d == r.name) return &r;
    return nullptr;
}

// Expects at least one token, which its caller checks. Line directives are tried first and write
// their own records; list directives gather all entries of the line into one body.
void compile_line(const Tokens& t, ObjOrder& o, Bytes& out) {
    const std::string& d = t[0];
    if (const LineDirective* line = find_directive(kLineDirectives, d)) {
        line->compile(t, o, out);
        return;
    }
    // entries() yields at least one entry, so a directive of neither table
    // is refused inside the loop (an empty first entry is reported first).
    const ListDirective* list = find_directive(kListDirectives, d);
    Bytes b;
    for (const Tokens& e : entries(t)) {
        if (e.empty()) throw DescError("empty entry");
        if (!list) throw DescError("unknown directive \"" + d + "\"");
        list->put(e, o, b);
    }
    // list cannot be null here: the loop has run at least once and would have thrown.
    put_record(out, list->type, b);
}

}  // namespace

// Appends to out without clearing it. On false, the records of the lines before the failing one
// remain there, so the caller must not use the result; mkobj then writes no file. Empty text
// succeeds and adds nothing.
bool objdesc_compile(std::string_view text, std::vector<uint8_t>& out, std::string& error) {
    // Lives across lines: the default maps hold until an order or ident line replaces them, so the
    // place of such a line in the description matters.
    ObjOrder order = objrec_defaultOrder;
    size_t lineNo = 0;
    while (!text.empty()) {
        size_t nl = text.find('\n');
        std::string_view line = text.substr(0, nl);
        // The last line may lack its newline; the whole rest is then removed, which ends the loop.
        text.remove_prefix(nl == std::string_view::npos ? text.size() : nl + 1);
        lineNo++;
        try {
            Tokens t = tokenize(line);
            // Blank and comment lines compile to nothing but have been counted, so the number in
            // an error matches the text as written.
            if (!t.empty()) compile_line(t, order, out);
        } catch (const DescError& e) {
            error = "line " + std::to_string(lineNo) + ": " + e.what();
            return false;
        }
    }
    return true;
}
