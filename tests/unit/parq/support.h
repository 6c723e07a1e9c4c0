// Helpers of the parser's unit tests: a fresh parser state, diagnostics
// collected by number, and runs of the lexer and writer on small texts.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "pcode_reader.h"

// Resets settings, tables and counters; collects diagnostics from now on.
void parq_test_reset();
// Numbers of the diagnostics reported since the reset, in order.
std::vector<unsigned> parq_test_messages();
// Full lines of the diagnostics since the reset.
std::vector<std::string> parq_test_lines();
// Starts the lexer on a text (kept in a temporary stream).
void parq_test_lex(const std::string& text, const char* name = "t.c");
// A stream in memory whose text is read back with parq_test_text.
FILE* parq_test_stream();
std::string parq_test_text(FILE* f);
