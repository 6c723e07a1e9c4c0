// External declarations and function definitions at file level, and the
// pragma lines the lexer hands on.
#pragma once

// One external declaration or function definition.
void parse_external_declaration();
// The text of a "#pragma" line or _Pragma operator, after the word.
void handle_pragma(const char* text);
