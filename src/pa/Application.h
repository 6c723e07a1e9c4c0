// The Application module of vexa-pa: its command line, the process-wide
// settings every other module reads, the version banner, the top-level
// handlers that turn a failure into a line and an exit status, and the flow
// of the two modes (standalone and linker).
#pragma once

#include <cstdint>
#include <exception>
#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "pa/Verbose.h"

namespace pa {

// Process-wide settings, written once by run right after parsing.
extern uint32_t
    paRun; // number of the PA run to start with; advanced by the runs
extern uint32_t paMaxRun; // number of the last PA run

// The option values as parsed (tests may set them directly).
struct OptionValues {
  std::vector<std::string> ignoredFiles;     // -i / --pa-ignore
  std::vector<std::string> ignoredFunctions; // -f / --pa-ignore-function
  bool standalone = false;                   // -s
  bool verbose = false;                      // -v
  std::vector<std::string> debugScopes;      // -d
  std::vector<std::string> archOptions;      // -a
  std::vector<uint32_t> iterations;          // -n
  bool keep = false;                         // -k
  std::vector<std::string> positional;       // files, or the linker command
};
extern OptionValues options;

struct PAConfig {
  uint32_t linkMode = 0;                    // 1 in linker mode, 0 standalone
  std::vector<std::string> commandWords;    // the positional words
  std::vector<std::string> analysisCommand; // empty in standalone mode
};
extern std::unique_ptr<PAConfig> paConfig;

class FileManager;

// --- The linker's command and output -----------------------------------

using Command = std::vector<std::string>;
// Symbol name -> files: the symbol's own line first, then its continuation
// lines.
using CrossReference = std::map<std::string, std::vector<std::string>>;

struct LinkerMessages {
  std::map<std::string, std::vector<std::string>>
      removedSections; // file -> sections
  std::vector<std::string> claimedInputs;
  std::vector<std::string> addedInputs;
  std::string otherText; // every other line, each with its line break
};

// Runs "LINKER --version": accepted when it exits 0 and says "GNU ld".
bool probeLinker(const std::string &linker);
Command makeAnalysisCommand(const Command &user);
CrossReference readCrossReference(const std::string &out);
std::string readOutputFilename(const std::string &out);
LinkerMessages readLinkerMessages(const std::string &err);
Command makeFinalCommand(const Command &user, const LinkerMessages &messages,
                         const std::vector<std::string> &rewritten,
                         const FileManager &files);
// Writes the command (each word and a blank, then a line break) when a word
// after the first is exactly "-v".
void echoFinalCommand(const Command &final, std::ostream &out);

// Deletes the files the linker's LTO plugin added, but only regular files
// that are no word of the user's command.
void removeAddedInputs(const std::vector<std::string> &added,
                       const Command &user);

// Sets verboseEnabled, paMaxRun and paRun from the option values and the
// PA_RUN text (null when unset); warnings go to `out`.
void evaluateSettings(const OptionValues &values, const char *paRunText,
                      std::ostream &out);

// Prints the line of a failure that reached the top of the program (to
// `out`) and returns the exit status for it.
int reportFailure(std::exception_ptr failure, std::ostream &out);

// Standalone mode once paConfig is made: the files (objects and archives)
// less the ignored ones are copied and outlined; no linker runs.
int runStandalone(const Command &files,
                  const std::vector<std::string> &ignores);

// The whole program: parse, evaluate, then run the chosen mode.
int run(int argc, char **argv);

} // namespace pa
