// Argument files: splits lines of standard input (or one given text) into
// words with the quoting and backslash rules of the system's command files;
// also the version banner that the programs print for --ver.
#pragma once

#include <string>
#include <vector>

// The words of standard input (text null) or of `text` alone, behind the
// program name as entry 0 (empty when `name` is null); null-terminated. The
// array is shared by every call: each call refills it, so copy what you keep.
char** getargs(const char* text, const char* name);
// Number of entries filled by the latest getargs (the name included).
int getargs_count();
// The words of the command file `path`, already opened as standard input: a
// read that fails (a directory, an I/O error) is fatal 414 naming the file,
// never an early end of its words.
char** getargs_file(const char* path, const char* name);
// Frees the word array (tests); the next getargs makes a new one.
void getargs_reset();
// Appends a copy of `word` to the argument array.
void getargs_add(const char* word);

// The arguments of a pass. With the single argument "@FILE" (how the drivers
// run every pass) standard input is re-opened on FILE (fatal 141 when it
// cannot be) and its words are read; with no argument at all the words of
// standard input are read; otherwise the arguments are taken as they are.
// `command_file`, when given, receives FILE, or "" when none was named.
std::vector<std::string> getargs_pass(int argc, char** argv, const char* name, std::string* command_file = nullptr);

// "2.32", interned.
const char* version_number();
// The version banner on standard output, with the program's component_name.
void version_print();
