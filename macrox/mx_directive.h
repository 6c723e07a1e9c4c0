// Directives of the preprocessor: recognition, the conditional stack, the
// include search with its fallbacks and the table of included files, #line,
// the message directives and the assembler conditional lines.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "mx_input.h"

// Conditional stack: the current state and at most 31 open levels.
enum : uint8_t { CF_WAS_TRUE = 1, CF_ELSE_SEEN = 2, CF_TAKEN = 4 };
struct CondLevel {
    uint8_t flags;
    uint32_t line;
};
enum { MX_MAX_COND = 31 };
enum { MX_INCLUDE_CHAINS = 237 };

// The directives' state for a run: the conditional stack, the include
// search list and the tables of included and of printed (-H) files.
struct DirectiveState {
    bool cond_true = true;                                       // lines are processed (not skipped)
    CondLevel cond[MX_MAX_COND] = {};                            // the open levels, innermost last
    int cond_depth = 0;                                          // number of open levels
    std::vector<std::string> include_dirs;                       // -I, in order (at most 255)
    bool trelvo = false;                                         // lower-cased directive names, #fi
    bool print_includes = false;                                 // -H
    std::vector<std::string> include_chains[MX_INCLUDE_CHAINS];  // included files by chain, in insertion order
    std::unordered_set<std::string> include_seen;                // the same paths, for the once-only test
    std::unordered_set<std::string> printed_includes;            // paths already printed by -H
    // Include candidates already tried, so that a search does not ask the
    // system again: the errno of one that did not open (nor in lower case),
    // 0 for one that opened as it is named.
    std::unordered_map<std::string, int> tried_paths;
};
extern DirectiveState mx_dirs;
void directive_reset();

// Handles a directive whose # has been read; returns the new count of
// pending blank lines.
int do_directive(int pending);
bool find_include(const std::string& name, bool quoted);
bool open_include(const std::string& path);
void asm_conditional_line();

// Table of included files: 237 chains; walked in chain order, then insertion.
uint32_t include_hash(const std::string& path);
void include_table_add(const std::string& path);
bool include_table_has(const std::string& path);
const std::vector<std::string>& include_chain(int i);
