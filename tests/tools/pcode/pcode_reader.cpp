// Reader and checker of p-code files, written from the file format alone so
// that it checks the writer instead of repeating it.
#include "pcode_reader.h"

#include <algorithm>
#include <charconv>
#include <cctype>
#include <functional>
#include <sstream>

namespace pcode {

namespace {

// Operators are sorted by operand count: expr() reads two sub-expressions after a token from this
// set and one after a token from unary_ops. The two sets must stay disjoint, because this one is
// looked up first and would hide an entry that stands in both.
const std::set<std::string> binary_ops = {
    "(", ".", "*", "&", "-", "+", "/", "%", ">>", "<<", "<", ">", "<=", ">=", "==", "!=", "^", "|",
    "&&", "||", "?", ":", "=", "=+", "=-", "=*", "=/", "=%", "=>>", "=<<", "=&", "=^", "=|", "++",
    "--", ",", ";", "$", "->", "@", ":=", "()"};
const std::set<std::string> unary_ops = {"*U", "&U", "-U", "+U", "!", "~", "#", ")", "$U", "(.",
                                         "$UE", "#T", ":U", ":UE", "(1", "(2", "(3", "(4"};

bool is_number(const std::string& t) {
    // The sign is skipped only when something follows it, so "-5" is a number while a lone "-"
    // fails the digit test and stays an operator.
    size_t i = (t.size() > 1 && t[0] == '-') ? 1 : 0;
    if (i >= t.size()) return false;
    for (; i < t.size(); i++)
        if (!isdigit((unsigned char)t[i])) return false;
    return true;
}

// Hand-written matchers: the fields can be very long (a parameter list of
// thousands of types), which a backtracking matcher walks by recursion.
bool digits_from(const std::string& t, size_t from) {
    // Also false when nothing is left to test, so a bare "F" or "S" does not pass as a numbered
    // name.
    if (from >= t.size()) return false;
    for (size_t i = from; i < t.size(); i++)
        if (!isdigit((unsigned char)t[i])) return false;
    return true;
}

// `prefix` followed by one or more digits.
bool prefixed_number(const std::string& t, const std::string& prefix) {
    // compare() clips its range to the length of `t`, so a token shorter than the prefix compares
    // unequal instead of throwing.
    return t.compare(0, prefix.size(), prefix) == 0 && digits_from(t, prefix.size());
}

bool is_word_char(char c) { return isalnum((unsigned char)c) || c == '_'; }

bool is_name(const std::string& t) {
    if (t.empty()) return false;
    if (t[0] == 'F') return digits_from(t, 1);
    if (t[0] != '_') return false;
    return std::all_of(t.begin(), t.end(), is_word_char);
}

// A number followed by letters: a string label with its qualifiers.
bool label_with_letters(const std::string& t, std::string& number, std::string& letters) {
    size_t i = 0;
    while (i < t.size() && isdigit((unsigned char)t[i])) i++;
    // At least one digit is needed, the letters may be missing: "12CV" gives "12" and "CV", "12"
    // gives "12" and an empty string. The outputs are written only on success.
    if (i == 0) return false;
    for (size_t k = i; k < t.size(); k++)
        if (!isalpha((unsigned char)t[k])) return false;
    number = t.substr(0, i);
    letters = t.substr(i);
    return true;
}

// "~T<n>" then any number of "T<n>".
bool is_attribute_field(const std::string& t) {
    if (t.compare(0, 2, "~T") != 0) return false;
    // `p` stands on a 'T' at the start of each round. In "~T0T12" it moves from 1 to 3 to 6, the
    // end; "~T" fails because no digit follows the letter.
    size_t p = 1;
    while (p < t.size()) {
        if (t[p] != 'T') return false;
        size_t q = p + 1;
        while (q < t.size() && isdigit((unsigned char)t[q])) q++;
        if (q == p + 1) return false;
        p = q;
    }
    return true;
}

// The storage field of a [v record: class letter, numbers and flags, an
// optional address, then the parameter types each after a back quote.
// The parameter part is returned in `params`.
bool storage_field(const std::string& t, std::string& params) {
    // A field such as "e12f3@_x+4`i`*c" is taken apart left to right: class e, digits, flag f,
    // digits, address _x+4, and "`i`*c" goes to `params`. The parts between the class letter and
    // the parameters may each be missing, so "e" alone passes, but their order is fixed.
    const std::string classes = "aeprstAEPRST";
    if (t.empty() || classes.find(t[0]) == std::string::npos) return false;
    size_t i = 1;
    auto skip_digits = [&] {
        while (i < t.size() && isdigit((unsigned char)t[i])) i++;
    };
    skip_digits();
    if (i < t.size() && t[i] == '?') i++;
    if (i < t.size() && t[i] == 'f') i++;
    skip_digits();
    if (i < t.size() && t[i] == 'v') i++;
    if (i < t.size() && t[i] == '@') {
        size_t w = ++i;
        while (i < t.size() && is_word_char(t[i])) i++;
        if (i == w) return false;
        if (i < t.size() && t[i] == '+') {
            size_t d = ++i;
            skip_digits();
            if (i == d) return false;
        } else {
            // Without a "+offset" the address has to be a plain number: "@100" passes, while "@_x"
            // needs the form "@_x+0".
            for (size_t k = w; k < i; k++)
                if (!isdigit((unsigned char)t[k])) return false;
        }
    }
    params = t.substr(i);
    // Checks the shape that record_v relies on when it cuts the list up again: it starts with a
    // back quote and no type between two quotes is empty. An empty list passes.
    for (size_t p = 0; p < params.size();) {
        if (params[p] != '`') return false;
        size_t q = params.find('`', p + 1);
        if (q == std::string::npos) q = params.size();
        if (q == p + 1) return false;
        p = q;
    }
    return true;
}

// '"' or '""', a line number, then optionally a space and a file name.
bool line_marker(const std::string& t) {
    // The caller has already seen the first quote, so the digits start at index 1, or at 2 after a
    // doubled quote.
    size_t i = t.compare(0, 2, "\"\"") == 0 ? 2 : 1;
    size_t d = i;
    while (i < t.size() && isdigit((unsigned char)t[i])) i++;
    if (i == d) return false;
    // After the number comes either the end of the line or a blank with at least one character
    // behind it; a trailing blank alone is an error.
    return i == t.size() || (t[i] == ' ' && i + 1 < t.size());
}

bool is_type_terminal(const std::string& t) {
    static const std::set<std::string> plain = {"b", "a", "c", "s", "i", "m", "l", "o", "x", "f", "d", "v", "..."};
    if (plain.count(t)) return true;
    if (t.size() == 2 && t[0] == 'u' && std::string("csimlox").find(t[1]) != std::string::npos) return true;
    // A bare "E" is a type of its own, whereas S and F need their number.
    if (t[0] == 'E') return t.size() == 1 || digits_from(t, 1);
    if (t[0] == 'S' || t[0] == 'F') return digits_from(t, 1);
    return t.size() > 1 && t[0] == '_' && std::all_of(t.begin(), t.end(), is_word_char);
}

// The digit after the point tells a float leaf from the operators that start with one: ".5" is a
// leaf, "." and ".." are not. What follows that digit is not checked.
bool is_float_leaf(const std::string& t) { return t.size() > 1 && t[0] == '.' && isdigit((unsigned char)t[1]); }

// State of one pass over one file. Errors are collected and reading goes on, so that a single run
// reports as much as it can; the handlers therefore have to leave the state usable after a bad
// record.
struct Reader {
    Options opt;
    Result res;
    std::vector<std::string> lines;
    // Index of the next line to read. It is advanced as a line is taken, so right after that its
    // value is the line's number counted from 1.
    size_t li = 0;
    // What has been declared so far. References are looked up while their record is being read,
    // which is how declaration before use is enforced; a name must not be inserted before its own
    // record has been processed.
    std::set<std::string> syms, tags, enums, sets, sections;
    std::set<std::string> pending_tags;  // referenced inside a layout record before theirs
    // Labels may be used before they are defined, so definitions and uses are gathered over the
    // whole file and compared at the end of run().
    std::set<long long> labels_defined;
    // Filled with emplace, which keeps an existing entry: a missing label is reported once, at the
    // line of its first use.
    std::map<long long, int> labels_used;
    std::map<uint32_t, std::pair<std::string, int>> string_refs;  // label -> letters, line
    int depth = 0;
    // Set by the first [a record and never cleared: the string part is the end of the file.
    bool in_strings = false;
    bool in_layout = false;
    // Tag of the layout record being read, which lets a struct mention itself, as in a pointer to
    // its own type, before it enters `tags`.
    std::string layout_tag;

    void err(int line, const std::string& text) { res.errors.push_back("line " + std::to_string(line) + ": " + text); }

    // A decimal field as a number; one too large for any label, count or byte
    // is an error of the file (and -1), never an exception.
    long long number(const std::string& t, int line) {
        long long n = 0;
        auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), n);
        // from_chars reports overflow through `ec` and stops at the first character it cannot use,
        // so both are tested. A number of thirty digits, for example, gives an error and -1.
        if (ec != std::errc() || end != t.data() + t.size()) {
            err(line, "number out of range \"" + t.substr(0, 40) + "\"");
            return -1;
        }
        return n;
    }

    void use_type(const std::string& ts, int line) {
        std::vector<std::string> refs;
        if (!parse_type(ts, opt.qualifier_letters, &refs)) {
            err(line, "bad type string \"" + ts + "\"");
            return;
        }
        for (const std::string& r : refs) {
            if (r[0] == 'S') {
                if (tags.count(r) || r == layout_tag) continue;
                // Inside a layout a tag may come before its own record. It is parked here,
                // record_layout removes it when the record arrives, and run() reports what is left
                // at the end.
                if (in_layout) pending_tags.insert(r);
                else err(line, "struct or union " + r + " used before its declaration");
            } else if (r[0] == 'E') {
                // A bare "E" carries no number and so has no declaration to look for.
                if (r.size() > 1 && !enums.count(r)) err(line, "enum " + r + " used before its declaration");
            } else if (!syms.count(r)) {
                err(line, "typedef " + r + " used before its declaration");
            }
        }
    }

    // One prefix expression from the tokens at `i`.
    bool expr(const std::vector<std::string>& t, size_t& i, Expr& out, int line) {
        if (i >= t.size() || t[i] == "]") {
            err(line, "expression ends early");
            return false;
        }
        const std::string& tok = t[i++];
        out.op = tok;
        if (tok == ":s") {
            if (i >= t.size()) return err(line, "string leaf without a label"), false;
            std::string num, letters;
            if (!label_with_letters(t[i], num, letters)) return err(line, "bad string leaf \"" + t[i] + "\""), false;
            for (char c : letters)
                if (opt.qualifier_letters.find(c) == std::string::npos)
                    err(line, std::string("unknown qualifier letter ") + c + " in a string leaf");
            uint32_t lab = (uint32_t)number(num, line);
            // The first reference fixes the letters and line for this label; run() compares the
            // letters with those of the string record once the string part has been read.
            if (!string_refs.count(lab)) string_refs[lab] = {letters, line};
            // The label is stored as a child of ":s" rather than as part of the operator, so that
            // canonical() can tell a string label from a plain number by its parent.
            out.kids.push_back({t[i++], {}});
            return true;
        }
        if (binary_ops.count(tok)) {
            // Both children are created before either is parsed, since growing the vector later
            // would invalidate the reference handed to the recursive call.
            out.kids.resize(2);
            if (!expr(t, i, out.kids[0], line)) return false;
            return expr(t, i, out.kids[1], line);
        }
        if (unary_ops.count(tok)) {
            out.kids.resize(1);
            return expr(t, i, out.kids[0], line);
        }
        // Operators were tried first, so "-" and "." never get here, while "-5" and ".5" do.
        if (tok == ".." || is_number(tok) || is_float_leaf(tok)) return true;
        if (tok[0] == '`') {
            use_type(tok.substr(1), line);
            return true;
        }
        if (is_name(tok)) {
            // An undeclared symbol is an error of the file but not of the syntax: the leaf is
            // accepted and the rest of the expression is still checked.
            if (!syms.count(tok)) err(line, "symbol " + tok + " used before its declaration");
            return true;
        }
        err(line, "unknown expression token \"" + tok + "\"");
        return false;
    }

    // Label definitions and uses inside an expression tree.
    void labels_of(const Expr& e, int line) {
        auto label_leaf = [&](const Expr& k, bool define) {
            // These operators also take operands that are not numbers, and those name no label.
            if (!is_number(k.op)) return;
            long long n = number(k.op, line);
            if (define) {
                if (!labels_defined.insert(n).second) err(line, "label " + k.op + " defined twice");
            } else {
                labels_used.emplace(n, line);
            }
        };
        if ((e.op == ":U" || e.op == ":UE") && e.kids.size() == 1) label_leaf(e.kids[0], true);
        else if ((e.op == "$U" || e.op == "$UE") && e.kids.size() == 1) label_leaf(e.kids[0], false);
        else if (e.op == "$" && e.kids.size() == 2) {
            labels_of(e.kids[0], line);
            label_leaf(e.kids[1], false);
            return;
        }
        if (e.op != ":U" && e.op != ":UE" && e.op != "$U" && e.op != "$UE")
            for (const Expr& k : e.kids) labels_of(k, line);
    }

    // Once this has returned true, t.size() - 1 is the index of the closing bracket, which is why
    // the record handlers stop their loops there.
    bool closes(const std::vector<std::string>& t, int line) {
        if (t.empty() || t.back() != "]") {
            err(line, "record not closed by \"]\"");
            return false;
        }
        return true;
    }

    void record_v(Record& r) {
        const auto& t = r.tokens;
        int line = r.line;
        // Seven tokens make the fixed indexes below valid: the type at 2, an optional quoted field
        // at 3, then attributes and section at 5 at the latest. From the count on, the position is
        // checked step by step.
        if (!closes(t, line) || t.size() < 7) return err(line, "short [v record");
        std::string name = t[1];
        // A "$root$" name is checked like the others but not declared at the end, so expressions
        // cannot refer to it.
        bool root = name.rfind("$root$", 0) == 0;
        size_t i = 2;
        if (t[i][0] != '`') return err(line, "[v without a type");
        use_type(t[i++].substr(1), line);
        if (t[i][0] == '\'') {
            std::vector<std::string> refs;
            i++;
        }
        if (!is_attribute_field(t[i])) return err(line, "bad attribute field \"" + t[i] + "\"");
        // Cuts the field into its sets: "~T1T4" gives "T1" (from 1 to 3) and then "T4" (from 3 to
        // the end). T0 needs no record.
        for (size_t p = 1; p < t[i].size();) {
            size_t q = t[i].find('T', p + 1);
            std::string set = t[i].substr(p, q == std::string::npos ? std::string::npos : q - p);
            if (set != "T0" && !sets.count(set)) err(line, "attribute set " + set + " used before its record");
            p = q == std::string::npos ? t[i].size() : q;
        }
        i++;
        if (!prefixed_number(t[i], "@X")) return err(line, "bad section field \"" + t[i] + "\"");
        // Dropping the "@" leaves the form in which the section record stored its name: "@X3" is
        // looked up as "X3". Section X0 needs no record.
        if (t[i] != "@X0" && !sections.count(t[i].substr(1))) err(line, "section " + t[i].substr(1) + " used before its record");
        i++;
        Expr count;
        if (!expr(t, i, count, line)) return;
        r.exprs.push_back(count);
        if (i >= t.size() - 1) return err(line, "[v without storage class");
        std::string params;
        if (!storage_field(t[i], params)) return err(line, "bad storage field \"" + t[i] + "\"");
        // storage_field has guaranteed that `p` starts on a back quote and that a type follows it,
        // so p + 1 is valid here.
        for (size_t p = 0; p < params.size();) {
            size_t q = params.find('`', p + 1);
            use_type(params.substr(p + 1, q == std::string::npos ? std::string::npos : q - p - 1), line);
            p = q == std::string::npos ? params.size() : q;
        }
        i++;
        if (i < t.size() - 1) i++;  // the C name of a compiler-named symbol
        if (i != t.size() - 1) err(line, "extra fields in [v record");
        // Declared last, so that neither the count nor the parameter types can refer to the symbol
        // itself. A record given up earlier declares nothing, and later uses of its name are then
        // reported as well.
        if (!root) syms.insert(name);
    }

    void record_layout(Record& r) {
        const auto& t = r.tokens;
        int line = r.line;
        if (!closes(t, line)) return;
        if (t.size() < 3 || !prefixed_number(t[1], "S")) return err(line, "bad layout record");
        // use_type reads these two fields to allow forward and self references. They must be reset
        // on each way out of the loop, which is why errors inside it break instead of returning.
        in_layout = true;
        layout_tag = t[1];
        size_t i = 2;
        // Each round takes one member: an optional field starting with a colon, the type, an
        // optional quoted field and the count expression.
        while (i < t.size() - 1) {
            if (t[i][0] == ':') i++;
            if (i >= t.size() - 1 || t[i][0] != '`') {
                err(line, "member without a type");
                break;
            }
            use_type(t[i++].substr(1), line);
            if (i < t.size() - 1 && t[i][0] == '\'') i++;
            Expr count;
            if (!expr(t, i, count, line)) break;
            r.exprs.push_back(count);
        }
        in_layout = false;
        layout_tag.clear();
        // The tag counts as declared even after a bad member, which avoids a chain of further
        // errors at its later uses.
        tags.insert(t[1]);
        pending_tags.erase(t[1]);
    }

    void record_line(Record& r) {
        const auto& t = r.tokens;
        const std::string& k = r.kind;
        int line = r.line;
        if (in_strings && k != "a") err(line, "record after the string part");
        if (k == "v") record_v(r);
        else if (k == "s" || k == "u") record_layout(r);
        else if (k == "n") {
            // The tag must already be known from a layout or enum record, so a names record has to
            // come after the one it describes.
            if (closes(t, line) && (t.size() < 3 || (!tags.count(t[1]) && !enums.count(t[1]))))
                err(line, "names record for an undeclared tag");
        } else if (k == "c") {
            if (!closes(t, line)) return;
            // The values end with "..", the token before the bracket. In "[c E1 0 1 .. ]" that is
            // index 4 of 6, and the loop below checks indexes 2 and 3.
            if (t.size() < 4 || !prefixed_number(t[1], "E") || t[t.size() - 2] != "..")
                return err(line, "bad enum record");
            for (size_t i = 2; i + 2 < t.size(); i++)
                if (!is_number(t[i])) err(line, "bad enum value \"" + t[i] + "\"");
            enums.insert(t[1]);
        } else if (k == "t") {
            if (!closes(t, line) || t.size() < 4) return err(line, "bad attribute record");
            // A record with "~" in place of a number defines no set that a symbol could name.
            if (t[1] != "~") {
                if (!prefixed_number(t[1], "T")) return err(line, "bad attribute set number");
                sets.insert(t[1]);
            }
        } else if (k == "x") {
            if (!closes(t, line) || t.size() != 4 || !prefixed_number(t[1], "X"))
                return err(line, "bad section record");
            sections.insert(t[1]);
        } else if (k == "e") {
            if (!closes(t, line)) return;
            size_t i = 1;
            Expr e;
            if (!expr(t, i, e, line)) return;
            // The expression has to end exactly on the closing bracket.
            if (i != t.size() - 1) err(line, "extra tokens after the expression");
            labels_of(e, line);
            r.exprs.push_back(e);
        } else if (k == "f") {
            if (t.size() != 2 || t[1] != "]") err(line, "bad [f record");
        } else if (k == "{") {
            depth++;
        } else if (k == "}") {
            if (--depth < 0) {
                err(line, "\"}\" without \"{\"");
                // Back to zero, so that one stray brace is reported once and does not upset the
                // balance checked at the end of the file.
                depth = 0;
            }
        } else if (k == "p") {
            closes(t, line);
        } else if (k == "a") {
            in_strings = true;
        }
    }

    void switch_table(Record& r) {
        // "[e [\" expression, then ", $ value label" per case, then the default label
        std::vector<std::string> all;
        // The table is parsed as one token list, so it does not matter here where its lines break;
        // the lines themselves stay in the record for printing.
        for (auto& l : r.lines) all.insert(all.end(), l.begin(), l.end());
        int line = r.line;
        if (!closes(all, line)) return;
        // Skips "[e" and "[\".
        size_t i = 2;
        Expr e;
        if (!expr(all, i, e, line)) return;
        r.exprs.push_back(e);
        while (i < all.size() - 1 && all[i] == ",") {
            if (i + 1 >= all.size() || all[i + 1] != "$") return err(line, "bad switch case");
            i += 2;
            Expr v;
            if (!expr(all, i, v, line)) return;
            r.exprs.push_back(v);
            if (i >= all.size() || !is_number(all[i])) return err(line, "switch case without a label");
            labels_used.emplace(number(all[i], line), line);
            i++;
        }
        // Exactly one token, the default label, may stand between the last case and the bracket.
        if (i != all.size() - 2 || !is_number(all[i])) return err(line, "switch table without a default label");
        labels_used.emplace(number(all[i], line), line);
    }

    // Takes its lines straight from `lines` through the shared position `li`, up to and including
    // a lone "]", so run() goes on behind the initialiser.
    void initialiser(Record& r) {
        int line = r.line;
        if (r.tokens.size() != 2) err(line, "bad [i record");
        else if (!syms.count(r.tokens[1])) err(line, "initialiser for undeclared " + r.tokens[1]);
        for (;;) {
            if (li >= lines.size()) return err(line, "initialiser not closed");
            const std::string& raw = lines[li++];
            int ln = (int)li;
            std::vector<std::string> t = split(raw);
            r.lines.push_back(t);
            if (t.size() == 1 && t[0] == "]") return;
            if (!t.empty() && t[0][0] == '"') continue;  // a marker
            // These lines stay in the record for printing but add nothing to its expressions.
            if (t == std::vector<std::string>{":U", ".."} || t == std::vector<std::string>{".."}) continue;
            size_t i = 0;
            Expr e;
            // A bad item is given up alone; the loop goes on to find the closing bracket,
            // otherwise the rest of the items would be read as records.
            if (!expr(t, i, e, ln)) continue;
            if (i != t.size()) err(ln, "extra tokens after an initialiser item");
            r.exprs.push_back(e);
        }
    }

    void string_record(Record& r, std::vector<std::pair<uint32_t, std::vector<uint8_t>>>& parts) {
        const auto& t = r.tokens;
        int line = r.line;
        if (!closes(t, line) || t.size() < 2) return;
        std::string num, letters;
        if (!label_with_letters(t[1], num, letters)) return err(line, "bad string label");
        uint32_t lab = (uint32_t)number(num, line);
        for (char c : letters)
            if (opt.qualifier_letters.find(c) == std::string::npos)
                err(line, std::string("unknown qualifier letter ") + c + " in a string record");
        std::vector<uint8_t> bytes;
        for (size_t i = 2; i + 1 < t.size(); i++) {
            // A negative or non-numeric token becomes -1, so that the one range test below rejects
            // it together with values above 255.
            long long v = is_number(t[i]) && t[i][0] != '-' ? number(t[i], line) : -1;
            if (v < 0 || v > 255) {
                err(line, "bad byte \"" + t[i] + "\"");
                return;
            }
            bytes.push_back((uint8_t)v);
        }
        if (res.file.strings.count(lab) || res.file.string_quals.count(lab)) err(line, "string " + num + " written twice");
        res.file.string_quals[lab] = letters;
        res.file.string_order.push_back(lab);
        // Only this record's own bytes are kept here, in file order. A string that shares its tail
        // can be completed only when the records after it are known, at the end of run().
        parts.push_back({lab, bytes});
    }

    void run(const std::string& text) {
        std::istringstream is(text);
        std::string l;
        while (std::getline(is, l)) lines.push_back(l);
        // getline drops the newline and does not tell whether the last line had one, so the text
        // itself is asked.
        if (!text.empty() && text.back() != '\n') err((int)lines.size(), "last line without a newline");
        if (lines.empty()) return err(1, "empty file");
        const std::string sig_head = "Version ", sig_tail = " OMBREL Software Intermediate Code";
        const std::string& sig = lines[0];
        size_t dot = sig.find('.');
        // The length test comes first because the later comparison subtracts the tail's length; it
        // also ensures that head and tail do not overlap and that something stands between them.
        bool sig_ok = sig.size() > sig_head.size() + sig_tail.size() && sig.compare(0, sig_head.size(), sig_head) == 0 &&
                      sig.compare(sig.size() - sig_tail.size(), sig_tail.size(), sig_tail) == 0 &&
                      dot != std::string::npos;
        std::string major, minor;
        if (sig_ok) {
            // With "Version 3.2 " the head takes 8 characters and the dot is at 9, so major is the
            // one character at 8 and minor the one at 10. Neither head nor tail contains a dot, so
            // the dot found lies between them.
            major = sig.substr(sig_head.size(), dot - sig_head.size());
            minor = sig.substr(dot + 1, sig.size() - sig_tail.size() - dot - 1);
            sig_ok = digits_from(major, 0) && digits_from(minor, 0);
        }
        if (!sig_ok)
            err(1, "bad signature line");
        else {
            res.file.major = (int)number(major, 1);
            res.file.minor = (int)number(minor, 1);
            if (res.file.major != 3 || res.file.minor != 2) err(1, "version is not 3.2");
        }
        // Records start on the second line; they are read even when the signature was bad.
        li = 1;
        std::vector<std::pair<uint32_t, std::vector<uint8_t>>> parts;
        while (li < lines.size()) {
            const std::string& raw = lines[li++];
            Record r;
            r.line = (int)li;
            if (raw.empty()) {
                err(r.line, "empty line");
                continue;
            }
            // Markers and "[;" lines are taken before the split and kept raw, since the blanks
            // inside a file name or free text must survive printing.
            if (raw[0] == '"') {
                r.kind = "marker";
                r.text = raw;
                if (!line_marker(raw)) err(r.line, "bad line marker");
                if (in_strings) err(r.line, "marker in the string part");
                res.file.records.push_back(r);
                continue;
            }
            if (raw.rfind("[;", 0) == 0) {
                r.kind = ";";
                r.text = raw;
                if (in_strings) err(r.line, "record after the string part");
                res.file.records.push_back(r);
                continue;
            }
            r.tokens = split(raw);
            // A line of nothing but blanks has no tokens; falling back to the raw text sends it to
            // the unknown record error.
            const std::string& h = r.tokens.empty() ? raw : r.tokens[0];
            if (h == "{" || h == "}") {
                r.kind = h;
                if (r.tokens.size() != 1) err(r.line, "text after a brace");
            } else if (h.size() == 2 && h[0] == '[' && std::string("vsucntxefipa").find(h[1]) != std::string::npos) {
                r.kind = h.substr(1);
            } else {
                err(r.line, "unknown record \"" + raw + "\"");
                continue;
            }
            if (r.kind == "e" && r.tokens.size() > 1 && r.tokens[1] == "[\\") {
                // The opening line becomes the first entry of `lines`, so a switch table prints
                // from `lines` alone. An initialiser differs: its opening line is only in
                // `tokens`. print() and canonical() depend on this.
                r.lines.push_back(r.tokens);
                while (r.lines.back().empty() || r.lines.back().back() != "]") {
                    if (li >= lines.size()) {
                        err(r.line, "switch table not closed");
                        break;
                    }
                    r.lines.push_back(split(lines[li++]));
                }
                switch_table(r);
            } else if (r.kind == "i") {
                initialiser(r);
            } else if (r.kind == "a") {
                record_line(r);
                string_record(r, parts);
            } else {
                record_line(r);
            }
            // Stored only after the handlers have run, because they fill in the expressions and
            // lines of `r` and the list gets a copy.
            res.file.records.push_back(r);
        }
        if (depth != 0) err((int)lines.size(), "unbalanced braces: " + std::to_string(depth) + " left open");
        for (const std::string& t : pending_tags) err((int)lines.size(), "struct or union " + t + " never declared");
        for (auto& [n, line] : labels_used)
            if (!labels_defined.count(n)) err(line, "label " + std::to_string(n) + " used but never defined");
        // Rebuild the strings: a record that does not end with its zero
        // continues with the record after it.
        std::vector<uint8_t> tail;
        // Goes from the last record to the first, so that the tail to be added is already whole.
        // With {97, 98} followed by {99, 0}, the second is complete as it stands and the first
        // becomes {97, 98, 99, 0}. A record without bytes counts as incomplete and equals the one
        // after it.
        for (size_t k = parts.size(); k-- > 0;) {
            std::vector<uint8_t> full = parts[k].second;
            bool complete = !full.empty() && full.back() == 0;
            if (!complete) {
                if (k + 1 == parts.size()) err((int)lines.size(), "last string record is not complete");
                full.insert(full.end(), tail.begin(), tail.end());
                // Strings that share bytes must have the same qualifier letters.
                if (k + 1 < parts.size() && res.file.string_quals[parts[k].first] != res.file.string_quals[parts[k + 1].first])
                    err((int)lines.size(), "string " + std::to_string(parts[k].first) + " shares a tail across qualifiers");
            }
            res.file.strings[parts[k].first] = full;
            tail = full;
        }
        for (auto& [lab, ref] : string_refs) {
            if (!res.file.strings.count(lab)) {
                if (!parts.empty() || true) err(ref.second, "string " + std::to_string(lab) + " referenced but not in the string part");
            } else if (res.file.string_quals[lab] != ref.first) {
                err(ref.second, "string " + std::to_string(lab) + " referenced with other qualifiers");
            }
        }
        for (uint32_t lab : res.file.string_order)
            if (!string_refs.count(lab)) err((int)lines.size(), "string " + std::to_string(lab) + " written but never referenced");
    }
};

// Puts no blank at the end, so splitting the result gives the same tokens again.
std::string join(const std::vector<std::string>& t) {
    std::string s;
    for (size_t i = 0; i < t.size(); i++) {
        if (i) s += ' ';
        s += t[i];
    }
    return s;
}

}  // namespace

// Only the blank separates; a tab stays inside its token. No token is ever empty, which lets the
// record handlers look at a token's first character without a test.
std::vector<std::string> split(const std::string& line) {
    std::vector<std::string> out;
    size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && line[i] == ' ') i++;
        size_t j = i;
        while (j < line.size() && line[j] != ' ') j++;
        if (j > i) out.push_back(line.substr(i, j - i));
        i = j;
    }
    return out;
}

std::string normalize(const std::string& text) {
    std::istringstream is(text);
    std::string l, out;
    while (std::getline(is, l)) {
        // Copied as they are, like print() does, because runs of blanks matter in them.
        if (l.rfind("[;", 0) == 0 || l.rfind("\"", 0) == 0) out += l;
        else out += join(split(l));
        out += '\n';
    }
    return out;
}

bool parse_type(const std::string& s, const std::string& quals, std::vector<std::string>* refs) {
    // Derivation letters then one terminal.
    static const std::string terminal_starts = "bacsimloxfdvuESF._";
    // Walks over derivations and qualifiers until the rest of the string is one terminal. With the
    // letters "CV", "*Cc" passes "*" and "C" and ends on "c".
    for (size_t i = 0; i < s.size(); i++) {
        char c = s[i];
        bool derivation = c == '(' || c == '*' || quals.find(c) != std::string::npos;
        // A letter may be a qualifier and also start a terminal; then the terminal is tried first.
        // With S as a qualifier, "SS3" is no terminal, so the first S is passed over, and "S3" is
        // accepted and added to `refs`.
        if (derivation && terminal_starts.find(c) == std::string::npos) continue;
        std::string rest = s.substr(i);
        if (is_type_terminal(rest)) {
            if (refs && (rest[0] == 'S' || rest[0] == 'E' || rest[0] == 'F' || rest[0] == '_')) refs->push_back(rest);
            return true;
        }
        if (!derivation) return false;
    }
    // The string was empty or ended in derivations, as in "**", without a terminal.
    return false;
}

Result read(const std::string& text, const Options& options) {
    Reader r;
    r.opt = options;
    r.run(text);
    // The file part is returned even with errors, holding what could be read, so callers should
    // look at `ok` first.
    r.res.ok = r.res.errors.empty();
    // `r.res` is a member and not a local variable, so without the move the whole file would be
    // copied.
    return std::move(r.res);
}

std::string print(const File& file) {
    std::string out = "Version " + std::to_string(file.major) + "." + std::to_string(file.minor) +
                      " OMBREL Software Intermediate Code\n";
    for (const Record& r : file.records) {
        if (r.kind == "marker" || r.kind == ";") {
            out += r.text + "\n";
        } else if (!r.lines.empty()) {
            // The opening line of an initialiser is not among its `lines`; that of a switch table
            // is.
            if (r.kind == "i") out += join(r.tokens) + "\n";
            for (const auto& l : r.lines) out += join(l) + "\n";
        } else {
            out += join(r.tokens) + "\n";
        }
    }
    return out;
}

std::string canonical(const File& file) {
    std::map<std::string, std::map<std::string, int>> maps;  // kind -> old -> new
    // The next number is the size of the map for that kind plus one, so numbering depends on the
    // order of the calls. The tokens must therefore be mapped in the order in which they are
    // printed.
    auto renum = [&](const std::string& kind, const std::string& old) {
        auto& m = maps[kind];
        auto it = m.find(old);
        if (it == m.end()) it = m.emplace(old, (int)m.size() + 1).first;
        return std::to_string(it->second);
    };
    // Numbers inside type strings (their last element), names, attribute,
    // section, tag and enum fields.
    auto map_type = [&](const std::string& ts) {
        // Finds the digits at the end: "*S12" splits into "*S" and "12" and may become "*S1". If
        // no F, S or E stands before them, the type is returned unchanged.
        size_t d = ts.size();
        while (d > 0 && isdigit((unsigned char)ts[d - 1])) d--;
        if (d == ts.size() || d == 0 || std::string("FSE").find(ts[d - 1]) == std::string::npos) return ts;
        std::string kind = ts.substr(d - 1, 1);
        return ts.substr(0, d) + renum(kind, ts.substr(d));
    };
    auto map_token = [&](const std::string& t) -> std::string {
        if (t.empty()) return t;
        if (t[0] == '`' || t[0] == '\'') return t.substr(0, 1) + map_type(t.substr(1));
        if (std::string("FSEXT").find(t[0]) != std::string::npos && digits_from(t, 1))
            return t.substr(0, 1) + renum(t.substr(0, 1), t.substr(1));
        if (t.rfind("~T", 0) == 0) {
            std::string out = "~";
            for (size_t p = 1; p < t.size();) {
                size_t q = t.find('T', p + 1);
                if (q == std::string::npos) q = t.size();
                std::string n = t.substr(p + 1, q - p - 1);
                // Set 0 means the same in each file and keeps its number, as does section X0
                // below.
                out += "T" + (n == "0" ? std::string("0") : renum("T", n));
                p = q;
            }
            return out;
        }
        if (prefixed_number(t, "@X")) return t == "@X0" ? t : "@X" + renum("X", t.substr(2));
        size_t tick = t.find('`');
        // A storage field with parameters: the part before the first back quote is copied, its
        // numbers included, and only the types behind it are renumbered.
        if (tick != std::string::npos && std::string("aeprstAEPRST").find(t[0]) != std::string::npos) {
            std::string out = t.substr(0, tick);
            for (size_t p = tick; p < t.size();) {
                size_t q = t.find('`', p + 1);
                out += "`" + map_type(t.substr(p + 1, q == std::string::npos ? std::string::npos : q - p - 1));
                p = q == std::string::npos ? t.size() : q;
            }
            return out;
        }
        return t;
    };
    // A number alone does not show whether it is a label or a constant; the parent operator
    // decides. It is a std::function because a plain lambda cannot call itself by name.
    std::function<std::string(const Expr&, const std::string&)> expr_text = [&](const Expr& e, const std::string& parent) {
        std::string op = e.op;
        bool label_pos = parent == ":U" || parent == ":UE" || parent == "$U" || parent == "$UE" || parent == "$label";
        if (label_pos && is_number(op)) op = renum("label", op);
        else if (parent == ":s") {
            std::string num, letters;
            if (label_with_letters(op, num, letters)) op = renum("string", num) + letters;
        } else op = map_token(op);
        std::string s = op;
        for (size_t k = 0; k < e.kids.size(); k++) {
            std::string p = e.op;
            // Marks the second operand of "$" as a label, while the first keeps "$" as parent. In
            // "$ 5 12" the 5 stays a constant and the 12 is renumbered.
            if (e.op == "$" && k == 1) p = "$label";
            s += " " + expr_text(e.kids[k], p);
        }
        return s;
    };
    std::string out = "Version " + std::to_string(file.major) + "." + std::to_string(file.minor) +
                      " OMBREL Software Intermediate Code\n";
    for (const Record& r : file.records) {
        if (r.kind == "marker" || r.kind == ";") {
            out += r.text + "\n";
        } else if (r.kind == "e" && r.lines.empty() && r.exprs.size() == 1) {
            out += "[e " + expr_text(r.exprs[0], "") + " ]\n";
        } else if (r.kind == "a") {
            std::vector<std::string> t = r.tokens;
            std::string num, letters;
            // Uses the same map as the ":s" leaves, so a reference and its record get the same new
            // number. The byte values stay as they are.
            if (t.size() > 1 && label_with_letters(t[1], num, letters)) t[1] = renum("string", num) + letters;
            out += join(t) + "\n";
        } else if (r.kind == "p") {
            out += join(r.tokens) + "\n";
        } else {
            std::vector<std::vector<std::string>> ls = r.lines;
            // Brings the three layouts into one form: a one-line record has no `lines`, and an
            // initialiser has its opening line missing there.
            if (ls.empty() || r.kind == "i") ls.insert(ls.begin(), r.tokens);
            bool sw = r.kind == "e" && !r.lines.empty();
            for (size_t n = 0; n < ls.size(); n++) {
                auto& l = ls[n];
                // Position of the label in a switch table line, -1 for none. In ", $ 1 10" it is
                // the last token, so 10 is renumbered and the case value 1 is kept; in the closing
                // line it is the token before the bracket.
                int label_at = -1;
                if (sw && !l.empty()) {
                    if (l.back() == "]" && l.size() >= 2) label_at = (int)l.size() - 2;
                    else if (std::find(l.begin(), l.end(), "$") != l.end()) label_at = (int)l.size() - 1;
                }
                for (size_t k = 0; k < l.size(); k++)
                    l[k] = (int)k == label_at && is_number(l[k]) ? renum("label", l[k]) : map_token(l[k]);
                out += join(l) + "\n";
            }
        }
    }
    return out;
}

}  // namespace pcode
