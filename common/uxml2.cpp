// XML element model, reader and writer. The reader works through one
// character of look-ahead in which comments vanish, decodes the five
// predefined entities, and builds the tree with an explicit stack so that
// deep nesting in a hostile file cannot exhaust the program's stack; the
// writer and the tree release work the same way.
#include "uxml2.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "alloc.h"
#include "vector.h"

namespace {

// A null text becomes "", so strings stored through here are never null. The writer's escaped()
// and the strcmp in uxml_findAttribute count on that.
char* dup(const char* s) { return checked_strdup(s ? s : ""); }

// The copy is made before the old string is freed, because s may point into that old string, as in
// uxml_setText(n, uxml_text(n)).
void replace(char** slot, const char* s) {
    char* copy = dup(s);
    free(*slot);
    *slot = copy;
}

// ---- reading --------------------------------------------------------------------

struct XmlReader {
    explicit XmlReader(FILE* stream) : in(stream) {}
    FILE* in;
    // Kept raw: an '&' stays '&' here and is decoded only when readChar takes it. While it is
    // held, rawGet gives the character after it.
    int look = 0;
    bool hasLook = false;
    std::vector<int> putBack;  // raw characters to hand out before the stream's
    std::string token;

    int rawGet() {
        if (!putBack.empty()) {
            int c = putBack.back();
            putBack.pop_back();
            return c;
        }
        return getc(in);
    }
    // Put-back characters come out last in, first out, so a run must be put back from its last
    // character to its first.
    void rawUnget(int c) {
        if (c != EOF) putBack.push_back(c);
    }

    // Skips a comment whose "<!--" has been read; false at the end of file.
    bool skipComment() {
        for (;;) {
            int c = rawGet();
            if (c == EOF) return false;
            if (c != '-') continue;
            c = rawGet();
            if (c == EOF) return false;
            if (c != '-') continue;
            c = rawGet();
            if (c == EOF) return false;
            if (c == '>') return true;
        }
    }

    // A '<' needs a look further: up to three more characters are read to see whether "<!--"
    // follows, and a whole comment is replaced by what comes after it. A comment cut short by the
    // end of file gives EOF.
    int peekChar() {
        if (hasLook) return look;
        int c = rawGet();
        while (c == '<') {
            int c1 = rawGet();
            int c2 = c1 == '!' ? rawGet() : EOF;
            int c3 = c2 == '-' ? rawGet() : EOF;
            if (c1 == '!' && c2 == '-' && c3 == '-') {
                c = skipComment() ? rawGet() : EOF;
                continue;  // what follows a comment may start another
            }
            rawUnget(c3);
            rawUnget(c2);
            rawUnget(c1);
            break;
        }
        look = c;
        hasLook = true;
        return c;
    }

    // Callers look for markup with peekChar first and take the character here afterwards. An
    // "&lt;" is seen as '&' there and comes out of here as '<', so it lands in the text and does
    // not open a tag.
    int readChar() {
        int c = peekChar();
        hasLook = false;
        if (c != '&') return c;
        std::string name;
        bool semi = false;
        // At most ten characters are read in search of the ';'. For "&#65;" the name is "#65",
        // which is none of the five, so the result is '~'.
        for (int i = 0; i < 10; i++) {
            int k = rawGet();
            if (k == EOF) return EOF;
            if (k == ';') {
                semi = true;
                break;
            }
            name.push_back(static_cast<char>(k));
        }
        if (!semi && name.size() > 9) name.resize(9);
        if (name == "gt") return '>';
        if (name == "lt") return '<';
        if (name == "quot") return '"';
        if (name == "apos") return '\'';
        if (name == "amp") return '&';
        return '~';
    }

    static bool space(int c) { return c != EOF && isspace(c); }

    void skipSpace() {
        while (space(peekChar())) readChar();
    }

    // A name token: up to '=', '>', white space or the end of file. An
    // element name also ends at "/>", so that <name/> is an empty element.
    std::string readToken(bool elementName) {
        token.clear();
        skipSpace();
        for (;;) {
            int c = peekChar();
            if (c == EOF || c == '=' || c == '>' || space(c)) break;
            // The '/' is still held as look-ahead, so rawGet reads the character after it, which
            // goes straight back. In <a/b> the '/' belongs to the name; in <a/> it ends it.
            if (elementName && c == '/') {
                int next = rawGet();
                rawUnget(next);
                if (next == '>') break;
            }
            int ch = readChar();
            if (ch == EOF) break;
            token.push_back(static_cast<char>(ch));
        }
        std::string out;
        out.swap(token);
        return out;
    }

    // The start tag after its '<': the new element, with *empty set for an
    // element closed by "/>"; null when the tag is malformed.
    XmlNode* startTag(bool* empty) {
        std::string name = readToken(true);
        if (name.empty()) return nullptr;
        XmlNode* node = uxml_newNode(name.c_str());
        for (;;) {
            skipSpace();
            int c = peekChar();
            if (c == '/') {
                readChar();
                if (readChar() != '>') break;
                *empty = true;
                return node;
            }
            if (c == '>') {
                readChar();
                *empty = false;
                return node;
            }
            if (c == EOF) break;
            std::string attrName = readToken(false);
            if (attrName.empty()) break;
            XmlAttr* attr = uxml_newAttribute(attrName.c_str());
            // Attached before its value is read, so that uxml_freeTree releases it too if the rest
            // of the tag is malformed.
            uxml_addAttribute(node, attr);
            if (peekChar() != '=') continue;
            readChar();
            int quote = peekChar();
            if (quote != '"' && quote != '\'') break;
            readChar();
            std::string value;
            bool closed = false;
            for (;;) {
                int v = peekChar();
                if (v == EOF) break;
                // The test is on the undecoded character: a plain quote of the opening kind ends
                // the value, while "&quot;" shows up as '&' and is added as a '"'. The other kind
                // of quote is an ordinary character.
                if (v == quote) {
                    readChar();
                    closed = true;
                    break;
                }
                int ch = readChar();
                if (ch == EOF) break;
                value.push_back(static_cast<char>(ch));
            }
            if (!closed) break;
            uxml_attrSetValue(attr, value.c_str());
        }
        uxml_freeTree(node);
        return nullptr;
    }

    // For "\n  hi \n" b stops at 3 and e at 5, which gives "hi". White space alone leaves b equal
    // to e and gives "".
    static std::string trimmed(const std::string& s) {
        size_t b = 0, e = s.size();
        while (b < e && isspace(static_cast<unsigned char>(s[b]))) b++;
        while (e > b && isspace(static_cast<unsigned char>(s[e - 1]))) e--;
        return s.substr(b, e - b);
    }

    // Skips a processing instruction whose "<?" has been read; false at the
    // end of file.
    bool skipInstruction() {
        for (int c = rawGet(); c != EOF; c = rawGet())
            if (c == '?') {
                int next = rawGet();
                if (next == '>') return true;
                rawUnget(next);
            }
        return false;
    }

    // Skips a document type declaration whose "<!" has been read, with its
    // internal subset in brackets and its quoted texts; false at the end of
    // file.
    bool skipDeclaration() {
        // In <!DOCTYPE a [<!ELEMENT a ANY>]> the first '>' is met at depth 1 and passed over; the
        // last one, at depth 0, ends the declaration.
        int depth = 0;
        for (int c = rawGet(); c != EOF; c = rawGet()) {
            if (c == '"' || c == '\'') {
                const int quote = c;
                do c = rawGet();
                while (c != EOF && c != quote);
                if (c == EOF) return false;
            } else if (c == '[') {
                depth++;
            } else if (c == ']') {
                depth--;
            } else if (c == '>' && depth <= 0) {
                return true;
            }
        }
        return false;
    }

    // What XML allows before the root element (white space, comments,
    // processing instructions, a document type declaration), then the root
    // element; null when none.
    XmlNode* prologThenRoot() {
        for (;;) {
            skipSpace();
            if (peekChar() != '<') return nullptr;
            readChar();
            // The look-ahead has just been used up, so rawGet gives the character right after '<'.
            // A '!' here starts a declaration, since peekChar has already removed comments.
            int c = rawGet();
            if (c != '?' && c != '!') {
                rawUnget(c);
                return element();
            }
            if (!(c == '?' ? skipInstruction() : skipDeclaration())) return nullptr;
        }
    }

    // The element whose '<' has been read, with everything below it.
    XmlNode* element() {
        bool empty = false;
        XmlNode* root = startTag(&empty);
        if (!root || empty) return root;
        // An element whose end tag is still to come, innermost last on the stack. Its text gathers
        // every piece directly inside it, so <a>x<b/>y</a> gives a the text "xy".
        struct Frame {
            XmlNode* node;
            std::string text;
        };
        std::vector<Frame> open;
        open.push_back({root, {}});
        while (!open.empty()) {
            // This reference holds only until the stack changes: push_back may move the frames, so
            // it must stay the last step of a turn.
            Frame& top = open.back();
            int c = peekChar();
            if (c == EOF) break;
            if (c != '<') {
                int ch = readChar();
                if (ch == EOF) break;
                top.text.push_back(static_cast<char>(ch));
                continue;
            }
            readChar();
            if (peekChar() == '/') {
                readChar();
                std::string name = readToken(false);
                if (readChar() != '>' || name != top.node->name) break;
                uxml_setText(top.node, trimmed(top.text).c_str());
                open.pop_back();
                // The root's end tag ends the reading; what follows it in the stream is not looked
                // at.
                if (open.empty()) return root;
                continue;
            }
            bool childEmpty = false;
            XmlNode* child = startTag(&childEmpty);
            if (!child) break;
            // The child joins the tree before its content is read, so that freeing the root on a
            // later failure releases it as well. An empty child gets no frame, because no end tag
            // will come for it.
            uxml_addChild(top.node, child);
            if (!childEmpty) open.push_back({child, {}});
        }
        uxml_freeTree(root);
        return nullptr;
    }
};

// ---- writing --------------------------------------------------------------------

struct XmlWriter {
    FILE* out;
    bool ok = true;

    void put(const char* s) {
        if (ok && fputs(s, out) == EOF) ok = false;
    }
    void indent(unsigned level) {
        for (unsigned i = 0; ok && i < level; i++) put("  ");
    }
    void escaped(const char* s) {
        for (; ok && *s; s++) {
            switch (*s) {
            case '"':
                put("&quot;");
                break;
            case '&':
                put("&amp;");
                break;
            case '<':
                put("&lt;");
                break;
            case '>':
                put("&gt;");
                break;
            default:
                if (fputc(static_cast<unsigned char>(*s), out) == EOF) ok = false;
            }
        }
    }

    // Writes the start of an element; true when it needs an end tag.
    bool open(const XmlNode* n, unsigned level) {
        indent(level);
        put("<");
        escaped(n->name);
        uint32_t nattrs = vec_size(n->attributes);
        for (uint32_t i = 0; i < nattrs; i++) {
            auto* a = static_cast<const XmlAttr*>(vec_elementAt(n->attributes, i));
            put(" ");
            escaped(a->name);
            put("=\"");
            escaped(a->value);
            put("\"");
        }
        // With neither children nor text the element is complete here, and tree() must not push or
        // close it.
        if (vec_size(n->children) == 0 && !*n->text) {
            put("/>\n");
            return false;
        }
        put(">");
        escaped(n->text);
        // At level 1, an element b with text x gives "  <b>x</b>" on one line; with an attribute,
        // the end tag goes on a line of its own. This added white space comes after the text, so
        // the reader trims it off again.
        if (level == 0 || nattrs > 0) put("\n");
        return true;
    }

    void close(const XmlNode* n, unsigned level) {
        if (vec_size(n->attributes) > 0) indent(level);
        put("</");
        escaped(n->name);
        put(">\n");
    }

    void tree(const XmlNode* root) {
        struct Frame {
            const XmlNode* node;
            unsigned level;
            uint32_t next;
        };
        std::vector<Frame> stack;
        if (open(root, 0)) stack.push_back({root, 0, 0});
        while (ok && !stack.empty()) {
            Frame& top = stack.back();
            if (top.next < vec_size(top.node->children)) {
                // The index is advanced and the level taken from top before push_back, which may
                // move the frames and leave top dangling.
                auto* child = static_cast<const XmlNode*>(vec_elementAt(top.node->children, top.next++));
                unsigned level = top.level + 1;
                if (open(child, level)) stack.push_back({child, level, 0});
                continue;
            }
            close(top.node, top.level);
            stack.pop_back();
        }
    }
};

}  // namespace

// ---- model ----------------------------------------------------------------------------

XmlNode* uxml_newNode(const char* name) {
    auto* n = static_cast<XmlNode*>(checked_calloc(sizeof(XmlNode)));
    n->name = dup(name);
    n->text = dup("");
    n->children = vec_new();
    n->attributes = vec_new();
    return n;
}

const char* uxml_name(const XmlNode* node) { return node ? node->name : nullptr; }
const char* uxml_text(const XmlNode* node) { return node ? node->text : nullptr; }

void uxml_setName(XmlNode* node, const char* name) {
    if (node) replace(&node->name, name);
}

void uxml_setText(XmlNode* node, const char* text) {
    if (node) replace(&node->text, text);
}

// Being a copy, the result can be walked while children are added to or removed from the node.
Vector* uxml_children(const XmlNode* node) { return node ? vec_copy(node->children) : nullptr; }
Vector* uxml_attributes(const XmlNode* node) { return node ? vec_copy(node->attributes) : nullptr; }

// The former children are only taken off the list, not freed, so the caller must keep hold of
// them. A vector from uxml_children may be passed back, but not the node's own list: vec_addAll
// requires two different vectors.
void uxml_setChildren(XmlNode* node, Vector* children) {
    if (!node) return;
    vec_removeAll(node->children);
    if (children) vec_addAll(node->children, children);
}

void uxml_setAttributes(XmlNode* node, Vector* attributes) {
    if (!node) return;
    vec_removeAll(node->attributes);
    if (attributes) vec_addAll(node->attributes, attributes);
}

// Only the pointer is stored, and uxml_freeTree later frees the child with the node. A child must
// therefore stand in one list only, and once, or it would be freed twice.
void uxml_addChild(XmlNode* node, XmlNode* child) {
    if (node && child) vec_add(node->children, child);
}

void uxml_addAttribute(XmlNode* node, XmlAttr* attr) {
    if (node && attr) vec_add(node->attributes, attr);
}

// The child is not freed; releasing it is up to the caller again.
bool uxml_removeChild(XmlNode* node, XmlNode* child) { return node && child && vec_remove(node->children, child); }

bool uxml_removeAttribute(XmlNode* node, XmlAttr* attr) { return node && attr && vec_remove(node->attributes, attr); }

// Names must match exactly, upper and lower case included. The reader accepts a repeated attribute
// name, and then the first one is found.
XmlAttr* uxml_findAttribute(const XmlNode* node, const char* name) {
    if (!node || !name) return nullptr;
    for (uint32_t i = 0; i < vec_size(node->attributes); i++) {
        auto* a = static_cast<XmlAttr*>(vec_elementAt(node->attributes, i));
        if (strcmp(a->name, name) == 0) return a;
    }
    return nullptr;
}

XmlAttr* uxml_newAttribute(const char* name) {
    auto* a = static_cast<XmlAttr*>(checked_calloc(sizeof(XmlAttr)));
    a->name = dup(name);
    a->value = dup("");
    return a;
}

const char* uxml_attrName(const XmlAttr* attr) { return attr ? attr->name : nullptr; }
const char* uxml_attrValue(const XmlAttr* attr) { return attr ? attr->value : nullptr; }

void uxml_attrSetName(XmlAttr* attr, const char* name) {
    if (attr) replace(&attr->name, name);
}

void uxml_attrSetValue(XmlAttr* attr, const char* value) {
    if (attr) replace(&attr->value, value);
}

void uxml_freeAttribute(XmlAttr* attr) {
    if (!attr) return;
    free(attr->name);
    free(attr->value);
    free(attr);
}

void uxml_freeNode(XmlNode* node) {
    if (!node) return;
    free(node->name);
    free(node->text);
    vec_destroy(node->children);
    vec_destroy(node->attributes);
    free(node);
}

void uxml_freeTree(XmlNode* node) {
    std::vector<XmlNode*> pending;
    if (node) pending.push_back(node);
    while (!pending.empty()) {
        XmlNode* n = pending.back();
        pending.pop_back();
        // The children are noted before the node is freed, because uxml_freeNode destroys the list
        // they are read from.
        for (uint32_t i = 0; i < vec_size(n->children); i++)
            pending.push_back(static_cast<XmlNode*>(vec_elementAt(n->children, i)));
        for (uint32_t i = 0; i < vec_size(n->attributes); i++)
            uxml_freeAttribute(static_cast<XmlAttr*>(vec_elementAt(n->attributes, i)));
        uxml_freeNode(n);
    }
}

// ---- reading and writing documents ------------------------------------------------------

XmlNode* uxml_read(FILE* in) {
    if (!in) return nullptr;
    static const char kDecl[] = "<?xml version=\"1.";
    std::string first;
    int c;
    // The whole first line is used up but at most 255 characters are kept, so a huge line costs no
    // memory. The reader starts on the second line; a root element on the declaration line would
    // be dropped with it.
    while ((c = getc(in)) != EOF && c != '\n')
        if (first.size() < 255) first.push_back(static_cast<char>(c));
    // The line must begin with the 17 characters of kDecl (sizeof also counts the closing zero),
    // so versions 1.0 and 1.1 both pass. The encoding is not looked at.
    if (first.compare(0, sizeof kDecl - 1, kDecl) != 0) return nullptr;
    XmlReader r(in);
    return r.prologThenRoot();
}

bool uxml_write(const XmlNode* root, FILE* out) {
    if (!root || !out) return false;
    XmlWriter w{out};
    w.put("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n");
    w.tree(root);
    // Output is buffered, so a full disk may show only at the flush; without it the result could
    // be true for data that was not written. The stream stays open.
    if (w.ok && fflush(out) != 0) w.ok = false;
    return w.ok;
}
