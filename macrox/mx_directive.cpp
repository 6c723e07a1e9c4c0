// Directives: the table of names, conditional blocks, #include with its
// search order and case fallbacks, #line, the message directives and the
// pass-through directives, which write their own output.
#include "mx_directive.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <string_view>

#include "alert.h"
#include "mx_eval.h"
#include "mx_guard.h"
#include "mx_macro.h"
#include "mx_output.h"

DirectiveState mx_dirs;

void directive_reset() {
    mx_dirs = DirectiveState{};
    guard_reset();
}

// ---- table of included files -------------------------------------------------------

uint32_t include_hash(const std::string& path) {
    uint32_t h = 0;
    for (size_t i = 0; i < path.size(); i++) {
        if (path.size() - i == 2 && path.compare(i, 2, ".h") == 0) break;
        h = h * 4 + (uint32_t)(int32_t)(signed char)path[i];
    }
    return h;
}

void include_table_add(const std::string& path) {
    if (!mx_dirs.include_seen.insert(path).second) return;
    mx_dirs.include_chains[include_hash(path) % MX_INCLUDE_CHAINS].push_back(path);
}

bool include_table_has(const std::string& path) { return mx_dirs.include_seen.count(path) != 0; }

const std::vector<std::string>& include_chain(int i) { return mx_dirs.include_chains[i]; }

// ---- directive table ------------------------------------------------------------------
enum Dir {
    D_UNKNOWN,
    D_IF,
    D_IFDEF,
    D_IFNDEF,
    D_ELIF,
    D_ELSE,
    D_ENDIF,
    D_INCLUDE,
    D_DEFINE,
    D_UNDEF,
    D_LINE,
    D_ERROR,
    D_WARNING,
    D_ADVISORY,
    D_INFO,
    D_ASSERT,
    D_IDENT,
    D_PRAGMA,
    D_ASM,
    D_ENDASM,
};

struct DirEntry {
    std::string_view name;
    Dir dir;
};

namespace {

constexpr DirEntry directives[] = {
    {"if", D_IF},         {"ifdef", D_IFDEF},     {"ifndef", D_IFNDEF},     {"elif", D_ELIF},
    {"else", D_ELSE},     {"endif", D_ENDIF},     {"fi", D_ENDIF},          {"include", D_INCLUDE},
    {"define", D_DEFINE}, {"undef", D_UNDEF},     {"undefine", D_UNDEF},    {"line", D_LINE},
    {"error", D_ERROR},   {"warning", D_WARNING}, {"advisory", D_ADVISORY}, {"info", D_INFO},
    {"assert", D_ASSERT}, {"ident", D_IDENT},     {"pragma", D_PRAGMA},     {"asm", D_ASM},
    {"endasm", D_ENDASM},
};

Dir lookup_directive(const std::string& name) {
    for (const DirEntry& e : directives) {
        if (name != e.name) continue;
        if (name == "fi" && !mx_dirs.trelvo) return D_UNKNOWN;
        if (name == "undefine" && !mx_reader.quenra) return D_UNKNOWN;
        return e.dir;
    }
    return D_UNKNOWN;
}

bool starts_ident(mxc c) { return c != MX_NOEXPAND && mx_class(c) == CC_IDENT; }

// Rest of the line after a directive: anything but blanks draws warning 163.
void trailing_check() {
    mxc c = next_nonblank();
    if (c == '\n' || c == 0) return;
    alert_raise(163 /* "unexpected text in control line ignored" */);
    skip_line();
}

// The end of a directive line: the trailing-text check, and the line itself
// becomes one more pending blank line.
int finish_directive(int pending) {
    trailing_check();
    return pending + 1;
}

// The rest of the line (blanks before it skipped when asked); the newline is
// left to be read.
std::string rest_of_line(bool skip_blanks) {
    work_reset();
    mxc c = skip_blanks ? next_nonblank() : next_char();
    while (c != '\n' && c != 0) {
        if (!mx_is_marker(c)) work_put(c);
        c = next_char();
    }
    if (c == '\n') unget_char();
    return wide_to_narrow(mx_reader.work);
}

void push_level(uint8_t flags) {
    if (mx_dirs.cond_depth >= MX_MAX_COND) alert_fatal(144 /* "too many nested #if blocks" */);
    mx_dirs.cond[mx_dirs.cond_depth++] = {flags, mx_reader.line};
}

}  // namespace

// ---- include ------------------------------------------------------------------------
namespace {

void print_include(const std::string& path) {
    if (mx_dirs.print_includes && mx_dirs.printed_includes.insert(path).second) {
        fprintf(stderr, "%s\n", path.c_str());
        fflush(stderr);
    }
}

}  // namespace

bool open_include(const std::string& path) {
    // a candidate is asked of the system once: the files do not change
    // while a unit is read (and one whose guard macro is still defined
    // need not be opened again at all)
    auto tried = mx_dirs.tried_paths.find(path);
    if (tried != mx_dirs.tried_paths.end()) {
        if (tried->second) {
            errno = tried->second;
            return false;
        }
        if (guard_skip(path)) {
            print_include(path);
            return true;
        }
    }
    int fd = open_source(path);
    bool lowered = false;
    std::string actual = path;
    if (fd < 0) {
        std::string low = path;
        for (char& ch : low) ch = (char)tolower((unsigned char)ch);
        if (low == path) {
            mx_dirs.tried_paths[path] = errno ? errno : ENOENT;
            return false;
        }
        int saved = errno;
        fd = open_source(low);
        if (fd < 0) {
            errno = saved;
            mx_dirs.tried_paths[path] = errno ? errno : ENOENT;
            return false;
        }
        lowered = true;
        actual = low;
    } else {
        mx_dirs.tried_paths[path] = 0;
    }
    print_include(path);
    if (lowered) {
        alert_raise(164 /* "#include filename \"%s\" was converted to lower case" */, path.c_str());
        alert_raise(165 /* "#include filename \"%s\" does not match actual name (check upper/lower case)" */,
                    path.c_str());
    }
    if (guard_skip(path)) {
        close(fd);
        return true;
    }
    push_file(fd, narrow_to_wide(path));
    mx_reader.marker_needed = true;
    guard_enter(mx_reader.cur);
    return true;
}

bool find_include(const std::string& name, bool quoted) {
    bool deps = mx_run.dep_mode != DEP_NONE;
    if (quoted) {
        std::string cand = name;
        InputFrame* ff = innermost_file();
        if (name.empty() || name[0] != '/') {
            if (ff) {
                std::string cur = wide_to_narrow(ff->name);
                size_t slash = cur.rfind('/');
                if (slash != std::string::npos) cand = cur.substr(0, slash + 1) + name;
            }
        }
        if (deps && include_table_has(cand)) return true;
        if (open_include(cand)) {
            include_table_add(cand);
            return true;
        }
    }
    for (const std::string& dir : mx_dirs.include_dirs) {
        if (dir.size() + name.size() >= 32767) alert_fatal(146 /* "#include filename too long" */);
        std::string cand;
        if (!name.empty() && name[0] == '/')
            cand = name;
        else if (!dir.empty() && dir.back() == '/')
            cand = dir + name;
        else
            cand = dir + "/" + name;
        if (deps && include_table_has(cand)) return true;
        if (open_include(cand)) {
            include_table_add(cand);
            return true;
        }
    }
    return false;
}

namespace {

// #include: the name, then the search; the whole line is consumed.
void do_include() {
    mxc c = next_nonblank();
    for (;;) {
        if (!starts_ident(c)) break;
        mxc r = expand_name(c);
        if (mx_class(r) == CC_IDENT) {
            c = r;
            break;
        }
        c = r;
        if (c == MX_ENDEXP || mx_class(c) == CC_BLANK) c = next_nonblank();
    }
    mxc close;
    if (c == '"')
        close = '"';
    else if (c == '<')
        close = '>';
    else {
        alert_raise(109 /* "#include syntax error" */);
        if (c != '\n' && c != 0) skip_line();
        return;
    }
    work_reset();
    bool was_raw = mx_reader.raw;
    mx_reader.raw = true;
    mxc d;
    for (;;) {
        d = next_char();
        if (d == close || d == '\n' || d == 0) break;
        if (!mx_is_marker(d)) work_put(d);
    }
    mx_reader.raw = was_raw;
    if (d != close) {
        alert_raise(109 /* "#include syntax error" */);
        return;
    }
    std::string name = wide_to_narrow(mx_reader.work);
    if (mx_table.plx && (name.find('/') != std::string::npos || name.find('\\') != std::string::npos))
        alert_raiseOnce(1427 /* "machine-dependent path specified in name of included file; use -I instead" */);
    // Text after the name is reported and dropped here, so that none of it
    // is left to follow the included file.
    trailing_check();
    bool quoted = close == '"';
    if (find_include(name, quoted)) return;
    int saved = errno;
    std::string alt = name;
    for (char& ch : alt)
        if (ch == '\\') ch = '/';
    if (alt != name && find_include(alt, quoted)) return;
    errno = saved ? saved : ENOENT;
    alert_fatal(141 /* "can't open %s file \"%s\": %m" */, "include", name.c_str());
}

// The rest of the line with its macros replaced (blanks before it
// skipped), numbers and quoted names copied whole; the newline is left to
// be read.
std::string expanded_rest_of_line() {
    work_reset();
    mxstr tok;
    mxc c = next_nonblank();
    while (c != '\n' && c != 0) {
        int k = mx_class(c);
        if (k == CC_IDENT) {
            mxc r = expand_name(c);
            if (mx_class(r) != CC_IDENT) {
                c = r;
                continue;
            }
            for (size_t i = 0; i < mx_reader.tok_len; i++)
                if (!mx_is_marker(mx_reader.tok[i])) work_put(mx_reader.tok[i]);
        } else if (k == CC_DIGIT || k == CC_QUOTE) {
            tok.clear();
            if (k == CC_DIGIT)
                scan_number(c, tok);
            else
                scan_quoted(c, tok);
            for (mxc x : tok) work_put(x);
        } else if (!mx_is_marker(c)) {
            work_put(c);
        }
        c = next_char();
    }
    if (c == '\n') unget_char();
    return wide_to_narrow(mx_reader.work);
}

// #line: number, then an optional name; macros in them are replaced first.
void do_line() {
    std::string text = expanded_rest_of_line();
    size_t i = 0;
    uint32_t n = 0;
    while (i < text.size() && isdigit((unsigned char)text[i])) n = n * 10 + (uint32_t)(text[i++] - '0');
    mx_reader.line = n - 1;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) {
        i++;
        while (i < text.size() && isdigit((unsigned char)text[i])) i++;
    }
    if (i < text.size()) {
        std::string rest = text.substr(i), nm;
        if (rest[0] == '"') {
            size_t last = rest.rfind('"');
            nm = last > 0 ? rest.substr(1, last - 1) : rest.substr(1);
        } else {
            nm = rest;
        }
        InputFrame* ff = innermost_file();
        if (ff) {
            ff->line_name = narrow_to_wide(nm);
            ff->has_line_name = true;
        }
    }
    mx_reader.marker_needed = true;
}

bool dep_mode() { return mx_run.dep_mode != DEP_NONE; }

// Reads the directive's name: a digit is taken as "line", a newline or the
// end of input leaves the name empty (the null directive).
Dir read_directive_name(std::string& name, bool& null_directive) {
    mxc c = next_nonblank();
    null_directive = c == '\n' || c == 0;
    if (null_directive) return D_UNKNOWN;
    if (mx_class(c) == CC_DIGIT) {
        unget_char();
        name = "line";
        return D_LINE;
    }
    if (!starts_ident(c)) {
        if (c < 256) name.push_back((char)c);
        return D_UNKNOWN;
    }
    scan_identifier(c);
    for (size_t i = 0; i < mx_reader.tok_len; i++) {
        mxc t = mx_reader.tok[i];
        if (t < 256) name.push_back((char)(mx_dirs.trelvo ? tolower((int)t) : (int)t));
    }
    return lookup_directive(name);
}

// A directive met while lines are skipped: opening ones push a false level;
// true when the line has been dealt with here.
bool skipped_directive(Dir dir) {
    switch (dir) {
    case D_IF:
    case D_IFDEF:
    case D_IFNDEF:
        push_level(0);
        skip_false_line();
        return true;
    case D_ELIF:
    case D_ELSE:
    case D_ENDIF:
    case D_UNKNOWN:
        return false;
    default:
        skip_false_line();
        return true;
    }
}

// The error lines of the conditionals skip the rest of the line.
int refuse(unsigned number, const char* name, int pending) {
    alert_raise(number, name);
    skip_line();
    return pending + 1;
}

// The condition of #if or #elif, or of #ifdef and #ifndef, read into the
// state; false when the line ended early (error 108, the state kept).
bool read_condition(Dir dir, CondLevel& lv) {
    mxc n = next_nonblank();
    if (n == '\n' || n == 0) {
        alert_raise(108 /* "#if[n][def] without an argument" */);
        return false;
    }
    bool value;
    if (dir == D_IF || dir == D_ELIF) {
        unget_char();
        value = eval_if() != 0;
    } else {
        if (!starts_ident(n)) {
            alert_raise(108 /* "#if[n][def] without an argument" */);
            skip_line();
            return false;
        }
        scan_identifier(n);
        if (dir == D_IFNDEF) guard_ifndef_name(mx_reader.tok.data(), mx_reader.tok_len);
        bool is = macro_find(mx_reader.tok.data(), mx_reader.tok_len) != nullptr;
        value = dir == D_IFDEF ? is : !is;
    }
    mx_dirs.cond_true = value;
    if (value) lv.flags |= CF_TAKEN;
    return true;
}

// #if, #ifdef, #ifndef in a true state.
int do_if(Dir dir, int pending) {
    push_level(CF_WAS_TRUE);
    if (!read_condition(dir, mx_dirs.cond[mx_dirs.cond_depth - 1])) return pending + 1;
    return finish_directive(pending);
}

int do_elif(int pending) {
    if (mx_dirs.cond_depth == 0) return refuse(102 /* "#%s must be in an #if" */, "elif", pending);
    CondLevel& lv = mx_dirs.cond[mx_dirs.cond_depth - 1];
    if (lv.flags & CF_ELSE_SEEN) return refuse(101 /* "#%s cannot follow #else" */, "elif", pending);
    if (!(lv.flags & CF_WAS_TRUE) || (lv.flags & CF_TAKEN)) {
        mx_dirs.cond_true = false;
        skip_false_line();
        return pending + 1;
    }
    lv.line = mx_reader.line;
    if (!read_condition(D_ELIF, lv)) return pending + 1;
    return finish_directive(pending);
}

int do_else(int pending) {
    if (mx_dirs.cond_depth == 0) return refuse(102 /* "#%s must be in an #if" */, "else", pending);
    CondLevel& lv = mx_dirs.cond[mx_dirs.cond_depth - 1];
    if (lv.flags & CF_ELSE_SEEN) return refuse(101 /* "#%s cannot follow #else" */, "else", pending);
    lv.flags |= CF_ELSE_SEEN;
    if (lv.flags & CF_WAS_TRUE) {
        mx_dirs.cond_true = !(lv.flags & CF_TAKEN) && !mx_dirs.cond_true;
        if (mx_dirs.cond_true) lv.flags |= CF_TAKEN;
    }
    return finish_directive(pending);
}

int do_endif(int pending) {
    if (mx_dirs.cond_depth == 0) return refuse(102 /* "#%s must be in an #if" */, "endif", pending);
    CondLevel& lv = mx_dirs.cond[mx_dirs.cond_depth - 1];
    // the lines skipped up to here leave the output behind the source
    if (!mx_dirs.cond_true && (lv.flags & CF_WAS_TRUE)) mx_reader.marker_needed = true;
    mx_dirs.cond_true = (lv.flags & CF_WAS_TRUE) != 0;
    mx_dirs.cond_depth--;
    return finish_directive(pending);
}

int do_pragma(int pending) {
    flush_pending(pending);
    out_text("#pragma ");
    if (next_nonblank()) unget_char();
    process_line();
    return 0;
}

int do_asm() {
    if (mx_reader.in_asm) alert_raise(106 /* "nested #asm directives" */);
    if (!dep_mode()) line_marker();
    skip_line();
    out_text("#asm\n");
    mx_reader.in_asm = true;
    return 0;
}

int do_endasm(int pending) {
    if (!mx_reader.in_asm) alert_raise(105 /* "no #asm before #endasm" */);
    mx_reader.in_asm = false;
    flush_pending(pending);
    std::string rest = rest_of_line(false);
    out_text("#endasm ");
    out_text(rest.c_str());
    return finish_directive(0);
}

// The directives that neither open nor close a block.
int do_other(Dir dir, const std::string& name, int pending) {
    switch (dir) {
    case D_INCLUDE:
        do_include();
        return pending + 1;
    case D_DEFINE:
        define_macro();
        break;
    case D_UNDEF:
        undefine_macro();
        break;
    case D_LINE:
        do_line();
        break;
    case D_ERROR:
        alert_raise(103 /* "#error: %s" */, rest_of_line(true).c_str());
        break;
    case D_WARNING:
        alert_raise(162 /* "#warning: %s" */, rest_of_line(true).c_str());
        break;
    case D_ADVISORY:
        alert_raise(1445 /* "#advisory: %s" */, rest_of_line(true).c_str());
        break;
    case D_INFO:
        alert_raise(1446 /* "#info: %s" */, rest_of_line(true).c_str());
        break;
    case D_ASSERT:
        if (eval_if() == 0) alert_raise(104 /* "preprocessor #assert failure" */);
        break;
    case D_UNKNOWN:
        if (mx_dirs.cond_true) alert_raise(107 /* "illegal # directive \"%s\"" */, name.c_str());
        break;
    default:  // ident
        break;
    }
    return finish_directive(pending);
}

}  // namespace

int do_directive(int pending) {
    std::string name;
    bool null_directive;
    Dir dir = read_directive_name(name, null_directive);
    if (null_directive) return pending + 1;
    guard_directive(dir == D_IFNDEF                  ? GD_IFNDEF
                    : dir == D_IF || dir == D_IFDEF  ? GD_OPENS
                    : dir == D_ELIF || dir == D_ELSE ? GD_MIDDLE
                    : dir == D_ENDIF                 ? GD_ENDIF
                                                     : GD_OTHER);
    if (mx_reader.cur && mx_reader.cur->kind != FK_FILE)
        alert_raise(161 /* "control line \"%s\" within preprocessor macro expansion" */, name.c_str());
    if (!mx_dirs.cond_true && skipped_directive(dir)) return pending + 1;
    // these write output of their own: the line before them goes out first
    if ((dir == D_ENDASM || dir == D_PRAGMA || dir == D_ASM || dir == D_LINE) && pending > 0) {
        if (!dep_mode()) out_byte('\n');
        pending--;
    }
    switch (dir) {
    case D_IF:
    case D_IFDEF:
    case D_IFNDEF:
        return do_if(dir, pending);
    case D_ELIF:
        return do_elif(pending);
    case D_ELSE:
        return do_else(pending);
    case D_ENDIF:
        return do_endif(pending);
    case D_PRAGMA:
        return do_pragma(pending);
    case D_ASM:
        return do_asm();
    case D_ENDASM:
        return do_endasm(pending);
    default:
        return do_other(dir, name, pending);
    }
}

void asm_conditional_line() {
    mxc c = next_char();
    if (!starts_ident(c)) {
        if (c) unget_char();
        return;
    }
    scan_identifier(c);
    mxstr word(mx_reader.tok.data(), mx_reader.tok_len);
    std::string w;
    for (mxc x : word) w.push_back(x < 128 ? (char)tolower((int)x) : '?');
    if (w != "ifdef" && w != "ifndef") {
        push_text(word);
        return;
    }
    mxc d = next_char();
    if (mx_class(d) != CC_BLANK || d == MX_PASTE) {
        if (d) unget_char();
        push_text(word);
        return;
    }
    mxc e = next_char();
    if (!starts_ident(e)) {
        if (e) unget_char();
        word.push_back(d);
        push_text(word);
        return;
    }
    scan_identifier(e);
    bool is = macro_find(mx_reader.tok.data(), mx_reader.tok_len) != nullptr;
    bool one = (w == "ifdef") == is;
    push_text(narrow_to_wide(one ? "if 1" : "if 0"));
}
