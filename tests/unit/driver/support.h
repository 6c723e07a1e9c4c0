// Helpers of the driver-module tests: each driver run happens in a child
// process (fatal messages end the process), which sets up the driver state
// the way the driver's main does, parses the options and dumps the state.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "testsupport.h"

void use_staged_data();
// Device data from another tree (a fixture) for the following runs.
void use_data_of(const std::string& base);

// One driver run: the environment variables to set, the text of a
// .QVT_OPTIONS file (none when empty), the arguments after the program name.
struct DriverRun {
    std::vector<std::string> args;
    std::map<std::string, std::string> env = {};
    std::string options_file = {};
    bool dump = true;  // print the words when the parser returns
};

// Runs the option parser in a child; the output ends with the word dump:
// lines "name=value" (hex for keyword words), "list name: a b c", "source x".
ChildRun run_options(const DriverRun& run);
// The value of one dumped word ("" when absent).
std::string dumped(const std::string& out, const std::string& name);
// The driver state prepared as main prepares it, then parse_options.
int parse_for_test(const std::vector<std::string>& args);
void dump_state();
