// weavel, the listing interleaver: annotates a p-code file with the source
// lines behind its line markers, or numbers a C source into a listing.
#pragma once
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

// The input classes of the command line.
enum WeavelClass { WV_PCODE, WV_SOURCE, WV_CFILE, WV_LISTING, WV_OTHER };

// The context of one run, made by weavel_main and handed to the steps.
struct WeavelState {
    std::string pcode;    // p-code input (.parq, .bc)
    std::string source;   // preprocessed source (.i, .pre)
    std::string cfile;    // C file (.c): listing mode
    std::string listing;  // listing file (.lst, or -o)
    std::string output;   // p-code output (-o)
    // Source map: file name, then line number, then the text lines stored
    // there (without their line ends), in reading order.
    std::unordered_map<std::string, std::unordered_map<uint32_t, std::vector<std::string>>> lines;
};

WeavelClass classify_input_file(const std::string& name);
// Reads the preprocessed source `w.source` into the source map.
void process_source_file(WeavelState& w);
// Copies the p-code file from `in` to `out`, each line marker followed by
// the source lines stored for its position.
void process_parq_file(const WeavelState& w, const std::string& in, const std::string& out);
// Numbers the lines of `w.cfile` into `w.listing`.
void write_numbered_listing(const WeavelState& w);
// The run over the argument list (without the program name); returns the
// exit status.
int weavel_run(WeavelState& w, const std::vector<std::string>& args);
int weavel_main(int argc, char** argv);
// Finishes the trace and exits.
[[noreturn]] void weavel_exit(int status);
