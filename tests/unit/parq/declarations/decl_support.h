// Helpers of the declaration tests: running the staged parser on a source
// text, the message numbers of its diagnostics, the p-code read back, and
// parsing a text in this process to look at the symbols it declares.
#pragma once

#include <string>
#include <vector>

#include "pcode_reader.h"

struct Symbol;

struct ParqRun {
    int status = -1;
    std::string err;    // standard error
    std::string pcode;  // the output file
    std::string dir;    // the folder it ran in (side files land there)
};

// Runs the staged parser on `source` with the options before the files.
ParqRun run_parq(const std::string& source, const std::vector<std::string>& options = {});
// Message numbers in the order the diagnostics were printed.
std::vector<int> message_numbers(const std::string& err);
// The "[v" record of a symbol in canonical form (numbers renumbered), or "".
std::string var_record(const pcode::File& file, const std::string& name);
// Reads p-code with the reader; fails the current test on a reader error.
pcode::File read_pcode(const std::string& text, const std::string& letters = "CV");

// Parses `source` in this process (no fatal messages allowed), with the
// options applied first; the symbols stay in the table for the test.
// The lexer's record of those parses (bound to their run record).
struct LexState;
LexState& decl_test_lexer();
void parse_in_process(const std::string& source, const std::vector<std::string>& options = {});
Symbol* file_symbol(const char* name);
// Collects the diagnostics raised in this process from now on (instead of
// printing them) and gives the message numbers collected so far.
void capture_messages();
std::vector<int> captured_numbers();
std::string captured_text();
Symbol* tag_symbol(const char* name);
