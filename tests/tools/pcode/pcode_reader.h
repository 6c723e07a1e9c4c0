// Reader and checker of p-code files for the tests: parses the signature,
// markers and every record kind, checks type strings, prefix expressions,
// declaration before use, braces, labels and the string part, rebuilds the
// strings from their shared tails, and prints a file back, as it was or
// with every number renumbered in order of first appearance.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace pcode {

struct Options {
    // Qualifier letters that may stand in type strings (const and volatile,
    // plus the letters of the -Q options the file was written with).
    std::string qualifier_letters = "CV";
};

// A prefix expression: an operator with its operands, or a leaf (no kids).
struct Expr {
    std::string op;
    std::vector<Expr> kids;
};

struct Record {
    std::string kind;  // "v" "s" "u" "c" "n" "t" "x" "e" "f" "{" "}" "i" "p" "a" ";" "marker"
    int line = 0;      // line number in the file (from 1)
    std::vector<std::string> tokens;  // the record's tokens, brackets included
    std::string text;                 // free text of "[;" records, raw text of markers
    std::vector<Expr> exprs;          // expressions of "[e", "[i" items, "[v" counts
    // "[i" records and switch tables span lines: their token lines
    std::vector<std::vector<std::string>> lines;
};

struct File {
    int major = 0, minor = 0;
    std::vector<Record> records;
    // The string part, each literal rebuilt whole (terminating zero included).
    std::map<uint32_t, std::vector<uint8_t>> strings;
    std::map<uint32_t, std::string> string_quals;
    std::vector<uint32_t> string_order;
};

struct Result {
    bool ok = false;
    std::vector<std::string> errors;  // "line N: text"
    File file;
};

Result read(const std::string& text, const Options& options = {});
// The file printed back record by record, tokens joined by one blank.
std::string print(const File& file);
// As print, with symbol numbers (F), tags (S), enums (E), attribute sets
// (T), sections (X), labels and string labels renumbered from 1 in order of
// first appearance, so that a golden file does not depend on creation order.
std::string canonical(const File& file);
// The text with every line but free text ("[;" records) rewritten as its
// tokens joined by one blank: what print gives back for a good file.
std::string normalize(const std::string& text);
// Tokens of one line as the format splits them (runs of blanks).
std::vector<std::string> split(const std::string& line);
// Whether a type string parses with the given qualifier letters; names it
// references (F12, _t, S3, E2) are added to `refs`.
bool parse_type(const std::string& s, const std::string& quals, std::vector<std::string>* refs);

}  // namespace pcode
