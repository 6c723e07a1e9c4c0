// The assembler's entry: where its words come from, the output names, and
// the fixed order of its passes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct DevState;
struct AsmCtx;
struct asm_sym;
struct HashTable;

struct AsmRun {
    AsmRun() = default;
    ~AsmRun();  // frees the inlining pass's psect table
    AsmRun(const AsmRun&) = delete;
    AsmRun& operator=(const AsmRun&) = delete;

    std::vector<std::string> words;   // the argument words
    std::string command_file;         // the "@" file they came from, or empty
    const char* out_name = nullptr;   // object or assembler-text file
    const char* list_name = nullptr;  // listing
    const char* rlf_name = nullptr;   // relocatable listing
    const char* crf_name = nullptr;   // cross reference
    bool stdout_file = false;         // standard output was reopened onto the listing
    bool text_in_place = false;       // the assembler text replaces its source
    std::string text_temp;            // the text beside its source until complete
    unsigned radix = 10;              // default radix of numbers
    unsigned file_index = 0;          // source file being read
    bool pa_off = false;              // procedural abstraction switched off
    std::vector<asm_sym*> opt_list;   // code psects, for the optimiser
    std::vector<std::vector<asm_sym*>> pa_groups;  // psects by group number
    std::vector<asm_sym*> pa_general; // other abstraction candidates
    std::vector<asm_sym*> spare;
    HashTable* psect_names = nullptr; // psects entered for the inlining pass
    unsigned pa_label_psects = 0;     // psects in which unused labels were removed
};

// `report_hook` is the program's pre-report hook for the message engine,
// which reads the position of this context.
int asm_main(AsmCtx& cx, int argc, char** argv, void (*report_hook)());
bool is_code_psect(const DevState& dev, const asm_sym* psect);
// The names derived from the first source (step 12 and the -C name).
void asm_set_output_names(AsmCtx& cx);
