// The HTML writer's exact bytes: head, tables, entities and the pending
// blank, and the three-file table of contents with its count field.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

#include "html.h"
#include "testsupport.h"

namespace {

// Gives each test its own directory. Members are initialised in declaration order, so scratch must
// stay above dir, which is built from its path.
struct HtmlDir : ::testing::Test {
    ScratchDir scratch{"qvhtml"};
    std::string dir = scratch.path();
    bool xmllint_ok(const std::string& path) {
        // Success is an exit status of 0; a parser that cannot be run must not pass for one that
        // accepted the page.
        return run_program("/usr/bin/xmllint", {"--html", "--noout", path}).status == 0;
    }
};

// Walks through one page in writing order. The class is set before the table and cleared before
// the link, which is why the table carries "c" and the link an empty class.
TEST_F(HtmlDir, SmallPageExactBytes) {
    std::string path = dir + "/page.html";
    ASSERT_NE(HTML_openFile(path.c_str(), "Title", " - run", "style.css"), nullptr);
    HTML_setClass("c");
    // With two columns, the third cell opens a second row by itself. The table end then closes
    // that row without filling its missing cell.
    HTML_beginTable(2);
    HTML_cell("%s", "a");
    HTML_cell("%s", "b");
    HTML_cell("%s", "c");
    HTML_endTable();
    HTML_putc('a');
    // The blank is written only once the next character is known. Here 'b' follows, and the output
    // is "a&nbsp b".
    HTML_putc(' ');
    HTML_putc('b');
    HTML_putc('<');
    HTML_printf("x");
    HTML_putc('\n');
    HTML_clearClass();
    HTML_link("u.html", "", "t");
    HTML_end();
    // The file is read only after HTML_end, which writes the closing tags.
    EXPECT_EQ(read_file(path),
              "<HTML>\n<HEAD>\n<TITLE>Title - run</TITLE>\n"
              "<LINK rel=stylesheet href=\"style.css\" type=\"text/css\">\n"
              "</HEAD>\n<BODY>\n"
              "<table class=\"c\">\n"
              "<tr><td>a</td><td>b</td></tr>\n<tr><td>c</td></table>\n"
              "a&nbsp b&lsaquo  x<BR>\n"
              "<a class=\"\" HREF=\"u.html\">t</A>\n"
              "</BODY>\n</HTML>\n");
    EXPECT_TRUE(xmllint_ok(path));
}

// Null arguments leave out the title and stylesheet lines entirely; no empty tags are written for
// them.
TEST_F(HtmlDir, NoTitleNoStylesheet) {
    std::string path = dir + "/bare.html";
    HTML_openFile(path.c_str(), nullptr, nullptr, nullptr);
    HTML_end();
    EXPECT_EQ(read_file(path), "<HTML>\n<HEAD>\n</HEAD>\n<BODY>\n</BODY>\n</HTML>\n");
}

TEST_F(HtmlDir, TableOfContentsSplitsIntoThreeFiles) {
    std::string path = dir + "/report.html";
    HTML_openFile(path.c_str(), "R", "", nullptr);
    // Depth 2 means that headings of level 1 and 2 get an anchor and a contents entry, while level
    // 3 is written as a plain heading.
    HTML_useTOC(2);
    HTML_heading(1, "One");
    HTML_heading(2, "Two");
    HTML_heading(3, "Three");
    HTML_end();
    // The path that was opened becomes the frame page. The other two files take its base name with
    // "main_" and "toc_" in front.
    EXPECT_EQ(read_file(path),
              "<HTML>\n<HEAD>\n<TITLE>R</TITLE>\n</HEAD>\n<BODY>\n"
              "<frameset rows=\"15%,85%\"><frame name =\"toc\" src=\"toc_report.html\" />"
              "<frame name =\"main\" src=\"main_report.html\" /></frameset></HTML>\n");
    EXPECT_EQ(read_file(dir + "/main_report.html"),
              "<HTML>\n<HEAD>\n</HEAD>\n<BODY>\n"
              "<a name=\"0\"><h1 class=\"\">One</h1>\n"
              "<a name=\"1\"><h2 class=\"\">Two</h2>\n"
              "<h3 class=\"\">Three</h3>\n"
              "</BODY>\n</HTML>\n");
    // Labels count from 0, so after "One" and "Two" the anchors are 0 and 1 and the count field
    // holds 2, which is also the next free label.
    EXPECT_EQ(read_file(dir + "/toc_report.html"),
              "<!-- labelCnt:  2: -->\n<i>Table of Contents</i><br>\n"
              "  <a class=\"\" HREF=\"main_report.html#0\"target=\"main\">One</A><br>\n"
              " &nbsp <a class=\"\" HREF=\"main_report.html#1\"target=\"main\">Two</A><br>\n");
    EXPECT_TRUE(xmllint_ok(dir + "/main_report.html"));

    // Reopening continues the numbering from the count field.
    ASSERT_NE(HTML_reopen(path.c_str()), nullptr);
    // The depth is set again after reopening. "Four" then takes label 2 and the count goes from 2
    // to 3.
    HTML_useTOC(2);
    HTML_heading(1, "Four");
    HTML_end();
    std::string toc = read_file(dir + "/toc_report.html");
    // The first line is 14 characters of opening text, 3 of number, 5 of closing text and a
    // newline: 23 bytes. The padded number keeps that length fixed while the count changes.
    EXPECT_EQ(toc.substr(0, 23), "<!-- labelCnt:  3: -->\n");
    EXPECT_NE(toc.find("main_report.html#2\"target=\"main\">Four"), std::string::npos);
    EXPECT_NE(read_file(dir + "/main_report.html").find("<a name=\"2\"><h1 class=\"\">Four</h1>"), std::string::npos);
}

TEST_F(HtmlDir, ContentsStopAtTheCountFieldsLimit) {
    std::string path = dir + "/many.html";
    HTML_openFile(path.c_str(), nullptr, nullptr, nullptr);
    HTML_useTOC(1);
    // The count field has three columns, so 999 is the most it can show. Of these 1005 headings,
    // the last 6 get no contents entry.
    for (int i = 0; i < 1005; ++i) HTML_heading(1, "h");
    HTML_end();
    std::string toc = read_file(dir + "/toc_many.html");
    EXPECT_EQ(toc.substr(0, 23), "<!-- labelCnt:999: -->\n");
    size_t lines = 0;
    for (char c : toc) lines += c == '\n';
    // Two lines come before the entries, the count and the caption, and each entry takes one line.
    EXPECT_EQ(lines, 2u + 999u);
}

// Page text escapes only the markup characters; text that may stand in an
// attribute value escapes both quotes as well.
TEST(Html, TextEntitiesAndEscapedText) {
    // The third row shows that an existing entity is not recognised: its ampersand is escaped
    // again, so escaping twice changes the text.
    const struct {
        const char* text;
        const char* escaped;
    } cases[] = {
        {"a < b && c > d", "a &lt; b &amp;&amp; c &gt; d"},
        {"say \"it's\"", "say &quot;it&#39;s&quot;"},
        {"&lt;", "&amp;lt;"},
        {"plain", "plain"},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_STREQ(HTML_escape(c.text), c.escaped) << c.text;
    // Null reads as empty text, so callers need no check of their own.
    EXPECT_STREQ(HTML_escape(nullptr), "");
    EXPECT_STREQ(HTML_textEntity('<'), "&lt;");
    EXPECT_STREQ(HTML_textEntity('>'), "&gt;");
    EXPECT_STREQ(HTML_textEntity('&'), "&amp;");
    // Characters that need no entity give null, not a copy of themselves. The low byte of 0x13C is
    // 0x3C, the code of '<', so a lookup that cut its argument to one byte would wrongly match.
    for (int c : {int('"'), int('\''), int('a'), int(' '), int('\n'), 0x13C}) EXPECT_EQ(HTML_textEntity(c), nullptr) << c;
}

TEST(Html, IndentAndCommandLine) {
    // The returned string belongs to the caller, who frees it.
    char* s = HTML_indentString(3);
    EXPECT_STREQ(s, " &nbsp&nbsp ");
    free(s);
    std::string tmpl = write_temp("cmdline.html", "");
    HTML_openFile(tmpl.c_str(), nullptr, nullptr, nullptr);
    char a0[] = "-a", a1[] = "b.c", a2[] = "--x=1";
    // The array has no null at its end; the count of 3 passed below is what bounds the walk.
    char* argv[] = {a0, a1, a2};
    HTML_commandLine(argv, 3, "prog");
    HTML_end();
    // The page starts at the first byte of the file, so opening it for writing replaced what
    // write_temp had put there.
    EXPECT_EQ(read_file(tmpl),
              "<HTML>\n<HEAD>\n</HEAD>\n<BODY>\n<a name=\"CLA\">"
              "<h2 class=\"\">Command Line Arguments for prog</h2>\n"
              "<code>-a</code><br>\n<code>b.c</code><br>\n<code>--x=1</code><br>\n</BODY>\n</HTML>\n");
    unlink(tmpl.c_str());
}

}  // namespace
