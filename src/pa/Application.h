// The Application module of vexa-pa: its command line, the settings of the
// run's Context (pa/Context.h) that every other module is handed, the version
// banner, the top-level handlers that turn a failure into a line and an exit
// status, and the flow of the two modes (standalone and linker).
#pragma once

#include <cstdint>
#include <exception>
#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "pa/Context.h"

namespace pa {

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
bool probeLinker(const std::string &linker, Verbose verbose = Verbose());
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

// Sets the context's verbose switch, paMaxRun and paRun from its option
// values and the PA_RUN text (null when unset); warnings go to `out`.
void evaluateSettings(Context &ctx, const char *paRunText, std::ostream &out);

// Prints the line of a failure that reached the top of the program (to
// `out`) and returns the exit status for it.
int reportFailure(std::exception_ptr failure, std::ostream &out);

// Standalone mode once the context's configuration is made: the files
// (objects and archives) less the ignored ones are copied and outlined; no
// linker runs.
int runStandalone(Context &ctx, const Command &files,
                  const std::vector<std::string> &ignores);

// The whole program: parse, evaluate, then run the chosen mode, over one
// Context made here.
int run(int argc, char **argv);

} // namespace pa
