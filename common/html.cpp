// HTML writer. Module state holds the one open page, the optional contents
// file, the CSS class and the stack of open tables.
#include "html.h"

#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <string>

#include "alert.h"
#include "alloc.h"
#include "contract.h"
#include "strcache.h"
#include "vector.h"

namespace {

// One per open HTML table. Columns is the row width asked for and cells counts those already
// written in the current row, which is how HTML_cell knows when to close a row.
struct Table {
    int columns;
    int cells;
};

// The contents count field: "<!-- labelCnt:" then three digits.
constexpr long kCountOffset = 14;
// The largest number that fits the three-digit count field. A fourth digit would overwrite the ':'
// that follows it.
constexpr int kMaxContents = 999;

// HTML_openFile, HTML_useTOC and HTML_reopen fill this in, the writers use it, and HTML_end closes
// both files. The names, class and heading level outlive HTML_end.
struct State {
    FILE* page = nullptr;
    std::string directory;  // with its trailing '/', or empty
    std::string page_name;
    std::string stylesheet;
    bool has_stylesheet = false;
    FILE* toc = nullptr;
    std::string toc_name;
    // Deepest heading level that gets a contents entry. HTML_reopen leaves it alone, so
    // HTML_useTOC has to be called after a reopen to set another level.
    int toc_level = 0;
    // Contents entries so far, which is also the number of the next heading anchor.
    int entries = 0;
    std::string cls;
    // Set after HTML_putc writes an entity without its semicolon. The next ordinary character then
    // gets a space in front, so that it does not run into the entity name.
    bool blank = false;
    // The innermost open table; the tables around it wait on the stack.
    Table* table = nullptr;
    Vector* stack = nullptr;
    int bar_height = 0;
};

State& S() {
    static State s;
    return s;
}

// Splits at the last '/': "out/r.html" gives directory "out/" and page name "r.html", while a bare
// "r.html" gives an empty directory. Joining the two therefore needs no separator.
void split_path(const char* path) {
    const char* slash = std::strrchr(path, '/');
    S().directory = slash ? std::string(path, slash + 1) : std::string();
    S().page_name = slash ? slash + 1 : path;
}

// With no page open the text is dropped, so callers may go on writing after a failed open.
void out(const char* text) {
    if (S().page) std::fputs(text, S().page);
}

void vout(const char* format, va_list ap) {
    if (S().page) std::vfprintf(S().page, format, ap);
}

void outf(const char* format, ...) __attribute__((format(printf, 1, 2)));
void outf(const char* format, ...) {
    va_list ap;
    va_start(ap, format);
    vout(format, ap);
    va_end(ap);
}

void write_head_links() {
    if (S().has_stylesheet) outf("<LINK rel=stylesheet href=\"%s\" type=\"text/css\">\n", S().stylesheet.c_str());
}

}  // namespace

FILE* HTML_page() { return S().page; }

const char* HTML_textEntity(int c) {
    switch (c) {
    case '<':
        return "&lt;";
    case '>':
        return "&gt;";
    case '&':
        return "&amp;";
    default:
        return nullptr;
    }
}

// Adds both quotes to the characters HTML_textEntity knows, so the result also fits inside a
// quoted attribute. For example, a<"b" becomes a&lt;&quot;b&quot;.
const char* HTML_escape(const char* text) {
    std::string out;
    for (const char* p = text ? text : ""; *p; p++) {
        const char* entity = *p == '"' ? "&quot;" : *p == '\'' ? "&#39;" : HTML_textEntity(*p);
        if (entity)
            out += entity;
        else
            out += *p;
    }
    return cache_string(out.c_str());
}

// Replaces the page pointer without closing an earlier page, so HTML_end must come first. The path
// is split even when the open fails.
FILE* HTML_openFile(const char* path, const char* title, const char* suffix, const char* stylesheet) {
    State& s = S();
    s.entries = 0;
    split_path(path);
    s.has_stylesheet = stylesheet != nullptr;
    s.stylesheet = stylesheet ? stylesheet : "";
    s.page = std::fopen(path, "w");
    if (!s.page) {
        alert_typedf("F", "Could not open file %s", path);
        return nullptr;
    }
    HTML_begin(title, suffix);
    return s.page;
}

void HTML_begin(const char* title, const char* suffix) {
    out("<HTML>\n");
    out("<HEAD>\n");
    if (title) outf("<TITLE>%s%s</TITLE>\n", title, suffix ? suffix : "");
    write_head_links();
    out("</HEAD>\n<BODY>\n");
}

// Turns the page just opened into a frameset and moves further output to a second file. For
// "r.html" the contents go to "toc_r.html" and the body to "main_r.html", all in the same
// directory. When a contents file is already open, only the level changes.
void HTML_useTOC(int level) {
    State& s = S();
    QV_REQUIRE(!s.page_name.empty() && "main_filename");
    s.toc_level = level;
    if (s.toc) return;
    s.toc_name = "toc_" + s.page_name;
    std::string toc_path = s.directory + s.toc_name;
    // Opened for update and not for append, because HTML_end seeks back to overwrite the count
    // near the start.
    s.toc = std::fopen(toc_path.c_str(), "w+");
    if (!s.toc) {
        alert_typedf("0", "Could not open file %s", toc_path.c_str());
    } else {
        std::fputs("<!-- labelCnt:000: -->\n", s.toc);
        std::fputs("<i>Table of Contents</i><br>\n", s.toc);
    }
    // Renamed before the frames are written, since the second frame's source and the later
    // contents links both use the new name.
    s.page_name = "main_" + s.page_name;
    HTML_printf("<frameset rows=\"15%%,85%%\">");
    HTML_printf("<frame name =\"toc\" src=\"%s\" />", s.toc_name.c_str());
    HTML_printf("<frame name =\"main\" src=\"%s\" />", s.page_name.c_str());
    HTML_printf("</frameset>");
    HTML_printf("</HTML>\n");
    if (s.page) std::fclose(s.page);
    std::string main_path = s.directory + s.page_name;
    s.page = std::fopen(main_path.c_str(), "w");
    if (!s.page) {
        alert_typedf("0", "Could not open file %s", main_path.c_str());
        return;
    }
    out("<HTML>\n");
    out("<HEAD>\n");
    write_head_links();
    out("</HEAD>\n<BODY>\n");
}

// Takes the original path, as given to HTML_openFile, and derives the "main_" and "toc_" names
// from it. The frameset file itself is not touched.
FILE* HTML_reopen(const char* path) {
    State& s = S();
    split_path(path);
    std::string name = s.page_name;
    s.page_name = "main_" + name;
    s.toc_name = "toc_" + name;
    std::string main_path = s.directory + s.page_name;
    std::string toc_path = s.directory + s.toc_name;
    s.page = std::fopen(main_path.c_str(), "a");
    if (!s.page) {
        alert_typedf("0", "Could not open file %s", main_path.c_str());
        return nullptr;
    }
    s.toc = std::fopen(toc_path.c_str(), "r+");
    if (!s.toc) {
        alert_typedf("0", "Could not open file %s", toc_path.c_str());
        return s.page;
    }
    // The count stands between the first and the second ':' of line one.
    char head[64] = {0};
    // Numbering resumes from the stored count, so new anchors do not repeat those already in the
    // main page.
    s.entries = 0;
    if (std::fgets(head, sizeof head, s.toc)) {
        const char* a = std::strchr(head, ':');
        if (a) s.entries = std::atoi(a + 1);
    }
    // New entries go after the old ones. The seek is also required by the C library between
    // reading a stream and writing to it.
    std::fseek(s.toc, 0, SEEK_END);
    return s.page;
}

void HTML_end() {
    State& s = S();
    out("</BODY>\n</HTML>\n");
    if (s.page) std::fclose(s.page);
    s.page = nullptr;
    if (s.toc) {
        // The count is known only now, so it is written over the placeholder. It is padded to
        // three characters to keep the line's length: 7 becomes two blanks and a 7, which atoi in
        // HTML_reopen still reads as 7.
        std::fseek(s.toc, kCountOffset, SEEK_SET);
        std::fprintf(s.toc, "%3d", s.entries);
        std::fclose(s.toc);
        s.toc = nullptr;
    }
}

void HTML_printf(const char* format, ...) {
    // A format that starts with a conversion gets no separating space, and the flag stays set
    // either way.
    if (S().blank && format[0] != '%') out(" ");
    va_list ap;
    va_start(ap, format);
    vout(format, ap);
    va_end(ap);
}

// A run of blanks gives one "&nbsp" each, with the separating space only before the next ordinary
// character: "a", two blanks, "b" comes out as "a&nbsp&nbsp b".
void HTML_putc(int c) {
    State& s = S();
    switch (c) {
    case '\n':
        out("<BR>\n");
        break;
    case ' ':
        out("&nbsp");
        s.blank = true;
        break;
    case '<':
        out("&lsaquo ");
        s.blank = true;
        break;
    case '>':
        out("&rsaquo ");
        s.blank = true;
        break;
    default:
        if (s.blank) out(" ");
        if (s.page) std::fputc(c, s.page);
        s.blank = false;
    }
}

void HTML_setClass(const char* cls) { S().cls = cls ? cls : ""; }
void HTML_clearClass() { S().cls.clear(); }
void HTML_lineBreak() { out("<br>\n"); }

void HTML_beginTable(int columns) {
    State& s = S();
    if (s.table) {
        // A nested table: the outer one is set aside with its cell count, and HTML_endTable brings
        // it back so its row continues where it stopped.
        if (!s.stack) s.stack = vec_new();
        vec_add(s.stack, s.table);
    }
    s.table = static_cast<Table*>(checked_calloc(sizeof(Table)));
    s.table->columns = columns;
    outf("<table class=\"%s\">\n", s.cls.c_str());
}

void HTML_endTable() {
    State& s = S();
    QV_REQUIRE(s.table && "curTable");
    free(s.table);
    s.table = s.stack && vec_size(s.stack) ? static_cast<Table*>(vec_pop(s.stack)) : nullptr;
    out("</td>");
    out("</table>\n");
}

// Leaves its cell open so that more output can follow inside it; the next cell or HTML_endTable
// closes it. With 2 columns, the first call opens a row, the second closes the cell before it, and
// the third finds cells at 2, closes the row and starts another.
void HTML_cell(const char* format, ...) {
    State& s = S();
    QV_REQUIRE(s.table && "curTable");
    s.blank = false;
    if (s.table->cells == s.table->columns) {
        out("</td></tr>\n");
        out("<tr>");
        s.table->cells = 0;
    } else if (s.table->cells == 0) {
        out("<tr>");
    } else {
        out("</td>");
    }
    out("<td>");
    va_list ap;
    va_start(ap, format);
    vout(format, ap);
    va_end(ap);
    s.table->cells++;
}

// Bars are written directly and do not touch the current table, so their segments come from
// HTML_barSegment and not HTML_cell. The height is kept here for those segments.
void HTML_beginBar(int, int width_percent, int height) {
    S().bar_height = height;
    outf("<table border=\"0\" cellspacing=\"0\" width=\"%d%%\">\n<tr>\n", width_percent);
}

void HTML_barSegment(const char* colour, double width_percent) {
    outf("<td bgcolor=\"%s\" width=\"%f%%\" height=\"%d\"></td>\n", colour, width_percent, S().bar_height);
}

void HTML_endBar() {
    out("</tr>\n");
    out("</table>\n");
}

// Level 1 gives just two spaces and each further level adds one "&nbsp", so level 3 has two.
char* HTML_indentString(int level) {
    std::string t = " ";
    for (int i = 1; i < level; ++i) t += "&nbsp";
    t += " ";
    return checked_strdup(t.c_str());
}

void HTML_indent(int level) {
    State& s = S();
    if (s.blank) out(" ");
    for (int i = 1; i < level; ++i) out("&nbsp");
    out(" ");
    s.blank = false;
}

void HTML_anchor(const char* name) {
    outf("<a name=\"%s\">", name);
    S().blank = false;
}

void HTML_heading(int level, const char* text) {
    State& s = S();
    // Decided once, before anything is written, so that the anchor in the page and the link in the
    // contents file are either both made or both left out.
    bool entry = s.toc && level <= s.toc_level && s.entries < kMaxContents;
    if (entry) {
        outf("<a name=\"%d\">", s.entries);
        s.blank = false;
    }
    outf("<h%d class=\"%s\">%s</h%d>\n", level, s.cls.c_str(), text, level);
    if (entry) {
        char* indent = HTML_indentString(level);
        // Matches the anchor written above: with 3 entries so far in "main_r.html" the link leads
        // to "main_r.html#3". The count may rise only after this.
        std::string target = s.page_name + "#" + std::to_string(s.entries);
        std::fprintf(s.toc, "%s", indent);
        std::fprintf(s.toc, "<a class=\"%s\" HREF=\"%s\"%s>%s</A><br>\n", s.cls.c_str(), target.c_str(),
                     "target=\"main\"", text);
        free(indent);
        s.blank = false;
        s.entries++;
    }
}

// The attributes follow the closing quote of the address directly, so a caller's string should
// begin with a space. Null means none.
const char* HTML_linkString(const char* url, const char* attributes, const char* text) {
    S().blank = false;
    return cache_sprintf("<a class=\"%s\" HREF=\"%s\"%s>%s</A>", S().cls.c_str(), url, attributes ? attributes : "",
                         text);
}

void HTML_link(const char* url, const char* attributes, const char* text) {
    // Written as plain text, not as a format, so a '%' in the address or text comes through
    // unchanged.
    out(HTML_linkString(url, attributes, text));
    out("\n");
    S().blank = false;
}

const char* HTML_externalLinkString(const char* url, const char* text) {
    S().blank = false;
    return cache_sprintf("<a class=\"%s\" HREF=\"%s\" target=\"_blank\">%s</A>", S().cls.c_str(), url, text);
}

void HTML_externalLink(const char* url, const char* text) {
    outf("<a class=\"%s\" HREF=\"%s\" target=\"_blank\">%s</A>\n", S().cls.c_str(), url, text);
    S().blank = false;
}

const char* HTML_imageString(const char* path) {
    return cache_sprintf("<img class=\"%s\" src=\"file://%s\" border = \"0\">", S().cls.c_str(), path);
}

void HTML_image(const char* path) {
    out(HTML_imageString(path));
    S().blank = false;
}

const char* HTML_imageTitleString(const char* path, const char* title) {
    return cache_sprintf("<img class=\"%s\" src=\"file://%s\" title=\"%s\" border = \"0\">", S().cls.c_str(), path,
                         title);
}

void HTML_imageTitle(const char* path, const char* title) {
    out(HTML_imageTitleString(path, title));
    S().blank = false;
}

// The heading has level 2, so it is listed in the contents only when HTML_useTOC was given 2 or
// more.
void HTML_commandLine(char* const* argv, int count, const char* program) {
    HTML_anchor("CLA");
    std::string heading = std::string("Command Line Arguments for ") + (program ? program : "");
    HTML_heading(2, heading.c_str());
    for (int i = 0; i < count; ++i) outf("<code>%s</code><br>\n", argv[i]);
}
