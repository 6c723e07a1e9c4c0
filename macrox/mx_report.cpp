// Dependency files, the macro list and page, and the report location with
// the echo of the offending source line under which the caret is printed.
#include "mx_context.h"
#include "mx_report.h"

#include <cstring>

#include "alert.h"
#include "cmode.h"
#include "html.h"
#include "mx_directive.h"
#include "mx_macro.h"
#include "mx_output.h"
#include "qvinstdir.h"

// ---- dependencies ------------------------------------------------------------------

std::string dep_escape(const std::string& name) {
    std::string r;
    for (char c : name) {
        if (c == ' ')
            r += "\\ ";
        else if (c == '\\')
            r += '/';
        else
            r += c;
    }
    return r;
}

namespace {

// Splits a name at the last '.' of its last path component.
bool split_ext(const std::string& name, std::string& stem, std::string& ext) {
    size_t slash = name.rfind('/');
    size_t dot = name.rfind('.');
    // A dot before the last slash belongs to a directory: "v1.2/main" has no extension and leaves
    // stem and ext untouched, while "v1.2/main.c" gives "v1.2/main" and "c".
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return false;
    stem = name.substr(0, dot);
    ext = name.substr(dot + 1);
    return true;
}

// The install directory is looked up on the first call only. A null result is remembered as well
// and leaves the prefix empty, which excludes nothing.
bool dep_left_out(MxContext& cx, const std::string& path) {
    if (!cx.run.dep_nosys) return false;
    if (!cx.report.dep_sys_looked) {
        cx.report.dep_sys_looked = true;
        const char* d = qvinstdir(QVINSTDIR_INSTALL);
        if (d) cx.report.dep_sys_prefix = d;
    }
    return !cx.report.dep_sys_prefix.empty() &&
           path.compare(0, cx.report.dep_sys_prefix.size(), cx.report.dep_sys_prefix) == 0;
}

}  // namespace

// In DEP_GCC mode the first call also writes the head of the rule. With input m.c, output m.d and
// path a.h, outside the two modes tested below, the text is " m.d  m.o:  m.c a.h"; later calls
// append only their path.
void write_dependency(MxContext& cx, const std::string& path) {
    FILE* out = stdout;
    if (cx.run.dep_mode == DEP_GCC && cx.report.dep_written == 0 && !cx.report.dep_headless) {
        std::string in_stem, in_ext, out_stem, out_ext;
        const std::string& in = cx.run.primary_name;
        const std::string& outname = cx.run.output;
        if (outname.empty() || outname == "-" || !split_ext(in, in_stem, in_ext) ||
            !split_ext(outname, out_stem, out_ext)) {
            // Without two names that split there is no head. The flag stops later calls from
            // trying again, and this path falls through to the plain form below.
            cx.report.dep_headless = true;
        } else {
            const char* suffix = "obj";
            if (in_ext == "c") suffix = cmode_is(CMODE_OBC | CMODE_PLX) ? "parq" : "o";
            fprintf(out, " %s  %s.%s:  %s.%s", dep_escape(outname).c_str(), dep_escape(out_stem).c_str(), suffix,
                    dep_escape(in_stem).c_str(), in_ext.c_str());
            if (!dep_left_out(cx, path)) fprintf(out, " %s", dep_escape(path).c_str());
            // Counted even when the path was left out, because a count of zero would make the next
            // call write the head again.
            cx.report.dep_written++;
            return;
        }
    }
    if (dep_left_out(cx, path)) return;
    fprintf(out, " %s", dep_escape(path).c_str());
    if (cx.run.dep_mode == DEP_LIST) fputc('\n', out);
    cx.report.dep_written++;
}

void write_dependencies(MxContext& cx) {
    // The output buffer goes to descriptor 1 by write, the names below through stdio, so the
    // buffer must be emptied first to keep the two in order.
    out_flush(cx);
    for (int i = 0; i < MX_INCLUDE_CHAINS; i++)
        for (const std::string& p : include_chain(cx, i)) write_dependency(cx, p);
    fflush(stdout);
}

// ---- -dM -----------------------------------------------------------------------------
void dump_macros(MxContext& cx, FILE* out) {
    for (MacroDef* head : cx.table.chains) {
        for (MacroDef* m = head; m; m = m->next) {
            // An entry without a body has no replacement text to list.
            if (!m->has_body) continue;
            fputs("#define ", out);
            put_wide_string(m->name, out);
            if (m->nparams > 0) {
                fputc('(', out);
                // The names are made up from the position, so two parameters give "(val0,val1)";
                // the body below uses the same numbering.
                for (int i = 0; i < m->nparams; i++) fprintf(out, i ? ",val%d" : "val%d", i);
                fputc(')', out);
            }
            fputc(' ', out);
            for (mxc c : m->body) {
                // Codes for parameters and operators are tested before the character ranges, so
                // that none is written as plain text.
                if (mx_is_param(c)) {
                    fprintf(out, "val%u", (unsigned)(c - MX_PARAM0));
                } else if (c == MX_STRINGIZE) {
                } else if (c == MX_PASTE) {
                    fputs(" ##", out);
                } else if (c == '\t' || c == '\n' || (c >= 32 && c < 127)) {
                    fputc((int)c, out);
                } else if (c < 32) {
                    // A control character is shown by its caret form: 1 becomes ^A.
                    fputc('^', out);
                    fputc((int)c + 64, out);
                }
            }
            fputc('\n', out);
        }
    }
}

// ---- report location and source echo ---------------------------------------------------------

void set_report_location(MxContext& cx) {
    // The name, line text and number are kept in cx.report and handed over by address, so the
    // pointers outlive this call; the next call rebuilds what they point to.
    cx.report.reports++;
    InputFrame* f = cx.reader.cur;
    if (!f) {
        // With no frame left there is no text to show, so the location is the primary file's name
        // with the reader's own line counter.
        cx.report.loc_line.clear();
        cx.report.loc_start = cx.report.loc_pos = nullptr;
        if (cx.reader.primary) {
            cx.report.loc_name = wide_to_narrow(cx.reader.primary->has_line_name ? cx.reader.primary->line_name
                                                                                 : cx.reader.primary->name);
            alert_setLocation(cx.report.loc_name.c_str(), &cx.reader.line, nullptr, nullptr);
        } else {
            alert_setLocation(nullptr, (const uint32_t*)nullptr, nullptr, nullptr);
        }
        return;
    }
    const mxstr& name = f->kind == FK_FILE && f->has_line_name ? f->line_name : f->name;
    cx.report.loc_name = wide_to_narrow(name);
    // The line text, one byte per character so that columns stay those of the buffer.
    cx.report.loc_line.clear();
    for (mxc c : f->buf) {
        if (c == 0) break;
        cx.report.loc_line.push_back(c < 256 ? (char)c : ' ');
    }
    // Taken only once the text is complete, since appending to it may move its storage.
    cx.report.loc_start = cx.report.loc_line.c_str();
    // The copy ends at a null character, so the reading position can lie past it: position 8 with
    // a null at index 6 is cut to 6, the end of the copied text.
    size_t pos = f->pos <= cx.report.loc_line.size() ? f->pos : cx.report.loc_line.size();
    cx.report.loc_pos = cx.report.loc_start + pos;
    // A file frame holds its line until the next one is read: once its
    // newline has been taken (a directive looking for its argument, say), the
    // line counter already names the next line, but the text read and shown
    // is still this one.
    cx.report.loc_lineno = cx.reader.line;
    InputFrame* ff = innermost_file(cx);
    if (ff && ff->pos > 0 && ff->pos <= ff->buf.size() && ff->buf[ff->pos - 1] == '\n' && cx.report.loc_lineno > 0)
        cx.report.loc_lineno--;
    alert_setLocation(cx.report.loc_name.empty() ? nullptr : cx.report.loc_name.c_str(), &cx.report.loc_lineno,
                      &cx.report.loc_start, &cx.report.loc_pos);
}

void print_source_context(MxContext& cx, const char* line, const char* file) {
    // Several reports on one line echo it once; the flag set at the end holds until the reader
    // clears it.
    if (cx.reader.line_echoed) return;
    std::string name = file ? file : "";
    // The file name is printed as a heading only when it differs from that of the previous echo. A
    // null name counts as an empty one.
    if (!cx.report.echoed_any || name != cx.report.echoed_name) {
        fprintf(stderr, "%s:\n", name.c_str());
        cx.report.echoed_name = name;
        cx.report.echoed_any = true;
    }
    size_t n = strlen(line);
    // Without a frame set_report_location leaves loc_lineno as it was, so the reader's counter is
    // used instead.
    fprintf(stderr, "%6u:\t%s", cx.reader.cur ? cx.report.loc_lineno : cx.reader.line, line);
    if (n == 0 || line[n - 1] != '\n') fputc('\n', stderr);
    fflush(stderr);
    cx.reader.line_echoed = true;
}

void put_wide_string(const mxstr& s, FILE* stream) {
    for (mxc c : s) {
        // Internal marks are no part of the text; of any other character the low eight bits are
        // written.
        if (c == MX_NOEXPAND || c == MX_PASTE || c == MX_ENDEXP) continue;
        fputc((int)(c & 0xFF), stream);
    }
}

// ---- the macro page --------------------------------------------------------------------

namespace {

// The text of a name or body for the page: <, > and & become entities so
// that a macro's text cannot be taken for markup.
void html_text(std::string& out, mxc c) {
    if (const char* entity = HTML_textEntity((int)c))
        out += entity;
    else
        out.push_back((char)c);
}

}  // namespace

bool html_open(const std::string& path, const std::vector<std::string>& args) {
    FILE* f = HTML_openFile(path.c_str(), "MACROX information for ", path.c_str(), "udf_styles.css");
    if (!f) return false;
    HTML_useTOC(3);
    HTML_anchor("MACROX");
    std::vector<char*> v;
    for (const std::string& a : args) v.push_back(const_cast<char*>(a.c_str()));
    // The list ends in a null pointer as argv does, which the count passed below does not include.
    // The pointers lead into args and are good only as long as it is.
    v.push_back(nullptr);
    HTML_commandLine(v.data(), (int)args.size(), "MACROX");
    return true;
}

void html_macro_table(MxContext& cx, const char* label) {
    (void)label;
    HTML_anchor("symbol_table");
    HTML_heading(2, "MACROX symbol table");
    HTML_beginTable(3);
    // Must be set before the loop, since html_macro_row writes nothing while no table is open. It
    // stays set afterwards, so further rows can be added until html_close.
    cx.report.page_table_open = true;
    HTML_cell("<b>Macro name</b>");
    HTML_cell("<b>Arguments</b>");
    HTML_cell("<b>Value</b>");
    for (MacroDef* head : cx.table.chains)
        for (MacroDef* m = head; m; m = m->next) html_macro_row(cx, m);
}

void html_macro_row(MxContext& cx, MacroDef* m) {
    if (!cx.report.page_table_open) return;
    std::string name;
    for (mxc c : m->name)
        if (!mx_is_marker(c) && c < 256) html_text(name, c);
    HTML_cell("<code>%s</code>", name.c_str());
    // Zero stands for an empty parameter list and a negative count for a macro without one.
    if (m->nparams == 0)
        HTML_cell("empty");
    else if (m->nparams < 0)
        HTML_cell("none");
    else
        HTML_cell("%d", (int)m->nparams);
    if (!m->has_body) {
        HTML_cell("<i>dynamic replacement</i>");
        return;
    }
    // The cell starts empty and the body follows through fputs, where a % in a macro's text has no
    // special meaning.
    HTML_cell("%s", "");
    std::string body;
    char buf[32];
    for (mxc c : m->body) {
        if (mx_is_param(c)) {
            // Codes that are no plain text are shown in angle brackets: the second parameter as
            // <1>, control character 1 as <^A>, and a character 200 that is no mark in octal as
            // <\0310>.
            snprintf(buf, sizeof buf, "<%d>", (int)(c - MX_PARAM0));
            body += buf;
        } else if (c == MX_STRINGIZE) {
        } else if (c == '\t' || c == '\n' || (c >= 32 && c < 127)) {
            html_text(body, c);
        } else if (c < 32) {
            snprintf(buf, sizeof buf, "<^%c>", (char)(c + 64));
            body += buf;
        } else {
            snprintf(buf, sizeof buf, "<\\0%o>", (unsigned)c);
            body += buf;
        }
    }
    if (FILE* page = HTML_page()) fputs(body.c_str(), page);
}

void html_close(MxContext& cx) {
    // The table is ended only if one was begun, and clearing the flag makes later calls for a row
    // do nothing.
    if (cx.report.page_table_open) HTML_endTable();
    cx.report.page_table_open = false;
    HTML_end();
}
