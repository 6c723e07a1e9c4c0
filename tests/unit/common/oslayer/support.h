// Helpers of the operating-system layer tests: running the probe program
// and reading files, independently of the code under test.
#pragma once

#include <string>
#include <vector>

namespace ostest {

struct Run {
  int status;        // exit status, or 128 + signal
  std::string out;   // standard output
  std::string err;   // standard error
};

std::string probePath();
Run run(const std::string &path, const std::vector<std::string> &args,
        const std::string &cwd = "", const std::vector<std::string> &env = {});
std::string readFile(const std::string &path);
bool exists(const std::string &path);
std::string makeScratchDir();   // a fresh directory, removed by the caller
void removeAll(const std::string &path);
std::vector<std::string> lines(const std::string &text);
// Whether s is "/tmp/qv", seven letters or digits, then the suffix.
bool isTempName(const std::string &s, const std::string &suffix);
// Replaces each "<file>:<digits><blanks>>" by "<file>:N>" and each hex
// address "0x..." by "%p", so that trace text can be compared exactly.
std::string normaliseTrace(const std::string &text, const std::string &file);

}  // namespace ostest
