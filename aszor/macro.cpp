// Macro definitions and expansions. A body is stored as text in which each
// parameter or LOCAL name is the byte 0x7F and its marker; the lexer asks
// macro_subst for the text of a marker as it reads it.
#include "macro.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstring>

#include "alert.h"
#include "expr.h"
#include "keyword.h"
#include "lex.h"
#include "strcache.h"
#include "sym.h"

namespace {

constexpr int T_MACRO = 319, T_ENDM = 284, T_LOCAL = 313, T_REPT = 335, T_IRP = 304, T_IRPC = 307,
              T_PSECT = 330;
constexpr char MARK = 0x7F;

asm_macro* new_record(MacroState& st, uint32_t kind) {
    auto* m = new asm_macro{};
    m->kind = kind;
    st.records.push_back(m);
    return m;
}

const MacroName* name_of(AsmCtx& cx, const char* word) {
    const MacroState& st = cx.macro;
    asm_sym* s = sym_find(cx.sym, word);
    if (!s || !(s->s_flags & SF_MACROARG)) return nullptr;
    for (const MacroName& n : st.names)
        if (n.sym == s) return &n;
    return nullptr;
}

// Enters a parameter or LOCAL name: a symbol that existed already is hidden
// by a clone for the time of the definition.
void add_name(AsmCtx& cx, asm_sym* s, bool was_new, uint8_t marker) {
    MacroState& st = cx.macro;
    asm_sym* use = s;
    if (!was_new) {
        use = sym_clone(s);
        sym_link(cx.sym, use);
    }
    use->s_flags |= SF_MACROARG;
    st.names.push_back({use, marker, was_new});
}

void drop_names(AsmCtx& cx) {
    MacroState& st = cx.macro;
    for (MacroName& n : st.names) {
        sym_unlink(cx.sym, n.sym);
        sym_free(cx.sym, n.sym);
    }
    st.names.clear();
    st.nparams = 0;
    st.nlocals = 0;
}

// The next token, telling whether an identifier was new to the table.
int token_noting_new(AsmCtx& cx, bool* was_new) {
    const uint32_t before = cx.sym.next_id;
    const int t = asm_yylex(cx);
    *was_new = t == TK_IDENT && cx.lex.value.v_sym && cx.lex.value.v_sym->s_id > before;
    return t;
}

// Skips to the end of the current line (the end character stays unread).
void skip_to_eol(AsmCtx& cx) {
    while (lex_peek(cx) != 0) {
        if (lex_getc(cx) == TK_EOF) return;
    }
}

// Reads the parameter names of a definition line. IRP and IRPC take one
// name; their values follow it as macro arguments.
void read_params(AsmCtx& cx, asm_macro* m) {
    const bool first_only = m->kind == MK_IRP || m->kind == MK_IRPC;
    for (;;) {
        bool was_new = false;
        int t = token_noting_new(cx, &was_new);
        if (t == TK_EOL || t == TK_EOF || t == TK_COMMENT || t == TK_RPAREN) return;
        if (t != TK_IDENT) {
            alert_raise(876 /* "syntax error" */);
            return;
        }
        ++cx.macro.nparams;
        add_name(cx, cx.lex.value.v_sym, was_new, uint8_t(cx.macro.nparams));
        if (first_only) {
            // the comma before the values
            while (lex_peek(cx) == ' ' || lex_peek(cx) == '\t') lex_getc(cx);
            if (lex_peek(cx) == ',') lex_getc(cx);
            return;
        }
        t = asm_yylex(cx);
        if (t != TK_COMMA) return;
    }
}

// Reads what is left of the current line, its end included.
void finish_line(AsmCtx& cx) {
    if (lex_line_done(cx.lex)) return;
    skip_to_eol(cx);
    lex_getc(cx);
}

void trim_blanks(std::string& b) {
    while (!b.empty() && (b.back() == ' ' || b.back() == '\t')) b.pop_back();
}

// Reads a body up to its ENDM; the highest positional reference is returned.
std::string read_body(AsmCtx& cx, unsigned* highest) {
    std::string b;
    int depth = 1;
    size_t line_start = 0;
    bool psect_seen = false;
    *highest = 0;
    for (;;) {
        int c = lex_getc(cx);
        if (c == TK_EOF) {
            alert_raise(791 /* "end of file inside macro definition" */);
            return b;
        }
        if (c == 0) {
            b.push_back('\n');
            line_start = b.size();
            psect_seen = false;
            continue;
        }
        if (c == '"') {
            b.push_back('"');
            for (;;) {
                int d = lex_peek(cx);
                if (d == 0) break;
                lex_getc(cx);
                b.push_back(char(d));
                if (d == '\\' && lex_peek(cx) == '"') {
                    b.push_back(char(lex_getc(cx)));
                    continue;
                }
                if (d == '"') break;
            }
            continue;
        }
        if (c == ';') {
            if (lex_peek(cx) == ';') {
                trim_blanks(b);
                skip_to_eol(cx);
                continue;
            }
            b.push_back(';');
            while (lex_peek(cx) != 0) b.push_back(char(lex_getc(cx)));
            continue;
        }
        if (std::isdigit(c)) {
            b.push_back(char(c));
            while (std::isalnum(lex_peek(cx)) || lex_peek(cx) == '.') b.push_back(char(lex_getc(cx)));
            continue;
        }
        if (std::isalpha(c) || c == '_' || c == '?') {
            std::string w(1, char(c));
            while (std::isalnum(lex_peek(cx)) || (lex_peek(cx) && std::strchr("_?$@", lex_peek(cx)))) w.push_back(char(lex_getc(cx)));
            const int kw = kw_lookup_main(cx.kw, w.c_str());
            if (kw == T_MACRO || kw == T_REPT || kw == T_IRP || kw == T_IRPC) ++depth;
            if (kw == T_PSECT) psect_seen = true;
            if (kw == T_ENDM && --depth == 0) {
                trim_blanks(b);
                finish_line(cx);
                return b;
            }
            if (kw == T_LOCAL && !psect_seen && depth == 1) {
                b.resize(line_start);
                local_directive(cx);
                finish_line(cx);
                b.push_back('\n');
                line_start = b.size();
                continue;
            }
            if (const MacroName* n = name_of(cx, w.c_str())) {
                b.push_back(MARK);
                b.push_back(char(n->marker));
                continue;
            }
            b += w;
            continue;
        }
        if (depth == 1 && c == '&') {
            if (lex_peek(cx) == '&') b.push_back(char(lex_getc(cx)));
            continue;
        }
        if (depth == 1 && c == '@') {
            if (std::isdigit(lex_peek(cx))) {
                const unsigned pos = unsigned(lex_getc(cx) - '0') + 1;
                *highest = std::max(*highest, pos);
                b.push_back(MARK);
                b.push_back(char(pos));
            }
            continue;
        }
        b.push_back(char(c));
    }
}

}  // namespace

MacroState::~MacroState() {
    for (asm_macro* m : records) delete m;
}

asm_macro* macro_of(MacroState& st, asm_sym* sym) {
    auto it = st.by_sym.find(sym);
    if (it != st.by_sym.end()) return it->second;
    asm_macro* m = new_record(st, MK_NAMED);
    m->sym = sym;
    st.by_sym[sym] = m;
    return m;
}

asm_macro* macro_scratch(MacroState& st) { return new_record(st, MK_NAMED); }

asm_sym* macro_current(const MacroState& st) {
    for (size_t i = st.frames.size(); i-- > 0;)
        if (st.frames[i].macro->sym) return st.frames[i].macro->sym;
    return nullptr;
}

void macro_define(AsmCtx& cx, asm_macro* m) {
    const asm_val saved = cx.lex.value;
    const bool line_open = !lex_line_done(cx.lex);
    drop_names(cx);
    if (m->kind != MK_REPT) {
        read_params(cx, m);
        m->count = 0;
        m->nargs = cx.macro.nparams;
    }
    if (m->kind == MK_IRPC) {
        std::string chars;
        lex_macro_arg(cx, &chars);
        m->chars = chars;
    } else if (m->kind == MK_IRP) {
        m->values.clear();
        std::string v;
        while (!lex_line_done(cx.lex) && lex_macro_arg(cx, &v))
            if (v.empty() || v[0] != ';') m->values.push_back(v);
    }
    finish_line(cx);
    unsigned highest = 0;
    const std::string body = read_body(cx, &highest);
    m->nargs = std::max<uint16_t>(m->nargs, uint16_t(highest));
    m->nlocals = cx.macro.nlocals;
    const char* text = cache_string(body.c_str());
    if (m->body && m->body != text && m->sym) alert_raise(1260 /* "macro \"%s\" redefined" */, m->sym->s_name);
    m->body = text;
    drop_names(cx);
    cx.lex.value = saved;
    // the statement that started the definition still ends with its line
    if (line_open) lex_unget_token(cx.lex, TK_EOL);
}

void macro_expand(AsmCtx& cx, asm_macro* m) {
    if (cx.macro.runaway && !cx.macro.frames.empty()) {
        if (m->kind == MK_NAMED) finish_line(cx);
        return;
    }
    cx.macro.runaway = false;
    if (cx.macro.frames.size() >= MACRO_MAX_DEPTH) {
        alert_raise(2090 /* "macro expansions or include files nested deeper than %u levels" */, unsigned(MACRO_MAX_DEPTH));
        cx.macro.runaway = true;
        if (m->kind == MK_NAMED) finish_line(cx);
        return;
    }
    if (m->kind == MK_REPT) {
        cx.macro.repeat_work += std::strlen(m->body ? m->body : "") + 16;
        if (cx.macro.repeat_work > MACRO_MAX_REPEAT_WORK) alert_fatal(296 /* "out of memory" */);
    }
    MacroFrame f{m, {}, {}, 0};
    if (m->kind == MK_NAMED) {
        bool too_long = false;
        for (uint16_t i = 0; i < m->nargs; ++i) {
            std::string a;
            lex_macro_arg(cx, &a);
            too_long = too_long || a.size() > MACRO_MAX_ARGUMENT;
            f.args.push_back(a);
        }
        finish_line(cx);
        if (too_long) {
            // An argument that grew past any written one (a body passing its
            // own argument on twice doubles it at each level).
            alert_raise(917 /* "argument too long" */);
            cx.macro.runaway = !cx.macro.frames.empty();
            return;
        }
    }
    for (uint16_t i = 0; i < m->nlocals; ++i) f.locals.push_back(cache_sprintf("??%04u", cx.macro.local_counter++));
    if (m->kind == MK_IRP) f.args.push_back(m->count < m->values.size() ? m->values[m->count] : "");
    if (m->kind == MK_IRPC) f.args.push_back(m->count < m->chars.size() ? std::string(1, m->chars[m->count]) : "");
    cx.macro.frames.push_back(std::move(f));
    input_push_text(cx, m->body, 0x1000);
    cx.macro.frames.back().source_depth = cx.lex.stack.size();
}

void macro_end(AsmCtx& cx) {
    if (cx.macro.frames.empty()) return;
    asm_macro* m = cx.macro.frames.back().macro;
    cx.macro.frames.pop_back();
    switch (m->kind) {
    case MK_IRP:
        if (++m->count < m->values.size()) macro_expand(cx, m);
        break;
    case MK_IRPC:
        if (++m->count < m->chars.size()) macro_expand(cx, m);
        break;
    case MK_REPT:
        if (m->count > 1) {
            --m->count;
            macro_expand(cx, m);
        }
        break;
    default: break;
    }
}

void macro_subst(AsmCtx& cx, int marker) {
    if (cx.macro.frames.empty()) return;
    const MacroFrame& f = cx.macro.frames.back();
    const size_t pos = size_t(marker & 127);
    const std::vector<std::string>& list = (marker & 128) ? f.locals : f.args;
    if (pos == 0 || pos > list.size()) return;
    input_push_text(cx, cache_string(list[pos - 1].c_str()), 0);
}

void local_directive(AsmCtx& cx) {
    for (;;) {
        bool was_new = false;
        int t = token_noting_new(cx, &was_new);
        if (t == TK_EOL || t == TK_EOF || t == TK_COMMENT) return;
        if (t != TK_IDENT) {
            alert_raise(797 /* "syntax error in LOCAL argument" */);
            return;
        }
        asm_sym* s = cx.lex.value.v_sym;
        ++cx.macro.nlocals;
        const uint8_t marker = uint8_t(0x80 | cx.macro.nlocals);
        if (s->s_flags & SF_MACROARG) {
            alert_raise(798 /* "use of macro arguments in a LOCAL directive is illegal" */);
            for (MacroName& n : cx.macro.names)
                if (n.sym == s) n.marker = marker;
        } else {
            add_name(cx, s, was_new, marker);
        }
        if (asm_yylex(cx) != TK_COMMA) return;
    }
}

void rept_block(AsmCtx& cx, const asm_val& count) {
    asm_macro* m = new_record(cx.macro, MK_REPT);
    int64_t n = count.v_offs;
    if (count.v_rtype != RT_ABS || n < 0) {
        alert_raise(799 /* "REPT argument must be >= 0" */);
        n = 1;
    }
    // a count past the counter's range repeats as often as it can (the
    // node limit stops it) instead of wrapping to a small number
    m->count = uint32_t(std::min<int64_t>(n, UINT32_MAX));
    macro_define(cx, m);
    if (m->count > 0) macro_expand(cx, m);
}

void irp_block(AsmCtx& cx) {
    asm_macro* m = new_record(cx.macro, MK_IRP);
    macro_define(cx, m);
    if (!m->values.empty()) macro_expand(cx, m);
}

void irpc_block(AsmCtx& cx) {
    asm_macro* m = new_record(cx.macro, MK_IRPC);
    macro_define(cx, m);
    if (!m->chars.empty()) macro_expand(cx, m);
}
