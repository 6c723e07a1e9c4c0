// Helpers of the expression, statement and initialiser tests.
#include "expr_support.h"

#include <gtest/gtest.h>

#include <regex>
#include <sstream>

#include "sym.h"

// Results are read back in two ways: enum_value looks in the symbol table left by a parse in this
// process, while the record helpers split the p-code text of a finished staged run.
bool enum_value(const std::string& prelude, const std::string& expr, long long* value, std::vector<int>* messages) {
    capture_messages();
    parse_in_process(prelude + "enum { E = " + expr + " };\n");
    // Copied before the lookup, so the caller gets the diagnostics even when E was not declared.
    if (messages) *messages = captured_numbers();
    Symbol* e = file_symbol("E");
    if (!e) return false;
    *value = e->sy_value;
    return true;
}

std::vector<std::string> records(const ParqRun& run) {
    // Called for its check alone; the lines below keep the raw text's own numbering.
    read_pcode(run.pcode);
    std::vector<std::string> out;
    std::istringstream in(run.pcode);
    std::string line;
    while (std::getline(in, line))
        if (!line.empty() && line[0] != '"') out.push_back(line);
    return out;
}

std::vector<std::string> function_records(const ParqRun& run, const std::string& fn) {
    std::vector<std::string> all = records(run), out;
    bool in = false;
    for (const std::string& l : all) {
        if (l == "[e :U _" + fn + " ]") {
            in = true;
            continue;
        }
        if (in && l.rfind("[e :UE ", 0) == 0) break;
        if (in) out.push_back(l);
    }
    // Empty when the entry record is not found.
    return out;
}
