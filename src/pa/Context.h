// The context of one vexa-pa program run: the option values, the settings
// derived from them and from PA_RUN, the mode's configuration, the
// diagnostic switch and the target. run() makes one and hands it down; the
// modules read these settings from the context they are handed, or from the
// one record of it they need (the Arch, the Verbose switch), and from nowhere
// else.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "pa/Verbose.h"
#include "pa/arch/vexa/Arch.h"

namespace pa {

// The option values as parsed.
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

struct PAConfig {
  uint32_t linkMode = 0;                    // 1 in linker mode, 0 standalone
  std::vector<std::string> commandWords;    // the positional words
  std::vector<std::string> analysisCommand; // empty in standalone mode
};

struct Context {
  OptionValues options;             // as parsed (tests may set them directly)
  Verbose verbose;                  // diagnostics: -v or -d
  uint32_t paRun = 0;               // the PA run to start with; advanced by
                                    // the runs
  uint32_t paMaxRun = 1;            // the number of the last PA run
  std::unique_ptr<PAConfig> config; // made once the mode is known
  Arch arch; // the target; each PA run initialises it from -a
};

} // namespace pa
