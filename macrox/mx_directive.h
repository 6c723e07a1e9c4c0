// Directives of the preprocessor: recognition, the conditional stack, the
// include search with its fallbacks and the table of included files, #line,
// the message directives and the assembler conditional lines.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "mx_input.h"

// Conditional stack: the current state and at most 31 open levels.
enum : uint8_t { CF_WAS_TRUE = 1, CF_ELSE_SEEN = 2, CF_TAKEN = 4 };
struct CondLevel {
    uint8_t flags;
    uint32_t line;
};
enum { MX_MAX_COND = 31 };
extern bool mx_cond_true;
extern CondLevel mx_cond[MX_MAX_COND];
extern int mx_cond_depth;

extern std::vector<std::string> mx_include_dirs;  // -I, in order (at most 255)
extern bool mx_trelvo;                            // lower-cased directive names, #fi
extern bool mx_print_includes;                    // -H

// Handles a directive whose # has been read; returns the new count of
// pending blank lines.
int do_directive(int pending);
bool find_include(const std::string& name, bool quoted);
bool open_include(const std::string& path);
void asm_conditional_line();

// Table of included files: 237 chains; walked in chain order, then insertion.
enum { MX_INCLUDE_CHAINS = 237 };
uint32_t include_hash(const std::string& path);
void include_table_add(const std::string& path);
bool include_table_has(const std::string& path);
const std::vector<std::string>& include_chain(int i);
