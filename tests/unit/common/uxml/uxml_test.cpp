// XML reader and writer: what the reader accepts and builds, the writer's
// exact bytes, trees that xmllint accepts and that read back equal, deep
// nesting, and the element model.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "testsupport.h"
#include "uxml2.h"
#include "vector.h"

namespace {

// Every exact-byte expectation below starts with this string, so a change to the writer's
// declaration or its line end shows up in all of them.
const char kDecl[] = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";

// Passes the text to the reader through a temporary file, since uxml_read takes a stream. The
// bytes go in by length and the stream is rewound, because reading starts at the current position.
// The result is null when the reader refuses the text; otherwise the caller releases it with
// uxml_freeTree.
XmlNode* readText(const std::string& text)
{
    FILE* fp = tmpfile();
    fwrite(text.data(), 1, text.size(), fp);
    rewind(fp);
    XmlNode* n = uxml_read(fp);
    fclose(fp);
    return n;
}

// Runs the writer into a temporary file and returns the bytes found there. The writer's own
// verdict is dropped unless the caller passes ok, so a caller without it relies on comparing the
// text.
std::string writeText(const XmlNode* root, bool* ok = nullptr)
{
    FILE* fp = tmpfile();
    bool w = uxml_write(root, fp);
    if (ok)
        *ok = w;
    rewind(fp);
    std::string out;
    // c is an int because getc returns EOF outside the range of a byte; held in a char, a 0xFF
    // byte could be taken for the end.
    for (int c; (c = getc(fp)) != EOF;)
        out.push_back(static_cast<char>(c));
    fclose(fp);
    return out;
}

// The vectors hold untyped pointers, hence the casts here and in attr. Neither helper checks the
// index, so callers keep it below vec_size of the same list.
XmlNode* child(const XmlNode* n, uint32_t i) { return static_cast<XmlNode*>(vec_elementAt(n->children, i)); }
XmlAttr* attr(const XmlNode* n, uint32_t i) { return static_cast<XmlAttr*>(vec_elementAt(n->attributes, i)); }

// A compact picture of a tree: name[attr=value,...]{text}(children).
std::string shape(const XmlNode* n)
{
    // Works depth first and calls itself once per level, so it suits shallow trees only; the deep
    // nesting test walks its tree with a loop instead. For example, <r><b/><c x="1"/></r> becomes
    // r(b c[x=1]).
    std::string s = n->name;
    if (vec_size(n->attributes)) {
        s += "[";
        for (uint32_t i = 0; i < vec_size(n->attributes); i++)
            s += std::string(i ? "," : "") + attr(n, i)->name + "=" + attr(n, i)->value;
        s += "]";
    }
    // An empty text leaves no braces. The text pointer is read without a check, which relies on a
    // new node having "" and not null.
    if (*n->text)
        s += std::string("{") + n->text + "}";
    if (vec_size(n->children)) {
        s += "(";
        for (uint32_t i = 0; i < vec_size(n->children); i++)
            s += (i ? " " : "") + shape(child(n, i));
        s += ")";
    }
    return s;
}

// Turns a refusal into the text "<refused>", so that one table can hold accepted and refused
// documents alike. The tree is released before returning, as the picture is a separate string.
std::string readShape(const std::string& text)
{
    XmlNode* n = readText(text);
    if (!n)
        return "<refused>";
    std::string s = shape(n);
    uxml_freeTree(n);
    return s;
}

TEST(XmlRead, AcceptedFormsAndTheirTrees)
{
    // Each row gives a label, a document and the picture that readShape must return. The rows also
    // fix how text is gathered: the pieces around a child are joined and the outer blanks dropped,
    // so " one " and " two " give "one  two" with both inner blanks kept.
    struct {
        const char* what;
        std::string text;
        const char* shape;
    } cases[] = {
        {"version 1.1", "<?xml version=\"1.1\"?>\n<a/>", "a"},
        {"byte-order mark", "\xEF\xBB\xBF<?xml version=\"1.0\"?>\n<a/>", "<refused>"},
        {"blank before the declaration", " <?xml version=\"1.0\"?>\n<a/>", "<refused>"},
        {"version 2", "<?xml version=\"2.0\"?>\n<a/>", "<refused>"},
        // white space, comments and processing instructions may stand
        // before the root element, as XML allows
        {"blank second line", "<?xml version=\"1.0\"?>\n\n<a/>", "a"},
        {"blank before the root", "<?xml version=\"1.0\"?>\n <a/>", "a"},
        {"comments before the root", "<?xml version=\"1.0\"?>\n<!-- one --><!-- two --><a/>", "a"},
        {"comment lines before the root", "<?xml version=\"1.0\"?>\n<!-- one -->\n  <!-- two -->\n<a/>\n", "a"},
        {"instruction before the root", "<?xml version=\"1.0\"?>\n<?style href=\"a?b\"?>\n<a>x</a>", "a{x}"},
        {"instruction and comment", "<?xml version=\"1.0\"?>\n<!-- c --><?pi x?><!-- d -->\n<a/>", "a"},
        {"instruction never closed", "<?xml version=\"1.0\"?>\n<?pi x>\n<a/>", "<refused>"},
        {"text before the root", "<?xml version=\"1.0\"?>\nx<a/>", "<refused>"},
        {"document type before the root", "<?xml version=\"1.0\"?>\n<!DOCTYPE a SYSTEM \"a>b.dtd\">\n<a/>", "a"},
        {"document type with an internal subset", "<?xml version=\"1.0\"?>\n<!DOCTYPE a [ <!ELEMENT a EMPTY> ]>\n<!-- c -->\n<a/>", "a"},
        {"document type never closed", "<?xml version=\"1.0\"?>\n<!DOCTYPE a [ <!ELEMENT a EMPTY>\n<a/>", "<refused>"},
        {"writer's empty element", "<?xml version=\"1.0\"?>\n<r><b/><c x=\"1\"/></r>", "r(b c[x=1])"},
        {"empty element with a blank", "<?xml version=\"1.0\"?>\n<r><b /></r>", "r(b)"},
        {"quotes and bare attribute", "<?xml version=\"1.0\"?>\n<a x='1' y=\"2\" z></a>", "a[x=1,y=2,z=]"},
        {"entities", "<?xml version=\"1.0\"?>\n<a>&lt;tag&gt; &amp; &#65;</a>", "a{<tag> & ~}"},
        {"entities in values", "<?xml version=\"1.0\"?>\n<a v=\"&quot;q&quot;&apos;\"/>", "a[v=\"q\"']"},
        {"text around a child", "<?xml version=\"1.0\"?>\n<a> one <b /> two </a>", "a{one  two}(b)"},
        {"comment inside text", "<?xml version=\"1.0\"?>\n<a>x<!-- c -->y</a>", "a{xy}"},
        {"comment between attributes", "<?xml version=\"1.0\"?>\n<a x=\"1\" <!-- c --> y=\"2\"/>", "a[x=1,y=2]"},
        {"comment runs past --->", "<?xml version=\"1.0\"?>\n<a>1<!-- note --->2-->3</a>", "a{13}"},
        {"mismatched end", "<?xml version=\"1.0\"?>\n<a></b>", "<refused>"},
        {"unquoted value", "<?xml version=\"1.0\"?>\n<a x=1 />", "<refused>"},
        {"end of file in content", "<?xml version=\"1.0\"?>\n<a><b>text", "<refused>"},
        {"end of file in a value", "<?xml version=\"1.0\"?>\n<a x=\"1", "<refused>"},
        {"end of file in a comment", "<?xml version=\"1.0\"?>\n<a><!-- ", "<refused>"},
        {"empty name", "<?xml version=\"1.0\"?>\n<>x</>", "<refused>"},
        {"slash without >", "<?xml version=\"1.0\"?>\n<a x=\"1\" /x>", "<refused>"},
        {"blank in end tag", "<?xml version=\"1.0\"?>\n<a></a >", "<refused>"},
        {"nothing after the declaration", "<?xml version=\"1.0\"?>\n", "<refused>"},
        {"empty file", "", "<refused>"},
    };
    // EXPECT rather than ASSERT lets the remaining rows run after a mismatch, and the label tells
    // which row failed.
    for (auto& c : cases)
        EXPECT_EQ(readShape(c.text), c.shape) << c.what;
}

TEST(XmlWrite, ExactBytes)
{
    // The simplest layout comes first: a child with text only stays on one line, indented by two
    // blanks, while the root's end tag gets a line of its own.
    XmlNode* root = uxml_newNode("root");
    XmlNode* c = uxml_newNode("child");
    uxml_setText(c, "t");
    uxml_addChild(root, c);
    EXPECT_EQ(writeText(root), std::string(kDecl) + "<root>\n  <child>t</child>\n</root>\n");

    // A level-1 element without attributes that has children: its first
    // child follows on the same line, its end tag starts a line.
    XmlNode* inner = uxml_newNode("d");
    // c already hangs in the root, so the edits from here on change the tree that the next
    // writeText sees. Clearing its text leaves it with a child only, which is the layout wanted
    // here.
    uxml_setText(inner, "x");
    uxml_addChild(c, inner);
    uxml_setText(c, "");
    uxml_addChild(root, uxml_newNode("e"));
    XmlAttr* a = uxml_newAttribute("q");
    // Holds each character of interest once: the double quote, &, < and > come out as entities,
    // while the apostrophe stays as it is, because values are written between double quotes.
    uxml_attrSetValue(a, "\"&<>'");
    uxml_addAttribute(root, a);
    EXPECT_EQ(writeText(root), std::string(kDecl) +
                                   "<root q=\"&quot;&amp;&lt;&gt;'\">\n"
                                   "  <child>    <d>x</d>\n"
                                   "</child>\n"
                                   "  <e/>\n"
                                   "</root>\n");

    // An element with attributes and text only.
    XmlNode* leaf = uxml_newNode("n&m");
    // No value is set, so the attribute must appear as k="" instead of being left out. The element
    // name contains &, which has to be escaped in the start tag and in the end tag.
    XmlAttr* b = uxml_newAttribute("k");
    uxml_addAttribute(leaf, b);
    uxml_setText(leaf, "1 < 2");
    EXPECT_EQ(writeText(leaf), std::string(kDecl) + "<n&amp;m k=\"\">1 &lt; 2\n</n&amp;m>\n");
    uxml_freeTree(leaf);

    // Writes to this Linux device fail for lack of space. So short a document can sit in the
    // stream's buffer, where the error appears only on flushing, so the writer has to notice that
    // too. Systems without the device skip the check.
    if (access("/dev/full", W_OK) == 0) {
        FILE* full = fopen("/dev/full", "w");
        EXPECT_FALSE(uxml_write(root, full));
        fclose(full);
    }
    EXPECT_FALSE(uxml_write(nullptr, stdout));
    // One call releases everything attached above: c with its inner element, the empty element and
    // the attribute. leaf was never added to this tree and is released on its own.
    uxml_freeTree(root);
}

// A tree with every feature the writer has: nesting, attributes with
// characters to escape, texts, empty elements.
XmlNode* sampleTree()
{
    // The root carries both the quote and the markup characters in its attribute value. The caller
    // owns the finished tree and releases it with uxml_freeTree.
    XmlNode* root = uxml_newNode("memory");
    XmlAttr* v = uxml_newAttribute("version");
    uxml_attrSetValue(v, "1 \"quoted\" & <more>");
    uxml_addAttribute(root, v);
    // The three passes differ in the name (code, data, it's) and in the number (0, 100, 200), so
    // children that were swapped or lost would change the picture.
    for (int i = 0; i < 3; i++) {
        XmlNode* space = uxml_newNode("space");
        XmlAttr* n = uxml_newAttribute("name");
        uxml_attrSetValue(n, i == 0 ? "code" : i == 1 ? "data" : "it's");
        uxml_addAttribute(space, n);
        XmlNode* used = uxml_newNode("used");
        uxml_setText(used, std::to_string(100 * i).c_str());
        uxml_addChild(space, used);
        XmlNode* note = uxml_newNode("note");
        uxml_setText(note, "a < b && c > d");
        uxml_addChild(space, note);
        // Adds a further level whose element has no attributes and no text, with an empty element
        // and a text element side by side.
        XmlNode* group = uxml_newNode("group");
        uxml_addChild(group, uxml_newNode("empty"));
        XmlNode* deep = uxml_newNode("deep");
        uxml_setText(deep, "x");
        uxml_addChild(group, deep);
        uxml_addChild(space, group);
        uxml_addChild(root, space);
    }
    uxml_addChild(root, uxml_newNode("tail"));
    return root;
}

TEST(XmlRoundTrip, XmllintAcceptsAndTheReaderGivesTheSameTree)
{
    // The writer's line ends and indents lie between elements and come back as blanks, which the
    // reader trims from the ends of a text. They therefore do not disturb the comparison of
    // pictures.
    XmlNode* root = sampleTree();
    std::string text = writeText(root);
    XmlNode* back = readText(text);
    ASSERT_NE(back, nullptr) << text;
    EXPECT_EQ(shape(back), shape(root));
    // Stricter than comparing pictures: it also catches layout or escaping that changes from one
    // writing to the next.
    EXPECT_EQ(writeText(back), text) << "reading and writing again gives the same bytes";

    // Where xmllint is not installed this block is skipped, and the test then rests on the
    // project's own reader alone.
    if (access("/usr/bin/xmllint", X_OK) == 0) {
        std::string name = write_temp("uxml_test.xml", text);
        ChildRun r = run_program("/usr/bin/xmllint", {"--noout", name}, merged_output());
        EXPECT_EQ(r.status, 0) << r.out << text;
        // What xmllint writes back (its own layout) reads as the same tree.
        ChildRun fmt = run_program("/usr/bin/xmllint", {"--format", name}, merged_output());
        EXPECT_EQ(fmt.status, 0);
        XmlNode* viaLint = readText(fmt.out);
        ASSERT_NE(viaLint, nullptr) << fmt.out;
        EXPECT_EQ(shape(viaLint), shape(root));
        uxml_freeTree(viaLint);
        unlink(name.c_str());
    }
    uxml_freeTree(back);
    uxml_freeTree(root);
}

TEST(XmlRead, DeepNestingNeitherCrashesNorRecurses)
{
    // One stack frame per level at this depth could exhaust the stack, so reading and releasing
    // both have to work with loops. The text has 1400026 characters; its first half, used at the
    // end of the test, holds every start tag and stops inside an end tag, so most elements are
    // still open there.
    const int depth = 200000;
    std::string text = "<?xml version=\"1.0\"?>\n";
    for (int i = 0; i < depth; i++)
        text += "<e>";
    text += "core";
    for (int i = 0; i < depth; i++)
        text += "</e>";
    XmlNode* root = readText(text);
    ASSERT_NE(root, nullptr);
    const XmlNode* n = root;
    // Starts at 1 because the root counts as a level; each step down adds one, until an element
    // without children is reached.
    int levels = 1;
    while (vec_size(n->children)) {
        n = child(n, 0);
        levels++;
    }
    EXPECT_EQ(levels, depth);
    EXPECT_STREQ(n->text, "core");
    uxml_freeTree(root);

    // The writer indents by depth, so its output grows with the square of
    // the depth: a few thousand levels show that it does not recurse.
    XmlNode* top = uxml_newNode("e");
    // The top element and 2999 more make 3000 levels. At two blanks a level the start tags alone
    // take about 9 million bytes of indentation; 200000 levels would take about 40 billion.
    XmlNode* at = top;
    for (int i = 1; i < 3000; i++) {
        XmlNode* c = uxml_newNode("e");
        uxml_addChild(at, c);
        at = c;
    }
    uxml_setText(at, "core");
    std::string again = writeText(top);
    XmlNode* back = readText(again);
    ASSERT_NE(back, nullptr);
    // Comparing the written bytes avoids shape, which would call itself 3000 levels deep.
    EXPECT_EQ(writeText(back), again);
    uxml_freeTree(back);
    uxml_freeTree(top);

    // Cut short: refused, and everything built so far is released.
    EXPECT_EQ(readText(text.substr(0, text.size() / 2)), nullptr);
}

TEST(XmlModel, ListsAndAttributes)
{
    XmlNode* n = uxml_newNode("n");
    EXPECT_STREQ(uxml_name(n), "n");
    // A new element has an empty text, not a null one; shape depends on this.
    EXPECT_STREQ(uxml_text(n), "");
    XmlNode* a = uxml_newNode("a");
    XmlNode* b = uxml_newNode("b");
    uxml_addChild(n, a);
    uxml_addChild(n, b);
    // Returns a separate list of the same child pointers. Removing a from n therefore leaves two
    // entries in kids, and the caller has to destroy the list.
    Vector* kids = uxml_children(n);
    EXPECT_EQ(vec_size(kids), 2u);
    // Removal takes the child off the list without releasing it, so a can be put back below. The
    // second call finds nothing and returns false.
    EXPECT_TRUE(uxml_removeChild(n, a));
    EXPECT_FALSE(uxml_removeChild(n, a));
    EXPECT_EQ(vec_size(kids), 2u) << "the copy is the caller's";
    // n takes over the entries, not the list itself: kids is destroyed shortly after, and the
    // children still show in the picture taken later.
    uxml_setChildren(n, kids);
    EXPECT_EQ(shape(n), "n(a b)");
    vec_destroy(kids);

    // The model lets two attributes share a name. The lookup returns the one added first and
    // respects case; once x is renamed to y, the same lookup reaches x2.
    XmlAttr* x = uxml_newAttribute("x");
    XmlAttr* x2 = uxml_newAttribute("x");
    uxml_attrSetValue(x2, "second");
    uxml_addAttribute(n, x);
    uxml_addAttribute(n, x2);
    EXPECT_EQ(uxml_findAttribute(n, "x"), x) << "the first of that name";
    EXPECT_EQ(uxml_findAttribute(n, "X"), nullptr);
    EXPECT_STREQ(uxml_attrValue(x), "");
    uxml_attrSetName(x, "y");
    EXPECT_STREQ(uxml_attrName(x), "y");
    EXPECT_EQ(uxml_findAttribute(n, "x"), x2);
    Vector* attrs = uxml_attributes(n);
    EXPECT_EQ(vec_size(attrs), 2u);
    // A removed attribute belongs to the caller, who releases it. Setting a null list empties the
    // element without releasing x2, so x2 is released separately.
    EXPECT_TRUE(uxml_removeAttribute(n, x));
    uxml_freeAttribute(x);
    uxml_setAttributes(n, nullptr);
    EXPECT_EQ(vec_size(n->attributes), 0u);
    uxml_freeAttribute(x2);
    vec_destroy(attrs);

    uxml_setName(n, "renamed");
    uxml_setText(n, "body");
    EXPECT_EQ(shape(n), "renamed{body}(a b)");
    // freeNode leaves the children to the caller.
    uxml_freeNode(n);
    // Reading a's name after its parent is gone shows that it survived. Each child is now a tree
    // of its own and needs its own release.
    EXPECT_STREQ(uxml_name(a), "a");
    uxml_freeTree(a);
    uxml_freeTree(b);
    // Null is accepted here: releasing it does nothing, and reading from a null stream gives a
    // null tree.
    uxml_freeTree(nullptr);
    EXPECT_EQ(uxml_read(nullptr), nullptr);
}

}  // namespace
