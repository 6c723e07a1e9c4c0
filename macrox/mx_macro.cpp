// Macro table, definitions and expansion. Rescanning is simply further
// reading: an expansion is a frame holding the substituted body, and a
// parameter marker read from it pushes the argument's text as a frame.
#include "mx_macro.h"

#include <cstring>
#include <deque>
#include <ctime>
#include <vector>

#include "alert.h"
#include "mx_guard.h"

MacroTable mx_table;

uint32_t macro_hash(const mxc* name, size_t n) {
    uint32_t h = (uint32_t)n;
    for (size_t i = 0; i < n; i++) h += name[i];
    return h;
}

MacroDef* macro_find(const mxc* name, size_t n) { return macro_find_hashed(name, n, macro_hash(name, n)); }

namespace {

void unlink_macro(MacroDef* m) {
    MacroDef** p = &mx_table.chains[m->hash & (MX_CHAINS - 1)];
    while (*p != m) p = &(*p)->next;
    *p = m->next;
    m->next = nullptr;
    mx_table.removed.push_back(m);
}

void insert_macro(MacroDef* m) {
    const uint32_t bit = macro_seen_bit(m->name.data(), m->name.size(), m->hash);
    mx_table.seen[bit / 64] |= uint64_t{1} << (bit % 64);
    MacroDef** p = &mx_table.chains[m->hash & (MX_CHAINS - 1)];
    while (*p && !((*p)->hash == m->hash && (*p)->name > m->name)) p = &(*p)->next;
    m->next = *p;
    *p = m;
}

}  // namespace

MacroDef* macro_table_put(const mxstr& name, bool remove) {
    MacroDef* old = macro_find(name.data(), name.size());
    if (old) unlink_macro(old);
    if (remove) return old;
    MacroDef* m = new MacroDef;
    m->name = name;
    m->hash = macro_hash(name.data(), name.size());
    insert_macro(m);
    return m;
}

void macro_reset() {
    for (MacroDef*& head : mx_table.chains) {
        while (head) {
            MacroDef* n = head->next;
            delete head;
            head = n;
        }
    }
    for (MacroDef* m : mx_table.removed) delete m;
    mx_table = MacroTable{};
}

MacroDef* scan_macro_name(mxc c) {
    scan_identifier(c);
    MacroDef* m = macro_find_hashed(mx_reader.tok.data(), mx_reader.tok_len, mx_reader.tok_hash);
    if (!m) return nullptr;
    if (m->activation <= 0) return m;
    InputFrame* f = mx_reader.cur;
    if (f && (f->kind == FK_ARG || f->kind == FK_TEXT) && f->parent && f->parent->kind == FK_EXPAND &&
        f->parent->macro == m)
        return m;
    return nullptr;
}

// ---- definitions -------------------------------------------------------------------
namespace {

bool starts_ident(mxc c) { return c != MX_NOEXPAND && mx_class(c) == CC_IDENT; }

}  // namespace

namespace {

void define_syntax_error() {
    alert_raise(112 /* "#define syntax error" */);
    unget_char();
}

// The parameter names of a definition, after its "(", into mx_table.params;
// false after the syntax message when the list is malformed.
bool read_parameters() {
    std::vector<mxstr>& params = mx_table.params;
    size_t area = 0;
    mxc d = next_nonblank();
    if (d == ')') return true;
    for (;;) {
        if (!starts_ident(d)) {
            define_syntax_error();
            return false;
        }
        scan_identifier(d);
        area += mx_reader.tok_len + 1;
        if (area > MX_MACRO_AREA) alert_fatal(149 /* "preprocessor macro work area overflow" */);
        params.emplace_back(mx_reader.tok.data(), mx_reader.tok_len);
        d = next_nonblank();
        if (d == ')') return true;
        if (d != ',') {
            define_syntax_error();
            return false;
        }
        if (params.size() == 31) alert_fatal(148 /* "too many arguments for preprocessor macro" */);
        d = next_nonblank();
    }
}

// A '#' of a body (just read): "##" becomes a paste marker with the blanks
// on both sides dropped, a single '#' the stringize marker. Returns the
// character after it.
mxc body_hash(bool& blank) {
    mxc e = next_char();
    if (e == '#') {
        blank = false;
        work_put(MX_PASTE);
        e = next_nonblank();
        if (e != '\n' && e != 0 && !mx_identish(e) && !mx_is_param(e)) {
            if (e > 32 && e < 127)
                alert_raise(137 /* "strange character \"%c\" after ##" */, (int)e);
            else
                alert_raise(138 /* "strange character (%d) after ##" */, (int)e);
        }
        return e;
    }
    unget_char();
    if (blank) work_put(' ');
    blank = false;
    work_put(MX_STRINGIZE);
    return next_nonblank();
}

// A name of a body (its first character d): a parameter becomes its marker,
// the macro's own name is marked not to expand again.
void body_identifier(mxc d, const mxstr& name, bool& has_params) {
    scan_identifier(d);
    const std::vector<mxstr>& params = mx_table.params;
    for (size_t i = 0; i < params.size(); i++) {
        if (params[i].size() == mx_reader.tok_len &&
            memcmp(params[i].data(), mx_reader.tok.data(), mx_reader.tok_len * sizeof(mxc)) == 0) {
            work_put(MX_PARAM0 + (mxc)i);
            has_params = true;
            return;
        }
    }
    if (mx_reader.tok_len == name.size() && memcmp(mx_reader.tok.data(), name.data(), name.size() * sizeof(mxc)) == 0)
        work_put(MX_NOEXPAND);
    for (size_t i = 0; i < mx_reader.tok_len; i++) work_put(mx_reader.tok[i]);
}

// A quoted constant of a body (its quote d); false after message 113 when
// the line ends it unclosed.
bool body_quoted(mxc d) {
    mxstr& tmp = mx_table.define_scratch;
    tmp.clear();
    scan_quoted(d, tmp);
    for (mxc x : tmp) work_put(x);
    bool closed = tmp.size() >= 2 && tmp.back() == d;
    if (closed) {
        // a closing quote escaped by an odd run of backslashes does not close
        size_t k = tmp.size() - 1, bs = 0;
        while (k > 1 && tmp[k - 1] == '\\') {
            bs++;
            k--;
        }
        if (bs % 2) closed = false;
    }
    if (closed) return true;
    alert_raise(113 /* "unterminated string in preprocessor macro body" */);
    return false;
}

// The body of a definition, from its first character d to the end of the
// line, into the work buffer; returns the character that ended it.
mxc read_body(mxc d, const mxstr& name, bool& has_params) {
    work_reset();
    bool blank = false;
    for (;;) {
        if (d == '\n' || d == 0) return d;
        if (d == MX_ENDEXP) {
            d = next_char();
            continue;
        }
        if (mx_class(d) == CC_BLANK) {
            if (!mx_reader.work.empty()) blank = true;
            d = next_char();
            continue;
        }
        if (d == '#') {
            d = body_hash(blank);
            continue;
        }
        if (blank) work_put(' ');
        blank = false;
        if (starts_ident(d)) {
            body_identifier(d, name, has_params);
        } else if (mx_class(d) == CC_DIGIT || d == '.') {
            mxstr& tmp = mx_table.define_scratch;
            tmp.clear();
            scan_number(d, tmp);
            for (mxc x : tmp) work_put(x);
        } else if (mx_class(d) == CC_QUOTE) {
            if (!body_quoted(d)) {
                // the definition ends with its line: nothing of the next line joins it
                do d = next_char();
                while (d != '\n' && d != 0);
                return d;
            }
        } else if (d == '\\') {
            work_put(d);
            mxc e = next_char();
            if (e == '\n' || e == 0) {
                d = e;
                continue;
            }
            work_put(e);
        } else {
            work_put(d);
        }
        d = next_char();
    }
}

// The definition read (its body in the work buffer) goes into the table; a
// different body for a name already defined draws message 111.
void store_definition(const mxstr& name, int32_t nparams, bool has_params) {
    MacroDef* m = macro_find(name.data(), name.size());
    bool existed = m != nullptr;
    bool same = false;
    if (m) {
        same = m->has_body && m->body == mx_reader.work;
    } else {
        m = macro_table_put(name, false);
        InputFrame* ff = innermost_file();
        if (ff) {
            m->defined_in = wide_to_narrow(ff->has_line_name ? ff->line_name : ff->name);
        }
        m->defined_at = mx_reader.line;
    }
    m->body = mx_reader.work;
    m->has_body = true;
    m->nparams = nparams;
    m->has_params_in_body = has_params;
    if (mx_table.row_hook) mx_table.row_hook(m);
    if (existed && !same)
        alert_raise(111 /* "redefining preprocessor macro \"%s\" (%s: %d)" */, wide_to_narrow(name).c_str(),
                    m->defined_in.c_str(), (int)m->defined_at);
}

}  // namespace

void define_macro() {
    mxc c = next_nonblank();
    if (!starts_ident(c)) {
        define_syntax_error();
        return;
    }
    scan_identifier(c);
    mxstr name(mx_reader.tok.data(), mx_reader.tok_len);
    mx_table.params.clear();
    int32_t nparams = MP_OBJECT;
    mxc d = next_char();
    if (d == '(') {
        if (!read_parameters()) return;
        nparams = (int32_t)mx_table.params.size();
        d = next_char();
    }
    bool has_params = false;
    d = read_body(d, name, has_params);
    if (d == '\n') unget_char();
    store_definition(name, nparams, has_params);
}

void undefine_macro() {
    mxc c = next_nonblank();
    if (!starts_ident(c)) {
        alert_raise(114 /* "illegal #undef argument" */);
        unget_char();
        return;
    }
    scan_identifier(c);
    macro_table_put(mxstr(mx_reader.tok.data(), mx_reader.tok_len), true);
}

namespace {

MacroDef* define_simple(const std::string& name, const std::string& value) {
    MacroDef* m = macro_table_put(narrow_to_wide(name), false);
    m->body = narrow_to_wide(value);
    m->has_body = true;
    m->nparams = MP_OBJECT;
    return m;
}

}  // namespace

void define_predefined() {
    define_simple("__STDC__", "1");
    macro_table_put(narrow_to_wide("__LINE__"), false)->nparams = MP_LINE;
    macro_table_put(narrow_to_wide("__FILE__"), false)->nparams = MP_FILE;
    time_t now = time(nullptr);
    char buf[32];
    ctime_r(&now, buf);  // "Www Mmm dd hh:mm:ss yyyy\n"
    std::string s(buf);
    define_simple("__DATE__", "\"" + s.substr(4, 7) + s.substr(20, 4) + "\"");
    define_simple("__TIME__", "\"" + s.substr(11, 8) + "\"");
}

void define_option(const std::string& text) {
    size_t eq = text.find('=');
    if (eq == std::string::npos)
        define_simple(text, "1");
    else
        define_simple(text.substr(0, eq), text.substr(eq + 1));
}

bool undefine_option(const std::string& name) { return macro_table_put(narrow_to_wide(name), true) != nullptr; }

// ---- expansion ------------------------------------------------------------------
mxc expand_name(mxc c) {
    if (mx_reader.cur && mx_reader.cur->kind == FK_FILE) mx_table.depth = 0;
    for (;;) {
        if (mx_class(c) != CC_IDENT) return c;
        MacroDef* m = scan_macro_name(c);
        if (!m) return c;
        mxc d = peek_char();
        if (!d) {
            d = next_char();
            if (d) unget_char();
        }
        if (d == MX_PASTE) return c;
        if (!expand_macro(m)) return c;
        c = next_char();
    }
}

void macro_release(MacroDef* m) {
    if (mx_table.depth > 0) mx_table.depth--;
    if (!m) return;
    if (--m->activation < 0)
        alert_fatal(158 /* "invalid disable in preprocessor macro \"%s\"" */, wide_to_narrow(m->name).c_str());
}

bool paste_class(mxc c) {
    switch (mx_class(c)) {
    case CC_DIGIT:
    case CC_IDENT:
    case CC_PLUS:
    case CC_MINUS:
    case CC_STAR:
    case CC_SLASH:
    case CC_PERCENT:
    case CC_AMP:
    case CC_PIPE:
    case CC_CARET:
    case CC_LESS:
    case CC_GREATER:
    case CC_TILDE:
    case CC_BANG:
        return true;
    default:
        return false;
    }
}

namespace {

// Collects the arguments of a call after its "(" into call_args; the
// count, or -1 at the end of input.
// Text written in the call itself is collected as it is; text that reaches
// the call through frames pushed while collecting (the substituted arguments
// of an enclosing macro, pasted text) is expanded as it is collected, so that
// such an argument arrives fully replaced, as the operand of # or ## of the
// called macro too.
int collect_arguments(std::vector<mxstr>& call_args) {
    uint32_t call_line = mx_reader.line;
    const uint64_t start_serial = mx_reader.frame_serial;
    int nargs = 0;
    int nest = 0;
    size_t area = 0;
    bool blank = false, any_comma = false;
    auto arg = [&]() -> mxstr& {
        if ((size_t)nargs >= call_args.size()) call_args.emplace_back();
        return call_args[nargs];
    };
    if (nargs == 0) arg().clear();
    auto put = [&](mxc ch) {
        mxstr& a = arg();
        if (blank && !a.empty()) a.push_back(' ');
        blank = false;
        a.push_back(ch);
        if (++area > MX_MACRO_AREA) alert_fatal(149 /* "preprocessor macro work area overflow" */);
    };
    mxstr& tmp = mx_table.collect_scratch;
    mxc ch = next_char();
    for (;;) {
        if (ch == 0) {
            alert_raise(116 /* "end of file within preprocessor macro argument from line %d" */, (int)call_line);
            return -1;
        }
        if (ch == MX_ENDEXP) {
            ch = next_char();
            continue;
        }
        if (ch == '\n') {
            mx_reader.marker_needed = true;
            blank = true;
            ch = next_char();
            continue;
        }
        if (mx_class(ch) == CC_BLANK) {
            if (ch != MX_PASTE) blank = true;
            ch = next_char();
            continue;
        }
        if (nest == 0 && (ch == ',' || ch == ')')) {
            if (ch == ')' && nargs == 0 && !any_comma && arg().empty()) return 0;
            nargs++;
            if (ch == ')') return nargs;
            any_comma = true;
            if (nargs == 31) alert_fatal(151 /* "too many arguments in preprocessor macro expansion" */);
            arg().clear();
            blank = false;
            ch = next_char();
            continue;
        }
        if (ch == '(') nest++;
        if (ch == ')') nest--;
        if (ch == '#') guard_text();
        bool expanding = mx_reader.cur && (mx_reader.cur->kind == FK_ARG || mx_reader.cur->kind == FK_TEXT) &&
                         mx_reader.cur->serial > start_serial;
        if (mx_class(ch) == CC_QUOTE) {
            tmp.clear();
            scan_quoted(ch, tmp);
            for (mxc x : tmp) put(x);
        } else if (ch == '\\') {
            put(ch);
            ch = next_char();
            if (ch == 0) continue;
            put(ch);
        } else if (mx_class(ch) == CC_IDENT) {
            if (!expanding) {
                scan_identifier(ch);
                tmp.assign(mx_reader.tok.data(), mx_reader.tok_len);
                tmp += mx_reader.tok_cut;  // whole: the text may be stringized
                if (!paste_tokens(tmp.data(), tmp.size()))
                    for (mxc x : tmp) put(x);
            } else {
                // A call of m itself inside the text is expanded like any
                // other (f(f(f(1))) gives 1); the depth guard bounds nesting.
                MacroDef* mm = scan_macro_name(ch);
                mxc d = next_char();
                if (d) unget_char();
                if (mm && d != MX_PASTE && expand_macro(mm)) {
                    ch = next_char();
                    continue;
                }
                tmp.assign(mx_reader.tok.data(), mx_reader.tok_len);
                tmp += mx_reader.tok_cut;  // whole: the text may be stringized
                if (!paste_tokens(tmp.data(), tmp.size()))
                    for (mxc x : tmp) put(x);
            }
        } else if (mx_class(ch) == CC_DIGIT || ch == '.') {
            tmp.clear();
            scan_number(ch, tmp);
            if (!paste_tokens(tmp.data(), tmp.size()))
                for (mxc x : tmp) put(x);
        } else {
            if (!(paste_class(ch) && paste_tokens(&ch, 1))) put(ch);
        }
        ch = next_char();
    }
}

// The text of an argument as a string constant: a backslash goes before each
// double quote, and before each backslash inside a string or character
// constant of the argument (elsewhere a backslash stays as it is).
void stringize(const mxstr& a, MxBuf& out) {
    mxc quote = 0;
    for (size_t i = 0; i < a.size(); i++) {
        mxc x = a[i];
        if (x == '"' || (quote && x == '\\')) out.push_back('\\');
        out.push_back(x);
        if (!quote) {
            if (x == '"' || x == '\'') quote = x;
        } else if (x == '\\' && i + 1 < a.size()) {
            mxc y = a[++i];
            if (y == '"' || y == '\\') out.push_back('\\');
            out.push_back(y);
        } else if (x == quote) {
            quote = 0;
        }
    }
}

// Past the limit of expansions in progress: message 115, and the rest of
// the expansions is dropped up to the file's text. True when it was so.
bool too_deep(MacroDef* m) {
    if (++mx_table.depth < 1000) return false;
    alert_raise(115 /* "recursive preprocessor macro definition of \"%s\" defined by \"%s\"" */,
                wide_to_narrow(m->name).c_str(), wide_to_narrow(mx_table.first_macro->name).c_str());
    mxc ch;
    do ch = next_char();
    while (ch != 0 && mx_reader.cur && mx_reader.cur->kind != FK_FILE);
    if (ch) unget_char();
    mx_table.depth = 0;
    return true;
}

// __FILE__: the name of the innermost file as a string constant.
void expand_file_name() {
    InputFrame* ff = innermost_file();
    if (!ff) {
        mx_table.depth--;
        return;
    }
    const mxstr& n = ff->has_line_name ? ff->line_name : ff->name;
    mxstr t;
    t.push_back('"');
    for (mxc x : n) {
        if (x == '\\') t.push_back('\\');
        t.push_back(x);
    }
    t.push_back('"');
    push_text(t);
    mx_reader.cur->charged = true;  // a name holding __FILE__ cannot expand without end
}

// The arguments of a call of m, whose "(" may follow after blanks and
// lines, into call_args; their count. -1 when no "(" follows: the name
// stands alone, and the line end and blank read past it are given back.
int read_call(MacroDef* m, std::vector<mxstr>& call_args) {
    int newlines = 0;
    bool blank = false;
    mxc ch;
    for (;;) {
        ch = next_char();
        if (ch == MX_ENDEXP) continue;
        if (ch == '\n') {
            if (newlines++ > 0) mx_reader.marker_needed = true;
            blank = false;
            continue;
        }
        if (mx_class(ch) == CC_BLANK) {
            blank = true;
            continue;
        }
        break;
    }
    if (ch != '(') {
        if (ch != 0) unget_char();
        mxc pb[2];
        size_t n = 0;
        if (newlines) pb[n++] = '\n';
        if (blank) pb[n++] = ' ';
        if (n) push_text(pb, n);
        return -1;
    }
    mx_table.arg_level++;
    int nargs = collect_arguments(call_args);
    mx_table.arg_level--;
    if (nargs < 0) nargs = 0;
    if (nargs != m->nparams && !mx_table.plx && m->name != U"__interrupt")
        alert_raise(171 /* "wrong number of preprocessor macro arguments for \"%s\" (%d instead of %d)" */,
                    wide_to_narrow(m->name).c_str(), nargs, (int)m->nparams);
    return nargs;
}

// m's body with its parameters' markers for # and ## replaced by the
// arguments, into out (the other markers stay, for push_argument to replace
// as the frame is read).
void substitute_body(MacroDef* m, const std::vector<mxstr>& call_args, int nargs, MxBuf& out) {
    const mxstr& body = m->body;
    size_t n = body.size();
    for (size_t i = 0; i < n; i++) {
        mxc b = body[i];
        if (b == MX_STRINGIZE) {
            mxc nb = i + 1 < n ? body[i + 1] : 0;
            if (mx_is_param(nb)) {
                int idx = (int)(nb - MX_PARAM0);
                out.push_back('"');
                if (idx < nargs) stringize(call_args[idx], out);
                out.push_back('"');
                i++;
            } else {
                alert_raise(172 /* "formal parameter expected after #" */);
                out.push_back('#');
            }
        } else if (b == MX_PASTE) {
            if (!out.empty() && mx_is_param(out.back())) {
                int idx = (int)(out.back() - MX_PARAM0);
                out.pop_back();
                if (idx < nargs) out.append(call_args[idx].data(), call_args[idx].size());
            }
            out.push_back(MX_PASTE);
            mxc nb = i + 1 < n ? body[i + 1] : 0;
            if (mx_is_param(nb)) {
                int idx = (int)(nb - MX_PARAM0);
                i++;
                if (idx < nargs) {
                    const mxstr& a = call_args[idx];
                    if (a.empty() || a[0] != MX_NOEXPAND) out.push_back(MX_NOEXPAND);
                    out.append(a.data(), a.size());
                }
            }
        } else {
            out.push_back(b);
        }
        if (out.size() > MX_EXPAND_SIZE - 2)
            alert_fatal(153 /* "out of space in preprocessor macro \"%s\" argument expansion" */,
                        wide_to_narrow(m->name).c_str());
    }
    out.push_back(0);
}

}  // namespace

bool expand_macro(MacroDef* m) {
    if (mx_table.row_hook) mx_table.row_hook(m);
    // The depth counts the expansions in progress, calls whose arguments are
    // being collected included; an expansion frame (and the text of __FILE__
    // and __LINE__) gives its level back when it ends, a call that pushes
    // nothing at once.
    if (mx_table.depth == 0) mx_table.first_macro = m;
    if (too_deep(m)) return false;
    if (m->nparams == MP_FILE) {
        expand_file_name();
        return true;
    }
    if (m->nparams == MP_LINE) {
        std::string s = std::to_string(mx_reader.line);
        push_text(narrow_to_wide(s));
        mx_reader.cur->charged = true;
        return true;
    }
    if (m->nparams < MP_OBJECT)
        alert_fatal(150 /* "illegal \"__\" preprocessor macro \"%s\"" */, wide_to_narrow(m->name).c_str());

    int nargs = 0;
    if (mx_table.arg_sets.size() <= mx_table.arg_level) mx_table.arg_sets.resize(mx_table.arg_level + 1);
    std::vector<mxstr>& call_args = mx_table.arg_sets[mx_table.arg_level];
    if (m->nparams >= 0) {
        nargs = read_call(m, call_args);
        if (nargs < 0) {
            mx_table.depth--;
            return false;
        }
    }
    InputFrame* f = push_frame(FK_EXPAND, m->name);
    f->macro = m;
    substitute_body(m, call_args, nargs, f->buf);
    m->activation++;
    if (nargs > 0 && m->has_params_in_body) {
        if (f->args.size() < (size_t)nargs) f->args.resize(nargs);
        for (int i = 0; i < nargs; i++) f->args[i].assign(call_args[i]);
        f->nargs = nargs;
    }
    return true;
}

void push_argument(int index) {
    InputFrame* e = mx_reader.cur;
    MacroDef* m = e->kind == FK_EXPAND ? e->macro : nullptr;
    if (!m || index >= m->nparams)
        alert_fatal(152 /* "bad dp/nargs in openpar(): c = %X" */, (unsigned)(MX_PARAM0 + index));
    if (index >= e->nargs) return;
    InputFrame* a = push_frame(FK_ARG, mxstr());
    const mxstr& s = e->args[index];
    a->buf.assign(s.data(), s.size());
    a->buf.push_back(0);
    a->arg_owner = m;
    m->activation--;
}

bool paste_tokens(const mxc* left, size_t n) {
    mxc d = peek_char();
    if (d && d != MX_PASTE) return false;
    d = next_char();
    if (d != MX_PASTE) {
        if (d) unget_char();
        return false;
    }
    mxstr& res = mx_table.paste;
    res.clear();
    size_t i = 0;
    while (i < n && left[i] == MX_NOEXPAND) i++;
    res.append(left + i, n - i);
    mxc r = next_char();
    int k = mx_class(r);
    if (!(k == CC_IDENT || k == CC_DIGIT || r == '+' || r == '-' || r == '^' || r == '<' || r == '>')) {
        alert_raise(169 /* "strange character (%d) after ##" */, (int)r);
        if (r) unget_char();
        push_text(res);
        return true;
    }
    size_t start = res.size();
    // A number joined with a name is one number token: the name part must not
    // be taken for a macro when the result is read again.
    if (!res.empty() && mx_class(res[0]) == CC_DIGIT && k == CC_IDENT && r != MX_NOEXPAND) {
        res.push_back(MX_NOEXPAND);
        start++;
    }
    res.push_back(r);
    for (;;) {
        mxc e = next_char();
        if (!mx_identish(e)) {
            if (e) unget_char();
            break;
        }
        res.push_back(e);
    }
    // leading no-expand markers of the right side go
    size_t j = start;
    while (j < res.size() && res[j] == MX_NOEXPAND) j++;
    res.erase(start, j - start);
    if (res.size() >= MX_WORK_SIZE)
        alert_fatal(155 /* "work buffer overflow conatenating \"%s\"" */, wide_to_narrow(res).c_str());
    push_text(res);
    return true;
}
