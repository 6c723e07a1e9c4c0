// Directives: the table of names, conditional blocks, #include with its
// search order and case fallbacks, #line, the message directives and the
// pass-through directives, which write their own output.
#include "mx_directive.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>

#include "alert.h"
#include "mx_eval.h"
#include "mx_macro.h"
#include "mx_output.h"

DirectiveState mx_dirs;

void directive_reset() { mx_dirs = DirectiveState{}; }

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
    const char* name;
    Dir dir;
};

static constexpr DirEntry directives[] = {
    {"if", D_IF},         {"ifdef", D_IFDEF},     {"ifndef", D_IFNDEF},     {"elif", D_ELIF},
    {"else", D_ELSE},     {"endif", D_ENDIF},     {"fi", D_ENDIF},          {"include", D_INCLUDE},
    {"define", D_DEFINE}, {"undef", D_UNDEF},     {"undefine", D_UNDEF},    {"line", D_LINE},
    {"error", D_ERROR},   {"warning", D_WARNING}, {"advisory", D_ADVISORY}, {"info", D_INFO},
    {"assert", D_ASSERT}, {"ident", D_IDENT},     {"pragma", D_PRAGMA},     {"asm", D_ASM},
    {"endasm", D_ENDASM},
};

static Dir lookup_directive(const std::string& name) {
    for (const DirEntry& e : directives) {
        if (name != e.name) continue;
        if (name == "fi" && !mx_dirs.trelvo) return D_UNKNOWN;
        if (name == "undefine" && !mx_reader.quenra) return D_UNKNOWN;
        return e.dir;
    }
    return D_UNKNOWN;
}

static bool starts_ident(mxc c) { return c != MX_NOEXPAND && mx_class(c) == CC_IDENT; }

// Rest of the line after a directive: anything but blanks draws warning 163.
static void trailing_check() {
    mxc c = next_nonblank();
    if (c == '\n' || c == 0) return;
    alert_raise(163);
    skip_line();
}

// The rest of the line (blanks before it skipped when asked); the newline is
// left to be read.
static std::string rest_of_line(bool skip_blanks) {
    work_reset();
    mxc c = skip_blanks ? next_nonblank() : next_char();
    while (c != '\n' && c != 0) {
        if (!mx_is_marker(c)) work_put(c);
        c = next_char();
    }
    if (c == '\n') unget_char();
    return wide_to_narrow(mx_reader.work);
}

static void push_level(uint8_t flags) {
    if (mx_dirs.cond_depth >= MX_MAX_COND) alert_raise(144);
    mx_dirs.cond[mx_dirs.cond_depth++] = {flags, mx_reader.line};
}

// ---- include ------------------------------------------------------------------------
bool open_include(const std::string& path) {
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    bool lowered = false;
    std::string actual = path;
    if (fd < 0) {
        std::string low = path;
        for (char& ch : low) ch = (char)tolower((unsigned char)ch);
        if (low == path) return false;
        int saved = errno;
        fd = open(low.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) {
            errno = saved;
            return false;
        }
        lowered = true;
        actual = low;
    }
    if (mx_dirs.print_includes && mx_dirs.printed_includes.insert(path).second) {
        fprintf(stderr, "%s\n", path.c_str());
        fflush(stderr);
    }
    if (lowered) {
        alert_raise(164, path.c_str());
        alert_raise(165, path.c_str());
    }
    push_file(fd, narrow_to_wide(path));
    mx_reader.marker_needed = true;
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
        if (dir.size() + name.size() >= 32767) alert_raise(146);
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

// #include: the name, then the search; the whole line is consumed.
static void do_include() {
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
        alert_raise(109);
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
        alert_raise(109);
        return;
    }
    std::string name = wide_to_narrow(mx_reader.work);
    if (mx_table.plx && (name.find('/') != std::string::npos || name.find('\\') != std::string::npos))
        alert_raiseOnce(1427);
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
    alert_raise(141, "include", name.c_str());
}

// #line: number, then an optional name.
static void do_line() {
    std::string text = rest_of_line(true);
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

static bool dep_mode() { return mx_run.dep_mode != DEP_NONE; }

int do_directive(int pending) {
    mxc c = next_nonblank();
    if (c == '\n' || c == 0) return pending + 1;
    Dir dir;
    std::string name;
    if (mx_class(c) == CC_DIGIT) {
        unget_char();
        dir = D_LINE;
        name = "line";
    } else if (starts_ident(c)) {
        scan_identifier(c);
        for (size_t i = 0; i < mx_reader.tok_len; i++) {
            mxc t = mx_reader.tok[i];
            if (t < 256) name.push_back((char)(mx_dirs.trelvo ? tolower((int)t) : (int)t));
        }
        dir = lookup_directive(name);
    } else {
        if (c < 256) name.push_back((char)c);
        dir = D_UNKNOWN;
    }
    if (mx_reader.cur && mx_reader.cur->kind != FK_FILE) alert_raise(161, name.c_str());

    if (!mx_dirs.cond_true) {
        switch (dir) {
        case D_IF:
        case D_IFDEF:
        case D_IFNDEF:
            push_level(0);
            skip_line();
            return pending + 1;
        case D_ELIF:
        case D_ELSE:
        case D_ENDIF:
        case D_UNKNOWN:
            break;
        default:
            skip_line();
            return pending + 1;
        }
    }
    if ((dir == D_ENDASM || dir == D_PRAGMA || dir == D_ASM || dir == D_LINE) && pending > 0) {
        if (!dep_mode()) out_byte('\n');
        pending--;
    }

    switch (dir) {
    case D_IF:
    case D_IFDEF:
    case D_IFNDEF: {
        push_level(CF_WAS_TRUE);
        mxc n = next_nonblank();
        if (n == '\n' || n == 0) {
            alert_raise(108);
            return pending + 1;
        }
        bool value;
        if (dir == D_IF) {
            unget_char();
            value = eval_if() != 0;
        } else {
            if (!starts_ident(n)) {
                alert_raise(108);
                skip_line();
                return pending + 1;
            }
            scan_identifier(n);
            bool is = macro_find(mx_reader.tok.data(), mx_reader.tok_len) != nullptr;
            value = dir == D_IFDEF ? is : !is;
        }
        mx_dirs.cond_true = value;
        if (value) mx_dirs.cond[mx_dirs.cond_depth - 1].flags |= CF_TAKEN;
        break;
    }
    case D_ELIF: {
        if (mx_dirs.cond_depth == 0) {
            alert_raise(102, "elif");
            skip_line();
            return pending + 1;
        }
        CondLevel& lv = mx_dirs.cond[mx_dirs.cond_depth - 1];
        if (lv.flags & CF_ELSE_SEEN) {
            alert_raise(101, "elif");
            skip_line();
            return pending + 1;
        }
        if (!(lv.flags & CF_WAS_TRUE) || (lv.flags & CF_TAKEN)) {
            mx_dirs.cond_true = false;
            skip_line();
            return pending + 1;
        }
        lv.line = mx_reader.line;
        mxc n = next_nonblank();
        if (n == '\n' || n == 0) {
            alert_raise(108);
            return pending + 1;
        }
        unget_char();
        bool value = eval_if() != 0;
        mx_dirs.cond_true = value;
        if (value) lv.flags |= CF_TAKEN;
        break;
    }
    case D_ELSE: {
        if (mx_dirs.cond_depth == 0) {
            alert_raise(102, "else");
            skip_line();
            return pending + 1;
        }
        CondLevel& lv = mx_dirs.cond[mx_dirs.cond_depth - 1];
        if (lv.flags & CF_ELSE_SEEN) {
            alert_raise(101, "else");
            skip_line();
            return pending + 1;
        }
        lv.flags |= CF_ELSE_SEEN;
        if (lv.flags & CF_WAS_TRUE) {
            mx_dirs.cond_true = !(lv.flags & CF_TAKEN) && !mx_dirs.cond_true;
            if (mx_dirs.cond_true) lv.flags |= CF_TAKEN;
        }
        break;
    }
    case D_ENDIF: {
        if (mx_dirs.cond_depth == 0) {
            alert_raise(102, "endif");
            skip_line();
            return pending + 1;
        }
        CondLevel& lv = mx_dirs.cond[mx_dirs.cond_depth - 1];
        if (!mx_dirs.cond_true && (lv.flags & CF_WAS_TRUE)) mx_reader.marker_needed = true;
        mx_dirs.cond_true = (lv.flags & CF_WAS_TRUE) != 0;
        mx_dirs.cond_depth--;
        break;
    }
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
        alert_raise(103, rest_of_line(true).c_str());
        break;
    case D_WARNING:
        alert_raise(162, rest_of_line(true).c_str());
        break;
    case D_ADVISORY:
        alert_raise(1445, rest_of_line(true).c_str());
        break;
    case D_INFO:
        alert_raise(1446, rest_of_line(true).c_str());
        break;
    case D_ASSERT:
        if (eval_if() == 0) alert_raise(104);
        break;
    case D_IDENT:
        break;
    case D_PRAGMA:
        flush_pending(pending);
        out_text("#pragma ");
        if (next_nonblank()) unget_char();
        process_line();
        return 0;
    case D_ASM:
        if (mx_reader.in_asm) alert_raise(106);
        if (!dep_mode()) line_marker();
        skip_line();
        out_text("#asm\n");
        mx_reader.in_asm = true;
        return 0;
    case D_ENDASM: {
        if (!mx_reader.in_asm) alert_raise(105);
        mx_reader.in_asm = false;
        flush_pending(pending);
        pending = 0;
        std::string rest = rest_of_line(false);
        out_text("#endasm ");
        out_text(rest.c_str());
        break;
    }
    case D_UNKNOWN:
        if (mx_dirs.cond_true) alert_raise(107, name.c_str());
        break;
    }
    trailing_check();
    return pending + 1;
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
