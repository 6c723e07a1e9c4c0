// Helpers of the expression, statement and initialiser tests: the value of
// an enumerator, and the records of a unit without its line markers.
#pragma once

#include <string>
#include <vector>

#include "decl_support.h"

// Runs `enum { E = <expr> };` (after `prelude`) and gives the enumerator's
// value from the "[c" record; `messages` receives the diagnostics.
bool enum_value(const std::string& prelude, const std::string& expr, long long* value,
                std::vector<int>* messages = nullptr);
// The records of the output without line markers, one a line; the p-code
// reader must read the output clean.
std::vector<std::string> records(const ParqRun& run);
// The records between the entry record of function `fn` and its end label.
std::vector<std::string> function_records(const ParqRun& run, const std::string& fn);
