// Helpers of the assembler's unit tests: a fresh state of every module,
// diagnostics collected by number, and device records from the source tree.
#pragma once

#include <string>
#include <vector>

struct ChipInfo;

// Resets every module of the assembler and collects diagnostics from now on.
void asz_reset();
// Numbers of the diagnostics since the reset, in order.
std::vector<unsigned> asz_messages();
// The diagnostic lines since the reset.
std::vector<std::string> asz_lines();
// Whether message n was reported since the reset.
bool asz_raised(unsigned n);
// Selects a device of the installation data in the source tree.
ChipInfo* asz_select(const char* name);
// Runs fn with standard output going to a file, and returns what it wrote.
std::string asz_stdout(void (*fn)());
// Writes a source file in a fresh directory of the test and returns its path.
std::string asz_file(const std::string& name, const std::string& text);
// Assembles sources up to the end of parsing (the state stays for checks).
void asz_parse_files(const std::vector<std::string>& paths);
void asz_parse(const std::string& text);
// The nodes of every psect, one line each: "psect: type/subcode operands".
std::vector<std::string> asz_nodes();
// The nodes of one psect.
std::vector<std::string> asz_nodes_of(const char* psect);
