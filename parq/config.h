// Configuration statements: the __config keyword statement, "#pragma
// config" settings and initialised register variables, each checked against
// the device's configuration data, programmed there and written as "[p x"
// records; and the macro map (--cfgmap) that __CONFIG words go through.
#pragma once

#include <cstdio>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

struct LexState;

struct Symbol;
struct TreeNode;

// The macro map and whether it was read.
struct ConfigState {
    // macro word -> its {setting, value} pairs (empty: the word stands for nothing)
    std::unordered_map<std::string, std::vector<std::pair<std::string, std::string>>> map;
    bool map_read = false;  // the first map file was read (later ones are ignored)
};
void config_reset(LexState& ls);

// The statement `__config("name", "architecture", ...)`: the handler of the
// pair reads the arguments after the second "," and leaves the ")" pending.
void config_statement(LexState& ls, const char* name, const char* arch);
// After a bad argument: the tokens up to the statement's ")", left pending
// (a ";" or the end of the file stops the skip too).
void config_skip_arguments(LexState& ls);
// One setting or register name = value.
void configure(LexState& ls, const char* name, const char* value);
// A file-level initialised scalar: programs the register it is named after.
void config_from_initialiser(LexState& ls, Symbol* sym, TreeNode* value);
// The map file's lines (only the first call reads).
void read_config_map(LexState& ls, FILE* stream);
// The --cfgmap option: "disabled" switches configuration data off, else the
// named file is read at once.
void config_map_option(LexState& ls, const char* value);
// The rest of a "#pragma config" line.
void config_pragma(LexState& ls, const char* text);
