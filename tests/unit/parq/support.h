// Helpers of the parser's unit tests: a fresh parser state, diagnostics
// collected by number, and runs of the lexer and writer on small texts.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "pcode_reader.h"

// Resets settings, tables and counters; collects diagnostics from now on.
void parq_test_reset();
// The settings of the tests' run record (reset by parq_test_reset, bound to the lexer).
struct ParqSettings;
ParqSettings& parq_test_settings();
// The lexer's record of that run (the record every reader is handed).
struct LexState;
LexState& parq_test_lexer();
// One option word, into the tests' run record (kept from test to test);
// the settings that wait for every option.
bool parq_test_option(const char* arg);
void parq_test_finish_options();
// Numbers of the diagnostics reported since the reset, in order.
std::vector<unsigned> parq_test_messages();
// Full lines of the diagnostics since the reset.
std::vector<std::string> parq_test_lines();
// Starts the lexer on a text (kept in a temporary stream).
void parq_test_lex(const std::string& text, const char* name = "t.c");
// A stream in memory whose text is read back with parq_test_text.
FILE* parq_test_stream();
std::string parq_test_text(FILE* f);

// A run of the staged parser on `source` (as t.c) with the options before
// the files: its status, standard error and the p-code it wrote.
struct StagedRun {
    int status = -1;
    std::string err;
    std::string pcode;
};
StagedRun run_staged_parq(const std::string& source, const std::vector<std::string>& options = {});
// The lines of `text` that begin with `prefix`, in order.
std::vector<std::string> lines_with(const std::string& text, const std::string& prefix);
// Catalogue numbers of the diagnostics in a parser's standard error.
std::vector<unsigned> numbers_in(const std::string& err);
